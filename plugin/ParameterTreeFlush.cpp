#include "ParameterTreeFlush.h"

namespace velkor
{

namespace
{
juce::Timer& timerOf(juce::AudioProcessorValueTreeState& state)
{
    // The state's timer is a private base; a C-style cast is the one conversion the language allows to it.
    return (juce::Timer&)state;
}
} // namespace

ParameterTreeFlush::ParameterTreeFlush(juce::AudioProcessorValueTreeState& stateToPark,
                                       std::function<void()> wakeRequest)
    : state(stateToPark), stateTimer(timerOf(stateToPark)), requestWake(std::move(wakeRequest))
{
    for (auto* parameter : state.processor.getParameters())
        parameter->addListener(this);

    // Made on whichever thread makes the state, where no timer may be started that could run before the
    // state's owner is complete: the state takes in its values without its own tick (which would start its
    // timer again), and a change counted meanwhile is left to the message thread.
    state.copyState();
    rest(false);
}

ParameterTreeFlush::~ParameterTreeFlush()
{
    stopTimer();

    for (auto* parameter : state.processor.getParameters())
        parameter->removeListener(this);
}

void ParameterTreeFlush::stopStateTimer(juce::AudioProcessorValueTreeState& state)
{
    timerOf(state).stopTimer();
}

bool ParameterTreeFlush::isStateTimerRunning() const
{
    return stateTimer.isTimerRunning();
}

void ParameterTreeFlush::parameterValueChanged(int, float)
{
    // Any thread, the audio thread included. The count goes first and the flag is read after it, while
    // parking sets the flag first and reads the count after it: one of the two sees the other.
    changes.fetch_add(1);

    if (parked.load())
        requestWake();
}

void ParameterTreeFlush::carryOutRequests()
{
    if (parked.load() && changes.load() != changesSeen)
        wake();
}

void ParameterTreeFlush::timerCallback()
{
    const auto now = changes.load();

    if (now != changesSeen)
    {
        changesSeen = now;
        return;
    }

    park();
}

void ParameterTreeFlush::park()
{
    stopTimer();
    takeInChanges();
    rest(true);
}

void ParameterTreeFlush::rest(bool onMessageThread)
{
    stateTimer.stopTimer();

    changesSeen = changes.load();
    parked.store(true);

    // A change counted before the flag was up asked for no wake.
    if (changes.load() != changesSeen)
    {
        if (onMessageThread)
            wake();
        else
            requestWake();
    }
}

void ParameterTreeFlush::wake()
{
    parked.store(false);
    changesSeen = changes.load();
    takeInChanges();
    startTimer(restCheckMs);
}

void ParameterTreeFlush::takeInChanges()
{
    // The state's own tick: it copies what changed into the tree and sets its timer for the next one.
    stateTimer.timerCallback();
}

} // namespace velkor
