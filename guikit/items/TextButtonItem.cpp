/*
 * Connects a clickable text button to the plugin's state. update() rebuilds the links from the
 * layout node: an attachment follows the parameter, or, once a radio value is given, radioHandler
 * takes that role. A click then writes the property and runs the trigger. The destructor undoes
 * the click, property and attachment links before the members go.
 */
#include "guikit/items/TextButtonItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace fenwood
{

TextButtonItem::TextButtonItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)), radioHandler(button, owner.getRadioButtonManager())
{
    setColourTranslation({{"button-color", juce::TextButton::buttonColourId},
                          {"button-on-color", juce::TextButton::buttonOnColourId},
                          {"button-off-text", juce::TextButton::textColourOffId},
                          {"button-on-text", juce::TextButton::textColourOnId}});
    addAndMakeVisible(button);
}

TextButtonItem::~TextButtonItem()
{
    // The click handler goes first, since its lambda captures this and uses propertyValue and
    // onClickTrigger, which are cleared next.
    button.onClick = nullptr;
    propertyValue.referTo(juce::Value());
    onClickTrigger = nullptr;
    buttonAttachment.reset();
}

std::unique_ptr<GuiItem> TextButtonItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<TextButtonItem>(builder, node);
}

void TextButtonItem::update()
{
    buttonAttachment.reset();

    auto& state = getCanvasState();
    // Read from the node alone, while getProperty() can also find a value in the style sheet.
    const auto id = node["parameter"].toString();
    const auto radioValue = getProperty("button-radio-value");
    const auto path = getProperty("property").toString();

    // A radio value of 2 leaves the parameter to radioHandler; so does 0, as only a missing value
    // is void.
    if (id.isNotEmpty() && radioValue.isVoid())
        buttonAttachment = state.createAttachment(id, button);

    if (path.isNotEmpty())
        propertyValue.referTo(state.getPropertyAsValue(path));

    const int group = static_cast<int>(getProperty("button-radio-group"));

    if (group > 0)
        button.setRadioGroupId(group, juce::sendNotification);

    // A missing group reads as 0; with no parameter either, a click runs onClick but does not
    // toggle the button.
    button.setClickingTogglesState(group > 0 || id.isNotEmpty());
    button.setButtonText(getProperty("text").toString());

    const auto triggerName = getProperty("onClick").toString();
    onClickTrigger = triggerName.isNotEmpty() ? state.getTrigger(triggerName) : std::function<void()>();

    if (path.isNotEmpty())
        button.onClick = [this, radioValue]
        {
            // Written before the trigger runs, so a trigger reading the property finds this
            // click's value. radioValue is the copy taken by the last update().
            propertyValue = radioValue;

            if (onClickTrigger)
                onClickTrigger();
        };
    else
        button.onClick = onClickTrigger;

    // A button attached to its parameter stands for no value of it: a radio handler following the same
    // parameter would read the missing value as 0 and show the opposite of the attachment.
    const bool standsForAValue = !radioValue.isVoid();
    radioHandler.setRadioValue(radioValue,
                               id.isNotEmpty() && standsForAValue ? state.getParameter(id) : nullptr);
}

std::vector<SettableProperty> TextButtonItem::getSettableProperties() const
{
    return {{node, "parameter", SettableProperty::choice, {}, builder.createParameterMenuLambda()},
            {node, "text", SettableProperty::text, {}, {}},
            {node, "property", SettableProperty::choice, {}, builder.createPropertiesMenuLambda()},
            {node, "onClick", SettableProperty::choice, {}, builder.createTriggerMenuLambda()},
            {node, "button-radio-group", SettableProperty::number, {}, {}},
            {node, "button-radio-value", SettableProperty::number, {}, {}}};
}

} // namespace fenwood
