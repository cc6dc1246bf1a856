// The X server that tools/own-display.sh starts, seen by the clients of the tests that share it: a client
// that is still connecting when the server's last other client leaves must keep its connection. An X server
// that resets once its last client has gone closes every connection it has accepted but not yet set up; the
// client then writes its set-up into a closed socket and dies of SIGPIPE, or finds the display gone.
//
// Registered to run on a server of its own, so that this test's clients are the server's only ones.

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None) would replace.
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
/** The display number in $DISPLAY (":12" or ":12.0"), or -1. */
int displayNumber()
{
    const char* display = std::getenv("DISPLAY");

    if (display == nullptr || display[0] != ':')
        return -1;

    return std::atoi(display + 1);
}

/** A connection to the server's local socket that has not sent its set-up yet, as a client has between
    its connect() and its first write. */
struct ConnectingClient
{
    explicit ConnectingClient(int number)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        {
            ::close(fd);
            fd = -1;
        }
    }

    ~ConnectingClient()
    {
        if (fd >= 0)
            ::close(fd);
    }

    /** Whether the server has closed the connection (asked without waiting). */
    bool closedByServer() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }

    /** Writes a set-up without authorisation (the server answers it with a refusal); errno on failure, as
        the write that would raise SIGPIPE in a real client. */
    int writeSetUp() const
    {
        const unsigned char setUp[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return ::send(fd, setUp, sizeof(setUp), MSG_NOSIGNAL) == (ssize_t)sizeof(setUp) ? 0 : errno;
    }

    /** The first byte of the server's answer to the set-up (0 refused, 1 accepted, 2 asks for more), or -1
        when the connection ended without one. */
    int answer() const
    {
        unsigned char first = 0;
        return ::recv(fd, &first, 1, 0) == 1 ? first : -1;
    }

    int fd = -1;
};

TEST(OwnDisplay, AClientStillConnectingWhenTheLastOtherOneLeavesKeepsItsConnection)
{
    const int number = displayNumber();

    if (number < 0)
        GTEST_SKIP() << "no local X display";

    Display* last = XOpenDisplay(nullptr);
    ASSERT_NE(last, nullptr);

    ConnectingClient connecting(number);
    ASSERT_GE(connecting.fd, 0) << std::strerror(errno);

    // Two round trips: the server has taken the new connection in before it answers the second.
    XSync(last, False);
    XSync(last, False);
    XCloseDisplay(last);

    // A client that finishes connecting after the other one left: by its answer the server has handled that
    // leaving, and a reset it made would have closed the connecting client too.
    Display* later = XOpenDisplay(nullptr);
    EXPECT_NE(later, nullptr) << "a client connecting as the last other one left was refused";

    if (later != nullptr)
        XSync(later, False);

    EXPECT_FALSE(connecting.closedByServer());
    const int error = connecting.writeSetUp();
    EXPECT_EQ(error, 0) << "the set-up write failed: " << std::strerror(error);
    EXPECT_EQ(connecting.answer(), 0) << "the server did not answer the set-up";

    if (later != nullptr)
        XCloseDisplay(later);
}
} // namespace
