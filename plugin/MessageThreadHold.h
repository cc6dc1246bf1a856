#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace velkor
{

/** Holds the message thread, from a thread other than the message thread, from construction until
    releaseMessageThread() and again from holdMessageThread() until destruction. On the message thread, or
    while no message manager exists, it holds nothing.

    A class that derives from it ahead of all its other bases holds the message thread while its bases and
    members are made and while they are destroyed: a host may make and destroy instances on threads of its
    own while the message thread runs the timers, listeners and posted calls of other instances, and some of
    what a base makes is shared by every instance in the process (the settings and their listeners, JUCE's
    look-and-feel globals). */
class MessageThreadHold
{
public:
    MessageThreadHold() { holdMessageThread(); }

    /** Holds the message thread unless this is it or it is held already. */
    void holdMessageThread();
    void releaseMessageThread() { lock.reset(); }

private:
    std::optional<juce::MessageManagerLock> lock;
};

} // namespace velkor
