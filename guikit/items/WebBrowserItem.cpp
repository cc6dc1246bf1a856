#include "guikit/items/WebBrowserItem.h"

#if JUCE_LINUX
#include <pthread.h>
#include <unistd.h>
#endif

namespace fenwood
{

namespace
{
const juce::Identifier urlId("url");

#if JUCE_LINUX
/** Outside a stand-alone application the browser forks this very process to show its page and, when the
    page process is told to quit, leaves it through exit(): the child would then run this process's exit
    handlers and static destructors, which share the X connection and the heap state with the parent, and
    take the parent down with it. A child forked while a browser is being made instead ends at once when it
    exits. */
volatile bool makingBrowser = false;

void endPageProcess()
{
    ::_exit(0);
}

void onForkInChild()
{
    if (makingBrowser)
        std::atexit(&endPageProcess);
}

std::unique_ptr<WebBrowserItem::Browser> makeBrowser()
{
    static const int registered = pthread_atfork(nullptr, nullptr, &onForkInChild);
    juce::ignoreUnused(registered);

    makingBrowser = true;
    auto browser = std::make_unique<WebBrowserItem::Browser>();
    makingBrowser = false;
    return browser;
}
#else
std::unique_ptr<WebBrowserItem::Browser> makeBrowser()
{
    return std::make_unique<WebBrowserItem::Browser>();
}
#endif
} // namespace

WebBrowserItem::WebBrowserItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)), browser(makeBrowser())
{
    addAndMakeVisible(*browser);
}

std::unique_ptr<GuiItem> WebBrowserItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<WebBrowserItem>(builder, node);
}

void WebBrowserItem::update()
{
    browser->goToURL(getProperty(urlId).toString());
}

std::vector<SettableProperty> WebBrowserItem::getSettableProperties() const
{
    return {{node, urlId, SettableProperty::text, juce::String(), {}}};
}

} // namespace fenwood
