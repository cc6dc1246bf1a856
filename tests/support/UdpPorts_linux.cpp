#include "support/UdpPorts.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support
{
namespace
{
/** Whether a socket that does not share its port could bind this one now, on every address. */
bool isUnbound(int port)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons((unsigned short)port);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return bound;
}
} // namespace

int reserveUdpPort(int lowest, int highest)
{
    static std::mutex choosing;
    const std::lock_guard<std::mutex> lock(choosing);

    std::error_code ignored;
    const auto folder = std::filesystem::temp_directory_path(ignored) / "gorvanth-test-ports";
    std::filesystem::create_directories(folder, ignored);

    // Processes start their search at different ports, so that they seldom meet at one.
    const int span = highest - lowest + 1;
    const int start = (int)(((long long)::getpid() * 7919) % span);

    for (int step = 0; step < span; ++step)
    {
        const int port = lowest + (start + step) % span;
        const std::string lockFile = (folder / std::to_string(port)).string();
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;

        // A lock taken by another process, or earlier by this one through another descriptor, refuses this.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isUnbound(port))
        {
            ::close(fd);
            continue;
        }

        return port; // the descriptor stays open: the lock lasts as long as the process
    }

    return 0;
}

} // namespace test_support
