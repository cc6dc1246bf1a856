#pragma once

#include "guikit/GuiItem.h"
#include "guikit/items/WebPageProcess.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace fenwood
{

/** A "WebBrowserComponent" layout node: a web browser that opens the address its "url" style property
    gives (with the style sheet's inheritance), again at every update. The page is shown by WebKitGTK in a
    child process (needs an X display), as JUCE's own browser shows it, but through a page process of our
    own that can never hold up the editor: see WebPageProcess. Message thread only. */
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
        /** Whether the page process's window is embedded here. */
        bool isShowingPage() const noexcept { return embedded != nullptr; }
        /** The page process (0 when there is none). */
        int getPageProcessId() const noexcept { return page.getProcessId(); }

        void paint(juce::Graphics& g) override;
        void resized() override;

    private:
        void handleCommand(const juce::String& command, const juce::var& parameters);

        WebPageProcess page; // goes after the embedded window, as the window belongs to it
        std::unique_ptr<juce::XEmbedComponent> embedded;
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
