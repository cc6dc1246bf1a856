// The randomize controllers, from the host's MIDI to the processor's parameters and drawn envelopes.

#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>

using velkor::MidiPresetControl;
using velkor::PresetManager;

namespace
{
constexpr int randomizePresetCC = 23;
constexpr int randomizeAllCC = 24;

// Works without a settings file or a rendered block. SetUp assigns the controller numbers
// directly, and press() calls the MIDI handling and the dispatch itself, so the effect is there
// when it returns.
class RandomizeControllers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& control = *processor.midiPresetControl;
        control.setControllerNumber(MidiPresetControl::Controller::randomizePreset, randomizePresetCC);
        control.setControllerNumber(MidiPresetControl::Controller::randomizeAll, randomizeAllCC);
        // With no envelopes, the loops and counts below would pass without having compared
        // anything.
        ASSERT_GT(processor.sharedState->envelopeCount.load(), 0);
    }

    /** Moves the controller from 0 to 127 and carries out what that asked for. */
    void press(int controller)
    {
        juce::MidiBuffer midi;
        // The leading 0 makes a rise possible on a second press too, when the controller was left
        // at 127.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, 0), 0);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, 127), 1);
        processor.handleMIDIMessages(midi);
        // Carries out at once what the MIDI handling has only noted, with no message loop
        // involved.
        processor.midiPresetControl->dispatchPending();
    }

    std::map<juce::String, float> parameterValues()
    {
        // Keyed by id, so two snapshots can be compared whole. Parameters without an id are left
        // out.
        std::map<juce::String, float> values;
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
                values[withId->paramID] = parameter->getValue();
        return values;
    }

    std::vector<juce::ValueTree> envelopes()
    {
        std::vector<juce::ValueTree> trees;
        // Empty slots are skipped, so positions in two snapshots match only while the same slots
        // are filled.
        for (auto& generator : processor.envelopeGenerators)
            if (generator != nullptr)
                trees.push_back(generator->toValueTree());
        return trees;
    }

    static int countChanged(const std::vector<juce::ValueTree>& a, const std::vector<juce::ValueTree>& b)
    {
        int changed = 0;
        // Compares up to the shorter length. isEquivalentTo looks at the content, whereas == on
        // two trees asks if they are the same object.
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            changed += a[i].isEquivalentTo(b[i]) ? 0 : 1;
        return changed;
    }

    VelkorPluginAudioProcessor processor;
};
} // namespace

TEST_F(RandomizeControllers, RandomizePresetChangesParametersOnlyWithTheAmountLeftByTheLastCaller)
{
    auto& manager = *processor.presetManager;
    manager.randomAmount = PresetManager::mutateAmount;
    // A fixed draw just below 1 makes the result predictable: with the mutate amount, 0.5 moves up
    // by about 0.03 to 0.53.
    manager.setRandomSource([] { return 0.9999999f; });
    processor.parameters.getParameter("attack_time")->setValueNotifyingHost(0.5f);
    const auto envelopesBefore = envelopes();

    press(randomizePresetCC);

    EXPECT_NEAR(processor.parameters.getParameter("attack_time")->getValue(), 0.53f, 1e-4f);
    EXPECT_FLOAT_EQ(manager.randomAmount, PresetManager::mutateAmount);
    EXPECT_EQ(countChanged(envelopesBefore, envelopes()), 0);
    // The amount was the mutate one, yet the switch stays clear: this controller uses the amount
    // it finds and leaves the switch alone.
    EXPECT_FALSE(processor.sharedState->lastRandomizeWasMutate.load());
}

TEST_F(RandomizeControllers, RandomizeAllChangesParametersAndEveryEnvelopeByTheMutateSwitch)
{
    auto& manager = *processor.presetManager;
    const auto parametersBefore = parameterValues();
    const auto envelopesBefore = envelopes();

    // The switch clear: fresh values, whatever amount was left.
    manager.randomAmount = PresetManager::mutateAmount;
    press(randomizeAllCC);
    EXPECT_FLOAT_EQ(manager.randomAmount, PresetManager::randomizeAmount);
    // The random source is not fixed yet, so only a difference can be expected here, not a value.
    EXPECT_NE(parameterValues(), parametersBefore);
    const auto randomized = envelopes();
    EXPECT_EQ(countChanged(envelopesBefore, randomized), (int)randomized.size());
    for (auto& generator : processor.envelopeGenerators)
    {
        if (generator != nullptr)
        {
            EXPECT_FLOAT_EQ(generator->randomAmount, PresetManager::randomizeAmount);
        }
    }

    // The switch set: small steps for parameters and envelopes alike.
    processor.sharedState->lastRandomizeWasMutate = true;
    manager.setRandomSource([] { return 0.9999999f; });
    // The first press left this parameter at an unknown value, so it is put back to 0.5 to make
    // 0.53 the expected result again.
    processor.parameters.getParameter("attack_time")->setValueNotifyingHost(0.5f);
    press(randomizeAllCC);
    EXPECT_FLOAT_EQ(manager.randomAmount, PresetManager::mutateAmount);
    EXPECT_NEAR(processor.parameters.getParameter("attack_time")->getValue(), 0.53f, 1e-4f);
    for (auto& generator : processor.envelopeGenerators)
    {
        if (generator != nullptr)
        {
            EXPECT_FLOAT_EQ(generator->randomAmount, PresetManager::mutateAmount);
        }
    }
    EXPECT_TRUE(processor.sharedState->lastRandomizeWasMutate.load()) << "only the menu changes the switch";
}
