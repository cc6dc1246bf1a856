#pragma once

#include <juce_events/juce_events.h>

#include <vector>

namespace fenwood
{

/** Reaps, from the message thread, the child processes that were killed but had not gone yet (a killed
    process can take a while: its memory is freed first), so that none is left a zombie and nobody waits for
    it. Each is looked at every intervalMs until it has gone, for at most maxAttempts turns.

    The one instance is made by the first process handed over and deleted with JUCE's other objects at its
    shutdown, as the timers that would call it stop then: what is still waiting is reaped once more, without
    waiting, and given up. Message thread only. */
class LateReaper : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static constexpr int intervalMs = 100;
    static constexpr int maxAttempts = 600;

    /** Reaps the process, a child of this one that was killed, once it has gone. */
    static void reapWhenGone(int pid);

    /** The processes handed over and not reaped yet (none when there is no instance). */
    static int getNumWaiting();

    /** Reaps the process if it has ended; true once it has been reaped (or is no child of this process). */
    static bool reapIfGone(int pid);

    ~LateReaper() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(LateReaper)

private:
    LateReaper() = default;

    struct Waiting
    {
        int pid = 0;
        int attempts = 0;
    };

    void timerCallback() override;

    std::vector<Waiting> waiting;

    JUCE_DECLARE_NON_COPYABLE(LateReaper)
};

} // namespace fenwood
