#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <optional>

namespace velkor
{

/** Keeps the making and the destruction of an instance apart from the message thread, which runs the timers,
    listeners and posted calls of the other instances (and, once it is made, of this one).

    Making an instance never waits for the message thread: a VST 3 host may make one on a thread of its own
    while it holds a lock of its own that the message thread waits for, inside a report of another instance to
    that host. Made on another thread, the instance has the message thread wait for it instead: the first
    base posts a call that, once the message thread comes to it, holds it there until releaseMessageThread()
    (the end of the constructor). Whatever the construction posts after that (the asynchronous updates of its
    trees, values and listeners, its own posted calls) thus runs once the instance is complete. What must not
    run before, and does not go through the message queue (a timer, a listener of something the message thread
    changes, a client of MessageThreadRequests), is left for the message thread to start, after the
    construction.

    Constructions take turns, in the whole process and on whichever thread they run: the bases and members
    share what the process makes once. A construction holds its turn from the first base to
    releaseMessageThread(), and no construction waits for anything else meanwhile.

    Destroyed from another thread, the instance holds the message thread from holdMessageThread() until the
    last base goes, so that no timer or posted call of it runs while its members go.

    On the message thread, or while no message manager exists, nothing is posted or held. */
class MessageThreadHold
{
public:
    MessageThreadHold();
    ~MessageThreadHold();

    /** Whether the instance is being made on the message thread (or with no message manager), where what
        only that thread may do is done at once. */
    bool isMadeOnMessageThread() const noexcept { return madeOnMessageThread; }

    /** The construction is complete: the message thread goes on, and the next construction may begin. On the
        constructing thread, as the constructor's last step. */
    void releaseMessageThread();

    /** Holds the message thread unless this is it or it is held already. */
    void holdMessageThread();

private:
    bool madeOnMessageThread = true;
    std::unique_lock<std::mutex> turn;
    /** Signalled once the construction is complete; the call posted to the message thread waits for it. */
    std::shared_ptr<juce::WaitableEvent> constructed;
    std::optional<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadHold)
};

} // namespace velkor
