/*
 * Checks which look draws the items of a canvas layout, both by the type of look a component
 * reports and by the pixels it leaves in a snapshot. The layout text is built with or without a
 * lookAndFeel attribute on the combo box and loaded into a StockLayout, and the colours written in
 * that text are then looked for in the images. One case creates its editor through the processor
 * instead, with no look registered by the test itself. The last opens a real menu window and
 * removes the builder under it, so it needs a display and a pumped message loop.
 */
#include "PixelProbes.h"
#include "StockItemFixture.h"

#include "guikit/CanvasPluginEditor.h"
#include "guikit/Container.h"
#include "guikit/items/ComboBoxItem.h"
#include "guikit/look/LookAndFeel.h"

#include <gtest/gtest.h>

using guikit_test::countNear;
using guikit_test::isNear;
using guikit_test::snapshotOf;
using guikit_test::StockLayout;

namespace
{
// These repeat the hex values in the layout text below and must change with them. Magenta is used
// there for the arrow alone, so a match can be put down to the arrow.
const juce::Colour background(0xff303440), outline(0xffd0d0d0), arrow(0xffff00ff), tabColour(0xff506478);

// An empty look leaves the attribute out altogether, which is not the same as writing an empty
// name.
juce::String layoutWithComboLook(const juce::String& look)
{
    return R"(<canvas><View id="root" flex-direction="column">
        <ComboBox id="combo" parameter="mode" max-height="24" margin="0" padding="0" combo-background="ff303440"
                  combo-outline="ffd0d0d0" combo-arrow="ffff00ff" )" +
           (look.isEmpty() ? juce::String() : "lookAndFeel=\"" + look + "\"") + R"(/>
        <View id="tabs" display="tabbed" tab-height="30">
          <TestItem id="a" caption="Front" tab-color="ff506478"/><TestItem id="b" caption="Back" tab-color="ff506478"/>
        </View>
      </View></canvas>)";
}

// Samples at the pixel's centre, hence the half: with a length of 30, pixel 1 lies at 1.5 / 30 =
// 0.05 of the way and pixel 15 at about 0.52.
juce::Colour gradientAt(juce::Colour from, juce::Colour to, int pixel, int length)
{
    return from.interpolatedWith(to, ((float)pixel + 0.5f) / (float)length);
}
} // namespace

TEST(LookIntegration, ItemsWithoutALookAreDrawnByFenwoodFinest)
{
    const auto xml = layoutWithComboLook({});
    StockLayout layout(xml.toRawUTF8(), 400, 300);
    auto& combo = layout.item<fenwood::ComboBoxItem>("combo").comboBox;
    EXPECT_NE(dynamic_cast<fenwood::LookAndFeel*>(&combo.getLookAndFeel()), nullptr);

    // Rounded corner (3), no arrow.
    ASSERT_GT(combo.getWidth(), 40);
    const auto comboImage = snapshotOf(combo);
    guikit_test::writePng(snapshotOf(layout.editor.parent), "look-integration-fenwood.png");
    EXPECT_LT(comboImage.getPixelAt(0, 0).getAlpha(), 0x80);
    EXPECT_TRUE(isNear(comboImage.getPixelAt(comboImage.getWidth() / 2, 0), outline, 8));
    EXPECT_TRUE(
        isNear(comboImage.getPixelAt(comboImage.getWidth() - 10, comboImage.getHeight() / 2), background));
    EXPECT_EQ(countNear(comboImage, comboImage.getBounds(), arrow, 80), 0);

    // The tab bar's front and back tabs in FenwoodFinest's gradients, running down from the top edge.
    auto* tabBar = layout.item<fenwood::Container>("tabs").getTabBar();
    ASSERT_NE(tabBar, nullptr);
    ASSERT_EQ(tabBar->getNumTabs(), 2);

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(index);
        const auto image = snapshotOf(*tabBar->getTabButton(index));
        const auto front = index == tabBar->getCurrentTabIndex();
        // The front tab's gradient ends on the shade where the back tab's begins, so mistaking one
        // state for the other fails at the top probe.
        const auto from = front ? tabColour.brighter(0.1f) : tabColour.darker(0.2f);
        const auto to = front ? tabColour.darker(0.2f) : tabColour.darker(0.5f);
        const int length = image.getHeight();
        EXPECT_TRUE(isNear(image.getPixelAt(3, 1), gradientAt(from, to, 1, length), 3));
        EXPECT_TRUE(isNear(image.getPixelAt(3, length / 2), gradientAt(from, to, length / 2, length), 3));
    }
}

TEST(LookIntegration, ANamedLookReplacesTheDefault)
{
    const auto xml = layoutWithComboLook("LookAndFeel_V4");
    StockLayout layout(xml.toRawUTF8(), 400, 300);
    auto& combo = layout.item<fenwood::ComboBoxItem>("combo").comboBox;
    EXPECT_EQ(dynamic_cast<fenwood::LookAndFeel*>(&combo.getLookAndFeel()), nullptr);

    const auto comboImage = snapshotOf(combo);
    guikit_test::writePng(snapshotOf(layout.editor.parent), "look-integration-v4.png");
    // The same probe finds no arrow under the default look, so this count also shows that the
    // probe can see one.
    EXPECT_GT(countNear(comboImage, comboImage.getBounds(), arrow, 80), 0);
}

TEST(LookIntegration, TheDefaultEditorSetUpRegistersTheLooks)
{
    TestProcessor processor;
    const juce::String xml =
        R"(<canvas><View id="root"><ComboBox id="combo" parameter="mode"/></View></canvas>)";
    // The layout has to be in the state before createEditor, because the editor is tested just as
    // it comes out of that call.
    processor.canvasState.setGuiValueTree(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    // A cast to a reference throws std::bad_cast if the processor makes another kind of editor,
    // which fails the test here.
    auto& canvasEditor = dynamic_cast<fenwood::CanvasPluginEditor&>(*editor);
    auto* root = canvasEditor.getBuilder().getRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<fenwood::LookAndFeel*>(&root->getLookAndFeel()), nullptr);
    EXPECT_NE(dynamic_cast<fenwood::LookAndFeel*>(&root->findGuiItemWithId("combo")->getLookAndFeel()),
              nullptr);
}

TEST(LookIntegration, AnOpenComboBoxMenuLetsGoOfTheLookWhenTheEditorCloses)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();

    auto layout = std::make_unique<StockLayout>(layoutWithComboLook({}).toRawUTF8(), 400, 300);
    auto& parent = layout->editor.parent;
    parent.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    parent.setVisible(true);
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return parent.isShowing(); }));

    auto& combo = layout->item<fenwood::ComboBoxItem>("combo").comboBox;
    auto& desktop = juce::Desktop::getInstance();
    // Counted after the parent is on the desktop, so that only a further window, the menu, can
    // raise the number.
    const int windowsBefore = desktop.getNumComponents();
    combo.showPopup();
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return desktop.getNumComponents() > windowsBefore; }))
        << "the menu window opens";

    // The builder (and with it the style sheet that owns the looks) goes while the menu is open: JUCE
    // asserts should anything still use one of them.
    layout->editor.builder.reset();
    // The parent belongs to the layout, so the layout is released last, after pending messages
    // have had a chance to run without the builder.
    parent.removeFromDesktop();
    guikit_test::pumpMessagesFor(100);
    layout.reset();
}
