/*
 * Wraps a drop target as a layout item: update() copies the node's corner radius to the dropper
 * and keeps its buffer name, and getSettableProperties lists both for editing.
 */
#include "samples/SampleDropperItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "plugin/BufferNames.h"

namespace velkor
{
namespace
{
namespace ids
{
const juce::Identifier buffer("ORVA-buffer");
const juce::Identifier cornerRadius("corner-radius");
} // namespace ids
} // namespace

SampleDropperItem::SampleDropperItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    // The layout's "colour" sets colour id 0, which the dropper paints its box with.
    setColourTranslation({{"colour", 0}});
    addAndMakeVisible(dropper);
    dropper.setInterceptsMouseClicks(false, false);
}

void SampleDropperItem::update()
{
    bufferName = getProperty(ids::buffer).toString();
    const auto radius = getProperty(ids::cornerRadius).toString();
    dropper.setCornerRadius(radius.isNotEmpty() ? radius : juce::String("4.0"));
    dropper.setInterceptsMouseClicks(false, false);
    dropper.setPaintingIsUnclipped(true);
}

std::vector<fenwood::SettableProperty> SampleDropperItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    // The buffer names are asked for on each call, so the choices are those returned at that time.
    return {
        {node,
         ids::buffer,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(getPatchBufferNames())},
        {node, ids::cornerRadius, SettableProperty::number, {}, {}},
    };
}
} // namespace velkor
