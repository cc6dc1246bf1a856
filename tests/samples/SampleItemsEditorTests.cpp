// The two node types of a sample slot in a small layout of the instrument's real editor.
#include "gui/items/EditorWindowFixture.h"
#include "guikit/PixelProbes.h"
#include "samples/SampleDropperItem.h"
#include "samples/SamplePanelItem.h"

namespace
{
class SampleItemsInEditor : public items_test::EditorWindowTest
{
};
} // namespace

TEST_F(SampleItemsInEditor, BothAreBuiltWithoutASlotAndThePanelShowsNone)
{
    open(R"(<SamplePanel id="panel" class="nomargin" ORVA-buffer="sampleBuffer" pos-x="10" pos-y="10")"
         R"( pos-width="180" pos-height="40" text-padding="0.1" justification="centred"/>)"
         R"(<SampleDropper id="drop" class="nomargin" pos-x="200" pos-y="10" pos-width="120" pos-height="60")"
         R"( corner-radius="10%" colour="FFFF0000"/>)");

    auto& panelItem = item<velkor::SamplePanelItem>("panel");
    auto& dropperItem = item<velkor::SampleDropperItem>("drop");
    auto& panel = panelItem.getPanel();
    auto& dropper = dropperItem.getDropper();

    EXPECT_EQ(panel.getParentComponent(), &panelItem);
    EXPECT_EQ(dropper.getParentComponent(), &dropperItem);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getManager(), nullptr);
    EXPECT_EQ(dropper.reader, nullptr);
    EXPECT_EQ(panelItem.getBufferName(), "sampleBuffer");
    EXPECT_EQ(panel.getJustificationType(), juce::Justification(juce::Justification::centred));

    // The padding insets the box by a tenth of its height on every side, and stays put.
    const auto content = panelItem.getLocalBounds();
    const int inset = content.getHeight() / 10;
    EXPECT_EQ(panel.getBounds(), content.reduced(inset));
    test_support::pumpMessagesFor(100);
    EXPECT_EQ(panel.getBounds(), content.reduced(inset));

    EXPECT_EQ(panel.getTextWhenNothingSelected(), "None");
    EXPECT_EQ(panel.getSelectedId(), 0);
    EXPECT_EQ(dropper.findColour(0), juce::Colour(0xffff0000));
    EXPECT_FLOAT_EQ(dropper.getCornerSize(), dropper.getHeight() * 0.1f);

    // On screen the panel draws "None" (light text in its middle, the look's colour for no selection); the
    // idle dropper draws nothing.
    const auto panelPicture = guikit_test::snapshotOf(panelItem);
    EXPECT_GT(guikit_test::countPixels(panelPicture, panelPicture.getBounds().reduced(60, 12),
                                       [](juce::Colour c) { return c.getBrightness() > 0.45f; }),
              10);
    const auto dropperPicture = guikit_test::snapshotOf(dropper);
    EXPECT_EQ(guikit_test::countPixels(dropperPicture, dropperPicture.getBounds(),
                                       [](juce::Colour c) { return c.getAlpha() != 0; }),
              0);
    guikit_test::writePng(guikit_test::snapshotOf(*editor), "sample-items-editor.png");
    guikit_test::writePng(panelPicture, "sample-panel-none.png");
}
