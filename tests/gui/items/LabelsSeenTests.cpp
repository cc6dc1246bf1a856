#include "ProgramItemFixture.h"

#include "gui/items/ParameterLabelItem.h"
#include "gui/items/SystemInfoLabelItem.h"
#include "gui/items/TextItem.h"

using namespace items_test;

namespace
{
const juce::Colour background(0xff202428);
const juce::Colour white(0xffffffff);
const juce::Colour grey(211, 211, 211);

// A corner of the editor: the preset name, a knob's label with its hidden typing overlay, a caption, and
// the OSC port and version along the bottom, as the shipped layout places them.
const char* const corner =
    R"(<SystemInfoLabel id="preset" class="nomargin" pos-x="10" pos-y="6" pos-width="220" pos-height="24")"
    R"( value-source="current-preset" upper-case-label="1" font="NunitoBlack_ttf")"
    R"( font-italic="NunitoBlackItalic_ttf" justification="centred"/>)"
    R"(<ParameterLabel id="knob" class="nomargin" pos-x="10" pos-y="40" pos-width="100" pos-height="20")"
    R"( parameter="glide" justification="centred" label-text="ffffffff"/>)"
    R"(<ParameterLabel id="overlay" class="nomargin" pos-x="10" pos-y="62" pos-width="100" pos-height="20")"
    R"( parameter="attack_time" text=" " custom-label="1" hide-label="1" hide-value="1" label-text="ffffffff"/>)"
    R"(<Text id="caption" class="nomargin" pos-x="120" pos-y="40" pos-width="110" pos-height="20" text="MODE:")"
    R"( justification="centred-right" label-text="ffffffff"/>)"
    R"(<SystemInfoLabel id="osc" class="nomargin" pos-x="10" pos-y="88" pos-width="150" pos-height="20")"
    R"( value-source="osc-port"/>)"
    R"(<SystemInfoLabel id="version" class="nomargin" pos-x="120" pos-y="88" pos-width="110" pos-height="20")"
    R"( value-source="version-number" justification="centred-right"/>)";
} // namespace

class LabelsSeenTest : public ProgramItemTest
{
protected:
    /** Where a label lies in the editor. */
    juce::Rectangle<int> areaOf(juce::Label& label)
    {
        return parent.getLocalArea(&label, label.getLocalBounds());
    }

    int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        return guikit_test::countNear(image, area, colour, 6);
    }

    /** Pixels of the area that are not the background. */
    int countDrawn(const juce::Image& image, juce::Rectangle<int> area)
    {
        return guikit_test::countPixels(
            image, area, [](juce::Colour c) { return !guikit_test::isNear(c, background, 6); });
    }

    /** The editor as a user sees it, over the dark panel behind the labels. */
    juce::Image snapshot()
    {
        juce::Image image(juce::Image::ARGB, parent.getWidth(), parent.getHeight(), true);
        juce::Graphics g(image);
        g.fillAll(background);
        parent.paintEntireComponent(g, false);
        return image;
    }
};

TEST_F(LabelsSeenTest, EachLabelShowsItsTextInItsColourAndTheKnobsLabelShowsAValueForTheHold)
{
    build(corner, 240, 112, R"(display="contents")");
    pumpMessagesFor(50);

    auto& preset = item<velkor::SystemInfoLabelItem>("preset").getLabel();
    auto& osc = item<velkor::SystemInfoLabelItem>("osc").getLabel();
    auto& version = item<velkor::SystemInfoLabelItem>("version").getLabel();
    auto& knob = item<velkor::ParameterLabelItem>("knob");
    auto& overlay = item<velkor::ParameterLabelItem>("overlay").getLabel();
    auto& caption = item<velkor::textItem>("caption").getLabel();
    knob.timerCallback();

    ASSERT_EQ(preset.getText(), "DEFAULT");
    ASSERT_EQ(osc.getText(), "OSC Port: No Connection");
    ASSERT_EQ(version.getText(), "Version: 2.0.0020");

    const auto atRest = snapshot();

    // The preset that stands for nothing chosen is grey; no pixel of it reaches white.
    EXPECT_GT(countNear(atRest, areaOf(preset), grey), 10);
    EXPECT_EQ(countNear(atRest, areaOf(preset), white), 0);

    for (auto* label : {&osc, &version, &knob.getLabel(), &caption})
    {
        SCOPED_TRACE(label->getText());
        EXPECT_GT(countNear(atRest, areaOf(*label), white), 10);
    }

    // The typing overlay is invisible at rest.
    EXPECT_EQ(countDrawn(atRest, areaOf(overlay)), 0);

    // A named preset turns white.
    processor.sharedState->currentPresetName = "Deep Kick";
    ASSERT_TRUE(pumpMessagesUntil([&] { return preset.getText() == "DEEP KICK"; }));
    const auto named = snapshot();
    EXPECT_GT(countNear(named, areaOf(preset), white), 10);

    // Turning the knob shows its value under it; the overlay stays invisible; the name comes back.
    auto* glide = processor.canvasState.getParameter("glide");
    glide->setValueNotifyingHost(0.73f);
    const auto withValue = snapshot();
    EXPECT_GT(countDifferent(atRest.getClippedImage(areaOf(knob.getLabel())),
                             withValue.getClippedImage(areaOf(knob.getLabel()))),
              20);
    EXPECT_GT(countNear(withValue, areaOf(knob.getLabel()), white), 10);
    EXPECT_EQ(countDrawn(withValue, areaOf(overlay)), 0);

    ASSERT_TRUE(pumpMessagesUntil([&] { return knob.getLabel().getText() == "Glide"; }, 30000));
    const auto afterHold = snapshot();
    EXPECT_EQ(countDifferent(atRest.getClippedImage(areaOf(knob.getLabel())),
                             afterHold.getClippedImage(areaOf(knob.getLabel()))),
              0);

    writeSheet("labels-seen.png", {atRest, named, withValue, afterHold}, 3);
}
