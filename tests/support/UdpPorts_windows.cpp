#include "support/UdpPorts.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// (winsock2.h before windows.h, which would bring the old winsock.h)
#include <winsock2.h>

#include <windows.h>

#include <mutex>
#include <string>

namespace test_support
{
namespace
{
/** Whether a socket that shares its port with none could bind this one now, on every address. */
bool isUnbound(int port)
{
    static const bool started = []
    {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return false;

    const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET)
        return false;
    const BOOL exclusive = TRUE;
    ::setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof(exclusive));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons((unsigned short)port);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::closesocket(probe);
    return bound;
}
} // namespace

int reserveUdpPort(int lowest, int highest)
{
    static std::mutex choosing;
    const std::lock_guard<std::mutex> lock(choosing);

    // Processes start their search at different ports, so that they seldom meet at one.
    const int span = highest - lowest + 1;
    const int start = (int)(((long long)GetCurrentProcessId() * 7919) % span);

    for (int step = 0; step < span; ++step)
    {
        const int port = lowest + (start + step) % span;
        // A named object of the session, one per port: its name exists while any process holds a handle to it
        // (each test program runs with a temporary folder of its own, so a lock file there would part none).
        const auto name = L"Local\\gorvanth-test-udp-port-" + std::to_wstring(port);
        const HANDLE claim = CreateMutexW(nullptr, FALSE, name.c_str());
        if (claim == nullptr)
            continue;

        // A claim made by another process, or earlier by this one, refuses this.
        if (GetLastError() == ERROR_ALREADY_EXISTS || !isUnbound(port))
        {
            CloseHandle(claim);
            continue;
        }

        return port; // the handle stays open: the claim lasts as long as the process
    }

    return 0;
}

} // namespace test_support
