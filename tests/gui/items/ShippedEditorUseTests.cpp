// The shipped editor in a producer's hands: a window on a screen of 1920 x 1080, driven with the mouse and
// the keyboard through the X server as a user's devices drive it.

#include "ShippedEditorFixture.h"
#include "support/XInput.h"

#include "gui/items/ParameterLabelItem.h"
#include "plugin/DialogLookAndFeel.h"

#include <cmath>

using namespace shipped_layout;

namespace
{
/** Counts the change gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter(int index) : parameterIndex(index) {}

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        begins += index == parameterIndex ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ends += index == parameterIndex ? 1 : 0;
    }

    int parameterIndex;
    int begins = 0, ends = 0;
};

template <typename Type>
Type* findInside(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*>(child))
            return typed;
        if (auto* deeper = findInside<Type>(*child))
            return deeper;
    }
    return nullptr;
}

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

    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        auto* found = processor->canvasState.getParameter(id);
        if (found == nullptr)
            throw std::runtime_error("no parameter " + id.toStdString());
        return *found;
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
    juce::Component* modalWindow(int timeoutMs = 2000)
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

    juce::ComboBox& presetBox()
    {
        return *dynamic_cast<juce::ComboBox*>(itemsOf("PresetMenu").front()->getWrappedComponent());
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

        const auto dragUp = [&](juce::Point<int> from)
        {
            setParameter(p, 0.3f);
            input.drag(from, from - juce::Point<int>(0, 40), 6);
            play(2);
            return p.getValue() - 0.3f;
        };

        const auto fromRing = dragUp(ring);
        GestureCounter gestures(p.getParameterIndex());
        processor->addListener(&gestures);
        const auto fromMiddle = dragUp(middle);
        processor->removeListener(&gestures);

        EXPECT_GT(fromRing, 0.01f);
        EXPECT_NEAR(fromMiddle, fromRing, 1.0e-4f) << "the same turn from the middle";
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);

        const auto beforeWheel = p.getValue();
        input.wheel(middle, 2);
        play(2);
        EXPECT_GT(p.getValue(), beforeWheel) << "the wheel turns it from the middle";

        // Resting there, the knob is under the mouse with its own tooltip.
        input.moveTo(middle + juce::Point<int>(1, 1));
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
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
        EXPECT_FALSE(label.isBeingEdited());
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
    EXPECT_GT(p.getValue(), 0.25f);

    input.doubleClick(middle);
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return label.isBeingEdited(); }));
    auto* box = label.getCurrentTextEditor();
    ASSERT_NE(box, nullptr);
    input.key("a", {"Control_L"});
    input.type("0.34");
    test_support::keepPicture(test_support::grabScreen(around), "use-knob-typing");
    EXPECT_EQ(box->getText(), "0.34");
    input.key("Return");
    play(4);

    EXPECT_FALSE(label.isBeingEdited());
    EXPECT_NEAR(p.getValue(), p.getValueForText("0.34"), 1.0e-5f);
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

} // namespace
