#include "BehaviourFixture.h"
#include "StateItemFixture.h"

#include "guikit/CanvasPluginEditor.h"
#include "guikit/ChangeChain.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <atomic>

using behaviour_test::BehaviourTest;
using behaviour_test::ChangeCounter;

namespace
{
/** A layout whose root view holds the nodes, with the style classes given. */
juce::String layoutWith(const juce::String& nodes, const juce::String& classes = {})
{
    return R"(<canvas><Styles><Style name="s"><Classes>)" + classes +
           R"(</Classes></Style></Styles><View id="root" flex-direction="column">)" + nodes +
           "</View></canvas>";
}

/** Waits until the processor has shown the keyboard as its settings have it: twice, 250 ms apart, after it
    is made. That is not a layout's doing, so a layout comes after both passes. */
bool keyboardFollowsSettings(VelkorPluginAudioProcessor& processor)
{
    auto& state = processor.canvasState;

    return test_support::pumpMessagesUntil(
        [&]
        {
            if (processor.settingsApplier->getPassCount() < velkor::SettingsApplier::startupPasses)
                return false;

            const auto keyboard = state.getSettings().getChildWithName("keyboard");
            const bool shown = keyboard.isValid() && (bool)keyboard["show-keyboard"];
            const auto visibility = state.getPropertyRoot().getChildWithName("visibility");
            return visibility.hasProperty("value-2") && (bool)visibility["value-2"] == !shown;
        },
        30000);
}

/** The processor's own editor over the layout, with the behaviour node types. */
std::unique_ptr<fenwood::CanvasPluginEditor> openEditor(VelkorPluginAudioProcessor& processor)
{
    auto builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
    processor.initialiseBuilder(*builder);
    behaviour_test::registerBehaviourItems(*builder);
    behaviour_test::registerTimedItems(*builder);
    auto editor = std::make_unique<fenwood::CanvasPluginEditor>(processor.canvasState, std::move(builder));
    editor->setSize(640, 400);
    return editor;
}

bool setLayout(VelkorPluginAudioProcessor& processor, const juce::String& layout)
{
    return processor.canvasState.setGuiValueTree(layout.toRawUTF8(), (size_t)layout.getNumBytesAsUTF8());
}

/** An Evaluate that feeds itself ("loop:n" counts up) and twenty that read what it writes: each turn of
    the loop is 21 reactions, and the loop stops once the first has come back on its road as often as the
    bound lets it, "loop:n" having counted up that many times. */
juce::String branchingLoop()
{
    juce::String nodes =
        R"(<Evaluate id="self" input-a-value="loop:n" expression="a+1" output-value-1="loop:n"/>)";

    for (int i = 0; i < 20; ++i)
        nodes << R"(<Evaluate input-a-value="loop:n" expression="a" output-value-1="loop:r)" << i << R"("/>)";

    return nodes;
}

/** Counts the writes of the properties of one node of the GUI state. */
struct NodeWrites : juce::ValueTree::Listener
{
    NodeWrites(fenwood::CanvasGUIState& state, const juce::String& name)
        : node(state.getPropertyRoot().getOrCreateChildWithName(name, nullptr))
    {
        node.addListener(this);
    }

    ~NodeWrites() override { node.removeListener(this); }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&) override
    {
        if (tree == node)
            ++count;
    }

    /** Pumps the message loop until no write came for a while. */
    bool settle()
    {
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000;

        for (;;)
        {
            const auto before = count;
            test_support::pumpMessagesFor(100);

            if (count == before)
                return true;

            if (juce::Time::getMillisecondCounter() > giveUpAt)
                return false;
        }
    }

    juce::ValueTree node;
    int count = 0;
};
} // namespace

// Layouts in which behaviour items feed each other through what lies between them: a Trigger's outputs, a
// GuiProperty's edit of a layout node (the update it makes re-reads the Evaluate's inputs), an edit of a
// node's class (the whole branch reads its node again), a named trigger of the processor, a style class
// that the Evaluate's own output switches on and off (a restyle), an edit of a style rule (a rebuild from
// the message loop), two loops that one change starts, and a value that a Setting item keeps in the
// settings. Each loop would turn for ever; the editor opens, the changes stop, the message thread goes idle,
// and a change from outside is followed again and stops too.
TEST(BehaviourLoops, LoopsThroughOtherItemsStopAndLeaveTheMessageThreadIdle)
{
    struct Case
    {
        const char* what;
        juce::String layout;
        const char* input; // set to 0.25 from outside afterwards, which no item has written
    };

    const Case cases[] = {
        {"Evaluate, Trigger, Evaluate",
         layoutWith(
             R"(<Evaluate id="e" input-a-value="loop:a" expression="1-a" output-value-1="loop:t"/>)"
             R"(<Trigger id="t" trigger-value="loop:t" output-value-on="loop:a" output-value-off="loop:a"/>)"),
         "loop:a"},
        {"Evaluate, GuiProperty moving the Evaluate, Evaluate",
         layoutWith(R"(<Evaluate id="e" pos-y="0" input-a-value="loop:m" expression="a+1")"
                    R"( output-value-1="loop:m"/>)"
                    R"(<GuiProperty id="g" value="loop:m" ID="e" property="pos-y"/>)"),
         "loop:m"},
        {"a self-feeding Evaluate, and a GuiProperty writing its class",
         layoutWith(R"(<Evaluate id="e" class="none" input-a-value="loop:n" expression="a+1")"
                    R"( output-value-1="loop:n"/>)"
                    R"(<GuiProperty id="g" value="loop:n" ID="e" property="class"/>)"),
         "loop:n"},
        {"Evaluate, Trigger running \"Show Keyboard\", Evaluate",
         layoutWith(R"(<Evaluate id="e" input-a-value="visibility:value-2" expression="a")"
                    R"( output-value-1="loop:shown"/>)"
                    R"(<Trigger id="t" trigger-value="loop:shown" on-trigger-on="Show Keyboard")"
                    R"( on-trigger-off="Show Keyboard"/>)"),
         "visibility:value-2"},
        {"a class switched by the output of the item that lists it",
         layoutWith(R"(<Evaluate id="e" class="flip" input-a-value="loop:c" expression="1-a")"
                    R"( output-value-1="loop:c"/>)",
                    R"(<flip active="loop:c"/>)"),
         "loop:c"},
        {"a self-feeding Evaluate, and a GuiProperty editing a style rule",
         layoutWith(R"(<Evaluate id="e" input-a-value="loop:r" expression="a+1" output-value-1="loop:r"/>)"
                    R"(<GuiProperty id="g" value="loop:r" ID="rule" property="rotate"/>)",
                    R"(<spun id="rule" rotate="0"/>)"),
         "loop:r"},
        {"two loops at once: a ring of two Evaluates, and one feeding itself from what the ring writes",
         layoutWith(R"(<Evaluate input-a-value="loop:x" expression="a+1" output-value-1="loop:y"/>)"
                    R"(<Evaluate input-a-value="loop:y" expression="a+1" output-value-1="loop:x"/>)"
                    R"(<Evaluate input-a-value="loop:y" input-b-value="loop:z" expression="a+b")"
                    R"( output-value-1="loop:z"/>)"),
         "loop:x"},
        {"a self-feeding Evaluate whose value a Setting item keeps",
         layoutWith(R"(<Evaluate input-a-value="loop:s" expression="a+1" output-value-1="loop:s"/>)"
                    R"(<Setting value-to-store="loop:s"/>)"),
         "loop:s"},
    };
    constexpr int changeLimit = 5000;

    // A loop ends once one of its readers has come back on its road as often as the bound lets it: a few
    // changes for each turn of the loop, not a run to a bound of another kind.
    constexpr int mostChanges = 20 * fenwood::ChangeChain::maxTurns;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelkorPluginAudioProcessor processor;
        auto& state = processor.canvasState;
        ASSERT_TRUE(keyboardFollowsSettings(processor));
        ASSERT_TRUE(setLayout(processor, c.layout));
        ChangeCounter changes(state, changeLimit);
        auto editor = openEditor(processor);

        EXPECT_TRUE(changes.settle()) << changes.count << " changes";
        EXPECT_FALSE(changes.stoppedThem) << "still changing after " << changeLimit << " changes";
        const auto afterOpen = changes.count;
        EXPECT_GT(afterOpen, 2);
        EXPECT_LE(afterOpen, mostChanges);

        // Idle: nothing more happens.
        test_support::pumpMessagesFor(200);
        EXPECT_EQ(changes.count, afterOpen) << changes.lastChange;

        // Still in use: a change from outside is followed again, and stops again.
        state.getPropertyAsValue(c.input) = 0.25;
        EXPECT_TRUE(changes.settle()) << changes.count - afterOpen << " changes";
        EXPECT_FALSE(changes.stoppedThem);
        EXPECT_GT(changes.count, afterOpen + 1);
        EXPECT_LE(changes.count - afterOpen, mostChanges);
        const auto afterChange = changes.count;
        test_support::pumpMessagesFor(200);
        EXPECT_EQ(changes.count, afterChange);

        editor.reset();
    }
}

// One instance holds a loop that ends at its bound; another instance, in the same process, switches the
// class of an Evaluate from outside (as a button would). Its reaction to the restyle has nothing to do with
// the loop and runs: each change from outside, restyle and rebuild is a chain of its own, and nothing is
// shared between instances. The same holds beside the loop in one layout.
TEST(BehaviourLoops, ALoopAtItsBoundLeavesOtherReactionsAlone)
{
    const juce::String classed = R"(<Evaluate class="k" input-a-value="ui:x" output-value-1="ui:out"/>)";
    const juce::String classes = R"(<k active="ui:alt" expression="a*10"/>)";

    for (const bool oneLayout : {false, true})
    {
        SCOPED_TRACE(oneLayout ? "in the loop's layout" : "in another instance");
        VelkorPluginAudioProcessor first, second;
        auto& looping = first;
        auto& other = oneLayout ? first : second;
        ASSERT_TRUE(keyboardFollowsSettings(first));
        ASSERT_TRUE(oneLayout || keyboardFollowsSettings(second));

        other.canvasState.getPropertyAsValue("ui:x") = 0.3;
        other.canvasState.getPropertyAsValue("ui:alt") = 0;
        std::unique_ptr<fenwood::CanvasPluginEditor> otherEditor, loopingEditor;

        if (!oneLayout)
        {
            ASSERT_TRUE(setLayout(other, layoutWith(classed, classes)));
            otherEditor = openEditor(other);
        }

        ASSERT_TRUE(setLayout(looping, layoutWith(branchingLoop() + (oneLayout ? classed : ""), classes)));
        NodeWrites loopWrites(looping.canvasState, "loop");
        loopingEditor = openEditor(looping);
        ASSERT_TRUE(loopWrites.settle());
        ASSERT_EQ((double)other.canvasState.getPropertyAsValue("ui:out").getValue(), 0.0);

        loopWrites.count = 0;
        looping.canvasState.getPropertyAsValue("loop:n") = 0.25;
        ASSERT_TRUE(loopWrites.settle());
        EXPECT_EQ((double)looping.canvasState.getPropertyAsValue("loop:n").getValue(),
                  0.25 + fenwood::ChangeChain::maxTurns)
            << "the loop should run into the bound";

        other.canvasState.getPropertyAsValue("ui:alt") = 1;
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&] { return (double)other.canvasState.getPropertyAsValue("ui:out").getValue() == 3.0; }, 30000))
            << "ui:out = "
            << other.canvasState.getPropertyAsValue("ui:out").getValue().toString().toStdString();

        otherEditor.reset();
        loopingEditor.reset();
    }
}

// A loop runs while changes from outside that have nothing to do with it keep coming (here a value that an
// Evaluate reads, written from the message loop after every write of the loop, as a Clock's ticks would
// be): those changes start chains of their own, and the loop's reactions still stop at the bound of its
// own chain.
TEST(BehaviourLoops, ChangesFromOutsideDuringALoopLeaveItsBoundAlone)
{
    VelkorPluginAudioProcessor processor;
    auto& state = processor.canvasState;
    ASSERT_TRUE(keyboardFollowsSettings(processor));
    ASSERT_TRUE(setLayout(
        processor,
        layoutWith(branchingLoop() +
                   R"(<Evaluate input-a-value="tick:n" expression="a" output-value-1="tick:seen"/>)")));
    NodeWrites loopWrites(state, "loop");
    auto editor = openEditor(processor);
    ASSERT_TRUE(loopWrites.settle());

    // Alone, the loop runs into its bound: "loop:n" counts up as often as the bound lets it, and its twenty
    // readers copy each of its values at most once (fewer where a reader hears of two turns at once).
    const auto mostWrites = 21 * (1 + fenwood::ChangeChain::maxTurns);
    loopWrites.count = 0;
    state.getPropertyAsValue("loop:n") = 0.25;
    ASSERT_TRUE(loopWrites.settle());
    EXPECT_EQ((double)state.getPropertyAsValue("loop:n").getValue(), 0.25 + fenwood::ChangeChain::maxTurns);
    EXPECT_LE(loopWrites.count, mostWrites);

    // At every write of the loop, a tick follows from the message loop, outside any chain.
    struct TickAfterEachWrite : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
        {
            juce::MessageManager::callAsync([tick = tick]() mutable { tick = (int)tick.getValue() + 1; });
        }

        juce::Value tick;
    } ticks;
    ticks.tick.referTo(state.getPropertyAsValue("tick:n"));
    loopWrites.node.addListener(&ticks);

    loopWrites.count = 0;
    state.getPropertyAsValue("loop:n") = 0.25;
    ASSERT_TRUE(loopWrites.settle());
    loopWrites.node.removeListener(&ticks);

    const auto tickCount = (int)state.getPropertyAsValue("tick:n").getValue();
    EXPECT_GT(tickCount, 0);
    EXPECT_EQ((int)state.getPropertyAsValue("tick:seen").getValue(), tickCount)
        << "the ticks should be followed";

    // As many turns as alone, and no more writes.
    EXPECT_EQ((double)state.getPropertyAsValue("loop:n").getValue(), 0.25 + fenwood::ChangeChain::maxTurns);
    EXPECT_LE(loopWrites.count, mostWrites);
    editor.reset();
}

// A stock slider on a parameter writes its position to a state property from its value's notice, which
// comes later, outside the reaction that moved it. An Evaluate that sets the parameter from that property
// closes a loop: it ends at the bound, the editor goes idle and the parameter stops changing.
TEST(BehaviourLoops, ALoopThroughAStockSliderStops)
{
    VelkorPluginAudioProcessor processor;
    auto& state = processor.canvasState;
    ASSERT_TRUE(keyboardFollowsSettings(processor));
    ASSERT_TRUE(
        setLayout(processor, layoutWith(R"(<Slider parameter="attack_time" value="ui:s" normalized="1"/>)"
                                        R"(<Evaluate input-a-value="ui:s" expression="1-a")"
                                        R"( output-parameter="attack_time"/>)")));
    auto* parameter = state.getParameter("attack_time");
    ASSERT_NE(parameter, nullptr);

    struct ParameterChanges : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { ++count; }
        void parameterGestureChanged(int, bool) override {}
        std::atomic<int> count{0};
    } parameterChanges;
    parameter->addListener(&parameterChanges);

    constexpr int changeLimit = 5000;
    ChangeCounter changes(state, changeLimit);
    auto editor = openEditor(processor);

    EXPECT_TRUE(changes.settle()) << changes.count << " changes";
    EXPECT_FALSE(changes.stoppedThem) << "still changing after " << changeLimit << " changes";
    EXPECT_GT(parameterChanges.count.load(), 1);

    // Idle: neither the state nor the parameter moves any more.
    const auto afterOpen = changes.count;
    const auto parameterAfterOpen = parameterChanges.count.load();
    test_support::pumpMessagesFor(300);
    EXPECT_EQ(changes.count, afterOpen) << changes.lastChange;
    EXPECT_EQ(parameterChanges.count.load(), parameterAfterOpen);

    // A change from outside is followed again, and stops again.
    parameter->setValueNotifyingHost(0.2f);
    EXPECT_TRUE(changes.settle());
    EXPECT_FALSE(changes.stoppedThem);
    EXPECT_GT(parameterChanges.count.load(), parameterAfterOpen + 1);
    const auto parameterAfterChange = parameterChanges.count.load();
    test_support::pumpMessagesFor(300);
    EXPECT_EQ(parameterChanges.count.load(), parameterAfterChange);

    editor.reset();
    parameter->removeListener(&parameterChanges);
}

// Layouts with no loop anywhere in which one change sets off many reactions: Evaluates copying what they
// read, fanning out from a value written from outside or from one link behind it, in a row of 40 links,
// and in that row with six more readers at every step (41 links, 280 reactions). Each change from outside
// is followed by every output, the source written twice, each write a chain of its own.
TEST_F(BehaviourTest, CascadesAndFanOutsWithNoLoopAreFollowedWhole)
{
    struct Case
    {
        const char* what;
        juce::String nodes;
        juce::StringArray outputs;
    };

    const auto copy = [](const juce::String& from, const juce::String& to) {
        return R"(<Evaluate input-a-value=")" + from + R"(" expression="a" output-value-1=")" + to + R"("/>)";
    };

    Case fanOut{"300 readers of the source", {}, {}};
    Case fanOutBehindALink{"one link, then 300 readers of its output", copy("src:v", "mid:v"), {"mid:v"}};

    for (int i = 0; i < 300; ++i)
    {
        const auto output = "out:o" + juce::String(i);
        fanOut.nodes << copy("src:v", output);
        fanOut.outputs.add(output);
        fanOutBehindALink.nodes << copy("mid:v", output);
        fanOutBehindALink.outputs.add(output);
    }

    Case row{"40 links in a row", {}, {}};
    Case rowWithReaders{"40 links in a row, 6 readers at each step", {}, {}};

    for (int i = 0; i < 40; ++i)
    {
        const auto from = i == 0 ? juce::String("src:v") : "row:c" + juce::String(i);
        const auto to = "row:c" + juce::String(i + 1);
        row.nodes << copy(from, to);
        row.outputs.add(to);
        rowWithReaders.nodes << copy(from, to);
        rowWithReaders.outputs.add(to);

        for (int j = 0; j < 6; ++j)
        {
            const auto output = "row:r" + juce::String(i + 1) + "_" + juce::String(j);
            rowWithReaders.nodes << copy(to, output);
            rowWithReaders.outputs.add(output);
        }
    }

    for (const auto* c : {&fanOut, &fanOutBehindALink, &row, &rowWithReaders})
    {
        SCOPED_TRACE(c->what);
        state().getPropertyRoot().removeAllChildren(nullptr);
        ChangeCounter changes(state(), 100000);
        build(c->nodes);
        ASSERT_TRUE(changes.settle());

        for (const double value : {1.0, 2.0})
        {
            write("src:v", value);
            ASSERT_TRUE(changes.settle());

            juce::StringArray missed;

            for (const auto& output : c->outputs)
                if ((double)read(output) != value)
                    missed.add(output);

            EXPECT_TRUE(missed.isEmpty())
                << c->outputs.size() - missed.size() << " of " << c->outputs.size() << " followed " << value
                << "; missed " << missed.joinIntoString(" ", 0, 10).toStdString();
        }

        builder.reset();
    }
}
