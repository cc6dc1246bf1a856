#include "plugin/MessageThreadRequests.h"

#include "guikit/MessageThreadCheck.h"

#include <algorithm>

namespace velkor
{

class MessageThreadRequests::Watch final : private juce::DeletedAtShutdown
{
public:
    explicit Watch(MessageThreadRequests& watched) : requests(watched) {}
    ~Watch() override { requests.watch = nullptr; }

private:
    MessageThreadRequests& requests;

    JUCE_DECLARE_NON_COPYABLE(Watch)
};

MessageThreadRequests::MessageThreadRequests()
{
    // Weak references are taken on any thread: the shared pointer behind them is made here, before another
    // thread can reach this object.
    const juce::WeakReference<MessageThreadRequests> self(this);

    // The message loop's list of event files (Linux) is taken under a lock that the message thread holds
    // while it sleeps: made on another thread, this object has the message thread start watching, without
    // waiting for it. A request made before then wakes the loop once it is watched (MessageLoopWakeUp).
    if (fenwood::mayActAsMessageThread())
        startWatching();
    else
        juce::MessageManager::callAsync(
            [self]
            {
                if (auto* requests = self.get())
                    requests->startWatching();
            });
}

MessageThreadRequests::~MessageThreadRequests()
{
    masterReference.clear();
    stopTimer();

    if (watch != nullptr)
    {
        wakeUp.unwatch();
        delete watch;
    }
}

void MessageThreadRequests::startWatching()
{
    // The loop may have collected this callback in the same round in which another of its callbacks lets the
    // last instance, and with it this object, go.
    if (wakeUp.isAvailable())
    {
        wakeUp.watch(
            [self = juce::WeakReference<MessageThreadRequests>(this)]
            {
                if (auto* requests = self.get())
                    requests->wake();
            });
        watch = new Watch(*this);
    }
    else
    {
        startTimer(fallbackPollMs);
    }
}

void MessageThreadRequests::addClient(Client& client)
{
    if (fenwood::mayActAsMessageThread())
    {
        clients.push_back(&client);
        return;
    }

    // Posted, so that the client is called only after whatever its maker posted before (see
    // MessageThreadHold).
    {
        const juce::SpinLock::ScopedLockType hold(postedClientsLock);
        postedClients.push_back(&client);
    }

    juce::MessageManager::callAsync(
        [self = juce::WeakReference<MessageThreadRequests>(this)]
        {
            if (auto* requests = self.get())
                requests->addPostedClients();
        });
}

void MessageThreadRequests::addPostedClients()
{
    std::vector<Client*> added;
    {
        const juce::SpinLock::ScopedLockType hold(postedClientsLock);
        std::swap(added, postedClients);
    }

    clients.insert(clients.end(), added.begin(), added.end());

    // Requests made before the client was added were carried out without it.
    for (auto* client : added)
        client->carryOutRequests();
}

void MessageThreadRequests::removeClient(Client& client)
{
    // While the clients carry out their work, one of them may take another away (an editor that closes
    // goes with its items): its place is emptied, and the list closed up once the round is over.
    if (carryingOut)
        std::replace(clients.begin(), clients.end(), &client, static_cast<Client*>(nullptr));
    else
        clients.erase(std::remove(clients.begin(), clients.end(), &client), clients.end());

    const juce::SpinLock::ScopedLockType hold(postedClientsLock);
    postedClients.erase(std::remove(postedClients.begin(), postedClients.end(), &client),
                        postedClients.end());
}

void MessageThreadRequests::request() noexcept
{
    if (requested.exchange(true) || !wakeUp.isAvailable())
        return;

    wakeUp.signal();
}

void MessageThreadRequests::wake()
{
    wakeUp.takeSignals();
    carryOutNow();
}

void MessageThreadRequests::timerCallback()
{
    if (requested.load())
        carryOutNow();
}

void MessageThreadRequests::carryOutNow()
{
    // Cleared first: a request made while the clients work wakes the loop again.
    requested.store(false);

    // By index: a client added meanwhile is called in this round too, one taken away is not called.
    const bool outer = !carryingOut;
    carryingOut = true;
    for (size_t i = 0; i < clients.size(); ++i)
        if (auto* client = clients[i])
            client->carryOutRequests();

    if (outer)
    {
        carryingOut = false;
        clients.erase(std::remove(clients.begin(), clients.end(), nullptr), clients.end());
    }
}

} // namespace velkor
