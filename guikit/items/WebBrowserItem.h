#pragma once

#include "guikit/GuiItem.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace fenwood
{

/** A "WebBrowserComponent" layout node: a web browser that opens the address its "url" style property
    gives (with the style sheet's inheritance), again at every update. The engine and its options are the
    platform's defaults; on Linux the page runs in a child process and needs an X display. Message thread
    only. */
class WebBrowserItem : public GuiItem
{
public:
    /** The platform's browser, remembering the last page that finished loading. */
    class Browser : public juce::WebBrowserComponent
    {
    public:
        Browser() : juce::WebBrowserComponent(juce::WebBrowserComponent::Options{}) {}

        void pageFinishedLoading(const juce::String& url) override { lastLoadedURL = url; }

        const juce::String& getLastLoadedURL() const noexcept { return lastLoadedURL; }

    private:
        juce::String lastLoadedURL;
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
