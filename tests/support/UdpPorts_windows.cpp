#include "support/UdpPorts.h"

#include <juce_core/juce_core.h>

#include <mutex>

#include <windows.h>
#include <winsock2.h>

namespace test_support
{
namespace
{
/** Whether a socket that does not share its port could bind this one now, on every address. */
bool isUnbound(int port)
{
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;

    bool bound = false;
    const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, 0);

    if (probe != INVALID_SOCKET)
    {
        // Exclusive, so that a socket bound to the port as reusable counts as well.
        const BOOL on = TRUE;
        ::setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons((unsigned short)port);
        bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::closesocket(probe);
    }

    ::WSACleanup();
    return bound;
}
} // namespace

int reserveUdpPort(int lowest, int highest)
{
    static std::mutex choosing;
    const std::lock_guard<std::mutex> lock(choosing);

    // Every test program has a temporary folder of its own here (tools/wine-run.sh): the lock files lie in
    // the machine's common application-data folder, which all of them share.
    const auto folder = juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory)
                            .getChildFile("gorvanth-test-ports");
    folder.createDirectory();

    // Processes start their search at different ports, so that they seldom meet at one.
    const int span = highest - lowest + 1;
    const int start = (int)(((long long)::GetCurrentProcessId() * 7919) % span);

    for (int step = 0; step < span; ++step)
    {
        const int port = lowest + (start + step) % span;
        const auto lockFile = folder.getChildFile(juce::String(port)).getFullPathName();
        const HANDLE file = ::CreateFileW(lockFile.toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;

        // A lock taken by another process, or earlier by this one through another handle, refuses this.
        OVERLAPPED whole = {};
        if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                          &whole) ||
            !isUnbound(port))
        {
            ::CloseHandle(file);
            continue;
        }

        return port; // the handle stays open: the lock lasts as long as the process
    }

    return 0;
}

} // namespace test_support
