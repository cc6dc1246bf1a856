#pragma once

#include <juce_core/juce_core.h>

namespace velkor
{

/** Has the socket, before it binds, keep every other socket from binding its port: JUCE marks its sockets
    reusable, which lets a second socket bind a port that is already held and leaves one of the two
    receiving nothing; a held port must fail instead. The OSC receiver's part of the system, one form per
    platform (ExclusivePort_linux.cpp: SO_REUSEADDR off; ExclusivePort_windows.cpp: SO_EXCLUSIVEADDRUSE). */
void makePortExclusive(juce::DatagramSocket& socket);

} // namespace velkor
