#include "plugin/MessageThreadRequests.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace velkor
{

MessageThreadRequests::MessageThreadRequests() : eventFile(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // The loop may have collected this callback in the same round in which another of its callbacks lets the
    // last instance, and with it this object, go.
    if (eventFile >= 0)
        juce::LinuxEventLoop::registerFdCallback(
            eventFile,
            [self = juce::WeakReference<MessageThreadRequests>(this)](int)
            {
                if (auto* requests = self.get())
                    requests->wake();
            });
    else
        startTimer(fallbackPollMs);
}

MessageThreadRequests::~MessageThreadRequests()
{
    masterReference.clear();
    stopTimer();

    if (eventFile >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback(eventFile);
        ::close(eventFile);
    }
}

void MessageThreadRequests::addClient(Client& client)
{
    clients.push_back(&client);
}

void MessageThreadRequests::removeClient(Client& client)
{
    clients.erase(std::remove(clients.begin(), clients.end(), &client), clients.end());
}

void MessageThreadRequests::request() noexcept
{
    if (requested.exchange(true) || eventFile < 0)
        return;

    // One write to the kernel's counter: no lock or allocation on this side.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(eventFile, &one, sizeof(one));
}

void MessageThreadRequests::wake()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(eventFile, &count, sizeof(count));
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

    for (auto* client : clients)
        client->carryOutRequests();
}

} // namespace velkor
