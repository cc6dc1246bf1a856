/*
 * Drives Clock items through small layouts built on the test processor's GUI state and checks the
 * tick interval, the square wave and the reaction to reset and enable. Some tests let the real
 * timer run and pump the message loop; others call tick() themselves, so that each step is exact.
 * Inputs that an item should find at its creation are written to the state before build().
 */
#include "StateItemFixture.h"

#include <vector>

using behaviour_test::pumpMessagesUntil;
using behaviour_test::settle;
using velkor::ClockItem;

namespace
{
/** Logs every write to the properties of one state node, in order. */
struct WriteLog : juce::ValueTree::Listener
{
    // JUCE keeps a listener with the ValueTree object it was added to, so the log registers on its
    // own member, which lives as long as the log.
    explicit WriteLog(juce::ValueTree watched) : node(std::move(watched)) { node.addListener(this); }
    ~WriteLog() override { node.removeListener(this); }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (!tree[property].isVoid()) // not the creation of an output
            writes.emplace_back(property.toString().toStdString(), (float)tree[property]);
    }

    juce::ValueTree node;
    std::vector<std::pair<std::string, float>> writes;
};

using ClockItemTest = behaviour_test::StateItemTest;
} // namespace

TEST_F(ClockItemTest, TickRateFromTheFrequency)
{
    // The interval is half a period, cut to whole milliseconds: 3 Hz gives 1000 / (2 * 3) = 166.
    // An interval of 0 means that no timer runs, and 1 is the shortest.
    const std::pair<const char*, int> cases[] = {
        {R"(frequency="1")", 500}, {R"(frequency="3")", 166},  {R"(frequency="0.4")", 0},  {"", 0},
        {R"(frequency="-2")", 0},  {R"(frequency="2000")", 1}, {R"(frequency="1e30")", 1}, // no overflow on
                                                                                           // the way to whole
                                                                                           // hertz
    };

    for (const auto& [attributes, interval] : cases)
    {
        build(R"(<Clock id="c" output-value="clk:out" )" + juce::String(attributes) + "/>");
        EXPECT_EQ(item<ClockItem>("c").getTickIntervalMs(), interval) << attributes;
        builder.reset();
    }
}

TEST_F(ClockItemTest, FrequencyOneWritesASquareWave)
{
    // Without this the "clk" child would not exist yet, and the log would listen to an invalid
    // tree.
    state().getPropertyAsValue("clk:out"); // the node to watch
    WriteLog log(state().getPropertyRoot().getChildWithName("clk"));
    build(R"(<Clock id="c" output-value="clk:out" output-value-on-inverted="clk:inv" frequency="1"/>)");

    // Each tick writes both outputs, so eight writes are four ticks, or two periods of the wave.
    ASSERT_TRUE(pumpMessagesUntil([&] { return log.writes.size() >= 8; }, 10000));
    const std::vector<std::pair<std::string, float>> expected = {
        {"out", 1}, {"inv", 0}, {"out", 0}, {"inv", 1}, {"out", 1}, {"inv", 0}, {"out", 0}, {"inv", 1}};
    // The timer goes on while the loop is pumped, so more than eight writes may have come.
    log.writes.resize(8);
    EXPECT_EQ(log.writes, expected);

    // 0.4 stops it.
    juce::ValueTree(item<ClockItem>("c").getNode()).setProperty("frequency", 0.4, nullptr);
    settle();
    EXPECT_EQ(item<ClockItem>("c").getTickIntervalMs(), 0);
}

TEST_F(ClockItemTest, ARisingResetWritesOneAtOnce)
{
    // One tick a second, slow enough that no tick of the timer comes between the steps below.
    state().getPropertyAsValue("clk:reset") = 0;
    build(R"(<Clock id="c" output-value="clk:out" reset-value="clk:reset" frequency="0.5"/>)");
    auto& clock = item<ClockItem>("c");

    clock.tick(); // out 1, the phase turns
    clock.tick(); // out 0
    ASSERT_EQ((float)read("clk:out"), 0.0f);

    write("clk:reset", 1);
    EXPECT_EQ((float)read("clk:out"), 1.0f) << "restarted: the first half again, at once";

    // The wave writes just 0 and 1, so -1 is a marker that any tick would overwrite.
    write("clk:out", -1);
    write("clk:reset", 2); // not a rising edge
    EXPECT_EQ((float)read("clk:out"), -1.0f);

    // The next timer tick writes the other half.
    EXPECT_TRUE(pumpMessagesUntil([&] { return (float)read("clk:out") == 0.0f; }, 30000));
}

TEST_F(ClockItemTest, AResetAboveZeroAtCreationTicksAndADisabledClockStandsStill)
{
    state().getPropertyAsValue("clk:reset") = 1;
    state().getPropertyAsValue("clk:enable") = 0;
    // Neither clock has a frequency, so no timer ticks here, just the reset and the calls below.
    build(R"(<Clock id="c" output-value="clk:out" reset-value="clk:reset" enable="clk:enable"/>)"
          R"(<Clock id="d" output-value="clk:out2" reset-value="clk:reset"/>)");
    EXPECT_EQ((float)read("clk:out2"), 1.0f) << "ticked at creation";
    EXPECT_TRUE(read("clk:out").isVoid()) << "disabled";

    auto& clock = item<ClockItem>("c");
    clock.tick();
    clock.tick();
    write("clk:enable", 1);
    clock.tick();
    EXPECT_EQ((float)read("clk:out"), 1.0f) << "the phase did not move while disabled";
}
