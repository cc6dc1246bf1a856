#include "plugin/ExclusivePort.h"

#include <winsock2.h>

namespace velkor
{

void makePortExclusive(juce::DatagramSocket& socket)
{
    // Windows lets a socket marked reusable take over a port outright; the exclusive mark keeps every
    // other socket off it, and cannot be set together with the reusable one.
    const auto handle = (SOCKET)socket.getRawSocketHandle();
    const BOOL off = FALSE, on = TRUE;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&off), sizeof(off));
    ::setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof(on));
}

} // namespace velkor
