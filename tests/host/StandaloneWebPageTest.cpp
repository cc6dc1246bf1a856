// The built standalone app with a web page in its layout, run as a user runs it: on an X server of its own,
// with a home folder of its own.

#include "support/JuceTestEnvironment.h"
#include "support/Processes.h"
#include "support/ScreenGrab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr const char* pageProcessArgument = "--juce-gtkwebkitfork-child";

/** The page's colour, which nothing else in the editor has. */
const juce::Colour pageColour(0xffff00ff);

using testsupport::descendantsOf;

/** A process's arguments (empty once it has gone). */
juce::StringArray argumentsOf(int pid)
{
    juce::MemoryBlock data;
    juce::File("/proc/" + juce::String(pid) + "/cmdline").loadFileAsData(data);
    juce::StringArray arguments;

    for (size_t start = 0, i = 0; i < data.getSize(); ++i)
        if (data[i] == 0)
        {
            arguments.add(
                juce::String::fromUTF8(static_cast<const char*>(data.getData()) + start, (int)(i - start)));
            start = i + 1;
        }

    return arguments;
}

/** The fields of a process's /proc stat that follow its name (state first), or none when it has gone. */
juce::StringArray statusOf(int pid)
{
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    // The name in brackets may hold blanks: the fields that follow it are counted from its end.
    return juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), " ", "");
}

bool isLiving(const juce::StringArray& status)
{
    return status.size() > 19 && status[0] != "Z" && status[0] != "X";
}

/** Whether a process seen with this start time still runs (its id not given to another meanwhile). */
bool stillRuns(int pid, const juce::String& startTime)
{
    const auto status = statusOf(pid);
    return isLiving(status) && status[19] == startTime;
}

/** The processes below the app that run with a page process's arguments, with their start times. */
std::map<int, juce::String> withPageArgumentsBelow(int app)
{
    std::map<int, juce::String> found;

    for (const auto pid : descendantsOf(app))
    {
        const auto arguments = argumentsOf(pid);
        const auto status = statusOf(pid);
        if (arguments.size() > 1 && arguments[1] == pageProcessArgument && isLiving(status))
            found[pid] = status[19];
    }

    return found;
}

/** The app's page processes: the processes below it that run with a page process's arguments, and still do
    a second later. WebKit's own processes are forked from the page process and bear its arguments until
    they start their programs, a moment later: those are not counted. */
std::set<int> pageProcessesOf(int app)
{
    const auto before = withPageArgumentsBelow(app);
    juce::Thread::sleep(1000);
    std::set<int> pages;

    for (const auto& page : withPageArgumentsBelow(app))
        if (before.count(page.first) != 0 && before.at(page.first) == page.second)
            pages.insert(page.first);

    return pages;
}

/** The processes of a process group that have not ended; the app leads a group of its own, which every
    process it starts joins and stays in after the app has gone. */
std::set<int> livingMembersOf(int group)
{
    std::set<int> members;

    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;

        const auto status = statusOf(pid);
        if (isLiving(status) && status[2].getIntValue() == group)
            members.insert(pid);
    }

    return members;
}

juce::String describe(const std::set<int>& pids)
{
    juce::String text;
    for (const auto pid : pids)
        text << "\n  " << pid << ": " << argumentsOf(pid).joinIntoString(" ");
    return text;
}

/** How many pixels of the screen show the page's colour. */
int pagePixelsOnScreen()
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(false);
    const auto picture = test_support::grabScreen(screen);
    int count = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixelAt(x, y) == pageColour)
                ++count;

    return count;
}

/** Waits until the condition holds or the time is up, looking again every tenth of a second. */
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    for (;;)
    {
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep(100);
    }
}

/** The built standalone app, started in a process group of its own with the home folder given; whatever is
    left of the group is killed when this goes. */
class RunningApp
{
public:
    explicit RunningApp(const juce::File& home)
    {
        const auto executable = juce::File(GORVANTH_STANDALONE_APP);
        if (!executable.existsAsFile())
        {
            ADD_FAILURE() << "no standalone app at " << executable.getFullPathName();
            return;
        }

        std::vector<std::string> environment;
        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (std::string(*variable).rfind("HOME=", 0) != 0)
                environment.emplace_back(*variable);
        environment.push_back("HOME=" + home.getFullPathName().toStdString());

        std::vector<char*> environmentPointers;
        for (auto& variable : environment)
            environmentPointers.push_back(variable.data());
        environmentPointers.push_back(nullptr);

        const auto path = executable.getFullPathName().toStdString();
        const auto logPath = home.getChildFile("app.log").getFullPathName().toStdString();
        char* arguments[] = {const_cast<char*>(path.c_str()), nullptr};

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);

        pid_t started = 0;
        if (posix_spawn(&started, path.c_str(), &files, &attributes, arguments, environmentPointers.data()) ==
            0)
            pid = started;
        else
            ADD_FAILURE() << "the standalone app did not start";

        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }

    ~RunningApp()
    {
        if (pid <= 0)
            return;

        // The group's id stays the app's while any process of it is left, and nobody else's.
        if (!ended || !livingMembersOf(pid).empty())
            ::killpg(pid, SIGKILL);
        kill();
    }

    /** Kills the app alone, not what it started, and waits for it to end. */
    void kill()
    {
        if (pid <= 0 || ended)
            return;

        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        ended = true;
    }

    /** True while the app has not ended by itself. */
    bool isRunning()
    {
        if (pid <= 0 || ended)
            return false;

        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            ended = true;

        return !ended;
    }

    int getProcessId() const noexcept { return pid; }

private:
    int pid = 0;
    bool ended = false;
};

/** The lines of a log that tell of a fault while the program ran on: JUCE's assertions and the reports of
    the sanitizers (thread, address, leak, undefined behaviour). */
juce::StringArray faultsIn(const juce::String& log)
{
    static const char* const signs[] = {"JUCE Assertion failure", "WARNING: ThreadSanitizer",
                                        "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};
    juce::StringArray faults;

    for (const auto& line : juce::StringArray::fromLines(log))
        for (const auto* sign : signs)
            if (line.contains(sign))
                faults.add(line);

    return faults;
}

juce::String shippedLayoutWithAWebPage(const juce::String& url)
{
    const auto shipped = juce::File(GORVANTH_SHIPPED_LAYOUT).loadFileAsString();
    const juce::String footer = R"(<View id="Footer")";
    const auto footerStart = shipped.indexOf(footer);
    const auto footerEnd = shipped.indexOf(footerStart, ">");
    if (footerStart < 0 || footerEnd < 0)
        return {};

    return shipped.substring(0, footerEnd + 1) + R"(<WebBrowserComponent url=")" + url +
           R"(" pos-x="2%" pos-y="8%" pos-width="30%" pos-height="84%"/>)" + shipped.substring(footerEnd + 1);
}
} // namespace

// The app's page process is the app's own executable started again with the page process's arguments. Its
// main never recognised them, so each page process started the whole app, whose layout started another
// page process: about two new copies of the app a second, and no page ever showed. It must run the page
// host alone, show the page, and end with the app; neither may report a fault meanwhile.
TEST(StandaloneApp, AWebPageRunsOnePageProcessThatShowsItAndEndsWithTheApp)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display";

    const auto home = test_support::getTestHome().getChildFile("standalone-home");
    const auto settings = home.getChildFile(".config/Velkor/Gorvanth");
    ASSERT_TRUE(settings.createDirectory());
    const auto page = home.getChildFile("page.html");
    ASSERT_TRUE(
        page.replaceWithText("<html><body style='background:#ff00ff'><h1>Gorvanth page</h1></body></html>"));
    const auto layout = shippedLayoutWithAWebPage(juce::URL(page).toString(false));
    ASSERT_TRUE(layout.isNotEmpty()) << "the shipped layout has no footer";
    ASSERT_TRUE(settings.getChildFile("canvas.xml").replaceWithText(layout));

    RunningApp app(home);
    const auto pid = app.getProcessId();
    ASSERT_GT(pid, 0);
    const auto start = juce::Time::getMillisecondCounter();

    // Waits for the page, or for a second page process, which means the page will never show.
    bool shown = false;
    waitUntil([&] { return (shown = pagePixelsOnScreen() > 1000) || pageProcessesOf(pid).size() > 1; },
              60000);
    // A page process that started anything more than the page host would have made more of them by now.
    const auto elapsed = (int)(juce::Time::getMillisecondCounter() - start);
    if (elapsed < 5000)
        juce::Thread::sleep(5000 - elapsed);
    const auto pages = pageProcessesOf(pid);
    ASSERT_TRUE(app.isRunning()) << home.getChildFile("app.log").loadFileAsString();

    EXPECT_TRUE(shown) << "the page never showed";
    test_support::keepPicture(
        test_support::grabScreen(juce::Desktop::getInstance().getDisplays().getTotalBounds(false)),
        "standalone-web-page");
    ASSERT_EQ(pages.size(), 1u) << "page processes:" << describe(pages);

    // The page process, and whatever it started (WebKit's own processes), end with the app.
    std::map<int, juce::String> left;
    for (const auto started : descendantsOf(pid))
        left[started] = statusOf(started)[19];
    ASSERT_EQ(left.count(*pages.begin()), 1u);

    app.kill();
    const auto allEnded = [&]
    {
        for (auto it = left.begin(); it != left.end();)
            it = stillRuns(it->first, it->second) ? std::next(it) : left.erase(it);
        return left.empty() && livingMembersOf(pid).empty();
    };
    EXPECT_TRUE(waitUntil(allEnded, 30000)) << "left running:" << describe(livingMembersOf(pid))
                                            << (left.empty() ? "" : "\n  and others that left the group");

    // The app and its page process write to one log, which the test's own output does not show.
    const auto log = home.getChildFile("app.log").loadFileAsString();
    EXPECT_TRUE(faultsIn(log).isEmpty()) << "the app or its page process reported faults:\n" << log;
}
