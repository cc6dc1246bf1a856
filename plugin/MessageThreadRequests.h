#pragma once

#include "plugin/MessageLoopWakeUp.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

namespace velkor
{

/** Lets any thread, the audio thread included, ask for work on the message thread without locking,
    allocating or waiting: a request signals the message loop (MessageLoopWakeUp: on Linux an event file that
    the loop watches beside its own messages), so the loop wakes at once and has every client carry out what
    waits for it. Nothing wakes
    while nothing is asked for.

    One per process, shared by every instance through juce::SharedResourcePointer, which may make it on any
    thread; the message thread starts watching its wake-up (or, should the system not give one, a 10 ms
    timer there that looks for requests instead). */
class MessageThreadRequests : private juce::Timer
{
public:
    /** Whatever has work that other threads ask for. */
    struct Client
    {
        virtual ~Client() = default;
        /** Carries out what waits. Message thread. */
        virtual void carryOutRequests() = 0;
    };

    MessageThreadRequests();
    ~MessageThreadRequests() override;

    /** Adds the client. On the message thread (or a thread holding it) at once; from another thread the
        adding is posted there, and the client, once added, carries out what waits (requests made before it
        was added included). Any thread, also from inside a client's carryOutRequests. */
    void addClient(Client& client);
    /** Message thread (or a thread holding it), also from inside a client's carryOutRequests: the client is
        not called again; also a client whose adding is still posted is not added any more. */
    void removeClient(Client& client);

    /** Any thread: asks the clients to carry out what waits, soon, on the message thread. Requests made
        before that happens come to one. */
    void request() noexcept;

    /** Has every client carry out what waits now. Message thread. */
    void carryOutNow();

    static constexpr int fallbackPollMs = 10;

private:
    void timerCallback() override;
    void wake();
    /** Watches the wake-up, or starts the timer. Message thread. */
    void startWatching();
    /** Adds the clients whose adding was posted, each carrying out what waits. Message thread. */
    void addPostedClients();

    /** The message loop's watch of the wake-up. JUCE's library takes the loop with it when it ends
        (its last user goes while an instance lives on, to be destroyed once the library is up again), and
        the watch with it. */
    class Watch;

    MessageLoopWakeUp wakeUp;
    Watch* watch = nullptr;
    std::atomic<bool> requested{false};
    std::vector<Client*> clients; // a removed client's place is empty while they carry out their work
    bool carryingOut = false;
    /** Clients added from other threads whose adding is posted; guarded by the lock. */
    std::vector<Client*> postedClients;
    juce::SpinLock postedClientsLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MessageThreadRequests)
    JUCE_DECLARE_NON_COPYABLE(MessageThreadRequests)
};

} // namespace velkor
