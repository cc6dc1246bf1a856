// The shipped editor in a producer's hands: a window on a screen of 1920 x 1080, driven with the mouse and
// the keyboard through the X server as a user's devices drive it.

#include "guikit/items/KeyboardItem.h" // before the X headers, whose macros it cannot take

#include "ShippedEditorFixture.h"
#include "support/ComponentSearch.h"
#include "support/GestureCounter.h"
#include "support/XInput.h"

#include "gui/items/ParameterLabelItem.h"
#include "presets/DialogLookAndFeel.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace shipped_layout;
using test_support::findInside;
using test_support::GestureCounter;

namespace
{
/** The texts of a menu's elements in the order its window shows them (a separator as an empty text; a
    separator at the end is not shown). */
juce::StringArray entriesOf(const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.add(it.getItem().isSeparator ? juce::String() : it.getItem().text);
    if (texts.size() > 0 && texts[texts.size() - 1].isEmpty())
        texts.remove(texts.size() - 1);
    return texts;
}

/** The sub-menu of a menu's entry. */
const juce::PopupMenu* subMenuOf(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

class EditorInUse : public ShippedEditor
{
protected:
    void SetUp() override
    {
        ShippedEditor::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(input.isAvailable());

        // Without a window manager the window takes the focus itself, as a click on it would give it.
        editor->toFront(true);
        play(4);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        play(4);
        ShippedEditor::TearDown();
    }

    void setParameter(juce::RangedAudioParameter& p, float normalised)
    {
        p.setValueNotifyingHost(normalised);
        play(2);
    }

    juce::Rectangle<int> screenArea() const
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }

    /** The window that is modal now (an open menu, box or chooser); null when none is. */
    juce::Component* modalWindow(int timeoutMs = 30000)
    {
        test_support::pumpMessagesUntil(
            [] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, timeoutMs);
        return juce::Component::getCurrentlyModalComponent();
    }

    /** The dialog that an entry of the preset menu opened, once the menu has gone; null when none opens. */
    juce::Component* dialogWindow()
    {
        test_support::pumpMessagesUntil(
            [&]
            {
                return !presetBox().isPopupActive() &&
                       juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
            });
        return presetBox().isPopupActive() ? nullptr : juce::Component::getCurrentlyModalComponent();
    }

    /** The entry of the open window of the menu with the text. */
    juce::Component* menuEntry(juce::Component& window, const juce::PopupMenu& menu, const juce::String& text)
    {
        const auto index = entriesOf(menu).indexOf(text);
        return index >= 0 && index < window.getNumChildComponents() ? window.getChildComponent(index)
                                                                    : nullptr;
    }

    /** The label under the knob of the parameter: the one that shows its value. */
    velkor::ParameterLabelItem* knobLabelOf(const juce::String& id)
    {
        for (auto* item : itemsOf("ParameterLabel"))
            if (item->getNode()["parameter"].toString() == id && !(bool)item->getNode()["hide-value"])
                return dynamic_cast<velkor::ParameterLabelItem*>(item);
        return nullptr;
    }

    juce::ComboBox& presetBox()
    {
        return *dynamic_cast<juce::ComboBox*>(itemsOf("PresetMenu").front()->getWrappedComponent());
    }

    /** Opens the preset menu with a click and then the sub-menu of the folder, by pointing at its entry as a
        hand does; the sub-menu's window, or null (with a failure) when either does not open. */
    juce::Component* openPresetFolder(const juce::String& folder)
    {
        input.click(presetBox().getScreenBounds().getCentre());
        auto* menu = modalWindow();
        auto* opener = menu != nullptr ? menuEntry(*menu, *presetBox().getRootMenu(), folder) : nullptr;
        if (opener == nullptr)
        {
            ADD_FAILURE() << "no menu entry " << folder;
            return nullptr;
        }
        input.moveTo(opener->getScreenBounds().getCentre());
        if (!test_support::pumpMessagesUntil(
                [&] { return juce::Component::getCurrentlyModalComponent() != menu; }))
        {
            ADD_FAILURE() << "the sub-menu " << folder << " did not open";
            return nullptr;
        }
        return juce::Component::getCurrentlyModalComponent();
    }

    /** Opens the preset menu with a click and picks the entry, through a sub-menu when given. */
    void choosePresetMenuEntry(const juce::String& text, const juce::String& subMenu = {})
    {
        input.click(presetBox().getScreenBounds().getCentre());
        auto* menu = modalWindow();
        ASSERT_NE(menu, nullptr);
        const auto* entries = presetBox().getRootMenu();

        if (subMenu.isNotEmpty())
        {
            auto* opener = menuEntry(*menu, *entries, subMenu);
            ASSERT_NE(opener, nullptr) << subMenu;
            input.moveTo(opener->getScreenBounds().getCentre());
            ASSERT_TRUE(test_support::pumpMessagesUntil(
                [&] { return juce::Component::getCurrentlyModalComponent() != menu; }));
            menu = juce::Component::getCurrentlyModalComponent();
            entries = subMenuOf(*entries, subMenu);
            ASSERT_NE(entries, nullptr);
            // Along the entry into the sub-menu, as a hand moves.
            input.moveTo(menu->getScreenBounds().getTopLeft() + juce::Point<int>(20, 10));
        }

        auto* entry = menuEntry(*menu, *entries, text);
        ASSERT_NE(entry, nullptr) << text;

        // A menu notices its buttons by looking at them now and then: a hand's pace.
        input.moveTo(entry->getScreenBounds().getCentre());
        test_support::pumpMessagesFor(300);
        input.press();
        test_support::pumpMessagesFor(100);
        input.release();
        play(4);
    }

    test_support::XInput input;
};

//==================================================================================================
// The knobs under their typing overlays

TEST_F(EditorInUse, EveryKnobTurnsFromItsMiddleAsFromItsRing)
{
    auto* tips = editor->getBuilder().getTooltipWindow();
    ASSERT_NE(tips, nullptr);
    int overlays = 0;

    for (auto* overlay : itemsOf("ParameterLabel"))
    {
        const auto& node = overlay->getNode();
        if (!(bool)node["hide-label"] || !(bool)node["hide-value"])
            continue;

        ++overlays;
        const auto id = node["parameter"].toString();
        SCOPED_TRACE(id.toStdString());
        auto* knobItem = itemWith("Slider", "parameter", id);
        ASSERT_NE(knobItem, nullptr);
        auto& knob = *dynamic_cast<juce::Slider*>(knobItem->getWrappedComponent());
        auto& p = parameter(id);

        const auto middle = overlay->getScreenBounds().getCentre();
        const juce::Point<int> ring(overlay->getScreenBounds().getRight() + 4, middle.y);
        ASSERT_TRUE(knob.getScreenBounds().contains(ring));

        // A drag ends with its gesture; the two drags are measured alike.
        GestureCounter gestures(p.getParameterIndex());
        processor->addListener(&gestures);
        const auto dragUp = [&](juce::Point<int> from)
        {
            setParameter(p, 0.3f);
            const auto endsBefore = gestures.ends;
            input.drag(from, from - juce::Point<int>(0, 40), 6);
            test_support::pumpMessagesUntil([&] { return gestures.ends > endsBefore; });
            play(2);
            return p.getValue() - 0.3f;
        };

        const auto fromRing = dragUp(ring);
        const auto gesturesBefore = gestures.begins;
        const auto fromMiddle = dragUp(middle);
        processor->removeListener(&gestures);

        EXPECT_GT(fromRing, 0.01f);
        EXPECT_NEAR(fromMiddle, fromRing, 1.0e-4f) << "the same turn from the middle";
        EXPECT_EQ(gestures.begins - gesturesBefore, 1) << "one gesture";
        EXPECT_EQ(gestures.ends, gestures.begins);

        const auto beforeWheel = p.getValue();
        input.wheel(middle, 2);
        EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return p.getValue() > beforeWheel; }))
            << "the wheel turns it from the middle";

        // Resting there, the knob is under the mouse with its own tooltip.
        input.moveTo(middle + juce::Point<int>(1, 1));
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        test_support::pumpMessagesUntil([&] { return mouse.getComponentUnderMouse() == &knob; }, 30000);
        auto* under = mouse.getComponentUnderMouse();
        EXPECT_EQ(under, &knob);
        if (under != nullptr)
        {
            EXPECT_EQ(tips->getTipFor(*under), knobItem->getNode()["tooltip"].toString());
        }
    }

    EXPECT_EQ(overlays, 11);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorInUse, ADoubleClickOnAKnobsMiddleTypesAValueIntoABoxWideEnoughForIt)
{
    // Every knob's typing box holds every text of its parameter at the box's font.
    int overlays = 0;
    for (auto* item : itemsOf("ParameterLabel"))
    {
        auto* overlay = dynamic_cast<velkor::ParameterLabelItem*>(item);
        if (overlay == nullptr || !(bool)item->getNode()["hide-value"])
            continue;

        ++overlays;
        auto& p = parameter(item->getNode()["parameter"].toString());
        SCOPED_TRACE(p.getName(40).toStdString());
        auto& label = overlay->getLabel();
        input.doubleClick(overlay->getScreenBounds().getCentre());
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return label.isBeingEdited(); }));
        auto* box = label.getCurrentTextEditor();
        ASSERT_NE(box, nullptr);

        const auto room =
            (float)(box->getWidth() - box->getLeftIndent() - box->getBorder().getLeftAndRight());
        for (int i = 0; i <= 20; ++i)
        {
            const auto text = p.getText((float)i / 20.0f, 0);
            EXPECT_LE(box->getFont().getStringWidthFloat(text), room) << text;
        }
        EXPECT_TRUE(overlay->getParentComponent()->getLocalBounds().contains(overlay->getBounds()))
            << "the box is not cut off";
        if (item->getNode()["parameter"].toString() == "attack_time")
            test_support::keepPicture(test_support::grabScreen(juce::Rectangle<int>(260, 180).withCentre(
                                          overlay->getScreenBounds().getCentre())),
                                      "use-knob-typing-attack");

        input.key("Escape");
        EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return !label.isBeingEdited(); }));
    }
    EXPECT_EQ(overlays, 11);

    // Punch: turned from its middle, then typed into.
    velkor::ParameterLabelItem* overlay = nullptr;
    for (auto* item : itemsOf("ParameterLabel"))
        if (item->getNode()["parameter"].toString() == "p1_punch" && (bool)item->getNode()["hide-value"])
            overlay = dynamic_cast<velkor::ParameterLabelItem*>(item);
    ASSERT_NE(overlay, nullptr);
    auto& p = parameter("p1_punch");
    auto& label = overlay->getLabel();
    const auto middle = overlay->getScreenBounds().getCentre();
    const auto around = juce::Rectangle<int>(260, 180).withCentre(middle);

    setParameter(p, 0.2f);
    input.moveTo(middle);
    input.press();
    for (int step = 1; step <= 6; ++step)
        input.moveTo(middle - juce::Point<int>(0, 8 * step));
    test_support::keepPicture(test_support::grabScreen(around), "use-knob-drag");
    input.release();
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return p.getValue() > 0.25f; }));

    input.doubleClick(middle);
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return label.isBeingEdited(); }));
    auto* box = label.getCurrentTextEditor();
    ASSERT_NE(box, nullptr);
    input.key("a", {"Control_L"});
    input.type("0.34");
    test_support::keepPicture(test_support::grabScreen(around), "use-knob-typing");
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return box->getText() == "0.34"; })) << box->getText();
    input.key("Return");
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return !label.isBeingEdited(); }));
    play(4);

    EXPECT_NEAR(p.getValue(), p.getValueForText("0.34"), 1.0e-5f);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorInUse, ADoubleClickOnAKnobsMiddleOpensItsTypingBoxAndLeavesTheValueAlone)
{
    // Each knob under a typing overlay, at a value away from its default that no whole number keeps. The
    // rounds double-click spots apart, so that one round's clicks never count on from the last's.
    const juce::Point<int> spots[] = {{-9, 0}, {0, 0}, {9, 0}};
    int knobs = 0;

    for (auto* item : itemsOf("ParameterLabel"))
    {
        auto* overlay = dynamic_cast<velkor::ParameterLabelItem*>(item);
        if (overlay == nullptr || !(bool)item->getNode()["editable"])
            continue;

        ++knobs;
        const auto id = item->getNode()["parameter"].toString();
        SCOPED_TRACE(id.toStdString());
        auto* knobItem = itemWith("Slider", "parameter", id);
        ASSERT_NE(knobItem, nullptr);
        auto& p = parameter(id);
        auto& label = overlay->getLabel();
        const auto middle = overlay->getScreenBounds().getCentre();
        ASSERT_GT(overlay->getWidth(), 24);

        setParameter(p, p.getDefaultValue() < 0.5f ? 0.8137f : 0.1863f);
        const auto value = p.getValue();
        ASSERT_NE(p.convertFrom0to1(value), p.convertFrom0to1(p.getDefaultValue()));

        const auto openBox = [&](juce::Point<int> spot) -> juce::TextEditor*
        {
            input.doubleClick(middle + spot);
            if (!test_support::pumpMessagesUntil([&] { return label.isBeingEdited(); }))
                return nullptr;
            return label.getCurrentTextEditor();
        };
        const auto closeWith = [&](const char* key)
        {
            input.key(key);
            EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return !label.isBeingEdited(); })) << key;
            play(2);
        };

        // The box opens on the value as it was, and shows it in full; Return on it changes nothing.
        auto* box = openBox(spots[0]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(p.getValue(), value) << "the double-click leaves the value alone";
        const auto text = box->getText();
        ASSERT_NE(knobLabelOf(id), nullptr);
        EXPECT_EQ(text, knobLabelOf(id)->getValueText()) << "the value as the knob's label shows it";
        EXPECT_EQ(box->getHighlightedRegion(), juce::Range<int>(0, text.length())) << "typing replaces it";
        if (id == "decay_time")
            test_support::keepPicture(
                test_support::grabScreen(juce::Rectangle<int>(260, 180).withCentre(middle)),
                "use-knob-typing-untouched");
        closeWith("Return");
        EXPECT_EQ(p.getValue(), value) << "Return on the untouched box keeps " << text;

        // Typed into and left with Escape: the old value stays.
        box = openBox(spots[1]);
        ASSERT_NE(box, nullptr);
        input.key("a", {"Control_L"});
        input.type("7");
        closeWith("Escape");
        EXPECT_EQ(p.getValue(), value) << "Escape keeps it";

        // A typed value and Return set it.
        const auto typed = juce::String(p.convertFrom0to1(0.5f), 2);
        box = openBox(spots[2]);
        ASSERT_NE(box, nullptr);
        input.key("a", {"Control_L"});
        input.type(typed);
        EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return box->getText() == typed; }))
            << box->getText();
        closeWith("Return");
        EXPECT_FLOAT_EQ(p.getValue(), p.getValueForText(typed)) << typed;
        EXPECT_NE(p.getValue(), value);

        // Away from the middle the knob keeps its own double-click: back to its default.
        const auto knobArea = knobItem->getWrappedComponent()->getScreenBounds();
        const juce::Point<int> ring((overlay->getScreenBounds().getRight() + knobArea.getRight()) / 2,
                                    middle.y);
        ASSERT_GT(ring.x, overlay->getScreenBounds().getRight());
        ASSERT_TRUE(knobArea.contains(ring));
        input.doubleClick(ring);
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&] { return std::abs(p.getValue() - p.getDefaultValue()) < 1.0e-6f; }))
            << "the ring returns the knob to its default";
        EXPECT_FALSE(label.isBeingEdited());
    }

    EXPECT_EQ(knobs, 11);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorInUse, ATypingBoxShowsItsWholeTextAtEverySize)
{
    // A factory preset whose values take more decimals to read back than the labels show, and the knobs
    // from 0 to 1 at a value that their labels round.
    ASSERT_TRUE(processor->presetManager->loadPresetFile(
        velkor::PresetManager::getPresetRootFolder().getChildFile("Kick/Deep & Punchy.preset")));
    play(4);
    const juce::StringArray rounded{"p1_punch", "p2_wt_pos", "p3_drive", "p4_buzz"};
    for (const auto& id : rounded)
        setParameter(parameter(id), 0.74859375f);

    const struct
    {
        const char* trigger;
        int width, height;
        const char* name;
    } sizes[] = {{"80%", 896, 640, "80"}, {"100%", 1120, 800, "100"}, {"120%", 1344, 960, "120"}};

    for (const auto& size : sizes)
    {
        SCOPED_TRACE(size.trigger);
        zoom(size.trigger, size.width, size.height);
        int boxes = 0;

        for (auto* item : itemsOf("ParameterLabel"))
        {
            auto* overlay = dynamic_cast<velkor::ParameterLabelItem*>(item);
            if (overlay == nullptr || !(bool)item->getNode()["editable"])
                continue;

            ++boxes;
            const auto id = item->getNode()["parameter"].toString();
            SCOPED_TRACE(id.toStdString());
            auto& p = parameter(id);
            auto* knobLabel = knobLabelOf(id);
            ASSERT_NE(knobLabel, nullptr);
            auto& label = overlay->getLabel();
            const auto value = p.getValue();
            const auto middle = overlay->getScreenBounds().getCentre();

            input.doubleClick(middle);
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return label.isBeingEdited(); }));
            auto* box = label.getCurrentTextEditor();
            ASSERT_NE(box, nullptr);
            play(2);

            // The value as the knob's label and the host show it.
            const auto text = box->getText();
            EXPECT_EQ(text, knobLabel->getValueText());
            EXPECT_EQ(text, p.getText(value, 0));
            if (rounded.contains(id))
            {
                EXPECT_EQ(text, "0.75");
            }

            // Its glyphs, as the font draws them, lie within the box's border, clear of the caret (which may
            // share a pixel's edge with the last one, as it does in every box).
            const auto font = box->getFont();
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, text, 0.0f, 0.0f);
            const auto line = box->getTextBounds({0, text.length()}).getBounds();
            juce::Path outlines;
            glyphs.createPath(outlines);
            const auto ink =
                outlines.getBounds().translated((float)line.getX(), (float)line.getY() + font.getAscent());
            const auto inside = box->getBorder().subtractedFrom(box->getLocalBounds()).toFloat();
            EXPECT_TRUE(inside.contains(ink))
                << text << " at " << ink.toString() << " in " << inside.toString();
            EXPECT_LT(box->getCaretRectangle().toFloat().getIntersection(ink).getWidth(), 1.0f)
                << "the caret at " << box->getCaretRectangle().toString() << " covers " << text << " at "
                << ink.toString();

            // On the screen, the first and the last glyph's outer columns are drawn in the text's colour.
            if (auto* caret = test_support::findInside<juce::CaretComponent>(*box))
                caret->setVisible(true);
            play(2);
            const auto picture = test_support::grabScreen(box->getScreenBounds());
            const auto brightestRed = [&](float x)
            {
                int brightest = 0;
                const auto column = juce::roundToInt(x);
                for (int y = (int)ink.getY(); y < (int)ink.getBottom(); ++y)
                    for (int dx = 0; dx < 2; ++dx)
                        brightest = juce::jmax(brightest, (int)picture.getPixelAt(column + dx, y).getRed());
                return brightest;
            };
            EXPECT_GT(brightestRed(ink.getX()), 160) << "the first glyph of " << text;
            EXPECT_GT(brightestRed(ink.getRight() - 2.0f), 160) << "the last glyph of " << text;

            if (id == "p1_punch" || id == "attack_time" || id == "l2_filter")
                test_support::keepPicture(test_support::grabScreen(juce::Rectangle<int>(260, 180).withCentre(
                                              overlay->getScreenBounds().getCentre())),
                                          "use-typing-" + id + "-" + size.name);

            input.key("Escape");
            EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return !label.isBeingEdited(); }));
            play(2);
            EXPECT_EQ(p.getValue(), value);
        }
        EXPECT_EQ(boxes, 11);
    }

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

//==================================================================================================
// Dialogs

TEST_F(EditorInUse, SavePresetAsOpensAWindowInFrontWhereANameTypedAndReturnSaveThePreset)
{
    processor->presetManager->loadNextPreset();
    play(6);

    choosePresetMenuEntry("Save Preset As...");
    auto* dialog = dialogWindow();
    ASSERT_NE(dialog, nullptr);
    test_support::keepPicture(test_support::grabScreen({0, 0, 1400, 900}), "use-save-as");

    EXPECT_TRUE(dialog->isOnDesktop()) << "a window of its own";
    EXPECT_FALSE(editor->isParentOf(dialog));
    EXPECT_TRUE(screenArea().contains(dialog->getScreenBounds())) << dialog->getScreenBounds().toString();
    EXPECT_GE(dialog->getWidth(), 400);
    EXPECT_GE(dialog->getHeight(), 300);
    ASSERT_TRUE(dialog->getPeer() != nullptr && editor->getPeer() != nullptr);
    EXPECT_TRUE(
        input.isStackedAbove(dialog->getPeer()->getNativeHandle(), editor->getPeer()->getNativeHandle()));

    auto* browser = findInside<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    const auto folder = browser->getRoot();
    const auto saved = folder.getChildFile("My Kick.preset");
    ASSERT_FALSE(saved.exists());

    input.type("My Kick");
    input.key("Return");

    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return saved.existsAsFile(); }))
        << saved.getFullPathName();
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&] { return processor->sharedState->currentPresetName == "My Kick"; }))
        << processor->sharedState->currentPresetName;
    play(4);
    if (auto* name = itemWith("SystemInfoLabel", "value-source", "current-preset"))
    {
        EXPECT_EQ(dynamic_cast<juce::Label*>(name->getWrappedComponent())->getText(), "MY KICK");
    }
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorInUse, DeletePresetAsksInABoxOnTheScreenDrawnInTheEditorsLook)
{
    // The editor lies at the top of the screen, the preset box a few pixels below its edge.
    ASSERT_EQ(editor->getScreenPosition(), juce::Point<int>(0, 0));
    processor->presetManager->loadNextPreset();
    play(6);
    const auto shown = juce::File(processor->presetManager->getCurrentPresetPath());
    ASSERT_TRUE(shown.existsAsFile());

    for (const juce::String answer : {"Cancel", "OK"})
    {
        SCOPED_TRACE(answer.toStdString());
        choosePresetMenuEntry("Delete Preset", "Manage Presets");
        auto* box = dynamic_cast<juce::AlertWindow*>(dialogWindow());
        ASSERT_NE(box, nullptr);

        EXPECT_EQ(box->getName(), "Delete Preset");
        auto* text = findInside<juce::Label>(*box);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getText(), "Delete Preset. Are you sure you want to delete the selected preset?");
        EXPECT_TRUE(box->isOnDesktop());
        EXPECT_TRUE(screenArea().contains(box->getScreenBounds())) << box->getScreenBounds().toString();
        EXPECT_TRUE(box->getScreenBounds().intersects(editor->getScreenBounds())) << "over the editor";

        // The editor's look: no icon, its fonts, a dark panel without the stock teal.
        EXPECT_EQ(box->getAlertType(), juce::MessageBoxIconType::NoIcon);
        EXPECT_NE(dynamic_cast<velkor::DialogLookAndFeel*>(&box->getLookAndFeel()), nullptr);
        auto* button = findInside<juce::TextButton>(*box);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(box->getLookAndFeel()
                        .getTextButtonFont(*button, button->getHeight())
                        .getTypefaceName()
                        .startsWith("Nunito"));
        const auto picture = test_support::grabScreen(box->getScreenBounds());
        const auto panel = picture.getPixelAt(picture.getWidth() / 2, picture.getHeight() / 2 + 10);
        EXPECT_LT(panel.getBrightness(), 0.2f);
        EXPECT_LT(std::abs((int)panel.getGreen() - (int)panel.getRed()), 8) << "no teal";
        if (answer == "Cancel")
            test_support::keepPicture(test_support::grabScreen({0, 0, 1400, 900}), "use-delete-preset");

        juce::TextButton* chosen = nullptr;
        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*>(child);
                b != nullptr && b->getButtonText() == answer)
                chosen = b;
        ASSERT_NE(chosen, nullptr);
        input.click(chosen->getScreenBounds().getCentre());
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        play(4);
        EXPECT_EQ(shown.existsAsFile(), answer == "Cancel");
    }
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

//==================================================================================================
// Drop-down lists and long menus

/** The box a menu's list belongs to as the user sees it: the drawn box the layout puts around a parameter
    menu, else the menu's own area. */
juce::Rectangle<int> visibleBoxOf(fenwood::GuiItem& menu)
{
    auto* parent = menu.getParentComponent();
    while (parent != nullptr && dynamic_cast<fenwood::GuiItem*>(parent) == nullptr)
        parent = parent->getParentComponent();

    auto* view = dynamic_cast<fenwood::GuiItem*>(parent);
    if (view != nullptr && view->getNode().hasProperty("background-color") &&
        view->getNode().getNumChildren() == 1)
        return view->getScreenBounds();
    return menu.getScreenBounds();
}

TEST_F(EditorInUse, EveryDropDownListIsAsWideAsItsBoxWithItsTextAndEscapeClosesIt)
{
    for (const auto& [zoomName, width, height] :
         {std::tuple{"80%", 896, 640}, std::tuple{"100%", 1120, 800}, std::tuple{"120%", 1344, 960}})
    {
        zoom(zoomName, width, height);
        editor->toFront(true);
        play(2);

        auto menus = itemsOf("PopupMenu");
        menus.push_back(itemsOf("PresetMenu").front());
        int parameterMenus = 0;

        for (auto* item : menus)
        {
            const auto title = item->getNode()["title"].toString();
            SCOPED_TRACE(juce::String(zoomName) + " " + (title.isEmpty() ? "Presets" : title));
            if (title == "Polyphony")
                click(*itemWith("ImageButton", "value", "tab-selected:value-4")); // the options panel

            auto& box = *dynamic_cast<juce::ComboBox*>(item->getWrappedComponent());
            input.click(box.getScreenBounds().getCentre());
            auto* list = modalWindow();
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(box.isPopupActive());

            if (title == "Layer Mode" && juce::String(zoomName) != "100%")
                test_support::keepPicture(
                    test_support::grabScreen({0, 0, width + 100, juce::jmin(1080, height + 200)}),
                    "use-drop-down-" + juce::String(zoomName).dropLastCharacters(1));
            EXPECT_GE(list->getWidth(), visibleBoxOf(*item).getWidth());
            EXPECT_LE(std::abs(list->getX() - visibleBoxOf(*item).getX()), 4) << "under its box";

            // The box's text: its label, drawn at the label's height, unless the box shows none.
            auto& label = *dynamic_cast<juce::Label*>(box.getChildComponent(0));
            const bool showsText = box.findColour(juce::ComboBox::textColourId).getAlpha() != 0;
            for (auto* row : list->getChildren())
            {
                if (row->getHeight() < 8)
                    continue;                                        // a separator
                const auto rowText = 0.5f * (float)row->getHeight(); // the looks draw at half the row
                if (showsText)
                {
                    EXPECT_NEAR(rowText, (float)label.getHeight(), 1.0f);
                }
                else
                {
                    EXPECT_GE(rowText, 14.0f);
                }
            }
            parameterMenus += showsText ? 1 : 0;

            input.key("Escape");
            EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return !box.isPopupActive(); }))
                << "Escape closes it";
            play(2);
            if (title == "Pitchbend Range")
                click(*itemWith("ImageButton", "value", "tab-selected:value-4"));
        }
        EXPECT_EQ(parameterMenus, 4);
    }
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorInUse, APresetColumnOfTwentyFiveFitsAScreenOf1080AtOneHundredPercent)
{
    ASSERT_EQ(screenArea().getHeight(), 1080) << "run on a screen of 1920 x 1080";
    ASSERT_EQ(editor->getWidth(), 1120);

    for (const char* folder : {"Kick", "Bass"})
    {
        SCOPED_TRACE(folder);
        auto* sub = openPresetFolder(folder);
        ASSERT_NE(sub, nullptr);
        play(6);
        if (juce::String(folder) == "Kick")
            test_support::keepPicture(test_support::grabScreen({0, 0, 1920, 1080}), "use-kick-presets-1080");

        EXPECT_TRUE(screenArea().contains(sub->getScreenBounds())) << sub->getScreenBounds().toString();

        // Two columns, the first of 25 entries, every entry wholly in the window in the folder's order: down
        // the first column, then down the second.
        const auto names = entriesOf(*subMenuOf(*presetBox().getRootMenu(), folder));
        ASSERT_EQ(names.size(), sub->getNumChildComponents());
        std::map<int, int> rowsPerColumn;
        for (int i = 0; i < names.size(); ++i)
        {
            auto* row = sub->getChildComponent(i);
            EXPECT_TRUE(sub->getLocalBounds().contains(row->getBounds())) << names[i] << " scrolled away";
            ++rowsPerColumn[row->getX()];
            if (i > 0)
            {
                auto* previous = sub->getChildComponent(i - 1);
                EXPECT_TRUE(row->getY() > previous->getY() || row->getX() > previous->getX()) << names[i];
            }
        }
        ASSERT_EQ(rowsPerColumn.size(), 2u);
        EXPECT_EQ(rowsPerColumn.begin()->second, 25);
        EXPECT_LE(sub->getChildComponent(0)->getHeight(), 42);

        juce::PopupMenu::dismissAllActiveMenus();
        play(4);
    }
}

TEST_F(EditorInUse, ACategoryHoldingTheCurrentPresetOpensWholeWithThatPresetTicked)
{
    ASSERT_EQ(screenArea().getHeight(), 1080) << "run on a screen of 1920 x 1080";

    for (const auto& [zoomName, width, height] :
         {std::tuple{"80%", 896, 640}, std::tuple{"100%", 1120, 800}, std::tuple{"120%", 1344, 960}})
    {
        zoom(zoomName, width, height);
        editor->toFront(true);
        play(2);

        for (const char* folder : {"Bass", "Percussion"})
        {
            SCOPED_TRACE(juce::String(zoomName) + " " + folder);

            // A preset far down the folder, so that a menu scrolled to it would not start at the top.
            const auto* presets = subMenuOf(*presetBox().getRootMenu(), folder);
            ASSERT_NE(presets, nullptr);
            const auto names = entriesOf(*presets);
            const auto current = names[names.size() * 3 / 4];
            int id = 0;
            for (juce::PopupMenu::MenuItemIterator it(*presets); it.next();)
                if (it.getItem().text == current)
                    id = it.getItem().itemID;
            processor->presetManager->loadPresetById(id);
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return presetBox().getSelectedId() == id; }));

            auto* sub = openPresetFolder(folder);
            ASSERT_NE(sub, nullptr);
            play(6);
            if (juce::String(folder) == "Bass")
                test_support::keepPicture(test_support::grabScreen({0, 0, 1920, 1080}),
                                          "use-current-category-" +
                                              juce::String(zoomName).dropLastCharacters(1));

            EXPECT_TRUE(screenArea().contains(sub->getScreenBounds())) << sub->getScreenBounds().toString();
            ASSERT_EQ(names.size(), sub->getNumChildComponents());
            const auto picture = test_support::grabScreen(sub->getScreenBounds());
            for (int i = 0; i < names.size(); ++i)
            {
                auto* row = sub->getChildComponent(i);
                EXPECT_TRUE(sub->getLocalBounds().contains(row->getBounds())) << names[i] << " scrolled away";

                // The tick lies left of the text, where an unticked row shows its plain background.
                const auto h = row->getHeight();
                const juce::Rectangle<int> tickArea(row->getX() + h * 3 / 10, row->getY() + h * 4 / 10,
                                                    h * 2 / 5, h / 4);
                EXPECT_EQ(isDrawn(picture, tickArea), names[i] == current) << names[i] << " ticked";
            }

            juce::PopupMenu::dismissAllActiveMenus();
            play(4);
        }
    }
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

//==================================================================================================
// Keys and sizes

TEST_F(EditorInUse, UndoAndRedoKeysWorkWhereverTheFocusIs)
{
    auto envelope = [&] { return processor->parameters.state.getChildWithName("envBuffer1").toXmlString(); };

    // A host's window holds the editor beside a button of its own that has the focus, as the standalone
    // app's title bar does; then the editor alone with the focus nowhere.
    juce::Component window;
    juce::TextButton hostButton("Options");
    editor->removeFromDesktop();
    window.setBounds(0, 0, editor->getWidth(), editor->getHeight() + 30);
    hostButton.setBounds(4, 4, 80, 22);
    window.addAndMakeVisible(hostButton);
    window.addAndMakeVisible(*editor);
    editor->setTopLeftPosition(0, 30);
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return window.isShowing(); }));
    window.toFront(true);
    play(4);

    for (const auto* focus : {"host button", "nowhere"})
    {
        SCOPED_TRACE(focus);
        if (juce::String(focus) == "host button")
            hostButton.grabKeyboardFocus();
        else
            juce::Component::unfocusAllComponents();
        play(2);

        const auto before = envelope();
        input.click(itemWith("ImageButton", "onClick", "Flip Envelope")->getScreenBounds().getCentre());
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return envelope() != before; }));
        play(20); // the flip closes its undo step
        const auto flipped = envelope();

        input.key("z", {"Control_L"});
        EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return envelope() == before; }))
            << "Ctrl+Z undoes the flip";
        input.key("z", {"Control_L", "Shift_L"});
        EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return envelope() == flipped; }))
            << "Ctrl+Shift+Z redoes it";
        input.key("z", {"Control_L"});
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return envelope() == before; }));
    }

    window.removeChildComponent(editor.get());
    window.removeFromDesktop();
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorInUse, TheCornerKeepsTheLayoutAtItsMinimumWithTheKeyboardShownOrNot)
{
    auto* main = itemWith("View", "id", "Main");
    ASSERT_NE(main, nullptr);

    for (const bool keyboard : {false, true})
    {
        SCOPED_TRACE(keyboard ? "keyboard shown" : "keyboard hidden");
        if (keyboard)
        {
            ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor->getHeight() == 768; }));
            play(4);
        }

        // Out, in, out again and hard towards the top left: the layout never goes below 896 x 640.
        const auto corner = editor->getScreenBounds().getBottomRight() - juce::Point<int>(4, 4);
        input.moveTo(corner);
        input.press();
        for (const auto target : {juce::Point<int>(600, 400), juce::Point<int>(300, 700),
                                  juce::Point<int>(700, 300), juce::Point<int>(20, 20)})
        {
            input.moveTo(target);
            play(2);

            EXPECT_GE(editor->getWidth(), 896);
            EXPECT_GE(main->getWidth(), 896);
            EXPECT_GE(main->getHeight(), 639) << "at " << target.toString();
        }
        input.release();
        const int least = keyboard ? 768 : 640;
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&] { return editor->getWidth() == 896 && editor->getHeight() == least; }));
        play(4);
        EXPECT_GE(main->getHeight(), 639);
        EXPECT_LE(main->getHeight(), 641);
        EXPECT_EQ(editor->getHeight(), least);
    }
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorInUse, TheKeyboardPlaysAndShowsTheHostsNotesWhileTheHostRunsBlocksOnItsOwnThread)
{
    ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
    ASSERT_TRUE(test_support::pumpMessagesUntil(
        [&]
        {
            const auto keyboards = itemsOf("KeyboardComponent");
            return keyboards.size() == 1 && keyboards.front()->isShowing();
        }));
    play(4);
    const auto keyboards = itemsOf("KeyboardComponent");
    auto& keyboard = dynamic_cast<fenwood::KeyboardItem&>(*keyboards.front()).getKeyboard();
    auto& keys = processor->canvasState.getKeyboardState();
    const auto keyOnScreen = [&](int note)
    {
        return keyboard.localAreaToGlobal(keyboard.getRectangleForKey(note).toNearestInt())
            .withTrimmedTop(keyboard.getHeight() / 2);
    };
    // The colour of a key's lower half, where a pressed white key shows its overlay.
    const auto keyColour = [&](int note)
    {
        const auto area = keyOnScreen(note).reduced(4);
        return test_support::grabScreen(area).getPixelAt(area.getWidth() / 2, area.getHeight() / 2);
    };

    // The instrument plays legato as it starts: a note played while another is held (the fixture's, the
    // host's) takes over the sound under way, which a kick lets die away within about a second, and starts
    // none of its own. Without legato each note starts its own sound: that tells a key that sounds.
    parameter("legato").setValueNotifyingHost(0.0f);

    // A host on its own thread: blocks at about the pace of real time, its own note 67 from the tenth block
    // on; what the keyboard adds to the blocks is noted, and when the host's note has died away before it.
    const int keyboardNote = 60, hostNote = 67;
    ASSERT_TRUE(keyboard.getRangeStart() <= keyboardNote && hostNote <= keyboard.getRangeEnd());
    const auto unlit = keyColour(hostNote);
    std::atomic<bool> hosting{true}, hostNoteDiedAway{false};
    std::atomic<int> keyboardOn{0}, keyboardOff{0};
    std::atomic<float> loudest{0.0f};
    std::thread host(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize(4096);
            for (int b = 0; hosting; ++b)
            {
                midi.clear();
                if (b == 10)
                    midi.addEvent(juce::MidiMessage::noteOn(1, hostNote, (juce::uint8)100), 0);
                buffer.clear();
                processor->processBlock(buffer, midi);
                for (const auto metadata : midi)
                {
                    const auto message = metadata.getMessage();
                    if (message.getNoteNumber() == keyboardNote && message.isNoteOn())
                        ++keyboardOn;
                    else if (message.getNoteNumber() == keyboardNote && message.isNoteOff())
                        ++keyboardOff;
                }
                const auto magnitude = buffer.getMagnitude(0, 0, blockSize);
                if (keyboardOn > 0)
                    loudest = juce::jmax(loudest.load(), magnitude);
                else if (b > 10 && magnitude < 1.0e-3f)
                    hostNoteDiedAway = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
        });

    // The host's note lights its key on the screen, and its sound dies away.
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&] { return keys.isNoteOn(1, hostNote) && keyColour(hostNote) != unlit; }, 30000));
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return hostNoteDiedAway.load(); }, 30000))
        << "the host's note never died away";

    // A key pressed with the mouse sounds (in the silence, only the key's own note can), and is let go.
    input.moveTo(keyOnScreen(keyboardNote).getCentre());
    input.press();
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return keyboardOn == 1 && loudest > 0.05f; }, 30000))
        << "the key's note-ons in the blocks: " << keyboardOn << ", the loudest block since: " << loudest;
    EXPECT_TRUE(keys.isNoteOn(1, keyboardNote));
    // A picture of the played window, for a look by eye.
    if (const char* folder = std::getenv("GORVANTH_KEYBOARD_GRAB"))
    {
        juce::File file = juce::File(folder).getChildFile("keyboard-played.png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(test_support::grabScreen(editor->getScreenBounds()), out);
    }
    input.release();
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return keyboardOff == 1; }, 30000));
    EXPECT_FALSE(keys.isNoteOn(1, keyboardNote));

    hosting = false;
    host.join();
    EXPECT_EQ(keyboardOn, 1);
    EXPECT_TRUE(keys.isNoteOn(1, hostNote));
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

} // namespace
