#pragma once

#include "gui/behaviour/AnimateItem.h"
#include "gui/behaviour/ClockItem.h"
#include "gui/behaviour/SettingItem.h"
#include "gui/behaviour/TriggerItem.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace behaviour_test
{

using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

/** Registers the node types of this folder's second half on a builder (the program's registration does
    the same for every editor). */
inline void registerTimedItems(fenwood::CanvasGUIBuilder& builder)
{
    builder.registerFactory("Animate", &velkor::AnimateItem::create);
    builder.registerFactory("Trigger", &velkor::TriggerItem::create);
    builder.registerFactory("Clock", &velkor::ClockItem::create);
    builder.registerFactory("Setting", &velkor::SettingItem::create);
}

/** Runs the message loop until every message posted so far has been handled: state properties tell their
    listeners asynchronously, so a change reaches the items only here. */
inline void settle()
{
    bool done = false;
    juce::MessageManager::callAsync([&done] { done = true; });
    pumpMessagesUntil([&done] { return done; }, 30000);
}

/** A real processor, and a builder over its GUI state that makes the items of one layout. */
class StateItemTest : public testing::Test
{
protected:
    void build(const juce::String& items)
    {
        const auto layout = R"(<canvas><View id="root">)" + items + "</View></canvas>";
        processor->canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor->canvasState);
        registerTimedItems(*builder);
        parent.setSize(200, 100);
        builder->setParentComponent(&parent);
        builder->createGUI();
    }

    void TearDown() override
    {
        builder.reset();
        settle();
    }

    template <typename ItemType>
    ItemType& item(const juce::String& id)
    {
        auto* found = dynamic_cast<ItemType*>(builder->getRootItem()->findGuiItemWithId(id));
        if (found == nullptr)
            throw std::runtime_error("no item " + id.toStdString());
        return *found;
    }

    fenwood::CanvasGUIState& state() { return processor->canvasState; }

    /** The state property's value; void when it does not exist (reading creates nothing). */
    juce::var read(const juce::String& path)
    {
        auto node = state().getPropertyRoot();
        auto parts = juce::StringArray::fromTokens(path, ":", {});
        parts.removeEmptyStrings();

        for (int i = 0; i < parts.size() - 1 && node.isValid(); ++i)
            node = node.getChildWithName(parts[i]);

        return node.isValid() ? node[juce::Identifier(parts[parts.size() - 1])] : juce::var();
    }

    bool exists(const juce::String& path)
    {
        auto parts = juce::StringArray::fromTokens(path, ":", {});
        auto node = state().getPropertyRoot();

        for (int i = 0; i < parts.size() - 1 && node.isValid(); ++i)
            node = node.getChildWithName(parts[i]);

        return node.isValid() && node.hasProperty(parts[parts.size() - 1]);
    }

    /** Sets a state property and lets its listeners hear of it. */
    void write(const juce::String& path, const juce::var& value)
    {
        state().getPropertyAsValue(path) = value;
        settle();
    }

    std::unique_ptr<VelkorPluginAudioProcessor> processor = std::make_unique<VelkorPluginAudioProcessor>();
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

} // namespace behaviour_test
