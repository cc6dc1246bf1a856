#include "guikit/items/WebPageProcess.h"

#include "guikit/items/LateReaper.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace juce
{
// The page host of JUCE's own browser: shows a WebKit view in a GTK plug and serves the command sockets
// named by argv[2] (commands in) and argv[3] (commands out).
int juce_gtkWebkitMain(int argc, const char* argv[]);
} // namespace juce

namespace fenwood
{

namespace
{
/** A command larger than this is taken for a broken socket. */
constexpr size_t largestCommand = 16 * 1024 * 1024;
/** Bytes read from the socket in one turn of the message loop; the rest waits for the next turn. */
constexpr size_t readPerTurn = 256 * 1024;

/** The page process is a fork of this process (of the host): it must never run the host's exit handlers
    or static destructors, which would act on the host's state (its X connection, its files). */
void endPageProcess()
{
    ::_exit(0);
}

/** Ends the page process by the kernel's signal when the thread that forked it ends; then, should the
    parent have gone before this was asked for, at once. */
void endWithForkingThread(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    if (::getppid() != parent)
        ::_exit(0);
}

/** Makes the page process end as soon as its parent process has gone, however it went: the page host of a
    killed host finds its command socket closed and reads it again and again without end, at a full core.

    The parent-death signal alone is not enough: it follows the thread that forked (the message thread,
    which in a plug-in host may be a thread that ends long before the process does), not the process.
    So a thread of the page process waits on a descriptor of the parent process, which the kernel makes
    readable when that process ends. Without such descriptors, the signal does what it can. */
void endWithParent(pid_t parent)
{
#ifdef SYS_pidfd_open
    const int watched = (int)::syscall(SYS_pidfd_open, parent, 0);

    if (watched >= 0)
    {
        // The parent may have gone, and its id been given to another process, before the descriptor was
        // made; this process then belongs to another parent already.
        if (::getppid() != parent)
            ::_exit(0);

        try
        {
            std::thread(
                [watched]
                {
                    pollfd end{watched, POLLIN, 0};

                    while (::poll(&end, 1, -1) < 0 && errno == EINTR)
                    {
                    }

                    ::_exit(0);
                })
                .detach();
            return;
        }
        catch (...)
        {
            ::close(watched);
        }
    }
#endif

    endWithForkingThread(parent);
}

bool waitForEnd(int pid, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!LateReaper::reapIfGone(pid))
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep(2);
    }

    return true;
}

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);

    fd = -1;
}
} // namespace

struct WebPageProcess::Channel
{
    WebPageProcess* owner = nullptr; // null once the owner has gone
    int readFd = -1;
    int writeFd = -1;
    bool registered = false;
    bool haveWindow = false;
    juce::MemoryBlock incoming;

    ~Channel()
    {
        if (registered)
            juce::LinuxEventLoop::unregisterFdCallback(readFd);

        closeDescriptor(readFd);
        closeDescriptor(writeFd);
    }
};

bool WebPageProcess::isPageProcess(int argc, const char* const* argv) noexcept
{
    return argc >= 2 && argv != nullptr && argv[1] != nullptr &&
           std::strcmp(argv[1], pageProcessArgument) == 0;
}

int WebPageProcess::runPageHost(int argc, const char** argv)
{
    return juce::juce_gtkWebkitMain(argc, argv);
}

WebPageProcess::WebPageProcess()
{
    // One socket pair each way: sockets, so that writing to a page process that has gone raises no SIGPIPE
    // here (MSG_NOSIGNAL), and two of them, because the page host sets its two ends to different modes.
    int toPage[2] = {-1, -1};
    int fromPage[2] = {-1, -1};

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, toPage) != 0)
        return;

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fromPage) != 0)
    {
        closeDescriptor(toPage[0]);
        closeDescriptor(toPage[1]);
        return;
    }

    for (const int fd : {toPage[0], fromPage[0]})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);

    // The child's arguments are made before the fork.
    const std::string executable =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    const std::string inArgument = std::to_string(toPage[1]);
    const std::string outArgument = std::to_string(fromPage[1]);
    const char* arguments[] = {executable.c_str(), pageProcessArgument, inArgument.c_str(),
                               outArgument.c_str(), nullptr};
    const bool standalone = juce::JUCEApplicationBase::isStandaloneApp();
    const auto parent = ::getpid();

    const auto child = ::fork();

    if (child == 0)
    {
        ::close(toPage[0]);
        ::close(fromPage[0]);

        // A stand-alone application starts itself again as the page host (its main recognises the
        // arguments: see isPageProcess); in a host the fork is it. No thread outlives the new start, but
        // the signal does, and there the forking thread is the application's main thread, which lasts as
        // long as the application.
        if (standalone)
        {
            endWithForkingThread(parent);
            ::execv(arguments[0], const_cast<char* const*>(arguments));
        }
        else
        {
            std::atexit(&endPageProcess);
            endWithParent(parent);
        }

        ::_exit(standalone ? 1 : juce::juce_gtkWebkitMain(4, arguments));
    }

    ::close(toPage[1]);
    ::close(fromPage[1]);

    if (child < 0)
    {
        ::close(toPage[0]);
        ::close(fromPage[0]);
        return;
    }

    pid = child;
    channel = std::make_shared<Channel>();
    channel->owner = this;
    channel->writeFd = toPage[0];
    channel->readFd = fromPage[0];
    ::fcntl(channel->readFd, F_SETFL, ::fcntl(channel->readFd, F_GETFL) | O_NONBLOCK);

    juce::LinuxEventLoop::registerFdCallback(channel->readFd,
                                             [weak = std::weak_ptr<Channel>(channel)](int)
                                             {
                                                 if (const auto held = weak.lock())
                                                     if (held->owner != nullptr)
                                                         held->owner->received();
                                             });
    channel->registered = true;
}

WebPageProcess::~WebPageProcess()
{
    if (channel != nullptr)
    {
        channel->owner = nullptr;
        channel.reset(); // the sockets close
    }

    // The page keeps nothing worth a graceful end (no cookies or caches are stored), and a page process
    // told to quit takes a few hundred milliseconds to go, or for ever when it has stopped: it is killed at
    // once. It is killed only while it is still an unreaped child of this process, so that its id cannot
    // have been given to another process meanwhile.
    if (pid > 0 && !LateReaper::reapIfGone(pid))
    {
        ::kill(pid, SIGKILL);

        if (!waitForEnd(pid, killWaitMs))
            LateReaper::reapWhenGone(pid);
    }
}

bool WebPageProcess::send(const juce::String& command, const juce::var& parameters)
{
    if (channel == nullptr)
        return false;

    auto* object = new juce::DynamicObject();
    object->setProperty("cmd", command);

    if (!parameters.isVoid())
        object->setProperty("params", parameters);

    const auto json = juce::JSON::toString(juce::var(object));
    const auto length = (size_t)json.getNumBytesAsUTF8();
    juce::MemoryBlock message(sizeof(size_t) + length);
    std::memcpy(message.getData(), &length, sizeof(size_t));
    std::memcpy(static_cast<char*>(message.getData()) + sizeof(size_t), json.toRawUTF8(), length);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)writeWaitMs;
    size_t written = 0;

    while (written < message.getSize())
    {
        const auto result = ::send(channel->writeFd, static_cast<const char*>(message.getData()) + written,
                                   message.getSize() - written, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (result > 0)
        {
            written += (size_t)result;
            continue;
        }

        if (result < 0 && errno == EINTR)
            continue;

        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return false;

            pollfd room{channel->writeFd, POLLOUT, 0};
            ::poll(&room, 1, (int)(deadline - now));
            continue;
        }

        return false;
    }

    return true;
}

void WebPageProcess::received()
{
    const auto held = channel; // stays valid should a callback end this object
    char bytes[16384];
    bool gone = false;

    for (size_t total = 0; total < readPerTurn;)
    {
        const auto count = ::read(held->readFd, bytes, sizeof(bytes));

        if (count > 0)
        {
            held->incoming.append(bytes, (size_t)count);
            total += (size_t)count;
            continue;
        }

        if (count < 0 && errno == EINTR)
            continue;

        gone = count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }

    const auto* data = static_cast<const char*>(held->incoming.getData());
    const auto size = held->incoming.getSize();
    size_t used = 0;

    if (!held->haveWindow && size >= sizeof(unsigned long))
    {
        unsigned long window = 0;
        std::memcpy(&window, data, sizeof(window));
        used = sizeof(window);
        held->haveWindow = true;

        if (onWindow != nullptr && window != 0)
            onWindow(window);

        if (held->owner == nullptr)
            return;
    }

    while (held->haveWindow && size - used >= sizeof(size_t))
    {
        size_t length = 0;
        std::memcpy(&length, data + used, sizeof(length));

        if (length > largestCommand)
        {
            gone = true;
            break;
        }

        if (size - used - sizeof(size_t) < length)
            break;

        const auto json = juce::String::fromUTF8(data + used + sizeof(size_t), (int)length);
        used += sizeof(size_t) + length;
        const auto object = juce::JSON::fromString(json);

        if (onCommand != nullptr && !object.isVoid())
        {
            onCommand(object.getProperty("cmd", {}).toString(), object.getProperty("params", {}));

            if (held->owner == nullptr)
                return;
        }
    }

    held->incoming.removeSection(0, used);

    if (gone)
        lost();
}

void WebPageProcess::lost()
{
    channel->owner = nullptr;
    channel.reset();

    if (pid > 0 && !LateReaper::reapIfGone(pid))
    {
        ::kill(pid, SIGKILL);

        if (!LateReaper::reapIfGone(pid))
            LateReaper::reapWhenGone(pid);
    }

    pid = 0;

    if (onEnded != nullptr)
        onEnded();
}

} // namespace fenwood
