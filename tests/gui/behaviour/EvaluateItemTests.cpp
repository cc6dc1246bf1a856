/*
 * Exercises Evaluate items in built layouts: writing an input property makes the item compute its
 * expression and write the result to state properties, bangs or a parameter. The usual pattern is
 * to build, write an input with write(), which also flushes the message loop, and compare what
 * read() returns. Binding an input counts as a change, so outputs may be written during build()
 * already, and state that must hold from the start is set before it. Many tests use
 * previous_output + 1 as a counter of evaluations. The last test covers items that feed themselves
 * and must come to rest.
 */
#include "BehaviourFixture.h"

#include <cmath>

using behaviour_test::BehaviourTest;
using behaviour_test::ChangeCounter;
using behaviour_test::flushMessages;
using velkor::EvaluateItem;

namespace
{
/** An "Evaluate" node with id "eval" and the given attributes. */
juce::String evaluateNode(const juce::String& attributes)
{
    // The attributes go in as they are, so callers bring their own quotes and keep the XML well
    // formed.
    return R"(<Evaluate id="eval" )" + attributes + "/>";
}
} // namespace

TEST_F(BehaviourTest, EvaluateWritesItsOutputsWhenInputABecomesBound)
{
    // The raw string needs the ~ delimiter because the expression ends in a bracket and a quote,
    // which would close a plain one. With a = 0, equal_to gives 1 and mix picks its last argument,
    // 0.5; with a = 3 it gives 0 and mix picks 0.
    build(evaluateNode(R"~(input-a-value="tab:selected" expression="mix(equal_to(a,0),0,0.5)")~"
                       R"( output-value-1="label:opacity" output-value-2="label:copy")"
                       R"( output-value-inverted="label:inverse")"));

    // Binding input a evaluated once, at once: the property was void, read as 0.
    EXPECT_EQ(read("label:opacity"), juce::var(0.5));
    EXPECT_EQ(read("label:copy"), juce::var(0.5));
    // The inverted output is one minus the result: 0.5 stays 0.5, and a result of 0 gives 1.
    EXPECT_EQ(read("label:inverse"), juce::var(0.5));

    write("tab:selected", 3);
    EXPECT_EQ(read("label:opacity"), juce::var(0.0));
    EXPECT_EQ(read("label:inverse"), juce::var(1.0));

    write("tab:selected", 0);
    EXPECT_EQ(read("label:opacity"), juce::var(0.5));
}

TEST_F(BehaviourTest, EvaluateEmptyAndRejectedExpressionsWriteZero)
{
    for (const char* text : {"", "1+", "mix(a,"})
    {
        SCOPED_TRACE(text);
        // Clears what the previous case wrote, so that its 0 and 1 cannot pass for this case's
        // outputs.
        state().getPropertyRoot().removeAllChildren(nullptr);
        build(evaluateNode(R"(input-a-value="in:a" output-value-1="out:r" output-value-inverted="out:inv")"
                           R"( expression=")" +
                           juce::String(text) + "\""));
        EXPECT_EQ(read("out:r"), juce::var(0.0));
        EXPECT_EQ(read("out:inv"), juce::var(1.0));
        builder.reset();
    }
}

TEST_F(BehaviourTest, EvaluateIsSilentWhileDisabledAndDoesNotWatchEnable)
{
    // Written before the build, because binding input a would otherwise evaluate once and write
    // the count.
    state().getPropertyAsValue("ctl:enable").setValue(0);
    // previous_output + 1 counts the evaluations that wrote outputs.
    build(evaluateNode(R"(input-a-value="in:a" expression="previous_output + 1" output-value-1="out:count")"
                       R"( enable="ctl:enable")"));

    EXPECT_TRUE(read("out:count").isVoid()) << "created, not written";
    write("in:a", 1);
    EXPECT_TRUE(read("out:count").isVoid());

    // Enabling evaluates nothing until an input changes.
    write("ctl:enable", 1);
    EXPECT_TRUE(read("out:count").isVoid());
    write("in:a", 2);
    // The count is 1, so neither the binding, nor the first write of in:a, nor the enabling has
    // evaluated into the output.
    EXPECT_EQ(read("out:count"), juce::var(1.0));

    write("ctl:enable", 0);
    write("in:a", 3);
    EXPECT_EQ(read("out:count"), juce::var(1.0)) << "the previous values stay";
}

TEST_F(BehaviourTest, EvaluateHotInputsAndBangs)
{
    struct Case
    {
        const char* flags;
        // Values written to in:a one after another. With the bang flag just a step from zero or
        // below to above zero evaluates: 0, 1, 0, 2 has two such steps, and 0, 1, 2 has one.
        std::vector<int> inputA;
        // Whether in:b is written once as well, after the values of in:a.
        bool changeB;
        // Evaluations expected from these writes alone, on top of those that the binding caused.
        int evaluations;
    };

    const Case cases[] = {
        {R"(Input-a-bangs="1")", {0, 1, 0, 2}, false, 2},
        {R"(Input-a-bangs="1")", {0, 1, 2}, false, 1},
        {R"(Input-a-bangs="1")", {3}, false, 1}, // the first change after creation bangs when above 0
        {R"(Input-a-bangs="1")", {}, true, 0},
        {R"(input-a-bangs="1")", {0, 1, 2}, false, 3}, // the flag's name is case-sensitive
        {R"(only-input-a-hot="1")", {}, true, 0},
        {R"(only-input-a-hot="1")", {4}, false, 1},
        {"", {5, 6}, true, 3},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        state().getPropertyRoot().removeAllChildren(nullptr);
        build(evaluateNode(R"(input-a-value="in:a" input-b-value="in:b" expression="previous_output + 1")"
                           R"( output-value-1="out:count" )" +
                           juce::String(c.flags)));

        // Binding inputs a and b reads void values, which are changes too.
        const juce::String flags(c.flags);
        // A void value reads as 0, so under the bang flag binding evaluates nothing; with only
        // input a hot, just the binding of a does; otherwise a and b do so once each. contains()
        // respects case, so the lower-case spelling of the flag falls through to 2, as for an item
        // without flags.
        const int atBinding = flags.contains("Input-a-bangs")      ? 0
                              : flags.contains("only-input-a-hot") ? 1
                                                                   : 2;

        for (int a : c.inputA)
            write("in:a", a);

        if (c.changeB)
            write("in:b", 7);

        // For the last case that is 2 from the binding, 2 from in:a and 1 from in:b, so 5.
        EXPECT_EQ((int)read("out:count"), atBinding + c.evaluations);
        builder.reset();
    }
}

TEST_F(BehaviourTest, EvaluateOnlyInputAHotUsesTheNewB)
{
    // Writing b = 2 leaves the result at 1 + 0 * 10 = 1, as b alone evaluates nothing. The next
    // write of a picks up the stored b: 3 + 2 * 10 = 23.
    build(evaluateNode(R"(input-a-value="in:a" input-b-value="in:b" expression="a + b * 10")"
                       R"( output-value-1="out:r" only-input-a-hot="1")"));
    write("in:a", 1);
    write("in:b", 2);
    EXPECT_EQ(read("out:r"), juce::var(1.0));
    write("in:a", 3);
    EXPECT_EQ(read("out:r"), juce::var(23.0));
}

TEST_F(BehaviourTest, EvaluatePreviousValuesAreThoseOfTheLastOutput)
{
    // Each evaluation sees the inputs and the result of the one before it. After a = 2 and then b
    // = 3, previous_a is 2 and the other two are 0, giving 200. Writing a = 4 then sees 2, 3 and
    // 200: 200 + 30 + 200 = 430.
    build(evaluateNode(R"(input-a-value="in:a" input-b-value="in:b")"
                       R"( expression="previous_a * 100 + previous_b * 10 + previous_output")"
                       R"( output-value-1="out:r")"));
    EXPECT_EQ(read("out:r"), juce::var(0.0));
    write("in:a", 2);
    EXPECT_EQ(read("out:r"), juce::var(0.0)); // previous a was 0 (void) at the evaluation on binding
    write("in:b", 3);
    EXPECT_EQ(read("out:r"), juce::var(200.0));
    write("in:a", 4);
    EXPECT_EQ(read("out:r"), juce::var(430.0));
}

TEST_F(BehaviourTest, EvaluateBangsReturnToZero)
{
    build(evaluateNode(R"(input-a-value="in:a" expression="a" bang-value-1="out:bang1")"
                       R"( bang-value-2="out:bang2")"));
    // A bang is 1 whatever the result, which is 0 here. It is read before the message loop runs
    // again, since the return to 0 comes from there.
    EXPECT_EQ(read("out:bang1"), juce::var(1.0));
    EXPECT_EQ(read("out:bang2"), juce::var(1.0));
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [this] { return read("out:bang1") == juce::var(0.0) && read("out:bang2") == juce::var(0.0); },
        30000));

    // Disabled, the reset still happens.
    item<EvaluateItem>("eval").evaluateAndOutput();
    state().getPropertyAsValue("ctl:enable").setValue(0);
    // The Evaluate is the first child of the root view. It gets its enable attribute after the
    // bang was sent, so the item is disabled while the reset is still pending.
    builder->getRootItem()->getNode().getChild(0).setProperty("enable", "ctl:enable", nullptr);
    EXPECT_EQ(read("out:bang1"), juce::var(1.0));
    EXPECT_TRUE(
        test_support::pumpMessagesUntil([this] { return read("out:bang1") == juce::var(0.0); }, 30000));
}

TEST_F(BehaviourTest, EvaluateParameterInputsAndOutput)
{
    // setValueNotifyingHost() takes a normalised value, hence the conversion from cutoff's range
    // of 0 to 10. It is set before the build, so that the item finds 4 when it binds the
    // parameter.
    processor.cutoff->setValueNotifyingHost(processor.cutoff->convertTo0to1(4.0f));

    // The parameter's value in its own units, copied into the bound property; the result is normalised.
    build(evaluateNode(R"(input-a-parameter="cutoff" input-a-value="in:cutoff" expression="a / 10")"
                       R"( output-parameter="gain" output-value-1="out:r")"));
    flushMessages();
    EXPECT_FLOAT_EQ((float)read("in:cutoff"), 4.0f);
    EXPECT_FLOAT_EQ((float)read("out:r"), 0.4f);
    // The result 4 / 10 = 0.4 is applied as a normalised value, and gain's range of 0 to 1 makes
    // get() return the same number.
    EXPECT_FLOAT_EQ(processor.gain->get(), 0.4f);

    processor.cutoff->setValueNotifyingHost(processor.cutoff->convertTo0to1(9.0f));
    flushMessages();
    EXPECT_FLOAT_EQ(processor.gain->get(), 0.9f);
    builder.reset();

    // "dont-init": nothing is read until the parameter moves.
    build(
        evaluateNode(R"(input-a-parameter="cutoff" expression="a" output-value-1="out:late" dont-init="1")"));
    flushMessages();
    EXPECT_TRUE(read("out:late").isVoid());
    processor.cutoff->setValueNotifyingHost(processor.cutoff->convertTo0to1(2.0f));
    flushMessages();
    EXPECT_FLOAT_EQ((float)read("out:late"), 2.0f);
}

TEST_F(BehaviourTest, EvaluateOutputParameterTakesOnlyNumbersWithinItsRange)
{
    // Records each normalised value the parameter announces, so the test can tell a skipped output
    // from one that merely left the value unchanged.
    struct Listener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float value) override { heard.push_back(value); }
        void parameterGestureChanged(int, bool) override {}
        std::vector<float> heard;
    } listener;

    processor.gain->addListener(&listener);
    // Starts gain away from 0.5, so that the first output is a real change; the notice of this
    // setup step is then cleared from the list.
    processor.gain->setValueNotifyingHost(0.25f);
    listener.heard.clear();

    // Input a is the index into the list: 0 picks 0.5, 1 picks 2, which is limited to 1, 2 picks
    // dont_output, which is NaN, and 3 picks -1, which is limited to 0.
    build(evaluateNode(R"~(input-a-value="in:a" expression="select(a, 0.5, 2, dont_output, -1)")~"
                       R"( output-parameter="gain" output-value-1="out:r")"));
    EXPECT_FLOAT_EQ(processor.gain->get(), 0.5f);

    write("in:a", 1);
    EXPECT_FLOAT_EQ(processor.gain->get(), 1.0f);

    // NaN goes to the state output as it is, never to the parameter.
    write("in:a", 2);
    EXPECT_TRUE(std::isnan((double)read("out:r")));
    EXPECT_FLOAT_EQ(processor.gain->get(), 1.0f);

    write("in:a", 3);
    EXPECT_FLOAT_EQ(processor.gain->get(), 0.0f);

    // Four evaluations but three notices: the NaN step reached the parameter's listeners in no
    // form.
    EXPECT_EQ(listener.heard, (std::vector<float>{0.5f, 1.0f, 0.0f}));
    // The listener is a local and the processor outlives it, so it has to be taken off before the
    // test body ends.
    processor.gain->removeListener(&listener);

    // A parameter id that names nothing is ignored.
    builder.reset();
    build(
        evaluateNode(R"(input-a-parameter="nope" expression="1" input-a-value="in:x" output-parameter="nope")"
                     R"( output-value-1="out:one")"));
    EXPECT_EQ(read("out:one"), juce::var(1.0));
}

TEST_F(BehaviourTest, EvaluateOffersItsAttributes)
{
    build(evaluateNode(""));
    const auto list = item<EvaluateItem>("eval").getSettableProperties();
    // The order counts as well as the names, and the type checks below address entries by
    // position: 0 is the expression, 14 the output parameter and 16 dont-init.
    const char* expected[] = {
        "expression",        "input-a-value",         "input-b-value",     "input-c-value",
        "input-d-value",     "output-value-1",        "bang-value-1",      "output-value-2",
        "bang-value-2",      "output-value-inverted", "input-a-parameter", "input-b-parameter",
        "input-c-parameter", "input-d-parameter",     "output-parameter",  "enable",
        "dont-init",         "only-input-a-hot",      "Input-a-bangs"};
    // Stops the test on a different length, because the loop indexes the expected names by the
    // size of the list.
    ASSERT_EQ(list.size(), std::size(expected));

    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i].name.toString(), expected[i]);
        EXPECT_TRUE(list[i].defaultValue.isVoid());
    }

    EXPECT_EQ(list[0].type, fenwood::SettableProperty::text);
    EXPECT_EQ(list[16].type, fenwood::SettableProperty::toggle);
    EXPECT_EQ(list[14].type, fenwood::SettableProperty::choice);
}

TEST_F(BehaviourTest, EvaluatesThatFeedTheirOwnInputsStopAndLeaveTheMessageThreadIdle)
{
    struct Case
    {
        const char* what;
        juce::String nodes;
        const char* input; // the property written from outside afterwards
    };
    // None of these settles by itself: a + 1 climbs without end, the bad expression's 0 and the
    // bang's 1 land in the same property, and 1 - a flips the parameter between two values.
    const Case cases[] = {
        {"its output is its own input",
         R"(<Evaluate input-a-value="misc:four" expression="a+1" output-value-1="misc:four"/>)", "misc:four"},
        {"two feed each other",
         R"(<Evaluate input-a-value="misc:x" expression="a+1" output-value-1="misc:y"/>)"
         R"(<Evaluate input-a-value="misc:y" expression="a+1" output-value-1="misc:x"/>)",
         "misc:x"},
        {"a bad expression whose output and bang are its own input",
         R"(<Evaluate input-a-value="misc:four" expression="a+" output-value-1="misc:four")"
         R"( bang-value-1="misc:four"/>)",
         "misc:four"},
        {"a parameter that its output sets is its input",
         R"(<Evaluate input-a-parameter="gain" expression="1-a" output-parameter="gain")"
         R"( output-value-1="misc:seen"/>)",
         "misc:unused"},
    };
    // A safety net far above the expected number: at this count ChangeCounter disables the items
    // itself and sets stoppedThem, which fails the test instead of hanging it.
    constexpr int changeLimit = 5000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Two cases share misc:four, and each has to start from a void value.
        state().getPropertyRoot().removeAllChildren(nullptr);
        // Made before the build, so that the changes caused by binding the inputs are counted too.
        ChangeCounter changes(state(), changeLimit);
        const auto settles = [&] { return changes.settle(); };

        build(c.nodes);
        EXPECT_TRUE(settles()) << changes.count << " changes";
        EXPECT_FALSE(changes.stoppedThem) << "still evaluating after " << changeLimit << " changes";
        const auto afterBuild = changes.count;
        EXPECT_LE(afterBuild, 4 * (fenwood::ChangeChain::maxLinks + 2));

        // Idle: nothing more happens.
        test_support::pumpMessagesFor(200);
        EXPECT_EQ(changes.count, afterBuild);

        // The layout stays in use: a change from outside evaluates again, and the new chain stops too.
        write(c.input, 1000);
        // Starts the parameter case, where no item reads misc:unused. The value must not be 0.5,
        // which 1 - a maps to itself; 0.25 leads to 0.75 and back.
        processor.gain->setValueNotifyingHost(0.25f);
        EXPECT_TRUE(settles());
        EXPECT_FALSE(changes.stoppedThem);
        // The write from outside is itself a change, so more than one is needed to show that an
        // item reacted.
        EXPECT_GT(changes.count, afterBuild + 1);
        builder.reset();
    }

    // Each turn of the loop is followed up to the bound: the item that feeds itself counts up as often as
    // one reader may run on its road.
    state().getPropertyRoot().removeAllChildren(nullptr);
    ChangeCounter changes(state(), changeLimit);
    // The void input reads as 0 and each turn adds 1, so the property ends at the number of turns.
    build(cases[0].nodes);
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&] { return (int)read("misc:four") == fenwood::ChangeChain::maxTurns; }))
        << read("misc:four").toString();
    // A write from outside starts a new chain with its full number of turns, so the count climbs
    // by maxTurns again, from 1000.
    write("misc:four", 1000);
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&] { return (int)read("misc:four") == 1000 + fenwood::ChangeChain::maxTurns; }))
        << read("misc:four").toString();
}
