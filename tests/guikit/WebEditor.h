#pragma once

#include "GuikitTestSupport.h"
#include "ItemFixture.h"

#include "guikit/items/WebBrowserItem.h"

namespace guikit_test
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

    // The items go before the window, as in an editor: on Linux the browser's page process quits while the
    // window it shows in still exists.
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

inline bool hasDisplay()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

/** A page of its own colour in a scratch folder, as a file URL. */
inline juce::String writePage(const juce::String& name)
{
    const auto page = guikit_test::makeScratchFolder("web-" + name).getChildFile("page.html");
    page.replaceWithText("<html><body style='background:#204080'><h1>" + name + "</h1></body></html>");
    return juce::URL(page).toString(false);
}

} // namespace guikit_test
