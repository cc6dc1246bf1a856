#include "gui/items/ParameterLabelItem.h"

#include "gui/items/LabelStyle.h"
#include "gui/look/Capitals.h"
#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasGUIState.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier text("text");
const juce::Identifier parameter("parameter");
const juce::Identifier font("font");
const juce::Identifier fontSize("font-size");
const juce::Identifier stretch("stretch");
const juce::Identifier editable("editable");
const juce::Identifier singleClick("single-click");
const juce::Identifier passMouseClicks("pass-mouse-clicks");
const juce::Identifier value("value");
const juce::Identifier valueOnly("value-only");
const juce::Identifier valueFile("value-file");
const juce::Identifier valueBanks("value-banks");
const juce::Identifier valueScale("value-scale");
const juce::Identifier labelFile("label-file");
const juce::Identifier labelParameter("label-parameter");
const juce::Identifier customLabel("custom-label");
const juce::Identifier decimalPlaces("decimal-places");
const juce::Identifier prefix("prefix");
const juce::Identifier postfix("postfix");
const juce::Identifier upperCaseLabel("upper-case-label");
const juce::Identifier upperCaseValue("upper-case-value");
const juce::Identifier hideValue("hide-value");
const juce::Identifier hideLabel("hide-label");
} // namespace ids

/** The layout's "decimal-places": 0 for a value that is no finite number, at most 17. */
int decimalPlacesOf(const juce::var& value)
{
    const auto places = static_cast<double>(value);
    return std::isfinite(places) ? (int)juce::jlimit(0.0, 17.0, places) : 0;
}

/** A whole number made from the value, clamped to a list of the size; 0 for a value that is no number,
    which no conversion to int could give a meaning. */
int clampedIndex(double wholeNumber, int size)
{
    if (!std::isfinite(wholeNumber) || size <= 0)
        return 0;

    return static_cast<int>(juce::jlimit(0.0, static_cast<double>(size - 1), wholeNumber));
}
} // namespace

ParameterLabelItem::ParameterLabelItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(
        LabelStyle::colourTranslation({{"label-highlight-background", juce::TextEditor::highlightColourId},
                                       {"label-caret", juce::CaretComponent::caretColourId}}));
    addAndMakeVisible(label);
    value.addListener(this);
}

ParameterLabelItem::~ParameterLabelItem()
{
    stopTimer();
    releaseHeldDoubleClick();
    parameterAttachment.reset();
    labelParameterAttachment.reset();
    value.removeListener(this);

    if (watchedParent != nullptr)
        watchedParent->removeMouseListener(this);
}

void ParameterLabelItem::parentHierarchyChanged()
{
    GuiItem::parentHierarchyChanged();

    // The label's own mouse and that of the controls behind it both arrive through the parent. A label
    // that lets clicks through has no mouse of its own to follow.
    auto* parent = flag(ids::passMouseClicks) ? nullptr : getParentComponent();

    if (parent == watchedParent.getComponent())
        return;

    if (watchedParent != nullptr)
        watchedParent->removeMouseListener(this);

    watchedParent = parent;
    pointerOverArea = false;

    if (parent != nullptr)
        parent->addMouseListener(this, true);
}

bool ParameterLabelItem::OverlayLabel::hitTest(int x, int y)
{
    return isBeingEdited() || item.findControlBehind({x, y}) == nullptr;
}

juce::Component* ParameterLabelItem::findControlBehind(juce::Point<int> pointInLabel)
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return nullptr;

    const auto point = parent->getLocalPoint(&label, pointInLabel);

    for (int i = parent->getIndexOfChildComponent(this); --i >= 0;)
    {
        auto* sibling = parent->getChildComponent(i);

        if (!sibling->isVisible())
            continue;

        if (auto* found = sibling->getComponentAt(sibling->getLocalPoint(parent, point)))
            return found;
    }

    return nullptr;
}

bool ParameterLabelItem::isOverLabel(const juce::MouseEvent& event) const
{
    auto* source = event.eventComponent;

    if (source == nullptr || source == &label || label.isParentOf(source) || label.isBeingEdited() ||
        !label.isShowing())
        return false;

    return label.getLocalBounds().contains(label.getLocalPoint(source, event.position).roundToInt());
}

bool ParameterLabelItem::flag(const juce::Identifier& name) const
{
    return static_cast<bool>(getProperty(name));
}

juce::StringArray ParameterLabelItem::valueScales()
{
    return {"linear", "X^2", "X^3", "X^2 inverted", "X^3 inverted"};
}

int ParameterLabelItem::pickLine(double x, const juce::String& scale, int numLines)
{
    if (!std::isfinite(x) || numLines <= 0)
        return 0;

    double y = x;

    if (scale == "X^2")
        y = x * x;
    else if (scale == "X^3")
        y = x * x * x;
    else if (scale == "X^2 inverted")
        y = 1.0 - (1.0 - x) * (1.0 - x);
    else if (scale == "X^3 inverted")
        y = 1.0 - (1.0 - x) * (1.0 - x) * (1.0 - x);

    return clampedIndex(std::trunc(y * (numLines - 1)), numLines);
}

juce::String ParameterLabelItem::formatted(double number) const
{
    return getProperty(ids::prefix).toString() +
           formatNumber(number, decimalPlacesOf(getProperty(ids::decimalPlaces))) +
           getProperty(ids::postfix).toString();
}

juce::String ParameterLabelItem::valueTextOnShow() const
{
    return flag(ids::upperCaseValue) ? toCapitals(valueText) : valueText;
}

juce::String ParameterLabelItem::typingText() const
{
    const auto* shown = attachedParameter;

    // A label that hides its value (a typing overlay over a knob) shows none of its own: what the user
    // reads is the parameter's own text, under the knob and in the host.
    if (shown == nullptr || !flag(ids::hideValue))
        return valueTextOnShow();

    const auto text = shown->getText(shown->getValue(), 0);
    return flag(ids::upperCaseValue) ? toCapitals(text) : text;
}

void ParameterLabelItem::update()
{
    LabelStyle::applyItemStyle(*this, label, typeface, itemFont);

    if (flag(ids::editable))
        label.setEditable(flag(ids::singleClick), true, false);

    if (flag(ids::passMouseClicks))
        label.setInterceptsMouseClicks(false, false);

    auto& state = getCanvasState();
    const auto parameterId = getProperty(ids::parameter).toString();
    const auto labelParameterId = getProperty(ids::labelParameter).toString();
    parameter = parameterId.isEmpty() ? nullptr : state.getParameter(parameterId);
    labelParameter = labelParameterId.isEmpty() ? nullptr : state.getParameter(labelParameterId);

    labelLines = getResourceLines(getProperty(ids::labelFile).toString());

    if (flag(ids::valueBanks))
        bankLines = getResourceLines(getProperty(ids::valueFile).toString());
    else
        valueLines = getResourceLines(getProperty(ids::valueFile).toString());

    labelText = parameter != nullptr ? parameter->getName(24) : juce::String();
    if (const auto text = builder.getStyleProperty(ids::text, node).toString(); text.isNotEmpty())
        labelText = text;

    valueScale = getProperty(ids::valueScale).toString();

    showLabel();

    if (parameter != nullptr)
    {
        auto* shown = parameter;
        parameterAttachment.reset();
        attachedParameter = shown;
        parameterAttachment = std::make_unique<juce::ParameterAttachment>(
            *shown, [this](float newValue) { parameterValueChanged(newValue); });

        // The typed text is the parameter's own reading of it, set as one complete gesture.
        label.onTextChange = [this, shown]
        {
            // The box opens on the value rounded as the user reads it: closed with that text it was not
            // typed into, and the value stays exactly, where reading the rounded text back would move it.
            const bool untouched = label.getText() == textOnOpening;
            textOnOpening = {};

            if (parameterAttachment != nullptr && !untouched)
                parameterAttachment->setValueAsCompleteGesture(
                    shown->convertFrom0to1(shown->getValueForText(label.getText())));
        };

        parameterAttachment->sendInitialUpdate();
    }

    if (labelParameter != nullptr)
    {
        labelParameterAttachment.reset();
        labelParameterAttachment = std::make_unique<juce::ParameterAttachment>(
            *labelParameter, [this](float newValue) { labelParameterValueChanged(newValue); });
        labelParameterAttachment->sendInitialUpdate();
    }

    if (const auto path = getProperty(ids::value).toString(); path.isNotEmpty())
        value.referTo(state.getPropertyAsValue(path));

    if (!flag(ids::valueOnly))
        showLabel();

    label.onEditorShow = [this]
    {
        if ((flag(ids::hideLabel) || flag(ids::hideValue)) && label.getAlpha() == 0.0f)
            label.setAlpha(savedOpacity);

        if (auto* editor = label.getCurrentTextEditor())
        {
            textOnOpening = typingText();
            const auto fontHeight = fitTypingBox(textOnOpening);
            editor->setText(textOnOpening, true);
            editor->applyFontToAllText(itemFont.withHeight(fontHeight));
            // All of it selected, as the label selects its own text, so that typing replaces it; the caret
            // after it, where it covers no digit.
            editor->setHighlightedRegion({0, textOnOpening.length()});
        }
    };

    label.onEditorHide = [this]
    {
        restoreAfterTyping();
        startTimer(holdTimeMs);
    };
}

float ParameterLabelItem::getWidestText(float fontHeight) const
{
    const auto* shown = attachedParameter;

    if (shown == nullptr)
        return 0.0f;

    // What the label shows and what the parameter says of itself, over its whole range.
    constexpr int steps = 100;
    const auto font = itemFont.withHeight(fontHeight);
    float widest = 0.0f;

    for (int i = 0; i <= steps; ++i)
    {
        const auto normalised = static_cast<float>(i) / steps;
        widest = juce::jmax(widest, font.getStringWidthFloat(shown->getText(normalised, 0)));

        if (flag(ids::customLabel))
            widest =
                juce::jmax(widest, font.getStringWidthFloat(formatted(shown->convertFrom0to1(normalised))));
    }

    for (const auto& line : valueLines)
        widest = juce::jmax(widest, font.getStringWidthFloat(line));

    return widest;
}

float ParameterLabelItem::fitTypingBox(const juce::String& openingText)
{
    const auto height = static_cast<float>(label.getHeight());
    // The box opens on the text the user reads, which the label itself may never show: it is shown whole
    // too.
    const auto widest =
        juce::jmax(getWidestText(height), itemFont.withHeight(height).getStringWidthFloat(openingText));
    auto* parent = getParentComponent();

    if (parent == nullptr || widest <= 0.0f)
        return height;

    // The box's border and the editor's indent, and room for the caret.
    const int margins = label.getBorderSize().getLeftAndRight() + 4 + label.getHeight() / 2;
    const int decoration = getWidth() - label.getWidth();
    const int wanted = static_cast<int>(std::ceil(widest)) + margins + decoration;
    const int width = juce::jmin(wanted, parent->getWidth());

    if (width > getWidth())
    {
        boundsBeforeTyping = getBounds();
        widenedBounds =
            getBounds().withSizeKeepingCentre(width, getHeight()).constrainedWithin(parent->getLocalBounds());
        setBounds(widenedBounds);
    }

    // Where even the parent is too narrow, the text shrinks until the longest one fits.
    const auto room = static_cast<float>(getWidth() - decoration - margins);
    return widest > room && room > 0.0f ? height * room / widest : height;
}

void ParameterLabelItem::restoreAfterTyping()
{
    // Unless the layout has placed the item anew meanwhile.
    if (!widenedBounds.isEmpty() && getBounds() == widenedBounds)
        setBounds(boundsBeforeTyping);

    widenedBounds = {};
}

void ParameterLabelItem::showValue()
{
    if (label.isBeingEdited())
        return;

    if (flag(ids::hideLabel) && label.getAlpha() == 0.0f)
        label.setAlpha(savedOpacity);

    if (flag(ids::hideValue) && label.getAlpha() != 0.0f)
    {
        savedOpacity = label.getAlpha();
        label.setAlpha(0.0f);
    }

    label.setFont(itemFont);
    label.setText(valueTextOnShow(), juce::dontSendNotification);
}

void ParameterLabelItem::showLabel()
{
    if (label.isBeingEdited() || flag(ids::valueOnly))
        return;

    if (flag(ids::hideValue) && label.getAlpha() == 0.0f)
        label.setAlpha(savedOpacity);

    if (flag(ids::hideLabel) && label.getAlpha() != 0.0f)
    {
        savedOpacity = label.getAlpha();
        label.setAlpha(0.0f);
    }

    label.setFont(itemFont);
    label.setText(flag(ids::upperCaseLabel) ? toCapitals(labelText) : labelText, juce::dontSendNotification);
}

void ParameterLabelItem::parameterValueChanged(float newValue)
{
    const auto* shown = attachedParameter;

    if (shown == nullptr)
        return;

    const auto normalised = shown->convertTo0to1(newValue);

    if (!valueLines.isEmpty())
        valueText = valueLines[pickLine(normalised, valueScale, valueLines.size())];
    else if (flag(ids::customLabel))
        valueText = formatted(newValue);
    else
        valueText = shown->getText(normalised, 0);

    showValue();
    startTimer(holdTimeMs);
}

void ParameterLabelItem::labelParameterValueChanged(float newValue)
{
    const auto index = std::nearbyint(static_cast<double>(newValue)); // halves to even

    if (!labelLines.isEmpty())
    {
        const auto lineIndex = clampedIndex(index, labelLines.size());
        labelText = labelLines[lineIndex];

        if (flag(ids::valueBanks))
        {
            const auto bankSize = bankLines.size() / labelLines.size();
            valueLines.clearQuick();

            for (int i = 0; i < bankSize; ++i)
                valueLines.add(bankLines[lineIndex * bankSize + i]);

            if (parameter != nullptr && !valueLines.isEmpty())
                valueText = valueLines[clampedIndex(
                    std::trunc(static_cast<double>(parameter->convertFrom0to1(parameter->getValue()))),
                    valueLines.size())];
        }
    }

    if (flag(ids::valueOnly))
    {
        if (flag(ids::valueBanks))
            showValue();
    }
    else
    {
        showLabel();
    }
}

void ParameterLabelItem::valueChanged(juce::Value& changed)
{
    if (changed.refersToSameSourceAs(value))
    {
        const auto number = static_cast<double>(static_cast<float>(value.getValue()));

        if (!valueLines.isEmpty())
        {
            // A value that is no number (a layout expression can make one) picks the first line.
            const auto x = std::isfinite(number) ? juce::jlimit(0.0, 1.0, number) : number;
            valueText = valueLines[pickLine(x, valueScale, valueLines.size())];
        }
        else
        {
            valueText = flag(ids::customLabel) ? formatted(number) : formatNumber(number, 2);
        }

        showValue();
    }

    GuiItem::valueChanged(changed);
}

void ParameterLabelItem::timerCallback()
{
    stopTimer();
    showLabel();
}

void ParameterLabelItem::mouseEnter(const juce::MouseEvent& event)
{
    if (event.eventComponent == &label)
        showValue();
    else
        mouseMove(event);
}

void ParameterLabelItem::mouseMove(const juce::MouseEvent& event)
{
    if (event.eventComponent == &label)
        return;

    // The pointer crossing the label's edge over a control behind it.
    if (const bool over = isOverLabel(event); over != pointerOverArea)
    {
        pointerOverArea = over;
        over ? showValue() : showLabel();
    }
}

void ParameterLabelItem::mouseExit(const juce::MouseEvent& event)
{
    if (event.eventComponent == &label || pointerOverArea)
    {
        pointerOverArea = false;
        showLabel();
    }
}

void ParameterLabelItem::mouseDown(const juce::MouseEvent& event)
{
    // A double-click that never arrived gives the slider its own back.
    releaseHeldDoubleClick();

    if (event.eventComponent == &label || isOverLabel(event))
        showValue();
}

void ParameterLabelItem::mouseUp(const juce::MouseEvent& event)
{
    // The second click on the label's area of a control behind it: the double-click that follows opens
    // the typing box, and the control must not change the value first (the control hears of the
    // double-click before the item does).
    if (event.getNumberOfClicks() >= 2 && label.isEditableOnDoubleClick() && isOverLabel(event))
        holdDoubleClickOf(event.eventComponent);

    // A click (no drag) on the label's area of a control behind it types into a label edited on one click.
    if (label.isEditableOnSingleClick() && !event.mouseWasDraggedSinceMouseDown() && isOverLabel(event))
        label.showEditor();
}

void ParameterLabelItem::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (label.isEditableOnDoubleClick() && isOverLabel(event))
        label.showEditor();

    releaseHeldDoubleClick();
}

void ParameterLabelItem::holdDoubleClickOf(juce::Component* control)
{
    auto* slider = dynamic_cast<juce::Slider*>(control);

    if (slider == nullptr && control != nullptr)
        slider = control->findParentComponentOfClass<juce::Slider>();

    if (slider == nullptr || slider == heldSlider.getComponent())
        return;

    releaseHeldDoubleClick();
    heldSlider = slider;
    heldSliderReturns = slider->isDoubleClickReturnEnabled();
    slider->setDoubleClickReturnValue(false, slider->getDoubleClickReturnValue());
}

void ParameterLabelItem::releaseHeldDoubleClick()
{
    if (auto* slider = heldSlider.getComponent())
        slider->setDoubleClickReturnValue(heldSliderReturns, slider->getDoubleClickReturnValue());

    heldSlider = nullptr;
}

std::vector<fenwood::SettableProperty> ParameterLabelItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    const auto textResources = CanvasGUIBuilder::createChoicesMenuLambda(getResourceNamesWithSuffix("txt"));

    return {
        {node, ids::text, SettableProperty::text, {}, {}},
        {node, ids::parameter, SettableProperty::choice, {}, builder.createParameterMenuLambda()},
        LabelStyle::justificationProperty(node),
        LabelStyle::fontProperty(node, ids::font, 0),
        {node, ids::fontSize, SettableProperty::number, {}, {}},
        {node, ids::stretch, SettableProperty::toggle, {}, {}},
        {node, ids::editable, SettableProperty::toggle, {}, {}},
        {node, ids::singleClick, SettableProperty::toggle, {}, {}},
        {node, ids::passMouseClicks, SettableProperty::toggle, {}, {}},
        {node, ids::value, SettableProperty::choice, {}, builder.createPropertiesMenuLambda()},
        {node, ids::valueOnly, SettableProperty::toggle, {}, {}},
        {node, ids::valueFile, SettableProperty::choice, 0, textResources},
        {node, ids::valueBanks, SettableProperty::toggle, {}, {}},
        {node, ids::valueScale, SettableProperty::choice, "linear",
         CanvasGUIBuilder::createChoicesMenuLambda(valueScales())},
        {node, ids::labelFile, SettableProperty::choice, 0, textResources},
        {node, ids::labelParameter, SettableProperty::choice, {}, builder.createParameterMenuLambda()},
        {node, ids::customLabel, SettableProperty::toggle, {}, {}},
        {node, ids::decimalPlaces, SettableProperty::number, {}, {}},
        {node, ids::prefix, SettableProperty::text, {}, {}},
        {node, ids::postfix, SettableProperty::text, {}, {}},
        {node, ids::upperCaseLabel, SettableProperty::toggle, {}, {}},
        {node, ids::upperCaseValue, SettableProperty::toggle, {}, {}},
        {node, ids::hideValue, SettableProperty::toggle, {}, {}},
        {node, ids::hideLabel, SettableProperty::toggle, {}, {}},
    };
}

} // namespace velkor
