#pragma once

// The processor's undo history as the tests of presses and undo drive it: the rest that closes an undo step
// is measured on a clock the test steps, and every wait is for an event, never for a time.

#include "plugin/MessageThreadRequests.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <cmath>
#include <map>

namespace undo_test
{

/** The undo-step clock of a test: it moves only when the test moves it. */
inline std::atomic<juce::uint32> clockMs{1000};

inline juce::uint32 readClock()
{
    return clockMs.load();
}

/** Whether the state tree has taken in every parameter's value, as the parameter state copies it there (and,
    with the undo manager, into the undo history). */
inline bool treeHoldsEveryValue(VelkorPluginAudioProcessor& processor)
{
    for (const auto& child : processor.parameters.state)
    {
        if (!child.hasType("PARAM"))
            continue;
        const auto* parameter = processor.parameters.getParameter(child["id"].toString());
        if (parameter != nullptr &&
            (float)child["value"] != parameter->convertFrom0to1(parameter->getValue()))
            return false;
    }
    return true;
}

/** Once the tree holds every value, lets the parameters rest past the undo step's rest on the test's clock
   and waits until the processor has closed the step; false when either never happens. */
inline bool closeUndoStep(VelkorPluginAudioProcessor& processor)
{
    if (!test_support::pumpMessagesUntil([&] { return treeHoldsEveryValue(processor); }))
        return false;
    clockMs += 10 * VelkorPluginAudioProcessor::undoStepRestMs;
    return test_support::pumpMessagesUntil(
        [&]
        {
            return processor.undoManager.getNumActionsInCurrentTransaction() == 0 &&
                   !processor.isTimerRunning(VelkorPluginAudioProcessor::undoStepTimer);
        });
}

/** Has the message thread carry out every press a rise of a parameter asked for so far: the clients of the
    requests look at the rises now, and the commands they post run before this returns. */
inline void carryOutPresses()
{
    juce::SharedResourcePointer<velkor::MessageThreadRequests>()->carryOutNow();

    // A message posted from a message that was posted after the presses runs after them.
    bool done = false;
    juce::MessageManager::callAsync([&done] { juce::MessageManager::callAsync([&done] { done = true; }); });
    test_support::pumpMessagesUntil([&] { return done; });
}

/** Every parameter's normalised value, by id. */
inline std::map<juce::String, float> valuesOf(VelkorPluginAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

/** The ids of the parameters whose values differ between the two. */
inline juce::StringArray differing(const std::map<juce::String, float>& a,
                                   const std::map<juce::String, float>& b)
{
    juce::StringArray ids;
    for (const auto& [id, value] : a)
    {
        const auto other = b.find(id);
        if (other == b.end() || std::abs(other->second - value) > 1.0e-5f)
            ids.add(id);
    }
    return ids;
}

} // namespace undo_test
