/*
 * Drives Trigger items through a real processor and GUI state, and checks what each crossing of
 * the threshold does. A test writes the watched property or parameter, lets the message loop
 * deliver the change, and then reads the log of named triggers or the output properties. Only a
 * change of side counts as a crossing, so the order of the writes matters: each step starts from
 * the side on which the one before it ended.
 */
#include "StateItemFixture.h"

#include <vector>

using behaviour_test::settle;

namespace
{
class TriggerItemTest : public behaviour_test::StateItemTest
{
protected:
    /** Named triggers that log what ran. */
    void addLoggingTriggers()
    {
        // The callbacks hold a pointer to this fixture. TearDown destroys the items and empties
        // the message queue while the log still exists.
        state().addTrigger("test-up", [this] { events.push_back("on"); });
        state().addTrigger("test-down", [this] { events.push_back("off"); });
    }

    // Never cleared during a test, so expectations list the whole history and not just the latest
    // event.
    std::vector<std::string> events;
};
} // namespace

TEST_F(TriggerItemTest, CrossingsOfTheThresholdRunNamedTriggers)
{
    addLoggingTriggers();
    build(R"(<Trigger id="t" trigger-value="trig:in" trigger-threshold="0.5" on-trigger-on="test-up")"
          R"( on-trigger-off="test-down"/>)");

    // 0.5 is not above the threshold: it counts as off.
    const std::pair<float, std::vector<std::string>> steps[] = {
        {0.0f, {}}, {0.6f, {"on"}}, {0.7f, {"on"}}, {0.5f, {"on", "off"}}, {0.9f, {"on", "off", "on"}}};

    for (const auto& [value, expected] : steps)
    {
        // write() also runs the message loop, so the item has reacted before the log is compared.
        // The step from 0.6 to 0.7 adds nothing because both lie above 0.5.
        write("trig:in", value);
        EXPECT_EQ(events, expected) << "after " << value;
    }
}

TEST_F(TriggerItemTest, OutputsOnOffAndTheTogglePair)
{
    // Set before the item exists, so that its inverted partner has a known value to start from: 1
    // - 0 = 1.
    state().getPropertyAsValue("trig:toggle") = 0;
    build(
        R"(<Trigger id="t" trigger-value="trig:in" output-value-on="trig:on" output-value-on-inverted="trig:onInv")"
        R"( output-value-off="trig:off" output-value-off-inverted="trig:offInv" output-value-toggle="trig:toggle")"
        R"( output-value-toggle-inverted="trig:toggleInv"/>)");

    // Made at update, the inverted toggle as the complement of the toggle.
    for (const char* path : {"trig:on", "trig:onInv", "trig:off", "trig:offInv"})
        EXPECT_TRUE(exists(path)) << path;
    EXPECT_EQ((float)read("trig:toggleInv"), 1.0f);

    struct Expect
    {
        // The first field is the value written, the others are the outputs expected afterwards.
        // Outputs keep their values between rows, so a row also shows what its crossing left
        // alone.
        float in, on, onInv, off, offInv, toggle, toggleInv;
    };
    const Expect steps[] = {
        {1.0f, 1, 0, 0, 0, 1, 0}, // up: on outputs and a flip (off ones untouched: void reads 0)
        {0.0f, 1, 0, 0, 1, 1, 0}, // down: off outputs only
        {1.0f, 1, 0, 0, 1, 0, 1}, // up again: flipped back
    };

    for (const auto& s : steps)
    {
        write("trig:in", s.in);
        SCOPED_TRACE(s.in);
        EXPECT_EQ((float)read("trig:on"), s.on);
        EXPECT_EQ((float)read("trig:onInv"), s.onInv);
        EXPECT_EQ((float)read("trig:off"), s.off);
        EXPECT_EQ((float)read("trig:offInv"), s.offInv);
        EXPECT_EQ((float)read("trig:toggle"), s.toggle);
        EXPECT_EQ((float)read("trig:toggleInv"), s.toggleInv);
    }
}

TEST_F(TriggerItemTest, ANamedTriggerReplacesTheOutputsOfItsDirectionOnly)
{
    addLoggingTriggers();
    build(R"(<Trigger id="t" trigger-value="trig:in" on-trigger-on="test-up" output-value-on="trig:on")"
          R"( output-value-off-inverted="trig:offInv"/>)");

    write("trig:in", 1);
    EXPECT_EQ(events, std::vector<std::string>{"on"});
    EXPECT_TRUE(read("trig:on").isVoid()) << "nothing written beside the named trigger";

    write("trig:in", 0);
    // The off direction has no named trigger, so its output is still written.
    EXPECT_EQ((float)read("trig:offInv"), 1.0f);

    // A name that no trigger has runs nothing and still writes nothing.
    juce::ValueTree(item<velkor::TriggerItem>("t").getNode())
        .setProperty("on-trigger-on", "no-such-trigger", nullptr);
    // Lets the item hear of the new name before the next crossing.
    settle();
    write("trig:in", 1);
    EXPECT_TRUE(read("trig:on").isVoid());
}

TEST_F(TriggerItemTest, DisabledCrossingsAreTrackedButDoNothing)
{
    state().getPropertyAsValue("trig:enable") = 0;
    build(
        R"(<Trigger id="t" trigger-value="trig:in" enable="trig:enable" output-value-toggle="trig:toggle"/>)");

    write("trig:in", 1); // tracked while disabled
    EXPECT_EQ((float)read("trig:toggle"), 0.0f);

    // Enabling does not make up for the crossing missed before.
    write("trig:enable", 1);
    write("trig:in", 2); // no crossing: the previous value is already above
    EXPECT_EQ((float)read("trig:toggle"), 0.0f);
    // Going below the threshold first makes the following 1 a real crossing, the first one that
    // flips the toggle.
    write("trig:in", 0);
    write("trig:in", 1);
    EXPECT_EQ((float)read("trig:toggle"), 1.0f);
}

TEST_F(TriggerItemTest, AValueAboveTheThresholdAtCreationFires)
{
    state().getPropertyAsValue("trig:in") = 0.8;
    build(R"(<Trigger id="t" trigger-value="trig:in" trigger-threshold="0.5" output-value-on="trig:on"/>)");
    // Read without settling first: the trigger has to fire while the GUI is being created.
    EXPECT_EQ((float)read("trig:on"), 1.0f);
}

TEST_F(TriggerItemTest, AParameterIsWatchedByItsNormalisedValue)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[0]);
    ASSERT_NE(parameter, nullptr);
    // Set before the items exist, so that they start with a value already above their threshold.
    parameter->setValueNotifyingHost(0.9f);

    // Delivered at once, unless "dont-init" holds it back.
    build(R"(<Trigger id="t" trigger-threshold="0.5" output-value-toggle="trig:a" trigger-parameter=")" +
          parameter->getParameterID() +
          R"("/><Trigger id="u" trigger-threshold="0.5" dont-init="1")"
          R"( output-value-toggle="trig:b" trigger-parameter=")" +
          parameter->getParameterID() + R"("/>)");
    settle();
    EXPECT_EQ((float)read("trig:a"), 1.0f);
    EXPECT_EQ((float)read("trig:b"), 0.0f);

    parameter->setValueNotifyingHost(0.1f);
    // Delivers the low value before 0.6 replaces it, so that both items see a fall and then a
    // rise. The fall flips nothing; the rise takes the first toggle from 1 back to 0 and the
    // held-back one from 0 to 1.
    settle();
    parameter->setValueNotifyingHost(0.6f);
    settle();
    EXPECT_EQ((float)read("trig:a"), 0.0f);
    EXPECT_EQ((float)read("trig:b"), 1.0f);
}
