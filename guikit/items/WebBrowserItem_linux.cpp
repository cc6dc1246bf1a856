#include "guikit/items/WebBrowserItem.h"

#include "guikit/items/WebPageProcess.h"

namespace fenwood
{

/** The page process, and its window embedded in the browser once it is made. */
struct WebBrowserItem::Browser::Page
{
    void handleCommand(Browser& browser, const juce::String& command, const juce::var& parameters);

    WebPageProcess process; // goes after the embedded window, as the window belongs to it
    std::unique_ptr<juce::XEmbedComponent> embedded;
};

WebBrowserItem::Browser::Browser() : page(std::make_unique<Page>())
{
    setOpaque(true);

    page->process.onWindow = [this](unsigned long window)
    {
        page->embedded = std::make_unique<juce::XEmbedComponent>(window);
        addAndMakeVisible(*page->embedded);
        resized();
    };
    page->process.onCommand = [this](const juce::String& command, const juce::var& parameters)
    { page->handleCommand(*this, command, parameters); };
    page->process.onEnded = [this] { page->embedded.reset(); };
}

WebBrowserItem::Browser::~Browser()
{
    // The window goes while its page process still runs; the page process ends after it.
    page->embedded.reset();
}

bool WebBrowserItem::Browser::isShowingPage() const noexcept
{
    return page->embedded != nullptr;
}

int WebBrowserItem::Browser::getPageProcessId() const noexcept
{
    return page->process.getProcessId();
}

void WebBrowserItem::Browser::goToURL(const juce::String& url)
{
    auto* parameters = new juce::DynamicObject();
    parameters->setProperty("url", url);
    page->process.send("goToURL", juce::var(parameters));
}

void WebBrowserItem::Browser::Page::handleCommand(Browser& browser, const juce::String& command,
                                                  const juce::var& parameters)
{
    const auto url = parameters.getProperty("url", {}).toString();

    if (command == "pageAboutToLoad")
    {
        // Every page may load: the decision goes back at once, or the page would wait for it.
        const auto decision = parameters.getProperty("decision_id", 0);

        if (!decision.isVoid() && (juce::int64)decision != 0)
        {
            auto* answer = new juce::DynamicObject();
            answer->setProperty("decision_id", decision);
            answer->setProperty("allow", true);
            process.send("decision", juce::var(answer));
        }
    }
    else if (command == "pageFinishedLoading")
    {
        browser.pageFinishedLoading(url);
    }
    else if (command == "pageLoadHadNetworkError")
    {
        browser.goToURL("data:text/plain," + parameters.getProperty("error", "Unknown error").toString());
    }
}

void WebBrowserItem::Browser::resized()
{
    if (page->embedded != nullptr)
        page->embedded->setBounds(getLocalBounds());
}

} // namespace fenwood
