// A randomize pressed through its trigger parameter ("randomize" presses the dice, "randomize_all" the logo)
// by the host, OSC, a learned controller or the mouse in the shipped editor, and the user's Undo and Redo
// after it. The randomize is one undo step: one Undo gives back the sound from before it and one Redo the
// randomized sound, and neither presses the button again; the trigger parameter's own value is no step.

#include "ShippedEditorFixture.h"
#include "UndoStepSupport.h"

#include <juce_osc/juce_osc.h>

#include <functional>
#include <initializer_list>
#include <thread>

using namespace shipped_layout;

namespace
{
void onAnotherThread(const std::function<void()>& call)
{
    std::thread(call).join();
}

/** A trigger parameter, the command that a press of its button runs, and the controller learned for it. */
struct Trigger
{
    const char* parameter;
    const char* command;
    int controller;
};

const Trigger triggers[] = {
    {"randomize", "Randomize Preset", 30},
    {"randomize_all", "Randomize All", 31},
};
} // namespace

class UndoAfterAPress : public ShippedEditor
{
protected:
    void SetUp() override
    {
        ShippedEditor::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        processor->setUndoStepClock(&undo_test::readClock);

        // The commands the buttons run, counted; the buttons look them up by name as they are pressed.
        for (const auto& trigger : triggers)
        {
            const auto command = processor->canvasState.getTrigger(trigger.command);
            ASSERT_TRUE(command) << trigger.command;
            processor->canvasState.addTrigger(trigger.command,
                                              [this, command, name = juce::String(trigger.command)]
                                              {
                                                  ++runs[name];
                                                  command();
                                              });
            processor->canvasState.getMidiMapper().mapMidiController(trigger.controller, trigger.parameter);
        }
    }

    void TearDown() override
    {
        if (processor != nullptr)
            for (const auto& trigger : triggers)
                processor->canvasState.getMidiMapper().unmapMidiController(trigger.controller);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        ShippedEditor::TearDown();
    }

    fenwood::GuiItem& buttonWith(const char* attribute, const juce::String& value)
    {
        auto* found = itemWith("ImageButton", attribute, value);
        if (found == nullptr)
            throw std::runtime_error("no button with " + value.toStdString());
        return *found;
    }

    /** A click of the user's mouse: over the component, pressed and released, through the editor's window. */
    void clickWithTheMouse(juce::Component& component)
    {
        const auto at = editor->getLocalPoint(&component, component.getLocalBounds().getCentre()).toFloat();
        for (const auto modifiers :
             {juce::ModifierKeys(), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
              juce::ModifierKeys()})
        {
            juce::ModifierKeys::currentModifiers = modifiers;
            editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, modifiers,
                                                juce::MouseInputSource::defaultPressure,
                                                juce::MouseInputSource::defaultOrientation,
                                                juce::Time::currentTimeMillis());
            // A button released before it was painted down flashes down once more: paint, as a screen would.
            editor->getPeer()->performAnyPendingRepaintsNow();
        }
    }

    void clickUndo() { clickWithTheMouse(buttonWith("onClick", "Undo")); }
    void clickRedo() { clickWithTheMouse(buttonWith("onClick", "Redo")); }

    /** Whether the Undo and Redo buttons come to show, lit or dimmed, what the user can do. */
    bool userSees(bool undoPossible, bool redoPossible)
    {
        auto& undo = buttonWith("onClick", "Undo");
        auto& redo = buttonWith("onClick", "Redo");
        const bool seen = test_support::pumpMessagesUntil(
            [&] {
                return (undo.getAlpha() > 0.99f) == undoPossible && (redo.getAlpha() > 0.99f) == redoPossible;
            },
            10000);
        if (!seen)
            ADD_FAILURE() << "the Undo button's opacity is " << undo.getAlpha() << " and the Redo button's "
                          << redo.getAlpha();
        return seen;
    }

    /** The drawn envelopes as the state holds them. */
    juce::String envelopes()
    {
        juce::String text;
        for (const auto& child : processor->parameters.state)
            if (!child.hasType("PARAM"))
                text << child.toXmlString();
        return text;
    }

    /** Waits until the press has run its command, and then until the undo step is closed. */
    bool ran(const Trigger& trigger, int runsExpected)
    {
        if (!test_support::pumpMessagesUntil([&] { return runs[trigger.command] >= runsExpected; }))
        {
            ADD_FAILURE() << "the press ran no " << trigger.command;
            return false;
        }
        return closed();
    }

    /** Waits until the trigger parameter is back at 0 (a value sent on another road reaches it through the
        message thread), and then until the undo step is closed. */
    bool released(const Trigger& trigger)
    {
        if (!test_support::pumpMessagesUntil([&] { return parameter(trigger.parameter).getValue() == 0.0f; }))
        {
            ADD_FAILURE() << trigger.parameter << " stays at " << parameter(trigger.parameter).getValue();
            return false;
        }
        return closed();
    }

    bool closed()
    {
        if (undo_test::closeUndoStep(*processor))
            return true;
        ADD_FAILURE() << "the undo step was never closed";
        return false;
    }

    void hostSets(const Trigger& trigger, std::initializer_list<float> values)
    {
        onAnotherThread(
            [&]
            {
                for (const auto value : values)
                    parameter(trigger.parameter).setValueNotifyingHost(value);
            });
    }

    void oscSends(const Trigger& trigger, float value)
    {
        const auto address = "/Gorvanth/" + parameter(trigger.parameter).getName(50).replace(" ", "_");
        onAnotherThread([&]
                        { processor->oscReceiver->oscMessageReceived(juce::OSCMessage(address, value)); });
    }

    void controllerPlays(const Trigger& trigger, int value)
    {
        onAnotherThread(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, blockSize);
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::controllerEvent(1, trigger.controller, value), 0);
                processor->processBlock(buffer, midi);
            });
    }

    std::map<juce::String, int> runs;
};

TEST_F(UndoAfterAPress, EachRandomizeThroughItsTriggerIsOneStepThatUndoAndRedoNeverPressAgain)
{
    using undo_test::differing;
    using undo_test::valuesOf;

    // Each road presses the trigger's button and lets it go again, waiting until the command ran and until
    // each undo step is closed; false where that never happens.
    const std::pair<const char*, std::function<bool(const Trigger&, int)>> roads[] = {
        {"the host, held until the step closed",
         [&](const Trigger& trigger, int runsExpected)
         {
             hostSets(trigger, {1.0f});
             if (!ran(trigger, runsExpected))
                 return false;
             hostSets(trigger, {0.0f});
             return released(trigger);
         }},
        {"the host, 1 and 0 in one block",
         [&](const Trigger& trigger, int runsExpected)
         {
             hostSets(trigger, {1.0f, 0.0f});
             return ran(trigger, runsExpected) && released(trigger);
         }},
        {"OSC, held until the step closed",
         [&](const Trigger& trigger, int runsExpected)
         {
             oscSends(trigger, 1.0f);
             if (!ran(trigger, runsExpected))
                 return false;
             oscSends(trigger, 0.0f);
             return released(trigger);
         }},
        {"a learned controller, 127 and later 0",
         [&](const Trigger& trigger, int runsExpected)
         {
             controllerPlays(trigger, 127);
             if (!ran(trigger, runsExpected))
                 return false;
             controllerPlays(trigger, 0);
             return released(trigger);
         }},
        {"the mouse on the button",
         [&](const Trigger& trigger, int runsExpected)
         {
             clickWithTheMouse(buttonWith("parameter", trigger.parameter));
             return ran(trigger, runsExpected) && released(trigger);
         }},
    };

    for (const auto& trigger : triggers)
    {
        for (const auto& [road, press] : roads)
        {
            SCOPED_TRACE(juce::String(trigger.parameter) + " pressed by " + road);
            // Each road starts from the trigger at rest and a history the user cannot undo.
            if (parameter(trigger.parameter).getValue() != 0.0f)
                hostSets(trigger, {0.0f});
            ASSERT_TRUE(undo_test::closeUndoStep(*processor));
            undo_test::carryOutPresses();
            processor->undoManager.clearUndoHistory();
            EXPECT_TRUE(userSees(false, false));
            const auto before = valuesOf(*processor);
            const auto envelopesBefore = envelopes();
            const int runsBefore = runs[trigger.command];

            if (!press(trigger, runsBefore + 1))
                continue;
            undo_test::carryOutPresses();
            const auto randomized = valuesOf(*processor);
            const auto envelopesRandomized = envelopes();
            EXPECT_EQ(runs[trigger.command] - runsBefore, 1) << "randomizes the press ran";
            EXPECT_GE(differing(before, randomized).size(), 10) << "parameters the randomize changed";
            EXPECT_EQ(envelopesRandomized != envelopesBefore,
                      juce::String(trigger.parameter) == "randomize_all")
                << "whether the envelopes were redrawn";
            EXPECT_EQ(processor->undoManager.getUndoDescriptions().size(), 1) << "undo steps";
            EXPECT_TRUE(userSees(true, false));

            clickUndo();
            undo_test::carryOutPresses();
            EXPECT_EQ(runs[trigger.command] - runsBefore, 1) << "randomizes once the Undo was clicked";
            EXPECT_EQ(differing(before, valuesOf(*processor)).joinIntoString(", "), "")
                << "parameters the Undo left apart from their values before the randomize";
            EXPECT_TRUE(envelopes() == envelopesBefore) << "the envelopes after the Undo";
            EXPECT_EQ(parameter(trigger.parameter).getValue(), 0.0f);
            ASSERT_TRUE(
                test_support::pumpMessagesUntil([&] { return undo_test::treeHoldsEveryValue(*processor); }));
            undo_test::carryOutPresses();
            EXPECT_EQ(runs[trigger.command] - runsBefore, 1) << "randomizes once the tree took in the Undo";
            EXPECT_TRUE(userSees(false, true));

            clickRedo();
            undo_test::carryOutPresses();
            EXPECT_EQ(runs[trigger.command] - runsBefore, 1) << "randomizes once the Redo was clicked";
            EXPECT_EQ(differing(randomized, valuesOf(*processor)).joinIntoString(", "), "")
                << "parameters the Redo left apart from their randomized values";
            EXPECT_TRUE(envelopes() == envelopesRandomized) << "the envelopes after the Redo";
            EXPECT_EQ(parameter(trigger.parameter).getValue(), 0.0f);
            ASSERT_TRUE(
                test_support::pumpMessagesUntil([&] { return undo_test::treeHoldsEveryValue(*processor); }));
            EXPECT_TRUE(userSees(true, false));
        }
    }

    // Any other parameter's host value stays a step of its own.
    auto& drive = parameter("p3_drive");
    ASSERT_TRUE(undo_test::closeUndoStep(*processor));
    processor->undoManager.clearUndoHistory();
    const auto driveBefore = drive.getValue();
    const auto sent = driveBefore < 0.5f ? 0.75f : 0.25f;
    onAnotherThread([&] { drive.setValueNotifyingHost(sent); });
    ASSERT_TRUE(undo_test::closeUndoStep(*processor));
    EXPECT_TRUE(userSees(true, false));
    clickUndo();
    EXPECT_NEAR(drive.getValue(), driveBefore, 1.0e-6f);
    EXPECT_TRUE(userSees(false, true));
    test_support::keepPicture(editor->createComponentSnapshot(editor->getLocalBounds()), "undo-redo-lit");
    clickRedo();
    EXPECT_NEAR(drive.getValue(), sent, 1.0e-6f);

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}
