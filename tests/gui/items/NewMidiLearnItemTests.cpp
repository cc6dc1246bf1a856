#include "EditorWindowFixture.h"
#include "ProgramItemFixture.h"
#include "ShippedLayoutSupport.h"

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

/** The columns of the area that hold ink (pixels of some opacity), as a range of x; empty for none. */
juce::Range<int> inkColumns(const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Range<int> columns;

    for (int x = area.getX(); x < area.getRight(); ++x)
        if (countPainted(image, area.withX(x).withWidth(1)) > 0)
            columns = columns.isEmpty() ? juce::Range<int>(x, x + 1) : columns.getUnionWith(x + 1);

    return columns;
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

/** The shipped editor on the instrument's processor, off screen, sized as the zoom commands size it. It
    runs on a display of its own: the editor keeps within the screen, and the shared one is narrower than
    the editor at 120 %. */
class NewMidiLearnInTheShippedEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        processor.setPlayConfigDetails(0, 2, 48000.0, 256);
        processor.prepareToPlay(48000.0, 256);
        editor.reset(dynamic_cast<fenwood::CanvasPluginEditor*>(processor.createEditor()));
        ASSERT_NE(editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        processor.releaseResources();
    }

    void zoom(const char* trigger, int width, int height)
    {
        ASSERT_TRUE(processor.runTrigger(trigger));
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return editor->getWidth() == width && editor->getHeight() == height; }))
            << trigger << ": " << editor->getWidth() << " x " << editor->getHeight();
    }

    velkor::NewMidiLearnItem* learnItem()
    {
        std::vector<fenwood::GuiItem*> items;
        shipped_layout::collectItems(*editor, items);

        for (auto* item : items)
            if (auto* learn = dynamic_cast<velkor::NewMidiLearnItem*>(item))
                return learn;

        return nullptr;
    }

    /** Sends the controller through the processor and paints the component, which now shows it. */
    juce::Image showing(NewMidiLearnComponent& component, int controller)
    {
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, 64), 0);
        processor.processBlock(audio, midi);
        return snapshot(component);
    }

    shipped_layout::AssertionCounter assertions;
    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
};

TEST_F(NewMidiLearnInTheShippedEditor, EveryThreeDigitControllerShowsWholeAtEverySize)
{
    struct Size
    {
        const char* trigger;
        int width, height;
    };
    const Size sizes[] = {{"80%", 896, 640}, {"100%", 1120, 800}, {"120%", 1344, 960}};

    // Each three-digit number beside the two-digit one that a cut-off last digit would leave.
    const std::pair<int, int> pairs[] = {{10, 100}, {11, 119}, {12, 127}};

    ASSERT_TRUE(processor.runTrigger("MIDI Learn"));
    ASSERT_TRUE(processor.sharedState->midiLearnEnabled.load());

    for (const auto& size : sizes)
    {
        zoom(size.trigger, size.width, size.height);
        auto* item = learnItem();
        ASSERT_NE(item, nullptr);
        auto& component = item->getComponent();
        const juce::Rectangle<int> leftHalf(0, 0, component.getWidth() / 2, component.getHeight());
        std::vector<juce::Image> pictures;

        for (const auto& [two, three] : pairs)
        {
            SCOPED_TRACE(juce::String(size.trigger) + " (learn area " + component.getBounds().toString() +
                         "): " + juce::String(two) + " and " + juce::String(three));
            const auto shorter = showing(component, two);
            const auto longer = showing(component, three);
            const auto shorterInk = inkColumns(shorter, leftHalf), longerInk = inkColumns(longer, leftHalf);

            EXPECT_GT(differentIn(shorter, longer, leftHalf), 0);
            EXPECT_FALSE(shorterInk.isEmpty());
            EXPECT_GT(longerInk.getLength(), shorterInk.getLength());
            pictures.push_back(shorter);
            pictures.push_back(longer);
        }

        writeSheet(juce::String("midi-learn-numbers-") + juce::String(size.width) + ".png", pictures);
    }

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}
