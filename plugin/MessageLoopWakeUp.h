#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace velkor
{

/** A signal that any thread, the audio thread included, sends to the message loop without locking,
    allocating or waiting, and that has the loop call back on the message thread: the system's part of
    MessageThreadRequests, one form per platform. Linux (MessageLoopWakeUp_linux.cpp): an event file that
    JUCE's message loop watches beside its own messages; signals sent before the loop watches it wait in the
    file. Windows (MessageLoopWakeUp_windows.cpp): a message-only window of its own, to which a signal
    posts a message; the window, once made, calls back once for signals sent before it was. */
class MessageLoopWakeUp
{
public:
    /** Any thread. */
    MessageLoopWakeUp();
    /** Message thread, once the watch is over (unwatch) or JUCE's loop that watched it has gone. */
    ~MessageLoopWakeUp();

    /** Whether the system gave what the signal needs; without it, signals do nothing. */
    bool isAvailable() const noexcept;

    /** Message thread: from now on the loop calls back after signals, one call for those that came
        together. The loop may hold on to the callback (a copy) after this object went: it checks for
        itself that what it calls is still there, and then calls takeSignals. */
    void watch(std::function<void()> onWake);
    /** Message thread: the loop's watch ends. */
    void unwatch();

    /** Any thread: no lock, no allocation. */
    void signal() noexcept;

    /** Message thread, in the callback: takes the signals answered, so that they wake the loop no more. */
    void takeSignals() noexcept;

private:
    std::atomic<std::intptr_t> handle; // the event file's descriptor, or the window
    std::function<void()> callback;    // the window's

    MessageLoopWakeUp(const MessageLoopWakeUp&) = delete;
    MessageLoopWakeUp& operator=(const MessageLoopWakeUp&) = delete;
};

} // namespace velkor
