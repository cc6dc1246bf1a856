// The editor that the shipped layout makes on the real processor, in a window on the display, with a note
// playing: every node has its item, everything shown is drawn and in place, from 80 % to 120 %.

#include "ShippedLayoutSupport.h"

#include "guikit/SettingsFolder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>

using namespace shipped_layout;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Nodes that draw nothing on purpose: the behaviour nodes, the invisible typing overlays over knobs, the
    settings menu's box over its icon, the tooltip switch and the box that holds the behaviour nodes. */
bool isDeliberatelyTransparent(const juce::ValueTree& node)
{
    const auto type = node.getType().toString();

    if (type == "Evaluate" || type == "GuiProperty" || type == "Tooltips")
        return true;
    if (type == "ParameterLabel" && (bool)node["hide-label"] && (bool)node["hide-value"])
        return true;
    if (type == "PopupMenu" && node["title"].toString() == "Settings Menu")
        return true;
    return node["id"].toString() == "Behaviour";
}

/** Whether the area of the picture holds more than one colour. */
bool isDrawn(const juce::Image& picture, juce::Rectangle<int> area)
{
    area = area.getIntersection(picture.getBounds());
    if (area.isEmpty())
        return false;

    const auto first = picture.getPixelAt(area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = picture.getPixelAt(x, y);
            if (std::abs(p.getRed() - first.getRed()) + std::abs(p.getGreen() - first.getGreen()) +
                    std::abs(p.getBlue() - first.getBlue()) >
                6)
                return true;
        }
    return false;
}

/** Pixels that nothing painted: a component that claims to be opaque and leaves some of its area undrawn
    shows them (rounded corners over an opaque box, say). */
int unpaintedPixels(const juce::Image& picture)
{
    int n = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            n += picture.getPixelAt(x, y).getAlpha() < 255 ? 1 : 0;
    return n;
}

float averageBrightness(const juce::Image& picture)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < picture.getHeight(); y += 2)
        for (int x = 0; x < picture.getWidth(); x += 2, ++n)
            sum += picture.getPixelAt(x, y).getBrightness();
    return n > 0 ? (float)(sum / n) : 0.0f;
}

/** The screen's pixels in the area, read from the root window: pop-up menus and tooltips are windows of
    their own, so only the screen shows them with the editor. */
juce::Image grabScreen(juce::Rectangle<int> area)
{
    juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return picture;

    if (auto* grabbed = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                  (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes, ZPixmap))
    {
        const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel(grabbed, x, y);
                pixels.setPixelColour(x, y,
                                      juce::Colour((juce::uint8)((p & grabbed->red_mask) >> 16),
                                                   (juce::uint8)((p & grabbed->green_mask) >> 8),
                                                   (juce::uint8)(p & grabbed->blue_mask)));
            }
        XDestroyImage(grabbed);
    }
    XCloseDisplay(display);
    return picture;
}

class ShippedEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        // Xvfb has no window manager, so some atoms the window asks for are missing; keep running through
        // the errors as a host does.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        processor = std::make_unique<VelkorPluginAudioProcessor>(&velkor::setUpBuilder);
        processor->setPlayConfigDetails(0, 2, sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
    }

    void openEditor()
    {
        editor.reset(dynamic_cast<fenwood::CanvasPluginEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil([this] { return editor->isShowing(); }));
        play(4);
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        editor->setVisible(false);
        test_support::pumpMessagesFor(50);
        editor.reset();
    }

    /** Renders blocks with a held note, letting the editor's timers run between them. */
    void play(int blocks)
    {
        juce::AudioBuffer<float> buffer(juce::jmax(2, processor->getTotalNumOutputChannels()), blockSize);

        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (!noteOn)
            {
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);
                noteOn = true;
            }
            buffer.clear();
            processor->processBlock(buffer, midi);
            test_support::pumpMessagesFor(12);
        }
    }

    void zoom(const char* trigger, int width, int height)
    {
        ASSERT_TRUE(processor->runTrigger(trigger));
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return editor->getWidth() == width && editor->getHeight() == height; }))
            << trigger << ": " << editor->getWidth() << " x " << editor->getHeight();
        play(6);
    }

    std::vector<fenwood::GuiItem*> items()
    {
        std::vector<fenwood::GuiItem*> found;
        collectItems(*editor, found);
        return found;
    }

    std::vector<fenwood::GuiItem*> itemsOf(const juce::String& type)
    {
        std::vector<fenwood::GuiItem*> found;
        for (auto* item : items())
            if (item->getNode().getType().toString() == type)
                found.push_back(item);
        return found;
    }

    fenwood::GuiItem* itemWith(const juce::String& type, const char* attribute, const juce::String& value)
    {
        for (auto* item : itemsOf(type))
            if (item->getNode()[attribute].toString() == value)
                return item;
        return nullptr;
    }

    juce::Rectangle<int> inEditor(juce::Component& component)
    {
        return editor->getLocalArea(component.getParentComponent(), component.getBounds());
    }

    void click(fenwood::GuiItem& item)
    {
        auto* button = dynamic_cast<juce::Button*>(item.getWrappedComponent());
        ASSERT_NE(button, nullptr);
        button->triggerClick();
        play(4);
    }

    /** The checks of every size: an item per node, everything shown drawn and inside the window. */
    void checkComplete(const juce::String& name)
    {
        const auto layout = processor->canvasState.getGuiTree().getChildWithName("View");
        std::map<juce::String, int> nodes, made;
        forEachNode(layout, [&](const juce::ValueTree& node) { ++nodes[node.getType().toString()]; });
        for (auto* item : items())
            ++made[item->getNode().getType().toString()];

        for (const auto& [type, count] : nodes)
            if (pendingTypes.count(type) == 0)
                EXPECT_EQ(made[type], type == "View" ? count + 1 : count) << type;

        const auto picture = editor->createComponentSnapshot(editor->getLocalBounds());
        keepPicture(picture, "shipped-" + name);
        EXPECT_LT(averageBrightness(picture), 0.3f) << "mostly dark";
        EXPECT_EQ(unpaintedPixels(picture), 0);

        const bool keyboardHidden =
            (bool)processor->canvasState.getPropertyAsValue("visibility:value-2").getValue();

        for (auto* item : items())
        {
            const auto& node = item->getNode();
            if (!item->isShowing() || isDeliberatelyTransparent(node) || item == editor->getChildComponent(0))
                continue;

            const auto bounds = inEditor(*item);
            SCOPED_TRACE(name + " " + node.getType().toString() + " " + node["id"].toString() + " " +
                         node["parameter"].toString() + node["image"].toString() + " at " +
                         bounds.toString());

            if (node.getType().toString() == "KeyboardComponent" && keyboardHidden)
            {
                EXPECT_LE(bounds.getHeight(), 4) << "collapsed while hidden";
                continue;
            }

            EXPECT_GT(bounds.getWidth(), 2);
            EXPECT_GT(bounds.getHeight(), 2);
            EXPECT_TRUE(editor->getLocalBounds().contains(bounds));
            EXPECT_TRUE(isDrawn(picture, bounds)) << "one flat colour";
        }
    }

    AssertionCounter assertions;
    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
    bool noteOn = false;
};

TEST_F(ShippedEditor, IsCompleteFromEightyToOneHundredAndTwentyPercent)
{
    EXPECT_EQ(editor->getWidth(), 1120);
    EXPECT_EQ(editor->getHeight(), 800);
    checkComplete("100-at-open");

    zoom("80%", 896, 640);
    checkComplete("80");
    zoom("100%", 1120, 800);
    checkComplete("100");
    zoom("120%", 1344, 960);
    checkComplete("120");
    zoom("100%", 1120, 800);

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(ShippedEditor, TheKeyboardTakesTheAddedFifth)
{
    auto* keyboard = itemsOf("KeyboardComponent").front();
    auto* main = itemWith("View", "id", "Main");
    ASSERT_NE(main, nullptr);

    ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor->getHeight() == 960; }));
    play(6);
    EXPECT_EQ(editor->getWidth(), 1120);
    EXPECT_NEAR(inEditor(*keyboard).getHeight(), 160, 2);
    EXPECT_NEAR(inEditor(*main).getHeight(), 800, 2);
    checkComplete("100-keyboard");

    ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor->getHeight() == 800; }));
    play(4);
    EXPECT_EQ(inEditor(*keyboard).getHeight(), 0);
    EXPECT_EQ(inEditor(*main).getHeight(), 800);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(ShippedEditor, EnvelopeTabsDisplaySwitchAndOptions)
{
    // Tab 3 shows editor 3 alone.
    auto* tab3 = itemWith("GlowingRadioButton", "button-radio-value", "2");
    ASSERT_NE(tab3, nullptr);
    click(*tab3);
    EXPECT_EQ((int)processor->canvasState.getPropertyAsValue("tab-selected:value-1").getValue(), 2);
    for (auto* envelope : itemsOf("EnvelopeEditor"))
        EXPECT_EQ(envelope->isShowing(), envelope->getNode()["ORVA-buffer"].toString() == "envBuffer3")
            << envelope->getNode()["ORVA-buffer"].toString();

    // The display swaps between the oscilloscope and the wavetable.
    auto* scope = itemWith("Plot", "source", "oscilloscope");
    auto* table = itemWith("Plot", "source", "orvab-buffer-wt_display_synced");
    ASSERT_TRUE(scope != nullptr && table != nullptr);
    EXPECT_TRUE(scope->isShowing());
    EXPECT_FALSE(table->isShowing());
    click(*itemWith("ImageButton", "onClick", "Show Oscilloscope"));
    EXPECT_FALSE(scope->isShowing());
    EXPECT_TRUE(table->isShowing());
    keepPicture(editor->createComponentSnapshot(editor->getLocalBounds()), "shipped-100-wavetable");
    click(*itemWith("ImageButton", "onClick", "Show Oscilloscope"));
    EXPECT_TRUE(scope->isShowing());

    // The options button opens the options in place of the master knobs.
    auto* options = itemWith("View", "id", "Options");
    auto* master = itemWith("View", "id", "Master");
    ASSERT_TRUE(options != nullptr && master != nullptr);
    EXPECT_FALSE(options->isShowing());
    click(*itemWith("ImageButton", "value", "tab-selected:value-4"));
    EXPECT_TRUE(options->isShowing());
    EXPECT_FALSE(master->isShowing());
    checkComplete("100-options");
    click(*itemWith("ImageButton", "value", "tab-selected:value-4"));
    EXPECT_TRUE(master->isShowing());

    // The envelope section grows and shrinks with its button.
    auto* section = itemWith("View", "id", "Envelope Section");
    const int before = section->getHeight();
    click(*itemWith("ImageButton", "value", "tab-selected:value-3"));
    EXPECT_GT(section->getHeight(), before + 40);
    checkComplete("100-large-envelopes");
    click(*itemWith("ImageButton", "value", "tab-selected:value-3"));
    EXPECT_EQ(section->getHeight(), before);

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(ShippedEditor, NextPresetChangesTheNameShown)
{
    const auto before = processor->sharedState->currentPresetName;
    click(*itemWith("ImageButton", "onClick", "Next Preset"));
    ASSERT_TRUE(
        test_support::pumpMessagesUntil([&] { return processor->presetManager->getCurrentPresetId() > 0; }));
    play(6);

    // The preset panel publishes the loaded preset's name.
    if (pendingTypes.count("PresetMenu") != 0)
        return;

    ASSERT_TRUE(
        test_support::pumpMessagesUntil([&] { return processor->sharedState->currentPresetName != before; }));

    if (auto* label = itemWith("SystemInfoLabel", "value-source", "current-preset"))
    {
        auto* shown = dynamic_cast<juce::Label*>(label->getWrappedComponent());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getText(), processor->sharedState->currentPresetName.toUpperCase());
    }
}

TEST_F(ShippedEditor, MenusAndATooltipOnTheScreen)
{
    // Menus stay open and tooltips show only in the foreground application; without a window manager the
    // window takes the focus itself.
    editor->toFront(true);
    play(4);

    auto* settings = itemWith("PopupMenu", "title", "Settings Menu");
    auto* presets = itemsOf("PresetMenu").empty() ? nullptr : itemsOf("PresetMenu").front();

    for (auto [item, name] : {std::pair{settings, "settings-menu"}, std::pair{presets, "preset-menu"}})
    {
        if (item == nullptr)
            continue;
        auto* box = dynamic_cast<juce::ComboBox*>(item->getWrappedComponent());
        ASSERT_NE(box, nullptr) << name;
        box->showPopup();
        play(20);
        const auto picture = grabScreen({0, 0, 1400, 900}); // menus may reach past the window
        keepPicture(picture, juce::String("shipped-100-") + name);
        EXPECT_LT(averageBrightness(picture), 0.3f) << name;
        juce::PopupMenu::dismissAllActiveMenus();
        play(10);
    }

    if (itemsOf("Tooltips").empty())
        return;

    // Tooltips on, the mouse resting on the dice.
    if (processor->sharedState->tooltipDelay.load() > 10000)
        ASSERT_TRUE(processor->runTrigger("Show Tool Tips"));
    auto* dice = itemWith("ImageButton", "parameter", "randomize");
    ASSERT_NE(dice, nullptr);
    const auto centre = dice->getScreenBounds().getCentre();
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(centre.toFloat());
    play(10);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(centre.toFloat() +
                                                                        juce::Point<float>(1, 1));
    auto* tips = editor->getBuilder().getTooltipWindow();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return tips->isVisible(); }, 3000))
        << "a tooltip shows";
    play(4);
    keepPicture(grabScreen({0, 0, 1120, 800}), "shipped-100-tooltip");
}

/** The user's own layout file in the settings folder takes the place of the embedded one. */
class UserLayoutFile : public ShippedEditor
{
protected:
    void SetUp() override {}

    void openWith(const char* resourceName)
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        auto file = fenwood::getSettingsFolder().getChildFile("canvas.xml");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText(resourceText(resourceName)));
        ShippedEditor::SetUp();
        file.deleteFile();
    }
};

TEST_F(UserLayoutFile, TheEmbeddedLayoutCopiedThereOpensTheSameEditor)
{
    openWith("canvas_xml");
    if (IsSkipped())
        return;
    EXPECT_TRUE(processor->canvasState.getGuiTree().isEquivalentTo(loadLayout("canvas_xml")));
    checkComplete("user-file");
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(UserLayoutFile, TheVariantOpensWithoutAssertion)
{
    openWith("canvas_ios_xml");
    if (IsSkipped())
        return;
    EXPECT_TRUE(processor->canvasState.getGuiTree().isEquivalentTo(loadLayout("canvas_ios_xml")));
    play(4);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

} // namespace
