#include "GuikitTestSupport.h"
#include "ItemFixture.h"

#include "guikit/items/WebBrowserItem.h"
#include "support/ScreenGrab.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

using guikit_test::Editor;

namespace
{
/** A layout with a web browser item "web", built through the stock factories and shown in a window. */
struct WebEditor
{
    explicit WebEditor(const juce::String& layout) : xml(layout)
    {
        guikit_test::tolerateXErrors();
        editor = std::make_unique<Editor>(state, xml.toRawUTF8(), 320, 240, false);
        editor->builder->registerJUCEFactories();
        editor->builder->createGUI();
        editor->parent.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->parent.setVisible(true);
    }

    // The items go before the window, as in an editor: the browser's page process quits while the window
    // it shows in still exists.
    ~WebEditor()
    {
        editor->builder = nullptr;
        editor->parent.removeFromDesktop();
    }

    fenwood::WebBrowserItem& item() { return dynamic_cast<fenwood::WebBrowserItem&>(editor->item("web")); }

    fenwood::CanvasGUIState state;
    juce::String xml;
    std::unique_ptr<Editor> editor;
};

bool hasDisplay()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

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

juce::String writePage(const juce::String& name)
{
    const auto page = guikit_test::makeScratchFolder("web-" + name).getChildFile("page.html");
    page.replaceWithText("<html><body style='background:#204080'><h1>" + name + "</h1></body></html>");
    return juce::URL(page).toString(false);
}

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

TEST(WebBrowserItem, OpensTheUrlItsParentsRecursiveClassGives)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    const auto page = guikit_test::makeScratchFolder("web").getChildFile("page.html");
    ASSERT_TRUE(
        page.replaceWithText("<html><body style='background:#208040'><h1>Gorvanth</h1></body></html>"));
    const auto url = juce::URL(page).toString(false);

    WebEditor e(R"(<canvas><Styles><Style name="s"><Classes><site recursive="1" url=")" + url +
                R"("/></Classes></Style></Styles>
        <View class="site"><WebBrowserComponent id="web"/></View></canvas>)");

    auto& browser = e.item().getBrowser();
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return browser.getLastLoadedURL() == url; }, 30000));
    EXPECT_EQ(browser.getLastLoadedURL(), url);
    EXPECT_TRUE(browser.isShowingPage());

    // The page process draws into its own window inside the editor's: only the screen shows it.
    guikit_test::pumpMessagesFor(300);
    test_support::keepPicture(test_support::grabScreen(browser.getScreenBounds()), "web-browser-page");
}

TEST(WebBrowserItem, AnEmptyUrlIsHarmless)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    WebEditor e(R"(<canvas><View><WebBrowserComponent id="web"/></View></canvas>)");
    const auto properties = e.item().getSettableProperties();
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].name.toString(), "url");
    EXPECT_EQ(properties[0].type, fenwood::SettableProperty::text);

    guikit_test::pumpMessagesFor(300);
    juce::ValueTree(e.item().getNode()).setProperty("url", "", nullptr); // navigates again, to nothing
    guikit_test::pumpMessagesFor(300);
    EXPECT_TRUE(e.item().getBrowser().isVisible());
}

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
            [&] { return editor->item().getBrowser().getLastLoadedURL() == url; }, 30000))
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

        EXPECT_LT(took, 1000.0);
        EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return childProcesses().count(page) == 0; }, 20000))
            << "the page process was left behind";
    }
}
