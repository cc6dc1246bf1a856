#include "gui/items/TextItem.h"

#include "gui/items/LabelStyle.h"
#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier text("text");
const juce::Identifier justification("justification");
const juce::Identifier font("font");
const juce::Identifier fontSize("font-size");
const juce::Identifier stretch("stretch");
} // namespace ids
} // namespace

textItem::textItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"label-background", juce::Label::backgroundColourId},
                          {"label-outline", juce::Label::outlineColourId},
                          {"label-text", juce::Label::textColourId},
                          {"label-editing-background", juce::Label::backgroundWhenEditingColourId},
                          {"label-editing-outline", juce::Label::outlineWhenEditingColourId},
                          {"label-editing-text", juce::Label::textWhenEditingColourId}});
    addAndMakeVisible(label);
}

void textItem::update()
{
    label.setJustificationType(LabelStyle::justificationFor(getProperty(ids::justification).toString()));

    // The size the layout asks for is set first; the caption is drawn in the item font that replaces it.
    if (static_cast<bool>(getProperty(ids::stretch)))
    {
        if (label.getHeight() > 0)
            label.setFont(juce::Font(static_cast<float>(label.getHeight())));
    }
    else
    {
        label.setFont(juce::Font(static_cast<float>(getProperty(ids::fontSize))));
    }

    typeface = LabelStyle::loadTypeface(getProperty(ids::font).toString());
    itemFont = LabelStyle::fontOf(typeface, LabelStyle::itemFontHeight);
    label.setFont(itemFont);

    label.setText(getProperty(ids::text).toString(), juce::dontSendNotification);
}

std::vector<fenwood::SettableProperty> textItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    return {
        {node, ids::text, SettableProperty::text, {}, {}},
        {node,
         ids::justification,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(LabelStyle::justificationNames())},
        {node, ids::font, SettableProperty::choice, 0,
         CanvasGUIBuilder::createChoicesMenuLambda(getFontResourceNames())},
        {node, ids::fontSize, SettableProperty::number, {}, {}},
        {node, ids::stretch, SettableProperty::toggle, {}, {}},
    };
}

} // namespace velkor
