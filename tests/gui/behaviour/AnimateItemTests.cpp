/*
 * Tests the AnimateItem by building small layouts and stepping the animations by hand: a test
 * writes a trigger, passes a time in milliseconds to the item's updater and reads the output back
 * from the state. The first update after a trigger gives the animation its start time, and later
 * updates are measured from there, so the order of trigger, settling and update matters
 * throughout. A table of scripts is played by one shared routine. The other tests take layout
 * edits, a polled trigger, a plugin parameter as trigger, and a fade seen in the pixels of an
 * editor snapshot.
 */
#include "StateItemFixture.h"
#include "support/JuceTestEnvironment.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using behaviour_test::settle;
using velkor::AnimateItem;

namespace
{
// NaN compares unequal even to itself, so a field holding this has to be tested with std::isnan; a
// comparison with == would never match.
constexpr float none = std::numeric_limits<float>::quiet_NaN();

/** One moment of a script: optionally a new trigger value, then the animations advanced to a time, then
    what the outputs and the item read. */
struct Step
{
    float trigger; // none: leave the trigger alone
    // An absolute time on the script's own clock, not an increment. Times never fall within a
    // script, but two steps may share one, as when a trigger changes at 500 ms right after the
    // value at 500 ms was checked.
    double timeMs;
    float output; // none: not checked; the inverted output is always checked against it when bound
    // The item's own value, which can differ from the output: with enable at 0 and start 0.2 the
    // output stays at 0.2 while this reaches 0.6 halfway to 1.
    float current = none;
    // 1 expects a running item and 0 one at rest. A midway pause counts as 0 although the sequence
    // has not ended.
    int running = -1; // -1: not checked
};

struct Case
{
    const char* name;
    const char* attributes;
    float initialTrigger; // none: the trigger property does not exist when the item is made
    // Read before an update is made, so it shows what the item writes as it is built. With the
    // trigger already at 1 it is the end value 0.8, and the first update then puts the output back
    // to the start value 0.2.
    float outputAfterBuild;
    std::vector<Step> steps;
};

class AnimateItemTest : public behaviour_test::StateItemTest
{
protected:
    // Plays one script from a new state to its last step. The steps build on each other: the item,
    // its animations and the trigger's last value carry over from step to step, so inserting or
    // moving one changes what the later ones should expect.
    void run(const Case& c)
    {
        SCOPED_TRACE(c.name);
        // A new processor brings a new state, so outputs and triggers left by the previous case
        // can't be read by this one.
        processor = std::make_unique<VelkorPluginAudioProcessor>();

        // Set before the build, because the item compares the trigger with its threshold as it is
        // made: 1 here starts a rise without a later write.
        if (!std::isnan(c.initialTrigger))
            state().getPropertyAsValue("anim:trigger") = c.initialTrigger;

        // The trigger and output paths are the same in each script, which lets the checks below
        // read fixed names. A script that binds the inverted output has to use "anim:inverted" for
        // the same reason.
        build(juce::String(R"(<Animate id="a" trigger-value="anim:trigger" output-value="anim:out" )") +
              c.attributes + "/>");
        settle();
        auto& animate = item<AnimateItem>("a");
        const bool inverted = juce::String(c.attributes).contains("output-value-inverted");

        if (!std::isnan(c.outputAfterBuild))
        {
            EXPECT_NEAR((float)read("anim:out"), c.outputAfterBuild, 1e-5f) << "after the build";
        }

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.timeMs) + " ms");

            // The trigger goes first so that the update below is the first one the new animation
            // sees and becomes its time zero. A trigger of 0.7 written at 1000 ms thus reads 0 at
            // 1000 and 1 at 2000.
            if (!std::isnan(step.trigger))
                write("anim:trigger", step.trigger);

            animate.getAnimatorUpdater().update(step.timeMs);
            const auto out = (float)read("anim:out");

            if (!std::isnan(step.output))
            {
                EXPECT_NEAR(out, step.output, 1e-4f);
            }

            // Compared with the output just read, not with the step's expected value, so the pair
            // is checked even where the script leaves the output open.
            if (inverted)
            {
                EXPECT_NEAR((float)read("anim:inverted"), 1.0f - out, 1e-5f);
            }

            if (!std::isnan(step.current))
            {
                // Reading an empty optional is undefined, so the script stops here if the item has
                // no value.
                ASSERT_TRUE(animate.getCurrentValue().has_value());
                EXPECT_NEAR(*animate.getCurrentValue(), step.current, 1e-4f);
            }

            if (step.running >= 0)
            {
                EXPECT_EQ(animate.isRunning(), step.running == 1);
            }
        }

        // The items go while the processor they were built on still exists; the next case replaces
        // that processor at its start.
        builder.reset();
    }
};
} // namespace

// Expected values follow from the parts' times. In the two-way case the rise takes 0 to 1000 ms,
// the pause lasts to 1500 and the way back ends at 2500, so 2000 reads 0.5. With
// start-from-current-value the second rise leaves 0.25 and covers 0.75 in 1000 ms, giving 0.25 +
// 0.75 * 0.5 = 0.625 halfway. An offset-start of 0.5 shortens the distance but not the duration:
// 0.5 to 1 over 1000 ms gives 0.75 at 500.
TEST_F(AnimateItemTest, ScriptsWithSteppedTime)
{
    // Linear progress unless an easing is named; on and off parts last 1000 ms unless given.
    const Case cases[] = {
        {"a rise runs start to end, the inverted output 1 - v",
         R"(output-value-inverted="anim:inverted" start="0.2" end="0.8")",
         0.0f,
         0.2f,
         {{1.0f, 0.0, 0.2f, none, 1},
          {none, 500.0, 0.5f},
          {none, 1000.0, 0.8f, none, 0},
          {none, 2000.0, 0.8f}}},
        {"a fall does nothing without off-triggers-animation",
         R"(start="0.2" end="0.8")",
         0.0f,
         0.2f,
         {{1.0f, 0.0, 0.2f}, {none, 1000.0, 0.8f}, {0.0f, 3000.0, 0.8f}, {none, 3500.0, 0.8f}}},
        {"a fall with off-triggers-animation runs end back to start",
         R"(start="0.2" end="0.8" off-triggers-animation="1" off-duration="500")",
         0.0f,
         0.2f,
         {{1.0f, 0.0, 0.2f},
          {none, 1000.0, 0.8f},
          {0.0f, 3000.0, 0.8f},
          {none, 3250.0, 0.5f},
          {none, 3500.0, 0.2f}}},
        {"a value at the threshold counts as off",
         R"(trigger-threshold="0.5" off-triggers-animation="1")",
         0.0f,
         0.0f,
         {{0.5f, 0.0, 0.0f},
          {none, 500.0, 0.0f, none, 0}, // no rise
          {0.7f, 1000.0, 0.0f},
          {none, 2000.0, 1.0f},
          {0.5f, 3000.0, 1.0f}, // falls
          {none, 3500.0, 0.5f}}},
        {"both directions: on, a pause without the running flag, off",
         R"(both-directions="1" midway-pause-duration="500" off-triggers-animation="1")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.0f, none, 1},
          {none, 500.0, 0.5f},
          {none, 1250.0, 1.0f, none, 0}, // pausing
          {none, 2000.0, 0.5f, none, 1},
          {none, 2500.0, 0.0f, none, 0},
          {0.0f, 3000.0, 0.0f}, // a fall plays the same sequence
          {none, 3500.0, 0.5f},
          {none, 4000.0, 1.0f},
          {none, 5000.0, 0.5f}}},
        {"offset-start 0.5 begins halfway",
         R"(offset-start="0.5")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.5f}, {none, 500.0, 0.75f}, {none, 1000.0, 1.0f}}},
        {"retriggered mid-run with start-from-current-value: no jump",
         R"(start-from-current-value="1" off-triggers-animation="1")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.0f},
          {none, 500.0, 0.5f},
          {0.0f, 500.0, 0.5f}, // the off part starts where the on part stood
          {none, 1000.0, 0.25f},
          {1.0f, 1000.0, 0.25f}, // and a new rise from there
          {none, 1500.0, 0.625f},
          {none, 2000.0, 1.0f}}},
        {"retriggered mid-run without it: the off part starts at the end value",
         R"(off-triggers-animation="1")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.0f}, {none, 500.0, 0.5f}, {0.0f, 500.0, 1.0f}, {none, 1000.0, 0.5f}}},
        {"dont-retrigger ignores a crossing while running, but the trigger still moves",
         R"(dont-retrigger="1" off-triggers-animation="1")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.0f},
          {none, 500.0, 0.5f},
          {0.0f, 600.0, 0.6f}, // ignored
          {none, 1000.0, 1.0f, none, 0},
          {1.0f, 2000.0, 0.0f}, // measured from 0: a rise
          {none, 2500.0, 0.5f}}},
        {"end-at-current-value animates to each trigger value",
         R"(end-at-current-value="1" start-from-current-value="1")",
         0.0f,
         0.0f,
         {{0.4f, 0.0, 0.0f},
          {none, 1000.0, 0.4f},
          {0.1f, 1000.0, 0.4f},
          {none, 1500.0, 0.25f},
          {none, 2000.0, 0.1f}}},
        {"enable 0: no output is written, but the animation advances",
         R"(enable="anim:enable" start="0.2")",
         0.0f,
         0.2f, // the initial output is written regardless
         {{1.0f, 0.0, 0.2f, 0.2f}, {none, 500.0, 0.2f, 0.6f}, {none, 1000.0, 0.2f, 1.0f}}},
        {"a trigger above the threshold at creation starts the rise and sets the end at once",
         R"(start="0.2" end="0.8")",
         1.0f,
         0.8f,
         {{none, 0.0, 0.2f, none, 1}, {none, 500.0, 0.5f}, {none, 1000.0, 0.8f}}},
        {"... but with dont-init only the animation writes",
         R"(start="0.2" end="0.8" dont-init="1")",
         1.0f,
         0.0f, // never written: reads as 0
         {{none, 0.0, 0.2f}, {none, 1000.0, 0.8f}}},
        {"initialize-with-end-value",
         R"(start="0.2" end="0.8" initialize-with-end-value="1")",
         0.0f,
         0.8f,
         {}},
        {"the easing is named by on-easing",
         R"(on-easing="ease")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.0f}, {none, 500.0, 0.8024f}, {none, 1000.0, 1.0f}}},
        {"an unknown easing is linear",
         R"(on-easing="wobbly")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.0f}, {none, 500.0, 0.5f}}},
        {"a duration of 0 lands at the end at once",
         R"(on-duration="0" end="0.7")",
         0.0f,
         0.0f,
         {{1.0f, 0.0, 0.7f, none, 0}}},
    };

    for (const auto& c : cases)
        run(c);
}

// The animation runs to the end value 0.5 read at the build, although the layout says 0.9 by the
// time it is triggered.
TEST_F(AnimateItemTest, SettingsAreReadOnceAndEnableIsBoundNotWritten)
{
    // Present before the build, so the item starts out disabled and has to follow the later change
    // to 1.
    state().getPropertyAsValue("anim:enable") = 0;
    build(
        R"(<Animate id="a" trigger-value="anim:trigger" output-value="anim:out" end="0.5" enable="anim:enable"/>)");
    auto& animate = item<AnimateItem>("a");

    // A later edit of the layout re-runs update but keeps the first settings.
    juce::ValueTree(animate.getNode()).setProperty("end", 0.9, nullptr);
    settle();
    // Enabled before the updates, since an item with enable at 0 advances without writing its
    // output, and the final check would then see no movement.
    write("anim:enable", 1);
    write("anim:trigger", 1);
    // This update fixes the start time; the next one, 1000 ms later, covers the default duration
    // exactly.
    animate.getAnimatorUpdater().update(0.0);
    animate.getAnimatorUpdater().update(1000.0);
    EXPECT_FLOAT_EQ((float)read("anim:out"), 0.5f);

    // Dropping "enable" from the layout enables the item without writing into the old property.
    juce::ValueTree(animate.getNode()).removeProperty("enable", nullptr);
    settle();
    write("anim:enable", 0);
    EXPECT_EQ((int)read("anim:enable"), 0);
}

// The timer runs on the message loop in real time, while the animation it starts is still stepped
// by hand.
TEST_F(AnimateItemTest, RetriggerTimerPollsTheTrigger)
{
    build(
        R"(<Animate id="a" trigger-value="anim:trigger" output-value="anim:out" retrigger-timer-hz="30"/>)");
    auto& animate = item<AnimateItem>("a");
    settle();

    state().getPropertyAsValue("anim:trigger") = 1;
    // The update sits inside the wait so that the animation takes 0 as its start time whenever the
    // poll happens to start it. That is why a single update to 1000 afterwards lands on the end
    // value.
    EXPECT_TRUE(behaviour_test::pumpMessagesUntil(
        [&]
        {
            animate.getAnimatorUpdater().update(0.0);
            return animate.isRunning();
        },
        30000))
        << "the poll notices the rise";
    animate.getAnimatorUpdater().update(1000.0);
    EXPECT_FLOAT_EQ((float)read("anim:out"), 1.0f);
}

TEST_F(AnimateItemTest, ParameterDrivesTheTrigger)
{
    // Which parameter comes first doesn't matter, as long as it has an ID the layout can name.
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[0]);
    ASSERT_NE(parameter, nullptr);
    // Starts below the threshold of 0.5, so that 0.75 later counts as a crossing. The values
    // passed here are normalised, from 0 to 1.
    parameter->setValueNotifyingHost(0.0f);

    build(R"(<Animate id="a" output-value="anim:out" trigger-threshold="0.5" trigger-parameter=")" +
          parameter->getParameterID() + R"("/>)");
    auto& animate = item<AnimateItem>("a");
    settle();

    parameter->setValueNotifyingHost(0.75f);
    // The change has to reach the item before time 0 is passed in, or that update would find no
    // animation to start.
    settle();
    animate.getAnimatorUpdater().update(0.0);
    EXPECT_TRUE(animate.isRunning());
    animate.getAnimatorUpdater().update(500.0);
    // Halfway through the default 1000 ms from 0 to 1. The parameter's 0.75 only triggers the run
    // and does not set its end.
    EXPECT_NEAR((float)read("anim:out"), 0.5f, 1e-4f);
}

namespace
{
} // namespace

// Follows the value through the whole chain: trigger, animation, state, the label's opacity and
// finally the drawn pixels.
TEST(AnimateInEditor, AnItemFadesInAsItsOpacityValueIsAnimated)
{
    // A white panel over a black editor, fully transparent by its layout opacity; the animation adds to it.
    const juce::String layout =
        R"(<canvas><View id="root" background-color="FF000000" flex-direction="row">)"
        R"(<Label id="panel" background-color="FFFFFFFF" opacity="0" opacity-value="fade:panel"/>)"
        R"(<Animate id="fader" trigger-value="fade:show" output-value="fade:panel")"
        R"( on-duration="800"/></View></canvas>)";

    VelkorPluginAudioProcessor processor;
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
    std::unique_ptr<juce::AudioProcessorEditor> created(processor.createEditor());
    auto* editor = dynamic_cast<fenwood::CanvasPluginEditor*>(created.get());
    ASSERT_NE(editor, nullptr);

    // The program's registration adds these types to every builder; here they join the editor's own one.
    behaviour_test::registerTimedItems(editor->getBuilder());
    editor->getBuilder().createGUI();
    editor->setSize(400, 200);
    settle();

    auto* root = editor->getBuilder().getRootItem();
    auto* panel = root->findGuiItemWithId("panel");
    auto* fader = dynamic_cast<AnimateItem*>(root->findGuiItemWithId("fader"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(fader, nullptr);
    // The panel's centre in the editor's coordinates, which are also those of the snapshot.
    const auto probe = editor->getLocalArea(panel, panel->getLocalBounds()).getCentre();
    // A pixel outside the image reads as transparent black, so a misplaced probe would pass the
    // checks for a hidden panel without looking at it.
    ASSERT_TRUE(editor->getLocalBounds().contains(probe));

    // Advances the fade, then draws. The calls have to come in rising time, since they all step
    // the same animation. White over black makes the green channel the opacity times 255.
    auto brightnessAt = [&](double timeMs, const char* name)
    {
        fader->getAnimatorUpdater().update(timeMs);
        settle(); // the item hears of its opacity value asynchronously
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        test_support::keepPicture(image, name);
        return (int)image.getPixelAt(probe.x, probe.y).getGreen();
    };

    EXPECT_LE(brightnessAt(0.0, "fade-before"), 2) << "hidden before the trigger";

    processor.canvasState.getPropertyAsValue("fade:show") = 1;
    settle();
    // The first update after the trigger, so the 800 ms run from 1000 to 1800; 1400 is halfway,
    // where 255 * 0.5 is about 128.
    const int start = brightnessAt(1000.0, "fade-start");
    const int midway = brightnessAt(1400.0, "fade-midway");
    const int end = brightnessAt(1800.0, "fade-end");

    EXPECT_LE(start, 2);
    EXPECT_NEAR(midway, 128, 6);
    EXPECT_GE(end, 253);

    // The editor works on the processor's state and so goes before it.
    created.reset();
}
