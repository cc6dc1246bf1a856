#pragma once

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasGUIState.h"

#include <cstring>
#include <memory>

namespace guikit_test
{

/** A GUI state holding a layout given as XML text, and a builder made on it. */
struct LayoutFixture
{
    explicit LayoutFixture(const char* layoutXml)
    {
        state.setGuiValueTree(layoutXml, std::strlen(layoutXml));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);
    }

    fenwood::Stylesheet& stylesheet() { return builder->getStylesheet(); }

    /** The first node below the layout's "View" whose "id" is the text. */
    juce::ValueTree node(const juce::String& id)
    {
        return find(state.getGuiTree().getChildWithName("View"), id);
    }

    static juce::ValueTree find(const juce::ValueTree& tree, const juce::String& id)
    {
        for (const auto& child : tree)
        {
            if (child["id"].toString() == id)
                return child;

            if (auto found = find(child, id); found.isValid())
                return found;
        }

        return {};
    }

    fenwood::CanvasGUIState state;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

} // namespace guikit_test
