/*
 * Shows a layout text in a JUCE label and can tie it to a plugin parameter, a GUI state property
 * or neither. update first sets the plain text and style, then lets the parameter take over text
 * and editing, and binds the property last. The parameter link runs both ways: the attachment
 * writes the label, and onTextChange writes the parameter.
 */
#include "guikit/items/LabelItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/items/LabelStyle.h"

namespace fenwood
{

LabelItem::LabelItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(LabelStyle::colourTranslation());
    addAndMakeVisible(label);
}

LabelItem::~LabelItem()
{
    // The callback uses the attachment, so it is cleared before the attachment goes.
    label.onTextChange = nullptr;
    labelAttachment.reset();
}

std::unique_ptr<GuiItem> LabelItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<LabelItem>(builder, node);
}

void LabelItem::update()
{
    label.setText(getProperty("text").toString(), juce::dontSendNotification);
    LabelStyle::applyJustification(*this, label);
    label.setFont(juce::Font(LabelStyle::layoutFontHeight(*this, label, false)));
    // One click opens the editor, a double click adds nothing, and losing the focus keeps what was
    // typed.
    label.setEditable(static_cast<bool>(getProperty("editable")), false, false);

    auto& state = getCanvasState();
    const auto id = getProperty("parameter").toString();

    if (auto* parameter = id.isNotEmpty() ? state.getParameter(id) : nullptr)
    {
        // A parameter makes the label editable whatever "editable" says.
        label.setEditable(true, false, false);

        labelAttachment = std::make_unique<juce::ParameterAttachment>(
            *parameter,
            [this, parameter](float value) {
                // The attachment delivers the value in the parameter's own range, while getText
                // wants 0 to 1: in a linear range of 0 to 200, 50 becomes 0.25. Without
                // dontSendNotification the new text would run onTextChange and be written back.
                label.setText(parameter->getText(parameter->convertTo0to1(value), 0),
                              juce::dontSendNotification);
            },
            nullptr);

        label.onTextChange = [this, parameter]
        {
            // The way back: the typed text gives a normalised value, and the attachment expects
            // the real one, so 0.25 in that range is sent as 50, as one complete gesture.
            const auto normalised = parameter->getValueForText(label.getText());

            if (labelAttachment != nullptr)
                labelAttachment->setValueAsCompleteGesture(parameter->convertFrom0to1(normalised));
        };

        // The attachment reports changes only; without this call the layout's text would stand
        // until the parameter moves.
        labelAttachment->sendInitialUpdate();
    }

    // Label and property then share one value: typed text reaches the property, and a change of
    // the property shows in the label.
    if (const auto path = getProperty("value").toString(); path.isNotEmpty())
        label.getTextValue().referTo(state.getPropertyAsValue(path));
}

std::vector<SettableProperty> LabelItem::getSettableProperties() const
{
    return {{node, "text", SettableProperty::text, {}, {}},
            LabelStyle::justificationProperty(node),
            {node, "font-size", SettableProperty::number, {}, {}},
            {node, "editable", SettableProperty::toggle, {}, {}},
            {node, "parameter", SettableProperty::choice, {}, builder.createParameterMenuLambda()},
            {node, "value", SettableProperty::choice, {}, builder.createPropertiesMenuLambda()}};
}

} // namespace fenwood
