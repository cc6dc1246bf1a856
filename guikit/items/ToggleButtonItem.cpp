/*
 * Links a toggle button's on/off state to the plugin's state. update() rereads the layout node and
 * picks one of two routes for a parameter: an attachment when no radio value is set, otherwise
 * radioHandler with that value. A property shares the toggle state itself, so no click handler is
 * needed.
 */
#include "guikit/items/ToggleButtonItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace fenwood
{

ToggleButtonItem::ToggleButtonItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)), radioHandler(button, owner.getRadioButtonManager())
{
    setColourTranslation({{"toggle-text", juce::ToggleButton::textColourId},
                          {"toggle-tick", juce::ToggleButton::tickColourId},
                          {"toggle-tick-disabled", juce::ToggleButton::tickDisabledColourId}});
    addAndMakeVisible(button);
}

ToggleButtonItem::~ToggleButtonItem()
{
    buttonAttachment.reset();
}

std::unique_ptr<GuiItem> ToggleButtonItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<ToggleButtonItem>(builder, node);
}

void ToggleButtonItem::update()
{
    // The old attachment goes before a new one is made, so the button never has two at once.
    buttonAttachment.reset();

    auto& state = getCanvasState();
    const auto id = node["parameter"].toString();
    const auto radioValue = getProperty("button-radio-value");

    if (id.isNotEmpty() && radioValue.isVoid())
        buttonAttachment = state.createAttachment(id, button);

    button.setButtonText(getProperty("text").toString());

    // The toggle state and the property become one shared value: a click changes the property, and
    // a change of the property moves the button.
    if (const auto path = getProperty("property").toString(); path.isNotEmpty())
        button.getToggleStateValue().referTo(state.getPropertyAsValue(path));

    if (const int group = static_cast<int>(getProperty("button-radio-group")); group > 0)
    {
        // Joining while switched on turns the group's other buttons off, with notification.
        button.setRadioGroupId(group, juce::sendNotification);
        button.setClickingTogglesState(true);
    }

    // A button attached to its parameter stands for no value of it: a radio handler following the same
    // parameter would read the missing value as 0 and show the opposite of the attachment.
    const bool standsForAValue = !radioValue.isVoid();
    // With a parameter and radio value 3 the handler gets both; with the value alone it gets 3 and
    // nullptr.
    radioHandler.setRadioValue(radioValue,
                               id.isNotEmpty() && standsForAValue ? state.getParameter(id) : nullptr);
}

std::vector<SettableProperty> ToggleButtonItem::getSettableProperties() const
{
    return {{node, "text", SettableProperty::text, {}, {}},
            {node, "parameter", SettableProperty::choice, {}, builder.createParameterMenuLambda()},
            {node, "property", SettableProperty::choice, {}, builder.createPropertiesMenuLambda()},
            {node, "button-radio-group", SettableProperty::number, {}, {}},
            {node, "button-radio-value", SettableProperty::number, {}, {}}};
}

} // namespace fenwood
