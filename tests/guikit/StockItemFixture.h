#pragma once

#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "TestProcessor.h"

namespace guikit_test
{

/** A test processor's state with a layout of the kit's stock item types built into a parent component. */
struct StockLayout
{
    explicit StockLayout(const char* layoutXml, int width = 400, int height = 300)
        : editor(processor.canvasState, layoutXml, width, height, false)
    {
        processor.canvasState.refreshParameterLookup();
        editor.builder->registerJUCEFactories();
        editor.builder->registerJUCELookAndFeels();
        editor.builder->createGUI();
    }

    template <typename ItemType>
    ItemType& item(const juce::String& id)
    {
        return dynamic_cast<ItemType&>(editor.item(id));
    }

    TestProcessor processor;
    Editor editor;
};

} // namespace guikit_test
