#include "EditorWindowFixture.h"
#include "ProgramItemFixture.h"

#include "gui/items/NewMidiLearnItem.h"
#include "gui/look/ResourceUtilities.h"
#include "guikit/PixelProbes.h"

using namespace items_test;
using fenwood::NewMidiLearnComponent;
using test_support::pumpMessagesFor;

namespace
{
/** Longer than one look of the component (250 ms), with room for a busy machine. */
constexpr int quarterSecondAndSome = 400;

/** The component as it paints, onto transparency. */
juce::Image snapshot(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, false);
    return image;
}

/** The text as the component draws it in its left half, in its colour. */
juce::Image expectedNumber(const juce::String& text, int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.setColour(colour);
    g.setFont(juce::Font(velkor::getTypefaceFromResource("NunitoBold_ttf")).withHeight((float)height));
    g.drawText(text, 0, 0, width / 2, height, juce::Justification::centredRight, true);
    return image;
}

int countPainted(const juce::Image& image, juce::Rectangle<int> area)
{
    return guikit_test::countPixels(image, area, [](juce::Colour c) { return c.getAlpha() > 0; });
}

/** How many pixels of the area differ between two images. */
int differentIn(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += guikit_test::isNear(a.getPixelAt(x, y), b.getPixelAt(x, y), 3) ? 0 : 1;

    return count;
}
} // namespace

class NewMidiLearnItemTest : public EditorWindowTest
{
protected:
    void openLearnAndKnob()
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[0]);
        ASSERT_NE(parameter, nullptr);
        parameterId = parameter->paramID;
        open(
            R"(<NewMidiLearn id="learn" class="nomargin" width="80" height="24" image="Drag_And_Drop_Icon_png")"
            R"( text="ff00ff00"/>)"
            R"(<Slider id="knob" parameter=")" +
            parameterId + R"("/>)");
    }

    NewMidiLearnComponent& learn() { return item<velkor::NewMidiLearnItem>("learn").getComponent(); }

    void sendController(int number)
    {
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, number, 64), 0);
        processor.processBlock(audio, midi);
    }

    juce::ValueTree mappings() { return processor.canvasState.getSettings().getChildWithName("mappings"); }

    juce::String parameterId;
};

TEST_F(NewMidiLearnItemTest, ShowsTheLastControllerWhileLearningAndDragsItOntoAControl)
{
    processor.setPlayConfigDetails(0, 2, 48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    openLearnAndKnob();
    auto& component = learn();
    const auto width = component.getWidth(), height = component.getHeight();
    ASSERT_GT(width, 20);
    const juce::Rectangle<int> leftHalf(0, 0, width / 2, height),
        rightHalf(width / 2, 0, width - width / 2, height);
    const juce::Colour green(0xff00ff00);

    // Learning off: nothing at all.
    EXPECT_EQ(countPainted(snapshot(component), component.getLocalBounds()), 0);

    processor.canvasState.getTrigger("MIDI Learn")();
    ASSERT_TRUE(processor.sharedState->midiLearnEnabled.load());
    pumpMessagesFor(quarterSecondAndSome);
    EXPECT_FALSE(component.refresh()) << "the timer has shown the switch already";

    // No controller yet: "---" and the icon; a drag maps nothing.
    const auto dashes = snapshot(component);
    EXPECT_EQ(differentIn(dashes, expectedNumber("---", width, height, green), leftHalf), 0);
    EXPECT_GT(countPainted(dashes, rightHalf), 0);

    dragFromTo(centreOf(component), centreOf(item<fenwood::GuiItem>("knob")));
    EXPECT_EQ(mappings().getNumChildren(), 0);

    // Controller 74 through the processor: the timer shows it within a quarter second.
    sendController(74);
    pumpMessagesFor(quarterSecondAndSome);
    EXPECT_FALSE(component.refresh()) << "the timer has shown the new number already";
    const auto number = snapshot(component);
    EXPECT_EQ(differentIn(number, expectedNumber("74", width, height, green), leftHalf), 0);
    writeSheet("midi-learn.png", {dashes, number});

    dragFromTo(centreOf(component), centreOf(item<fenwood::GuiItem>("knob")));
    ASSERT_EQ(mappings().getNumChildren(), 1);
    EXPECT_EQ((int)mappings().getChild(0)["cc"], 74);
    EXPECT_EQ(mappings().getChild(0)["parameter"].toString(), parameterId);

    // Learning off clears it within a quarter second, and then nothing repaints.
    processor.canvasState.getTrigger("MIDI Learn")();
    pumpMessagesFor(quarterSecondAndSome);
    EXPECT_FALSE(component.refresh());
    EXPECT_EQ(countPainted(snapshot(component), component.getLocalBounds()), 0);
    sendController(75);
    EXPECT_FALSE(component.refresh());
}
