#pragma once

#include "guikit/GuiItem.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace fenwood
{

/** A "WebBrowserComponent" layout node: a web browser that opens the address its "url" style property
    gives (with the style sheet's inheritance), again at every update. On Linux the page is shown by
    WebKitGTK in a child process (needs an X display), as JUCE's own browser shows it, but through a page
    process of our own that can never hold up the editor: see WebPageProcess (WebBrowserItem_linux.cpp). On
    Windows JUCE's own browser shows it in this process (WebBrowserItem_windows.cpp). Message thread only. */
class WebBrowserItem : public GuiItem
{
public:
    /** The browser: the page process's window embedded in this component, white until it shows. It
        remembers the last page that finished loading. */
    class Browser : public juce::Component
    {
    public:
        Browser();
        ~Browser() override;

        /** Opens the address (no extra headers, no post data). */
        void goToURL(const juce::String& url);

        const juce::String& getLastLoadedURL() const noexcept { return lastLoadedURL; }
        /** Whether the page's window is shown here (on Linux: the page process's window is embedded). */
        bool isShowingPage() const noexcept;
        /** The page process (0 when there is none, as on Windows). */
        int getPageProcessId() const noexcept;

        void paint(juce::Graphics& g) override;
        void resized() override;

    private:
        /** What shows the page: the platform's. */
        struct Page;

        void pageFinishedLoading(const juce::String& url) { lastLoadedURL = url; }

        std::unique_ptr<Page> page;
        juce::String lastLoadedURL;

        JUCE_DECLARE_NON_COPYABLE(Browser)
    };

    WebBrowserItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~WebBrowserItem() override = default;

    /** The builder's factory for "WebBrowserComponent". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return browser.get(); }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    Browser& getBrowser() noexcept { return *browser; }

private:
    std::unique_ptr<Browser> browser;

    JUCE_DECLARE_NON_COPYABLE(WebBrowserItem)
};

} // namespace fenwood
