#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace fenwood
{

/** The child process that shows a web page with WebKitGTK, and the two sockets this process talks to it
    through. The child runs the platform's page host (JUCE's GTK WebKit main, the same program JUCE's own
    browser forks); it sends the X window of the page first and then commands, each a size_t length and
    that many bytes of JSON ({"cmd": ..., "params": ...}); it takes commands in the same form.

    Unlike JUCE's own browser, nothing here ever waits for the page process without a limit: commands are
    read on the message thread when the socket has data (no reader thread, so nothing can wait for the
    message thread while the message thread waits for it), writes give up after a moment, and the
    destructor kills the page process (it is reaped later when it takes a while to go). A page process that
    has gone silent, stopped or died therefore cannot hold up the editor that closes it. The other way
    round, the page process ends by itself as soon as this process has gone, also when this process was
    killed.

    Message thread only. Needs WebKitGTK and an X display; without them the child ends at once and the
    page never shows. */
class WebPageProcess
{
public:
    /** How long the destructor waits for the killed page process to go; one still going then is reaped
        later. */
    static constexpr int killWaitMs = 20;
    /** How long a command may wait for room in the socket before the page process is given up. */
    static constexpr int writeWaitMs = 200;

    /** The argument that a stand-alone application starts its own executable with to make it a page process
        (the one JUCE's own browser uses): the arguments that follow are the two sockets. */
    static constexpr const char* pageProcessArgument = "--juce-gtkwebkitfork-child";

    /** Whether a program started with these arguments is a page process. A stand-alone application's main
        must ask this before it starts anything, and then run only the page host: a page process that
        started the application instead would open its layout, whose web page would start another page
        process, and so on without end. */
    static bool isPageProcess(int argc, const char* const* argv) noexcept;

    /** The page process's program: runs the page host on the sockets the arguments name until the page
        is closed, and returns the exit status. Only for arguments that isPageProcess() accepts. */
    static int runPageHost(int argc, const char** argv);

    /** Starts the page process. */
    WebPageProcess();
    /** Ends the page process (kills it) without waiting for it to go. */
    ~WebPageProcess();

    /** Called with the page's X window once the page process has made it. */
    std::function<void(unsigned long window)> onWindow;
    /** Called with each command of the page process ("pageAboutToLoad", "pageFinishedLoading", ...). */
    std::function<void(const juce::String& command, const juce::var& parameters)> onCommand;
    /** Called once when the page process has gone (ended, killed, or its socket failed). */
    std::function<void()> onEnded;

    /** Sends a command; false when the page process is gone or did not take it in time. */
    bool send(const juce::String& command, const juce::var& parameters = {});

    bool isRunning() const noexcept { return pid > 0 && channel != nullptr; }
    /** The page process's id (0 when none was started). */
    int getProcessId() const noexcept { return pid; }

private:
    struct Channel;

    void received();
    void lost();

    int pid = 0;
    std::shared_ptr<Channel> channel;

    JUCE_DECLARE_NON_COPYABLE(WebPageProcess)
};

} // namespace fenwood
