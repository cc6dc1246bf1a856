#include "GuikitTestSupport.h"
#include "ItemFixture.h"

#include "guikit/items/WebBrowserItem.h"

#include <gtest/gtest.h>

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
