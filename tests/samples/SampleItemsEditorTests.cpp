// The two node types of a sample slot in a small layout of the instrument's real editor.
#include "SampleTestSupport.h"
#include "gui/items/EditorWindowFixture.h"
#include "guikit/PixelProbes.h"
#include "plugin/BufferNames.h"
#include "samples/SampleDropperItem.h"
#include "samples/SampleManager.h"
#include "samples/SamplePanelItem.h"

namespace
{
class SampleItemsInEditor : public items_test::EditorWindowTest
{
};

/** Where the box has put its text. */
juce::Rectangle<int> textBoundsOf(juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* text = dynamic_cast<juce::Label*>(child))
            return text->getBounds();
    return {};
}

/** Where the box's look puts the text of a box of its size. */
juce::Rectangle<int> unpaddedTextBounds(juce::ComboBox& box)
{
    juce::Label text;
    box.getLookAndFeel().positionComboBoxText(box, text);
    return text.getBounds();
}

/** The items of a choice property as its menu filler lists them. */
juce::StringArray choicesOf(const fenwood::GuiItem& item, const juce::String& name)
{
    for (const auto& property : item.getSettableProperties())
    {
        if (property.name.toString() == name)
        {
            juce::ComboBox box;
            if (property.menuFiller)
                property.menuFiller(box);

            juce::StringArray texts;
            for (int i = 0; i < box.getNumItems(); ++i)
                texts.add(box.getItemText(i));
            return texts;
        }
    }
    return {};
}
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

    // The box fills the item and lays its text out as its look does; the padding waits for a slot.
    const auto content = panelItem.getLocalBounds();
    EXPECT_EQ(panel.getBounds(), content);
    EXPECT_EQ(textBoundsOf(panel), unpaddedTextBounds(panel));
    EXPECT_FALSE(textBoundsOf(panel).isEmpty());
    test_support::pumpMessagesFor(100);
    EXPECT_EQ(panel.getBounds(), content);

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

// Both node types offer the patch buffers by name in natural order, as every attribute that names one does.
TEST_F(SampleItemsInEditor, BothOfferThePatchBuffersInNaturalOrder)
{
    open(R"(<SamplePanel id="panel" pos-width="180" pos-height="40"/>)"
         R"(<SampleDropper id="drop" pos-x="200" pos-width="120" pos-height="60"/>)");

    const auto names = velkor::getPatchBufferNames();
    ASSERT_TRUE(names.contains("meters"));
    // The slots are in the patch's loading order, which is not the natural one.
    ASSERT_NE(names, BufferDirectory::getDataRefIds());

    EXPECT_EQ(choicesOf(item<velkor::SamplePanelItem>("panel"), "ORVA-buffer"), names);
    EXPECT_EQ(choicesOf(item<velkor::SampleDropperItem>("drop"), "ORVA-buffer"), names);
}

// Once the panel has a slot, its layout insets the text by the padding's share of the box's height on every
// side; the box keeps the item's area. Without a slot the padding does nothing.
TEST_F(SampleItemsInEditor, ThePaddingInsetsTheTextOnceThePanelHasASlot)
{
    open(
        R"(<SamplePanel id="panel" class="nomargin" pos-x="10" pos-y="10" pos-width="180" pos-height="40")"
        R"( text-padding="0.25" justification="centred-left" combo-background="FF202020" combo-text="FFFFFFFF"/>)");

    auto& panelItem = item<velkor::SamplePanelItem>("panel");
    auto& panel = panelItem.getPanel();
    const auto content = panelItem.getLocalBounds();
    ASSERT_EQ(panel.getBounds(), content);
    const auto unpadded = unpaddedTextBounds(panel);
    EXPECT_EQ(textBoundsOf(panel), unpadded);

    samples_test::StateHolder holder;
    samples_test::RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    const auto root = samples_test::freshFolder("padding").getChildFile("Samples");
    samples_test::writeWav(root.getChildFile("Set/kick.wav"), 1, 16, 44100.0, 16);
    Harnwick::SampleManager manager("sample1", root, "Samples", holder.state.state, reader, buffer);

    panel.setManager(&manager);
    panel.resized();
    const auto inset = (int)((float)content.getHeight() * 0.25f);
    ASSERT_GT(inset, 1);
    EXPECT_EQ(panel.getBounds(), content);
    EXPECT_EQ(textBoundsOf(panel), unpadded.reduced(inset));

    // A new size lays it out again, from the new height; so does a new padding.
    panelItem.setSize(200, 60);
    EXPECT_EQ(panel.getBounds(), panelItem.getLocalBounds());
    EXPECT_EQ(textBoundsOf(panel), unpaddedTextBounds(panel).reduced(15));
    panel.setTextPadding(0.0f);
    panel.resized();
    EXPECT_EQ(textBoundsOf(panel), unpaddedTextBounds(panel));
    panel.setTextPadding(0.25f);
    panel.resized();

    panel.refreshSampleList();
    panel.setSelectedId(1, juce::dontSendNotification);
    EXPECT_EQ(panel.getText(), "kick");
    guikit_test::writePng(guikit_test::snapshotOf(panelItem), "sample-panel-padded.png");
    panel.setManager(nullptr);
}
