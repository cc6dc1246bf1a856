#include "guikit/items/WebBrowserItem.h"

#include <utility>

namespace fenwood
{

/** JUCE's own Windows browser, in this process: it never waits for a process of its own. Every page may
    load; a page that fails shows the error as text (once: an error page that fails shows nothing more). */
struct WebBrowserItem::Browser::Page final : public juce::WebBrowserComponent
{
    explicit Page(Browser& b) : browser(b) {}

    void pageFinishedLoading(const juce::String& url) override { browser.pageFinishedLoading(url); }

    bool pageLoadHadNetworkError(const juce::String& error) override
    {
        // The error's own page is shown once: should it fail too, nothing more is opened.
        if (std::exchange(showingError, true))
            return false;

        goToURL("data:text/plain," + (error.isNotEmpty() ? error : juce::String("Unknown error")));
        return false;
    }

    bool pageAboutToLoad(const juce::String& url) override
    {
        showingError = showingError && url.startsWith("data:");
        return true;
    }

    Browser& browser;
    bool showingError = false;
};

WebBrowserItem::Browser::Browser() : page(std::make_unique<Page>(*this))
{
    setOpaque(true);
    addAndMakeVisible(*page);
}

WebBrowserItem::Browser::~Browser() = default;

bool WebBrowserItem::Browser::isShowingPage() const noexcept
{
    return page->isVisible();
}

int WebBrowserItem::Browser::getPageProcessId() const noexcept
{
    return 0;
}

void WebBrowserItem::Browser::goToURL(const juce::String& url)
{
    page->goToURL(url);
}

void WebBrowserItem::Browser::resized()
{
    page->setBounds(getLocalBounds());
}

} // namespace fenwood
