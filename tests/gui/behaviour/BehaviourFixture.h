#pragma once

#include "gui/behaviour/EvaluateItem.h"
#include "gui/behaviour/GuiPropertyItem.h"
#include "gui/behaviour/MouseAreaItem.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/RootItem.h"
#include "guikit/TestProcessor.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace behaviour_test
{

/** Registers the three behaviour node types on a builder. */
inline void registerBehaviourItems(fenwood::CanvasGUIBuilder& builder)
{
    builder.registerFactory("Evaluate", &velkor::EvaluateItem::create);
    builder.registerFactory("MouseArea", &velkor::MouseAreaItem::create);
    builder.registerFactory("GuiProperty", &velkor::GuiPropertyItem::create);
}

/** Runs the message loop until every message posted so far (the state's asynchronous value
    notifications among them) has been delivered, twice over for the notices those send in turn. */
inline void flushMessages()
{
    for (int round = 0; round < 2; ++round)
    {
        auto done = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([done] { *done = true; });
        test_support::pumpMessagesUntil([done] { return *done; });
    }
}

/** Counts the changes of every GUI state property and of the layout. Past the limit it turns every
    behaviour item of the layout off: reactions that never stop would keep the message loop busy for ever,
    so the test ends them itself, and reports that it had to. */
struct ChangeCounter : juce::ValueTree::Listener
{
    ChangeCounter(fenwood::CanvasGUIState& watchedState, int changeLimit)
        : state(watchedState), properties(watchedState.getPropertyRoot()), limit(changeLimit)
    {
        properties.addListener(this);

        // On the state's own tree object, which follows a new layout.
        state.getGuiTree().addListener(this);
    }

    ~ChangeCounter() override
    {
        state.getGuiTree().removeListener(this);
        properties.removeListener(this);
    }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        lastChange = tree.getType().toString() + ":" + property.toString() + "=" + tree[property].toString();

        if (++count < limit || stoppedThem)
            return;

        stoppedThem = true;
        state.getPropertyAsValue("test:off").setValue(0);
        turnOff(state.getGuiTree());
    }

    static void turnOff(juce::ValueTree node)
    {
        for (const char* type : {"Evaluate", "Trigger", "GuiProperty", "Clock"})
            if (node.hasType(type))
                node.setProperty("enable", "test:off", nullptr);

        for (auto child : node)
            turnOff(child);
    }

    /** Whether the changes stop within the time: three passes of the message loop in a row, each with time
        for the timers of a millisecond that the items start, change nothing. One quiet pass is not enough on
        a busy machine, where the timer thread may not come round within it. */
    bool settle(int timeoutMs = 20000)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        for (int quietPasses = 0; quietPasses < 3;)
        {
            const auto before = count;
            flushMessages();
            test_support::pumpMessagesFor(30);
            quietPasses = count == before ? quietPasses + 1 : 0;

            if (quietPasses == 0 && juce::Time::getMillisecondCounter() > giveUpAt)
                return false;
        }
        return true;
    }

    fenwood::CanvasGUIState& state;
    juce::ValueTree properties;
    const int limit;
    int count = 0;
    bool stoppedThem = false;
    juce::String lastChange; // "node:property=value", for the messages of a test that fails
};

/** A processor on the kit's base (parameters "gain" 0..1, "cutoff" 0..10, ...) and a builder over its GUI
    state that knows the stock and the behaviour node types. */
class BehaviourTest : public testing::Test
{
protected:
    BehaviourTest() { processor.canvasState.refreshParameterLookup(); }

    void TearDown() override { builder.reset(); }

    /** Builds the nodes inside a root view of the given size. */
    void build(const juce::String& nodesXml, int width = 200, int height = 100)
    {
        buildLayout(R"(<canvas><View id="root" class="nomargin" flex-direction="column">)" + nodesXml +
                        "</View></canvas>",
                    width, height);
    }

    /** Builds a whole layout (style sheet and root view) into a parent of the given size. */
    void buildLayout(const juce::String& layout, int width = 200, int height = 100)
    {
        state().setGuiValueTree(layout.toRawUTF8(), (size_t)layout.getNumBytesAsUTF8());
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state());
        builder->registerJUCEFactories();
        registerBehaviourItems(*builder);
        parent.setSize(width, height);
        builder->setParentComponent(&parent);
        builder->createGUI();
        builder->updateLayout(parent.getLocalBounds());
    }

    template <typename ItemType>
    ItemType& item(const juce::String& id)
    {
        auto* found = dynamic_cast<ItemType*>(findItem(*builder->getRootItem(), id));

        if (found == nullptr)
            throw std::runtime_error(("no item " + id).toStdString());

        return *found;
    }

    static fenwood::GuiItem* findItem(juce::Component& component, const juce::String& id)
    {
        if (auto* item = dynamic_cast<fenwood::GuiItem*>(&component); item && item->getNode()["id"] == id)
            return item;

        for (auto* child : component.getChildren())
            if (auto* found = findItem(*child, id))
                return found;

        return nullptr;
    }

    fenwood::CanvasGUIState& state() { return processor.canvasState; }

    juce::var read(const juce::String& path) { return state().getPropertyAsValue(path).getValue(); }

    /** Sets a state property from outside and lets the notifications arrive. */
    void write(const juce::String& path, const juce::var& value)
    {
        state().getPropertyAsValue(path).setValue(value);
        flushMessages();
    }

    TestProcessor processor;
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

} // namespace behaviour_test
