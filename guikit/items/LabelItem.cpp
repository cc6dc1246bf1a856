#include "guikit/items/LabelItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace fenwood
{

namespace
{
constexpr int centredLeft = juce::Justification::centredLeft; // 33

int justificationFlags(const juce::String& name)
{
    if (name.isEmpty())
        return centredLeft;

    static const auto choices = makeJustificationChoices();

    if (const auto* flags = choices.getVarPointer(name))
        return static_cast<int>(*flags);

    return centredLeft;
}
} // namespace

LabelItem::LabelItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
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

LabelItem::~LabelItem()
{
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
    label.setJustificationType(
        juce::Justification(justificationFlags(getProperty("justification").toString())));
    label.setFont(juce::Font(static_cast<float>(getProperty("font-size"))));
    label.setEditable(static_cast<bool>(getProperty("editable")), false, false);

    auto& state = getCanvasState();
    const auto id = getProperty("parameter").toString();

    if (auto* parameter = id.isNotEmpty() ? state.getParameter(id) : nullptr)
    {
        label.setEditable(true, false, false);

        labelAttachment = std::make_unique<juce::ParameterAttachment>(
            *parameter,
            [this, parameter](float value) {
                label.setText(parameter->getText(parameter->convertTo0to1(value), 0),
                              juce::dontSendNotification);
            },
            nullptr);

        label.onTextChange = [this, parameter]
        {
            const auto normalised = parameter->getValueForText(label.getText());

            if (labelAttachment != nullptr)
                labelAttachment->setValueAsCompleteGesture(parameter->convertFrom0to1(normalised));
        };

        labelAttachment->sendInitialUpdate();
    }

    if (const auto path = getProperty("value").toString(); path.isNotEmpty())
        label.getTextValue().referTo(state.getPropertyAsValue(path));
}

std::vector<SettableProperty> LabelItem::getSettableProperties() const
{
    juce::StringArray justifications;
    const auto choices = makeJustificationChoices();

    for (int i = 0; i < choices.size(); ++i)
        justifications.add(choices.getName(i).toString());

    return {{node, "text", SettableProperty::text, {}, {}},
            {node,
             "justification",
             SettableProperty::choice,
             {},
             CanvasGUIBuilder::createChoicesMenuLambda(justifications)},
            {node, "font-size", SettableProperty::number, {}, {}},
            {node, "editable", SettableProperty::toggle, {}, {}},
            {node, "parameter", SettableProperty::choice, {}, builder.createParameterMenuLambda()},
            {node, "value", SettableProperty::choice, {}, builder.createPropertiesMenuLambda()}};
}

} // namespace fenwood
