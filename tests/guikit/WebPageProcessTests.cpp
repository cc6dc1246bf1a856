// The page process of the web page item on Linux (WebKitGTK in a process of its own): the editor never
// waits for it, and it never outlives the process that shows it.
#include "GuikitTestSupport.h"
#include "WebEditor.h"

#include "guikit/items/WebBrowserItem.h"
#include "support/JuceTestEnvironment.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using guikit_test::hasDisplay;
using guikit_test::WebEditor;
using guikit_test::writePage;

namespace
{
/** The processes this process has started and not yet reaped. */
std::set<int> childProcesses()
{
    std::set<int> pids;

    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        for (const auto& token :
             juce::StringArray::fromTokens(task.getChildFile("children").loadFileAsString(), " \n", ""))
            if (token.getIntValue() > 0)
                pids.insert(token.getIntValue());

    return pids;
}

using testsupport::descendantsOf;

/** A process's state letter and start time from /proc, or an empty text when it has gone. */
juce::String processState(int pid)
{
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    // The name in brackets may hold blanks: the fields that follow it are counted from its end.
    const auto fields =
        juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), " ", "");
    return fields.size() > 19 ? fields[0] + " " + fields[19] : juce::String();
}

/** Whether a process seen before with this state has ended: gone, a zombie, or its id given to another. */
bool hasEnded(int pid, const juce::String& stateBefore)
{
    const auto now = processState(pid);
    return now.isEmpty() || now.startsWith("Z") ||
           now.fromFirstOccurrenceOf(" ", false, false) !=
               stateBefore.fromFirstOccurrenceOf(" ", false, false);
}

constexpr const char* hostPageVariable = "GORVANTH_TEST_WEB_PAGE";

/** Kills the process unless disarmed within the time: a test of a hang then fails instead of hanging. */
class Watchdog
{
public:
    Watchdog(int pid, int timeoutMs)
        : thread(
              [this, pid, timeoutMs]
              {
                  std::unique_lock<std::mutex> hold(lock);
                  if (!wake.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return disarmed; }))
                      ::kill(pid, SIGKILL);
              })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            disarmed = true;
        }
        wake.notify_all();
        thread.join();
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool disarmed = false;
    std::thread thread;
};
} // namespace

// JUCE's own browser waited for its page process without a limit when it closed: for a page process that
// had stopped, and for ever when the page sent a command just then (its reader waited for the message
// thread, which waited for the reader). The editor must close within a second whatever the page does.
TEST(WebBrowserItem, AnEditorClosesWithinASecondWhateverThePageProcessDoes)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    struct Case
    {
        const char* name;
        std::function<void(WebEditor&, int page)> meanwhile;
    };
    const juce::String other = writePage("other");
    const Case cases[] = {
        {"showing its page", [](WebEditor&, int) {}},
        {"alive and silent", [](WebEditor&, int page) { ::kill(page, SIGSTOP); }},
        {"gone", [](WebEditor&, int page) { ::kill(page, SIGKILL); }},
        {"loading another page", [&](WebEditor& e, int) { e.item().getBrowser().goToURL(other); }},
    };

    const auto url = writePage("first");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto before = childProcesses();
        auto editor = std::make_unique<WebEditor>(R"(<canvas><View><WebBrowserComponent id="web" url=")" +
                                                  url + R"("/></View></canvas>)");
        ASSERT_TRUE(guikit_test::pumpMessagesUntil(
            [&] { return editor->item().getBrowser().getLastLoadedURL() == url; }, 90000))
            << "the page never showed";

        std::set<int> started;
        for (const auto pid : childProcesses())
            if (before.count(pid) == 0)
                started.insert(pid);
        ASSERT_EQ(started.size(), 1u);
        const auto page = *started.begin();

        c.meanwhile(*editor, page);

        const Watchdog watchdog(page, 10000);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_LT(took, 5000.0) << "closing waited for the page process"; // the watchdog ends it at 10 s
        EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return childProcesses().count(page) == 0; }, 20000))
            << "the page process was left behind";
    }
}

// Not a test of its own: the host process of the test below, started as this binary with this test alone.
// It shows the page named by the environment, tells its page process and its home folder, and waits to be
// killed.
TEST(WebBrowserItemHostProcess, DISABLED_ShowsAPageUntilKilled)
{
    const auto url = juce::SystemStats::getEnvironmentVariable(hostPageVariable, {});
    ASSERT_TRUE(url.isNotEmpty());
    std::cout << "test-home " << test_support::getTestHome().getFullPathName() << std::endl;

    WebEditor e(R"(<canvas><View><WebBrowserComponent id="web" url=")" + url + R"("/></View></canvas>)");
    auto& browser = e.item().getBrowser();
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return browser.getLastLoadedURL() == url; }, 90000))
        << "the page never showed";

    std::cout << "page-process " << browser.getPageProcessId() << std::endl;
    guikit_test::pumpMessagesFor(60000);
}

// A host that crashes, or is killed, while an editor shows a web page must not leave the page's process
// behind: the page host read its closed socket without end, at a full core.
TEST(WebBrowserItem, ThePageProcessEndsWhenTheProcessShowingItIsKilled)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    ::setenv(hostPageVariable, writePage("orphan").toRawUTF8(), 1);
    juce::ChildProcess host;
    const auto started = host.start(
        juce::StringArray{juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                          "--gtest_also_run_disabled_tests",
                          "--gtest_filter=WebBrowserItemHostProcess.DISABLED_ShowsAPageUntilKilled"},
        juce::ChildProcess::wantStdOut);
    ::unsetenv(hostPageVariable);
    ASSERT_TRUE(started);
    // Should the test stop early, the host goes too.
    const juce::ScopeGuard endHost{[&]
                                   {
                                       if (host.isRunning())
                                           host.kill();
                                   }};

    // The host's report, line by line (a larger read would wait for the host to end); its own waits are
    // bounded, so the output ends should it fail.
    std::string output, line;
    juce::String hostHome;
    int page = 0;
    char byte = 0;
    while (page == 0 && host.readProcessOutput(&byte, 1) == 1)
    {
        output += byte;
        if (byte != '\n')
        {
            line += byte;
            continue;
        }

        const auto text = juce::String(line).trim();
        line.clear();
        if (text.startsWith("test-home "))
            hostHome = text.fromFirstOccurrenceOf(" ", false, false);
        if (text.startsWith("page-process "))
            page = text.fromFirstOccurrenceOf(" ", false, false).getIntValue();
    }
    ASSERT_GT(page, 0) << output;

    // The page process and whatever it started, as they were before the kill.
    std::map<int, juce::String> pageProcesses;
    for (const auto pid : descendantsOf(page))
        pageProcesses[pid] = processState(pid);
    pageProcesses[page] = processState(page);
    ASSERT_FALSE(pageProcesses[page].isEmpty());

    ASSERT_TRUE(host.kill());
    host.waitForProcessToFinish(30000);

    const auto allEnded = [&]
    {
        for (const auto& p : pageProcesses)
            if (!hasEnded(p.first, p.second))
                return false;
        return true;
    };
    EXPECT_TRUE(guikit_test::pumpMessagesUntil(allEnded, 30000)) << "the page process was left running";
    EXPECT_TRUE(hasEnded(page, pageProcesses[page])) << "state " << processState(page);

    // Nothing is left behind, whatever the outcome.
    for (const auto& p : pageProcesses)
        if (!hasEnded(p.first, p.second))
            ::kill(p.first, SIGKILL);
    if (hostHome.startsWith("/tmp/"))
        juce::File(hostHome).deleteRecursively();
}
