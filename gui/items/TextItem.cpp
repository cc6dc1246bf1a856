/*
 * Shows a fixed text from the layout: update() styles the label through LabelStyle and then sets
 * the caption from the node. There is no timer, so a changed attribute shows at the next update().
 */
#include "gui/items/TextItem.h"

#include "gui/items/LabelStyle.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier text("text");
const juce::Identifier font("font");
const juce::Identifier fontSize("font-size");
const juce::Identifier stretch("stretch");
} // namespace ids
} // namespace

textItem::textItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(LabelStyle::colourTranslation());
    addAndMakeVisible(label);
}

void textItem::update()
{
    LabelStyle::applyItemStyle(*this, label, typeface, itemFont);
    // Set without notification, so no label listener takes the caption for an edit by the user.
    label.setText(getProperty(ids::text).toString(), juce::dontSendNotification);
}

std::vector<fenwood::SettableProperty> textItem::getSettableProperties() const
{
    using fenwood::SettableProperty;

    return {
        {node, ids::text, SettableProperty::text, {}, {}},
        LabelStyle::justificationProperty(node),
        LabelStyle::fontProperty(node, ids::font, 0),
        {node, ids::fontSize, SettableProperty::number, {}, {}},
        {node, ids::stretch, SettableProperty::toggle, {}, {}},
    };
}

} // namespace velkor
