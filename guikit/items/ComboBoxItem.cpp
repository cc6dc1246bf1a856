/*
 * Ties a combo box to the parameter that its layout node names. Each update drops the old
 * attachment, refills the list from the parameter's value texts and then attaches again, in that
 * order. With no name, or one that the canvas state does not know, the box stays unattached.
 */
#include "guikit/items/ComboBoxItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace fenwood
{

ComboBoxItem::ComboBoxItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"combo-background", juce::ComboBox::backgroundColourId},
                          {"combo-text", juce::ComboBox::textColourId},
                          {"combo-outline", juce::ComboBox::outlineColourId},
                          {"combo-button", juce::ComboBox::buttonColourId},
                          {"combo-arrow", juce::ComboBox::arrowColourId},
                          {"combo-focused-outline", juce::ComboBox::focusedOutlineColourId},
                          {"combo-menu-background", juce::PopupMenu::backgroundColourId},
                          {"combo-menu-background-highlight", juce::PopupMenu::highlightedBackgroundColourId},
                          {"combo-menu-text", juce::PopupMenu::textColourId},
                          {"combo-menu-text-highlight", juce::PopupMenu::highlightedTextColourId}});
    addAndMakeVisible(comboBox);
}

ComboBoxItem::~ComboBoxItem()
{
    comboAttachment.reset();
}

std::unique_ptr<GuiItem> ComboBoxItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<ComboBoxItem>(builder, node);
}

void ComboBoxItem::update()
{
    // Detaching comes first, so that emptying and refilling the box below cannot reach the
    // parameter as if the user had chosen something.
    comboAttachment.reset();

    const auto id = node["parameter"].toString();

    if (id.isEmpty())
        return;

    if (auto* parameter = getCanvasState().getParameter(id))
    {
        comboBox.clear(juce::sendNotificationAsync);
        // Ids start at 1 because JUCE keeps 0 for "nothing selected". The items must be in place
        // before attaching, since the attachment selects the parameter's current one at once.
        comboBox.addItemList(parameter->getAllValueStrings(), 1);
        comboAttachment = getCanvasState().createAttachment(id, comboBox);
    }
}

std::vector<SettableProperty> ComboBoxItem::getSettableProperties() const
{
    return {{node, "parameter", SettableProperty::choice, {}, builder.createParameterMenuLambda()}};
}

} // namespace fenwood
