/*
 * Puts the rows of a model, looked up by id in the GUI state, on screen. update() leaves the old
 * model's broadcaster, finds the new model and registers with its broadcaster if it has one. From
 * then on a change message leads to updateContent().
 */
#include "guikit/items/ListBoxItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace fenwood
{

namespace
{
const juce::Identifier listBoxModelId("list-box-model");
} // namespace

ListBoxItem::ListBoxItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(listBox);
}

ListBoxItem::~ListBoxItem()
{
    stopListening();
}

std::unique_ptr<GuiItem> ListBoxItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<ListBoxItem>(builder, node);
}

void ListBoxItem::stopListening()
{
    // The list box's own model pointer tells which broadcaster was joined, so this has to run
    // before setModel() replaces it. With no model, or one that is no broadcaster, the cast gives
    // null and there is nothing to leave.
    if (auto* broadcaster = dynamic_cast<juce::ChangeBroadcaster*>(listBox.getModel()))
        broadcaster->removeChangeListener(this);
}

void ListBoxItem::update()
{
    stopListening();

    const auto modelId = node.getProperty(listBoxModelId).toString();

    if (modelId.isEmpty())
    {
        listBox.setModel(nullptr);
        return;
    }

    // An id under which no model is stored leaves the current one shown (no longer followed).
    if (auto* model = getCanvasState().getObjectWithType<juce::ListBoxModel>(modelId))
    {
        listBox.setModel(model);

        if (auto* broadcaster = dynamic_cast<juce::ChangeBroadcaster*>(model))
            broadcaster->addChangeListener(this);
    }
}

std::vector<SettableProperty> ListBoxItem::getSettableProperties() const
{
    return {{node, listBoxModelId, SettableProperty::choice, juce::String(),
             builder.createObjectsMenuLambda<juce::ListBoxModel>()}};
}

void ListBoxItem::changeListenerCallback(juce::ChangeBroadcaster*)
{
    listBox.updateContent();
}

} // namespace fenwood
