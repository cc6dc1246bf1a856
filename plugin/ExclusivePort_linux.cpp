/*
 * Clears SO_REUSEADDR on the socket, which must happen before bind, where Linux checks it.
 */
#include "plugin/ExclusivePort.h"

#include <sys/socket.h>

namespace velkor
{

void makePortExclusive(juce::DatagramSocket& socket)
{
    const int reuse = 0;
    ::setsockopt(socket.getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
}

} // namespace velkor
