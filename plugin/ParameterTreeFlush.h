#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace velkor
{

/** JUCE's parameter state copies changed parameter values into its tree, and through the tree into the undo
    history, from a timer of its own. Once the values rest that timer still polls twice a second for as long
    as the instance lives, and with many instances in a session it is most of what wakes the process.

    This parks the state's timer while the parameters rest and wakes it at the first change, from whatever
    thread the change comes: the change is only counted there, and the message thread, asked through the
    given wake, has the state take it in at once and go on at its own pace. After a second without a change
    the state takes in what is left and its timer stops again. The tree holds the same values as with the
    timer left running, and anything that copies the state still copies the newest values (a copy takes
    them in by itself).

    Made and destroyed on the message thread, after and before the state. */
class ParameterTreeFlush : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    /** requestWake: any thread, without locking or allocating; leads to carryOutRequests on the message
        thread soon after. */
    ParameterTreeFlush(juce::AudioProcessorValueTreeState& state, std::function<void()> requestWake);
    ~ParameterTreeFlush() override;

    /** Message thread: wakes the state's timer when a change arrived while it was parked. */
    void carryOutRequests();

    /** Whether the state's own timer runs. Message thread. */
    bool isStateTimerRunning() const;

    /** How often a running state is looked at; it parks after a whole look without a change. */
    static constexpr int restCheckMs = 500;

private:
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void timerCallback() override;

    void park();
    void wake();
    /** The state takes in every changed value now, and its timer runs on from there. */
    void takeInChanges();

    juce::AudioProcessorValueTreeState& state;
    /** The state's private timer, reached through its base: stopping it is the whole point. */
    juce::Timer& stateTimer;
    std::function<void()> requestWake;

    std::atomic<juce::uint32> changes{0};
    std::atomic<bool> parked{false};
    juce::uint32 changesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE(ParameterTreeFlush)
};

} // namespace velkor
