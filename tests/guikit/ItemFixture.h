#pragma once

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/GuiItem.h"
#include "guikit/RootItem.h"

#include <cstring>
#include <memory>
#include <vector>

namespace guikit_test
{

/** A layout item type of the tests' own: it wraps a plain component, so what it shows is its decoration,
    counts its update() calls and controls the parameter named by its own "parameter". */
class TestItem : public fenwood::GuiItem
{
public:
    TestItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node) : GuiItem(builder, std::move(node))
    {
        addAndMakeVisible(content);
    }

    static std::unique_ptr<fenwood::GuiItem> make(fenwood::CanvasGUIBuilder& builder,
                                                  const juce::ValueTree& node)
    {
        return std::make_unique<TestItem>(builder, node);
    }

    juce::Component* getWrappedComponent() override { return &content; }
    void update() override { ++updates; }
    juce::String getControlledParameterID() override { return node["parameter"].toString(); }

    juce::Component content;
    int updates = 0;
};

/** An editor stand-in: a builder on the given GUI state with the layout given as XML text, the test item
    type registered as "TestItem", built into a parent component of the given size (never on the
    desktop). */
struct Editor
{
    Editor(fenwood::CanvasGUIState& guiState, const char* layoutXml, int width = 400, int height = 300,
           bool build = true)
        : state(guiState)
    {
        state.setGuiValueTree(layoutXml, std::strlen(layoutXml));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);
        builder->registerFactory("TestItem", &TestItem::make);
        parent.setSize(width, height);
        builder->setParentComponent(&parent);

        if (build)
            builder->createGUI();
    }

    fenwood::RootItem& root() { return *builder->getRootItem(); }

    fenwood::GuiItem& item(const juce::String& id)
    {
        auto* found = root().findGuiItemWithId(id);

        if (found == nullptr)
            throw std::runtime_error(("no item " + id).toStdString());

        return *found;
    }

    TestItem& testItem(const juce::String& id) { return dynamic_cast<TestItem&>(item(id)); }

    fenwood::Container& container(const juce::String& id)
    {
        return dynamic_cast<fenwood::Container&>(item(id));
    }

    juce::ValueTree style() { return builder->getStylesheet().getCurrentStyle(); }

    fenwood::CanvasGUIState& state;
    juce::Component parent; // declared before the builder, which removes its root item from it
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

} // namespace guikit_test
