#include "guikit/items/WebBrowserItem.h"

namespace fenwood
{

namespace
{
const juce::Identifier urlId("url");
} // namespace

WebBrowserItem::Browser::Browser()
{
    setOpaque(true);

    page.onWindow = [this](unsigned long window)
    {
        embedded = std::make_unique<juce::XEmbedComponent>(window);
        addAndMakeVisible(*embedded);
        resized();
    };
    page.onCommand = [this](const juce::String& command, const juce::var& parameters)
    { handleCommand(command, parameters); };
    page.onEnded = [this] { embedded.reset(); };
}

WebBrowserItem::Browser::~Browser()
{
    // The window goes while its page process still runs; the page process ends after it.
    embedded.reset();
}

void WebBrowserItem::Browser::goToURL(const juce::String& url)
{
    auto* parameters = new juce::DynamicObject();
    parameters->setProperty("url", url);
    page.send("goToURL", juce::var(parameters));
}

void WebBrowserItem::Browser::handleCommand(const juce::String& command, const juce::var& parameters)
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
            page.send("decision", juce::var(answer));
        }
    }
    else if (command == "pageFinishedLoading")
    {
        lastLoadedURL = url;
    }
    else if (command == "pageLoadHadNetworkError")
    {
        goToURL("data:text/plain," + parameters.getProperty("error", "Unknown error").toString());
    }
}

void WebBrowserItem::Browser::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::white);
}

void WebBrowserItem::Browser::resized()
{
    if (embedded != nullptr)
        embedded->setBounds(getLocalBounds());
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
