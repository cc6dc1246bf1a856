/*
 * Signals add to an eventfd's counter, which keeps the descriptor readable for JUCE's loop until
 * takeSignals reads the counter back to zero.
 */
#include "plugin/MessageLoopWakeUp.h"

#include <juce_events/juce_events.h>

#include <sys/eventfd.h>
#include <unistd.h>

namespace velkor
{

MessageLoopWakeUp::MessageLoopWakeUp() : handle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MessageLoopWakeUp::~MessageLoopWakeUp()
{
    // Closing frees the number for reuse, so a loop still watching it could poll an unrelated
    // file.
    if (isAvailable())
        ::close((int)handle.load());
}

bool MessageLoopWakeUp::isAvailable() const noexcept
{
    return handle.load() >= 0;
}

void MessageLoopWakeUp::watch(std::function<void()> onWake)
{
    juce::LinuxEventLoop::registerFdCallback((int)handle.load(),
                                             [onWake = std::move(onWake)](int) { onWake(); });
}

void MessageLoopWakeUp::unwatch()
{
    juce::LinuxEventLoop::unregisterFdCallback((int)handle.load());
}

void MessageLoopWakeUp::signal() noexcept
{
    if (!isAvailable())
        return;

    // One write to the kernel's counter: no lock or allocation on this side.
    const std::uint64_t one = 1;
    // Were the counter full, this would fail instead of blocking, and the pending count still
    // wakes the loop.
    [[maybe_unused]] const auto written = ::write((int)handle.load(), &one, sizeof(one));
}

void MessageLoopWakeUp::takeSignals() noexcept
{
    std::uint64_t count = 0;
    // Three signals read as one count of 3; with none pending, the read fails at once.
    [[maybe_unused]] const auto read = ::read((int)handle.load(), &count, sizeof(count));
}

} // namespace velkor
