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

    Made after the state, on the thread that made it (before any other thread can reach the state), and
    destroyed before it, on the message thread or holding it. */
class ParameterTreeFlush : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    /** requestWake: any thread, without locking or allocating; leads to carryOutRequests on the message
        thread soon after. */
    ParameterTreeFlush(juce::AudioProcessorValueTreeState& state, std::function<void()> requestWake);
    ~ParameterTreeFlush() override;

    /** Stops the state's own timer, which the state starts as it is made on the message thread (made on
        another thread it starts none: patch 01 of cmake/juce-patches/juce_audio_processors/): until a flush
        is made for the state, its tree takes in the parameters' values only on the thread that made it (from
        copyState and replaceState). Right after the state is made, on that thread. */
    static void stopStateTimer(juce::AudioProcessorValueTreeState& state);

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
    /** Stops the state's timer and parks; a change counted meanwhile wakes it, at once on the message
        thread, else through a request. */
    void rest(bool onMessageThread);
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
