#include "envelopes/editor/TooltipLookAndFeel.h"
#include "gui/items/GuiItemRegistration.h"
#include "gui/look/LookAndFeelRegistration.h"
#include "gui/look/MenuLookAndFeel.h"
#include "gui/look/RootLookAndFeel.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/GuikitTestSupport.h"
#include "guikit/PixelProbes.h"
#include "guikit/ResourceCache.h"
#include "guikit/RootItem.h"
#include "guikit/items/ComboBoxItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeindex>

using guikit_test::countNear;
using guikit_test::isNear;

namespace
{
const juce::Colour panel(0xff464646), rootTooltip(0xff894949);

// A small layout of the editor: the root drawn by the root look, the settings menu's invisible combo box,
// two parameter-less combo boxes for the popup look's colour memory and one drawn by "PluginLookAndFeel".
const char* const layout =
    R"(<canvas><View id="root" lookAndFeel="RootLookAndFeel" tooltip-background="FF894949"
      tooltip-text="FFFFFFFF" flex-direction="column" background-color="FF202020">
    <ComboBox id="settings" lookAndFeel="SettingsMenuLookAndFeel" max-height="26" max-width="40"/>
    <ComboBox id="coloured" lookAndFeel="PopupMenuLookAndFeel" combo-menu-background="FF203040" max-height="26"/>
    <ComboBox id="clear" lookAndFeel="PopupMenuLookAndFeel" combo-menu-background="00000000" max-height="26"/>
    <ComboBox id="plugin" lookAndFeel="PluginLookAndFeel" max-height="26" max-width="200"/>
  </View></canvas>)";

struct OpenEditor
{
    explicit OpenEditor(VelkorPluginAudioProcessor& processor, int width = 1120, int height = 800)
        : editor(dynamic_cast<fenwood::CanvasPluginEditor*>(processor.createEditor()))
    {
        editor->setSize(width, height);
    }

    fenwood::CanvasGUIBuilder& builder() { return editor->getBuilder(); }
    fenwood::RootItem& root() { return *builder().getRootItem(); }

    juce::ComboBox& combo(const juce::String& id)
    {
        return dynamic_cast<fenwood::ComboBoxItem&>(*root().findGuiItemWithId(id)).comboBox;
    }

    /** The look-and-feel the builder has under the name. */
    juce::LookAndFeel* look(const juce::String& name)
    {
        juce::ValueTree node("ComboBox");
        node.setProperty("lookAndFeel", name, nullptr);
        return builder().getStylesheet().getLookAndFeel(node);
    }

    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
};

struct Processor
{
    Processor() { processor.canvasState.setGuiValueTree(layout, std::strlen(layout)); }
    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
};

juce::Colour panelColourOf(velkor::MenuLookAndFeel& look, juce::Component* target)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    auto options = juce::PopupMenu::Options();
    if (target != nullptr)
        options = options.withTargetComponent(target);
    look.drawPopupMenuBackgroundWithOptions(g, 40, 40, options);
    return image.getPixelAt(20, 20);
}

bool hasDisplay()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}
} // namespace

TEST(LookRegistration, TheEditorsBuilderKnowsTheProgramsLooksBesideTheKits)
{
    Processor setup;
    OpenEditor open(setup.processor);

    const std::pair<const char*, std::type_index> ours[] = {
        {"CustomLookAndFeel", typeid(velkor::CustomLookAndFeel)},
        {"PopupMenuLookAndFeel", typeid(velkor::PopupMenuLookAndFeel)},
        {"FileMenuLookAndFeel", typeid(velkor::FileMenuLookAndFeel)},
        {"SettingsMenuLookAndFeel", typeid(velkor::SettingsMenuLookAndFeel)},
        {"RootLookAndFeel", typeid(velkor::RootLookAndFeel)},
        {"PluginLookAndFeel", typeid(velkor::PluginLookAndFeel)}};

    for (const auto& [name, type] : ours)
    {
        auto* look = open.look(name);
        ASSERT_NE(look, nullptr) << name;
        EXPECT_EQ(std::type_index(typeid(*look)), type) << name;
    }

    for (const auto* stock : {"LookAndFeel_V1", "LookAndFeel_V2", "LookAndFeel_V3", "LookAndFeel_V4",
                              "FenwoodFinest", "Skeuomorphic"})
        EXPECT_NE(open.look(stock), nullptr) << stock;

    // The layout's nodes draw with the looks they name; the tooltip window with the root's.
    EXPECT_EQ(&open.combo("settings").getLookAndFeel(), open.look("SettingsMenuLookAndFeel"));
    EXPECT_EQ(&open.root().getTooltipWindow().getLookAndFeel(), open.look("RootLookAndFeel"));
    EXPECT_EQ(open.look("RootLookAndFeel")->findColour(juce::TooltipWindow::backgroundColourId), rootTooltip);
}

TEST(LookRegistration, PluginLookAndFeelDrawsAsJuceVersionFour)
{
    Processor setup;
    OpenEditor open(setup.processor);
    auto& combo = open.combo("plugin");
    combo.addItemList({"Alpha", "Beta"}, 1);
    combo.setSelectedId(2, juce::dontSendNotification);
    auto* item = open.root().findGuiItemWithId("plugin");
    ASSERT_GT(item->getWidth(), 20);

    const auto ours = guikit_test::snapshotOf(*item);
    juce::LookAndFeel_V4 juces;
    item->setLookAndFeel(&juces);
    const auto reference = guikit_test::snapshotOf(*item);
    item->setLookAndFeel(open.look("PluginLookAndFeel"));

    int differing = 0;
    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x)
            differing += ours.getPixelAt(x, y) != reference.getPixelAt(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(countNear(ours, ours.getBounds(), juce::Colour(0xff263238), 8),
              100); // V4's combo body is there
}

TEST(LookRegistration, MenuColoursRememberTheLastVisiblePanelAndStartAgainWithEachEditor)
{
    Processor setup;

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        OpenEditor open(setup.processor);
        auto* look = dynamic_cast<velkor::MenuLookAndFeel*>(open.look("PopupMenuLookAndFeel"));
        ASSERT_NE(look, nullptr);

        // A transparent "combo-menu-background" keeps the colour of the last menu with a visible one.
        EXPECT_EQ(panelColourOf(*look, &open.combo("clear")), panel);
        EXPECT_EQ(panelColourOf(*look, &open.combo("coloured")), juce::Colour(0xff203040));
        EXPECT_EQ(panelColourOf(*look, &open.combo("clear")), juce::Colour(0xff203040));
    }
}

TEST(LookRegistration, TheProcessorsAlertLookAndItsDestructorClearingTheDefault)
{
    juce::LookAndFeel_V4 installed;
    {
        VelkorPluginAudioProcessor processor;
        ASSERT_TRUE(processor.defaultLookAndFeel.has_value()) << "made at once on the message thread";

        const auto font = processor.defaultLookAndFeel->getAlertWindowFont();
        EXPECT_FLOAT_EQ(font.getHeight(), 14.0f);
#if JUCE_WINDOWS
        // JUCE on Windows names a typeface made from font data by its full name, and gives it no style.
        EXPECT_EQ(font.getTypefaceName(), "Nunito Bold");
#else
        EXPECT_EQ(font.getTypefaceName(), "Nunito");
        EXPECT_EQ(font.getTypefaceStyle(), "Bold");
#endif
        // The one typeface of the font resource, shared by every call.
        EXPECT_EQ(processor.defaultLookAndFeel->getAlertWindowFont().getTypefacePtr(), font.getTypefacePtr());

        // Nothing installs it.
        EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), &*processor.defaultLookAndFeel);
        juce::LookAndFeel::setDefaultLookAndFeel(&installed);
    }
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), &installed);
}

TEST(LookRegistration, TextsInJucesDefaultFontAreDrawnInTheEmbeddedFaceWhileAnyInstanceLives)
{
    const auto book = fenwood::ResourceCache::getFaceTypeface("DejaVuSans.ttf");
    const auto bold = fenwood::ResourceCache::getFaceTypeface("DejaVuSans-Bold.ttf");
    ASSERT_NE(book, nullptr);
    ASSERT_NE(bold, nullptr);
#if JUCE_WINDOWS
    // JUCE on Windows names a typeface made from font data by its full name, and gives it no style.
    EXPECT_EQ(book->getName(), "DejaVu Sans");
    EXPECT_EQ(bold->getName(), "DejaVu Sans Bold");
#else
    EXPECT_EQ(book->getName(), "DejaVu Sans");
    EXPECT_EQ(book->getStyle(), "Book");
    EXPECT_EQ(bold->getName(), "DejaVu Sans");
    EXPECT_EQ(bold->getStyle(), "Bold");
#endif
    const auto nunito = fenwood::ResourceCache::getTypeface("NunitoBold_ttf");

    // Every font that names no typeface of its own, as JUCE's components and the program's items make them,
    // and the face it must be drawn in; a font with a typeface of its own keeps it.
    const auto expectFaces = [&]
    {
        const std::pair<juce::Font, juce::Typeface*> cases[] = {
            {juce::Font(15.0f), book.get()},
            {juce::Font(), book.get()},
            {juce::Font(12.5f, juce::Font::bold), bold.get()},
            {juce::Font(15.0f, juce::Font::italic), book.get()},
            {juce::Font(15.0f, juce::Font::bold | juce::Font::italic), bold.get()},
            {juce::Font(juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::plain), book.get()},
            {juce::Label().getFont(), book.get()},
            {juce::TextEditor().getFont(), book.get()},
            {juce::Font(nunito).withHeight(14.0f), nunito.get()}};

        for (const auto& [font, face] : cases)
            EXPECT_EQ(font.getTypefacePtr(), face) << font.toString();

        // The envelope editor's tooltips take the default look's face for a default font.
        EXPECT_EQ(Harnwick::TooltipLookAndFeel().getTypeface().get(), book.get());
    };

    auto first = std::make_unique<VelkorPluginAudioProcessor>();
    EXPECT_TRUE(velkor::SansSerifLookAndFeel::Installation::isDefault());
    expectFaces();

    {
        // A second instance shares the look; the first one's going leaves the second's texts as they are.
        VelkorPluginAudioProcessor second;
        expectFaces();
        first.reset();
        EXPECT_TRUE(velkor::SansSerifLookAndFeel::Installation::isDefault());
        expectFaces();
    }

    // With the last instance gone the library's own look is the default again, with the machine's faces.
    EXPECT_FALSE(velkor::SansSerifLookAndFeel::Installation::isDefault());
    EXPECT_EQ(dynamic_cast<velkor::SansSerifLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()),
              nullptr);
    EXPECT_NE(juce::Font(15.0f).getTypefacePtr(), book.get());

    // The look answers the same when asked directly.
    velkor::SansSerifLookAndFeel look;
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(15.0f)), book);
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(15.0f, juce::Font::bold)), bold);
    EXPECT_EQ(velkor::SansSerifLookAndFeel::getEmbeddedTypefaceFor(juce::Font(nunito)), nullptr);
    EXPECT_EQ(velkor::SansSerifLookAndFeel::getEmbeddedTypefaceFor(
                  juce::Font(juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain)),
              nullptr);
}

TEST(LookOnScreen, TheSettingsMenuOpensAsADarkRoundedPanelWithTheTickedEntryTicked)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    guikit_test::tolerateXErrors();

    Processor setup;
    auto open = std::make_unique<OpenEditor>(setup.processor, 896, 640);
    auto& editor = *open->editor;
    editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible(true);
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return editor.isShowing(); }));

    // The settings menu's entries as its menu node type fills them: ticks in the text.
    auto& combo = open->combo("settings");
    const juce::StringArray entries = {"MIDI Learn",
                                       "Enable OSC",
                                       "",
                                       "Show Keyboard",
                                       "Show OscilloscopeIS_TICKED",
                                       "Show Tool TipsIS_TICKED",
                                       "",
                                       "Open Manual..."};
    int id = 1;
    for (const auto& entry : entries)
        entry.isEmpty() ? combo.addSeparator() : combo.addItem(entry, id++);

    // The menu window opens at once; without a window manager to give the editor focus, JUCE closes it
    // again on the next timer tick, so it is painted straight away.
    combo.showPopup();
    auto& desktop = juce::Desktop::getInstance();
    juce::Component* menu = nullptr;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (juce::String(typeid(*desktop.getComponent(i)).name()).contains("MenuWindow"))
            menu = desktop.getComponent(i);
    ASSERT_NE(menu, nullptr);

    const auto image = guikit_test::snapshotOf(*menu);
    EXPECT_TRUE(guikit_test::writePng(image, "settings-menu.png"));

    // The rounded panel is 0xFF464646; its corners show only the faint shadow over what lies behind (an X
    // server without compositing makes menu windows opaque, and JUCE fills those white first).
    const auto corner = image.getPixelAt(0, 0);
    EXPECT_TRUE(menu->isOpaque() ? isNear(corner, juce::Colour(0xffcccccc))
                                 : isNear(corner, juce::Colour(0x33000000)))
        << corner.toString();
    EXPECT_EQ(image.getPixelAt(3, image.getHeight() / 2), panel);

    // The menu's rows: a tick picture in the tick box of the two ticked entries, none in the others.
    juce::Array<juce::Component*> rows;
    for (auto* child : menu->getChildren())
        if (child->isVisible() && child->getHeight() > 0)
            rows.add(child);
    ASSERT_EQ(rows.size(), entries.size());

    for (int i = 0; i < rows.size(); ++i)
    {
        if (entries[i].isEmpty())
            continue;
        const auto row = rows[i]->getBoundsInParent();
        // The square picture sits flush left in the tick box, which reaches into the text.
        auto tickBox = velkor::MenuLookAndFeel::getTickBox({0, 0, row.getWidth(), row.getHeight()}, 24) +
                       row.getPosition();
        tickBox.setWidth(tickBox.getHeight());
        const auto marked =
            guikit_test::countPixels(image, tickBox, [](juce::Colour c) { return c != panel; });
        EXPECT_EQ(marked > 0, entries[i].endsWith("IS_TICKED")) << entries[i];
    }

    juce::PopupMenu::dismissAllActiveMenus();
    guikit_test::pumpMessagesFor(100);
    editor.removeFromDesktop();
    open.reset();
    guikit_test::pumpMessagesFor(50);
}

TEST(LookOnScreen, TooltipsGrowWithTheEditorInTheRootsColours)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    guikit_test::tolerateXErrors();

    Processor setup;
    const juce::String tip = "Opens the settings: sizes, keyboard, oscilloscope and tool tips";
    juce::Rectangle<int> boxes[2];
    int index = 0;

    for (const int width : {1120, 896})
    {
        SCOPED_TRACE(width);
        OpenEditor open(setup.processor, width, width * 5 / 7);
        auto& editor = *open.editor;
        editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible(true);
        ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return editor.isShowing(); }));

        auto& root = open.root();
        ASSERT_EQ(root.getWidth(), width);
        auto& tooltip = root.getTooltipWindow();
        tooltip.displayTip(root.localPointToGlobal(juce::Point<int>(100, 100)), tip);

        const auto scale = (float)width * (1.0f / 1120.0f);
        const auto layout = velkor::RootLookAndFeel::makeTooltipLayout(
            tip, juce::Colours::black, scale,
            dynamic_cast<velkor::RootLookAndFeel&>(*open.look("RootLookAndFeel")).tooltipTypeface);
        const auto bounds = tooltip.getBounds();
        EXPECT_EQ(bounds, juce::Rectangle<int>(124, 106, (int)(layout.getWidth() + 35.0f * scale),
                                               (int)(layout.getHeight() + 25.0f * scale)));
        boxes[index++] = bounds;

        const auto tipImage = guikit_test::snapshotOf(tooltip);
        EXPECT_TRUE(isNear(tipImage.getPixelAt(4, tipImage.getHeight() / 2), rootTooltip));
        // Rounded corners (the tooltip window is opaque, so the snapshot shows black there).
        EXPECT_NE(tipImage.getPixelAt(0, 0), rootTooltip);
        EXPECT_GT(countNear(tipImage, tipImage.getBounds(), juce::Colours::white, 40), 20);

        guikit_test::writePng(guikit_test::snapshotOf(editor).getClippedImage({0, 0, 700, 300}),
                              "tooltip-" + juce::String(width) + ".png");
        tooltip.hideTip();
        editor.removeFromDesktop();
    }

    // The smaller editor's tip is about 0.8 the size of the larger one's.
    EXPECT_NEAR((double)boxes[1].getHeight() / boxes[0].getHeight(), 0.8, 0.1);
    EXPECT_LT(boxes[1].getWidth(), boxes[0].getWidth());
}
