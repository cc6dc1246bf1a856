#include "ProgramItemFixture.h"
#include "UndoStepSupport.h"

#include "gui/items/ImageButtonItem.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace items_test;
using velkor::ImageButtonItem;

namespace
{
constexpr int size = 48;

juce::String buttonNode(const juce::String& attributes)
{
    return R"(<ImageButton id="button" class="nomargin" )" + attributes + "/>";
}

const juce::String dicePictures =
    R"(normal-image="Dice_Normal_png" over-image="Dice_Over_png" down-image="Dice_Down_png" )";

/** Takes every mouse press that reaches it. */
struct ClickCatcher : juce::Component
{
    void mouseDown(const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};
} // namespace

class ImageButtonItemTest : public ProgramItemTest
{
protected:
    ImageButtonItem& buttonItem() { return item<ImageButtonItem>("button"); }
    velkor::ImageButtonExtra& button() { return buttonItem().getButton(); }

    juce::Image renderIn(juce::Button::ButtonState state, bool toggled = false)
    {
        button().setToggleState(toggled, juce::dontSendNotification);
        button().setState(state);
        return render(button());
    }

    juce::Value property(const juce::String& path) { return processor.canvasState.getPropertyAsValue(path); }

    juce::Point<int> centre() { return button().getLocalBounds().getCentre(); }
};

TEST_F(ImageButtonItemTest, EachStateShowsItsPicture)
{
    const auto normal = drawResource("Dice_Normal_png", size, size, 36);
    const auto over = drawResource("Dice_Over_png", size, size, 36);
    const auto down = drawResource("Dice_Down_png", size, size, 36);
    ASSERT_GT(countDifferent(normal, over), 0);
    ASSERT_GT(countDifferent(normal, down), 0);
    ASSERT_GT(countDifferent(over, down), 0);

    build(buttonNode(dicePictures), size, size);
    const auto shownNormal = renderIn(juce::Button::buttonNormal);
    const auto shownOver = renderIn(juce::Button::buttonOver);
    const auto shownDown = renderIn(juce::Button::buttonDown);
    const auto shownOn = renderIn(juce::Button::buttonOver, true);
    writeSheet("image-button-states.png", {shownNormal, shownOver, shownDown, shownOn});

    EXPECT_EQ(countDifferent(shownNormal, normal), 0);
    EXPECT_EQ(countDifferent(shownOver, over), 0);
    EXPECT_EQ(countDifferent(shownDown, down), 0);
    EXPECT_EQ(countDifferent(shownOn, down), 0) << "toggled on shows the down picture, even under the mouse";

    // Only a normal picture: every state shows it.
    build(buttonNode(R"(normal-image="Dice_Normal_png")"), size, size);
    for (const auto state : {juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown})
        EXPECT_EQ(countDifferent(renderIn(state), normal), 0) << state;
    EXPECT_EQ(countDifferent(renderIn(juce::Button::buttonNormal, true), normal), 0);

    // No picture at all: a plain image button without images draws nothing.
    build(buttonNode(""), size, size);
    EXPECT_FALSE(button().hasDrawables());
    EXPECT_EQ(
        countDifferent(renderIn(juce::Button::buttonDown), juce::Image(juce::Image::ARGB, size, size, true)),
        0);
}

TEST_F(ImageButtonItemTest, AMissingPictureKeepsTheOldOneAndThePlacementFollowsTheNode)
{
    build(buttonNode(dicePictures), size, size);
    auto node = nodeOf("button");
    node.setProperty("normal-image", "No_Such_png", nullptr);
    EXPECT_EQ(
        countDifferent(renderIn(juce::Button::buttonNormal), drawResource("Dice_Normal_png", size, size, 36)),
        0);

    node.setProperty("stretch-mode", "stretch-to-fit", nullptr);
    EXPECT_EQ(button().placement, juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid |
                                      juce::RectanglePlacement::stretchToFit);
    EXPECT_FALSE(button().getWantsKeyboardFocus());
    EXPECT_FALSE(button().getMouseClickGrabsKeyboardFocus());
}

TEST_F(ImageButtonItemTest, MomentaryButtonsRunOnDownAtThePressAndOnClickAtTheRelease)
{
    auto& randomized = countTrigger("Randomize Preset");

    build(buttonNode(dicePictures + R"(momentary="1" onDown="Randomize Preset" value="misc:value-2")"), size,
          size);
    if (!showOnDesktop())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    auto pressed = property("misc:value-2");
    mouseAt(button(), centre(), false);
    EXPECT_EQ(static_cast<double>(pressed.getValue()), 0.0);
    mouseAt(button(), centre(), true);
    EXPECT_EQ(randomized, 1);
    EXPECT_EQ(static_cast<double>(pressed.getValue()), 1.0);
    mouseAt(button(), centre(), false);
    EXPECT_EQ(randomized, 1) << "nothing at the release";
    EXPECT_EQ(static_cast<double>(pressed.getValue()), 0.0);
    EXPECT_FALSE(button().getToggleState());

    // A tap faster than the screen: the button flashes down after the release, which is no second press.
    const auto at = parent.getLocalPoint(&button(), centre()).toFloat();
    for (const bool held : {true, false})
    {
        const auto modifiers =
            held ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = modifiers;
        parent.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, modifiers,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation,
                                           juce::Time::currentTimeMillis());
    }
    pumpMessagesFor(150);
    EXPECT_EQ(randomized, 2);
    EXPECT_EQ(static_cast<double>(pressed.getValue()), 0.0);

    // The mouse entering or leaving sets the property back to 0.
    for (const auto hover : {juce::Button::buttonOver, juce::Button::buttonNormal})
    {
        pressed = 7.0;
        button().setState(hover);
        EXPECT_EQ(static_cast<double>(pressed.getValue()), 0.0) << hover;
    }

    // With "onClick" instead, the trigger runs once the press ends over the button.
    randomized = 0;
    nodeOf("button").removeProperty("onDown", nullptr);
    nodeOf("button").setProperty("onClick", "Randomize Preset", nullptr);
    mouseAt(button(), centre(), false);
    mouseAt(button(), centre(), true);
    EXPECT_EQ(randomized, 0);
    mouseAt(button(), centre(), false);
    EXPECT_EQ(randomized, 1);
}

TEST_F(ImageButtonItemTest, AToggleButtonKeepsItsPropertyInStepBothWays)
{
    build(buttonNode(dicePictures + R"(value="misc:value-1")"), size, size);
    if (!showOnDesktop())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    auto mirrored = property("misc:value-1");
    mirrored = false;
    pumpMessagesFor(20);

    for (const bool expected : {true, false, true})
    {
        mouseAt(button(), centre(), true);
        mouseAt(button(), centre(), false);
        EXPECT_EQ(static_cast<bool>(mirrored.getValue()), expected);
        EXPECT_EQ(button().getToggleState(), expected);
    }

    mirrored = 0;
    pumpMessagesFor(20);
    EXPECT_FALSE(button().getToggleState());

    // Set from elsewhere, the property turns the button on and it shows the down picture.
    mirrored = 1;
    pumpMessagesFor(20);
    EXPECT_TRUE(button().getToggleState());
    EXPECT_EQ(countDifferent(render(button()), drawResource("Dice_Down_png", size, size, 36)), 0);
}

TEST_F(ImageButtonItemTest, AHostSetParameterRunsOnDownOncePerRise)
{
    auto& randomized = countTrigger("Randomize Preset");
    build(buttonNode(dicePictures + R"(parameter="randomize" momentary="1" onDown="Randomize Preset")"), size,
          size);
    if (!showOnDesktop())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    auto* parameter = processor.canvasState.getParameter("randomize");
    ASSERT_NE(parameter, nullptr);

    // From the message thread the attachment turns the button on at once; from another thread after a pass
    // of the message loop.
    for (const bool fromOtherThread : {false, true})
    {
        SCOPED_TRACE(fromOtherThread);
        randomized = 0;
        const auto set = [&](float value)
        {
            if (fromOtherThread)
                std::thread([&] { parameter->setValueNotifyingHost(value); }).join();
            else
                parameter->setValueNotifyingHost(value);
            pumpMessagesFor(30);
        };

        set(1.0f);
        EXPECT_EQ(randomized, 1);
        EXPECT_TRUE(button().getToggleState());

        // The mouse passing over the button while the parameter stays up runs nothing more.
        for (int pass = 0; pass < 3; ++pass)
        {
            button().setState(juce::Button::buttonOver);
            button().setState(juce::Button::buttonNormal);
        }
        EXPECT_EQ(randomized, 1);

        set(0.0f);
        EXPECT_EQ(randomized, 1);
        set(1.0f);
        EXPECT_EQ(randomized, 2);
        set(0.0f);
    }
}

// The host, OSC or a learned controller presses the dice through its parameter, and the host sets values of
// its own right after (its automation in the next blocks) before the message thread comes to run the
// trigger. A press may be held, or over before the message thread comes round: the host raises the parameter
// for one block and lowers it in the next, OSC sends 1 then 0, a controller goes to 127 and back to 0 within
// one block; two such presses are two. Each press randomizes once, as sent when the parameter rose: it leaves
// the host's later values alone and changes the others. 20 rounds of each kind of press on each road.
TEST_F(ImageButtonItemTest, EveryPressThroughItsParameterRandomizesOnceAndKeepsTheHostsLaterValues)
{
    build(buttonNode(dicePictures + R"(parameter="randomize" momentary="1" onDown="Randomize Preset")"), size,
          size);
    if (!showOnDesktop())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    auto* randomize = processor.canvasState.getParameter("randomize");
    ASSERT_NE(randomize, nullptr);
    const char* hostSets[] = {"attack_time", "decay_time", "glide", "p3_drive"};
    auto* witness = processor.canvasState.getParameter("p1_punch");
    ASSERT_NE(witness, nullptr);

    // The randomize the button runs, counted.
    const auto randomizePreset = processor.canvasState.getTrigger("Randomize Preset");
    ASSERT_TRUE(randomizePreset);
    std::atomic<int> runs{0};
    processor.canvasState.addTrigger("Randomize Preset",
                                     [&]
                                     {
                                         ++runs;
                                         randomizePreset();
                                     });

    constexpr int learned = 30;
    processor.canvasState.getMidiMapper().mapMidiController(learned, "randomize");
    processor.prepareToPlay(44100.0, 256);
    const auto onAnotherThread = [](const std::function<void()>& call) { std::thread(call).join(); };

    // Each road plays a list of values on a thread of its own, one after the other, with nothing run on the
    // message thread in between.
    const std::pair<const char*, std::function<void(const std::vector<float>&)>> roads[] = {
        {"the host",
         [&](const std::vector<float>& values)
         {
             onAnotherThread(
                 [&]
                 {
                     for (const auto value : values)
                         randomize->setValueNotifyingHost(value);
                 });
         }},
        {"OSC",
         [&](const std::vector<float>& values)
         {
             const auto address = "/Gorvanth/" + randomize->getName(50).replace(" ", "_");
             onAnotherThread(
                 [&]
                 {
                     for (const auto value : values)
                         processor.oscReceiver->oscMessageReceived(juce::OSCMessage(address, value));
                 });
         }},
        {"a learned controller",
         [&](const std::vector<float>& values)
         {
             onAnotherThread(
                 [&]
                 {
                     juce::AudioBuffer<float> buffer(2, 256);
                     juce::MidiBuffer midi;
                     int sample = 0;
                     for (const auto value : values)
                         midi.addEvent(juce::MidiMessage::controllerEvent(1, learned, (int)(value * 127.0f)),
                                       sample++);
                     processor.processBlock(buffer, midi);
                 });
         }},
    };
    const struct
    {
        const char* name;
        std::vector<float> values;
        int presses;
    } kinds[] = {
        {"held", {1.0f}, 1},
        {"over at once", {1.0f, 0.0f}, 1},
        {"twice, each over at once", {1.0f, 0.0f, 1.0f, 0.0f}, 2},
    };

    for (const auto& [road, play] : roads)
    {
        for (const auto& kind : kinds)
        {
            SCOPED_TRACE(std::string(road) + ", " + kind.name);
            int missed = 0, lost = 0, unrandomized = 0, pressed = 0;
            for (int round = 0; round < 20; ++round)
            {
                onAnotherThread([&] { randomize->setValueNotifyingHost(0.0f); });
                pumpMessagesFor(20);
                const auto witnessBefore = witness->getValue();
                const int runsBefore = runs.load();

                play(kind.values);
                std::map<juce::String, float> sent;
                onAnotherThread(
                    [&]
                    {
                        for (const auto* id : hostSets)
                        {
                            auto* parameter = processor.canvasState.getParameter(id);
                            sent[id] = 0.05f + 0.04f * (float)round;
                            parameter->setValueNotifyingHost(sent[id]);
                        }
                    });

                if (!pumpMessagesUntil([&] { return runs.load() - runsBefore >= kind.presses; }, 10000))
                    ++missed;
                pumpMessagesFor(20);
                pressed += runs.load() - runsBefore;
                unrandomized += witness->getValue() != witnessBefore ? 0 : 1;
                for (const auto& [id, value] : sent)
                    lost += std::abs(processor.canvasState.getParameter(id)->getValue() - value) < 1.0e-6f
                                ? 0
                                : 1;
            }
            EXPECT_EQ(missed, 0) << "rounds whose presses did not all run";
            EXPECT_EQ(pressed, 20 * kind.presses) << "randomizes run";
            EXPECT_EQ(unrandomized, 0) << "rounds that changed nothing";
            EXPECT_EQ(lost, 0) << "of " << 20 * (int)std::size(hostSets)
                               << " host values set after the presses";
        }
    }
    processor.releaseResources();
    processor.canvasState.getMidiMapper().unmapMidiController(learned);
}

// A layout may bind a momentary button to any parameter. An Undo or a Redo that gives the parameter back a
// value above 0 is no press: it takes back or makes again an edit, and the press it would stand for was never
// one.
TEST_F(ImageButtonItemTest, AnUndoOrRedoThatRaisesItsParameterFromZeroPressesNothing)
{
    auto& pressed = countTrigger("Randomize Preset");
    build(buttonNode(dicePictures + R"(parameter="p3_drive" momentary="1" onDown="Randomize Preset")"), size,
          size);
    processor.setUndoStepClock(&undo_test::readClock);
    auto* drive = processor.canvasState.getParameter("p3_drive");
    ASSERT_NE(drive, nullptr);

    // Two steps: the host raises the drive from 0, which presses the button once, and lowers it again.
    drive->setValueNotifyingHost(0.0f);
    ASSERT_TRUE(undo_test::closeUndoStep(processor));
    processor.undoManager.clearUndoHistory();
    for (const auto value : {0.5f, 0.0f})
    {
        drive->setValueNotifyingHost(value);
        ASSERT_TRUE(undo_test::closeUndoStep(processor));
    }
    undo_test::carryOutPresses();
    ASSERT_EQ(pressed, 1);

    const struct
    {
        const char* trigger;
        float value;
    } steps[] = {{"Undo", 0.5f}, {"Undo", 0.0f}, {"Redo", 0.5f}, {"Redo", 0.0f}, {"Undo", 0.5f}};

    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::String(step.trigger) + " to " + juce::String(step.value));
        ASSERT_TRUE(processor.runTrigger(step.trigger));
        undo_test::carryOutPresses();
        EXPECT_NEAR(drive->getValue(), step.value, 1.0e-6f);
        EXPECT_EQ(pressed, 1) << "presses";
        ASSERT_TRUE(
            test_support::pumpMessagesUntil([&] { return undo_test::treeHoldsEveryValue(processor); }));
    }
}

TEST_F(ImageButtonItemTest, PassingMouseClicksRunsNothingFromTheMouse)
{
    auto& downs = countTrigger("Randomize Preset");
    auto& clicks = countTrigger("Next Preset");

    ClickCatcher below;
    parent.addAndMakeVisible(below);
    build(
        buttonNode(dicePictures +
                   R"(momentary="1" onDown="Randomize Preset" onClick="Next Preset" pass-mouse-clicks="1")"),
        size, size, R"(pass-mouse-clicks="1")");
    below.setBounds(parent.getLocalBounds());
    below.toBack();
    if (!showOnDesktop())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    for (int press = 0; press < 2; ++press)
    {
        mouseAt(button(), centre(), false);
        mouseAt(button(), centre(), true);
        mouseAt(button(), centre(), false);
    }

    EXPECT_EQ(below.presses, 2);
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button().getState(), juce::Button::buttonNormal);
}
