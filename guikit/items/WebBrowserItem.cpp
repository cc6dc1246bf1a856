/*
 * Shows a web page inside the layout: update() hands the node's address to the browser, whose
 * navigation and window handling are implemented separately for each platform.
 */
#include "guikit/items/WebBrowserItem.h"

namespace fenwood
{

namespace
{
const juce::Identifier urlId("url");
} // namespace

void WebBrowserItem::Browser::paint(juce::Graphics& g)
{
    // The browser is set opaque, so its paint must cover the whole area.
    g.fillAll(juce::Colours::white);
}

WebBrowserItem::WebBrowserItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)), browser(std::make_unique<Browser>())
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
