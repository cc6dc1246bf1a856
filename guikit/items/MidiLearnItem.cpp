/*
 * Displays the last MIDI controller number and offers it as something to drag. The number is read
 * from the processor state at paint time and again during a drag, so no copy here can go stale.
 */
#include "guikit/items/MidiLearnItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasProcessorState.h"

namespace fenwood
{

MidiLearnComponent::MidiLearnComponent(CanvasProcessorState* state) : processorState(state) {}

juce::String MidiLearnComponent::getDisplayText() const
{
    const int controller = processorState != nullptr ? processorState->getLastController() : -1;
    return "CC: " + (controller > 0 ? juce::String(controller) : juce::String("unknown"));
}

void MidiLearnComponent::paint(juce::Graphics& g)
{
    if (processorState == nullptr)
        return;

    g.setColour(juce::Colour(192, 192, 192));
    g.drawFittedText(getDisplayText(), getLocalBounds(), juce::Justification::centred, 1);
}

void MidiLearnComponent::mouseDrag(const juce::MouseEvent& event)
{
    // Without the movement test, a plain press with slight jitter could begin a drag.
    if (processorState == nullptr || !event.mouseWasDraggedSinceMouseDown())
        return;

    const int controller = processorState->getLastController();

    if (controller <= 0)
        return;

    // The number travels as text: controller 7 is sent as "dragCC:7", and a drop target has to
    // look for that prefix.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this))
        container->startDragging("dragCC:" + juce::String(controller), this, juce::ScaledImage(), false);
}

//======================================================================================================
MidiLearnItem::MidiLearnItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)),
      component(dynamic_cast<CanvasProcessorState*>(&owner.getCanvasState()))
{
    // If the cast fails, the component holds null and paints nothing, so a timer would only cause
    // empty repaints.
    if (dynamic_cast<CanvasProcessorState*>(&owner.getCanvasState()) != nullptr)
        component.startRefreshing();

    addAndMakeVisible(component);
}

std::unique_ptr<GuiItem> MidiLearnItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<MidiLearnItem>(builder, node);
}

} // namespace fenwood
