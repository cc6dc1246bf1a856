#include "FadedItems.h"
#include "GuikitTestSupport.h"
#include "WebEditor.h"

#include "guikit/items/WebBrowserItem.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScreenGrab.h"

#include <gtest/gtest.h>

using guikit_test::hasDisplay;
using guikit_test::WebEditor;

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
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return browser.getLastLoadedURL() == url; }, 90000));
    EXPECT_EQ(browser.getLastLoadedURL(), url);
    EXPECT_TRUE(browser.isShowingPage());

    // The page process draws into its own window inside the editor's: only the screen shows it.
    guikit_test::pumpMessagesFor(300);
    test_support::keepPicture(test_support::grabScreen(browser.getScreenBounds()), "web-browser-page");
}

// The browser is opaque, white until its page shows, and so is the component that embeds the page's window
// when it comes. Half-transparent, the browser shows what lies beneath it where JUCE paints (the page's own
// window is the X server's, drawn over the editor as it is).
TEST(WebBrowserItem, AHalfTransparentBrowserShowsWhatLiesBeneathIt)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    const auto page = guikit_test::makeScratchFolder("faded-web").getChildFile("page.html");
    ASSERT_TRUE(page.replaceWithText("<html><body style='background:#4060c0'></body></html>"));
    const auto url = juce::URL(page).toString(false);

    guikit_test::expectAFadedItemHidesNothing(
        "web browser", R"(<WebBrowserComponent id="it" url=")" + url + R"(" %place% %fade%/>)",
        [](guikit_test::FadedEditor& e)
        {
            guikit_test::tolerateXErrors();
            e.editor->builder->registerJUCEFactories();
            e.editor->parent.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            e.editor->parent.setVisible(true);
        },
        [&](guikit_test::FadedEditor& e)
        {
            auto& browser = dynamic_cast<fenwood::WebBrowserItem&>(e.item()).getBrowser();
            return browser.isShowingPage() && browser.getLastLoadedURL() == url;
        });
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
