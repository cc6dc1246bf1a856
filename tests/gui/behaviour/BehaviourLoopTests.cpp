#include "BehaviourFixture.h"
#include "StateItemFixture.h"

#include "guikit/CanvasPluginEditor.h"
#include "plugin/VelkorPluginAudioProcessor.h"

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
} // namespace

// Layouts in which behaviour items feed each other through what lies between them: a Trigger's outputs, a
// GuiProperty's edit of a layout node (the update it makes re-reads the Evaluate's inputs), an edit of a
// node's class (the whole branch reads its node again), a named trigger of the processor, a style class
// that the Evaluate's own output switches on and off (a restyle), and an edit of a style rule (a rebuild
// from the message loop). Each loop would turn for ever; the editor opens, the changes stop, the message
// thread goes idle, and a change from outside is followed again and stops too.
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
    };
    constexpr int changeLimit = 5000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelkorPluginAudioProcessor processor;
        auto& state = processor.canvasState;

        // Twice, 250 ms apart, after it is made, the processor shows the keyboard as the settings have it:
        // that is not the layout's doing, so the layout comes after both passes.
        const auto keyboardFollowsSettings = [&]
        {
            if (processor.settingsApplier->getPassCount() < velkor::SettingsApplier::startupPasses)
                return false;

            const auto keyboard = state.getSettings().getChildWithName("keyboard");
            const bool shown = keyboard.isValid() && (bool)keyboard["show-keyboard"];
            const auto visibility = state.getPropertyRoot().getChildWithName("visibility");
            return visibility.hasProperty("value-2") && (bool)visibility["value-2"] == !shown;
        };
        ASSERT_TRUE(test_support::pumpMessagesUntil(keyboardFollowsSettings, 20000));
        ASSERT_TRUE(state.setGuiValueTree(c.layout.toRawUTF8(), (size_t)c.layout.getNumBytesAsUTF8()));
        ChangeCounter changes(state, changeLimit);

        auto builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);
        processor.initialiseBuilder(*builder);
        behaviour_test::registerBehaviourItems(*builder);
        behaviour_test::registerTimedItems(*builder);
        auto editor = std::make_unique<fenwood::CanvasPluginEditor>(state, std::move(builder));
        editor->setSize(640, 400);

        EXPECT_TRUE(changes.settle()) << changes.count << " changes";
        EXPECT_FALSE(changes.stoppedThem) << "still changing after " << changeLimit << " changes";
        const auto afterOpen = changes.count;
        EXPECT_GT(afterOpen, 2);

        // Idle: nothing more happens.
        test_support::pumpMessagesFor(200);
        EXPECT_EQ(changes.count, afterOpen) << changes.lastChange;

        // Still in use: a change from outside is followed again, and stops again.
        state.getPropertyAsValue(c.input) = 0.25;
        EXPECT_TRUE(changes.settle()) << changes.count - afterOpen << " changes";
        EXPECT_FALSE(changes.stoppedThem);
        EXPECT_GT(changes.count, afterOpen + 1);
        const auto afterChange = changes.count;
        test_support::pumpMessagesFor(200);
        EXPECT_EQ(changes.count, afterChange);

        editor.reset();
    }
}
