#include "gui/behaviour/EvaluateItem.h"

#include "guikit/CanvasGUIBuilder.h"

#include <cmath>
#include <vector>

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier expression("expression");
const juce::Identifier inputValue[4] = {"input-a-value", "input-b-value", "input-c-value", "input-d-value"};
const juce::Identifier outputValue1("output-value-1");
const juce::Identifier bangValue1("bang-value-1");
const juce::Identifier outputValue2("output-value-2");
const juce::Identifier bangValue2("bang-value-2");
const juce::Identifier outputValueInverted("output-value-inverted");
const juce::Identifier inputParameter[4] = {"input-a-parameter", "input-b-parameter", "input-c-parameter",
                                            "input-d-parameter"};
const juce::Identifier outputParameter("output-parameter");
const juce::Identifier enable("enable");
const juce::Identifier dontInit("dont-init");
const juce::Identifier onlyInputAHot("only-input-a-hot");
const juce::Identifier inputABangs("Input-a-bangs");
} // namespace ids

const juce::Identifier* const outputs[] = {&ids::outputValue1, &ids::bangValue1, &ids::outputValue2,
                                           &ids::bangValue2, &ids::outputValueInverted};
} // namespace

EvaluateItem::EvaluateItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(content);

    for (auto& input : inputs)
        input.addListener(this);
}

EvaluateItem::~EvaluateItem()
{
    stopTimer();

    for (auto& input : inputs)
        input.removeListener(this);
}

std::unique_ptr<fenwood::GuiItem> EvaluateItem::create(fenwood::CanvasGUIBuilder& builder,
                                                       const juce::ValueTree& node)
{
    return std::make_unique<EvaluateItem>(builder, node);
}

void EvaluateItem::update()
{
    auto& state = getCanvasState();
    expressionText = getProperty(ids::expression).toString();

    // Without a path the item is enabled; a value of its own keeps a property bound by an earlier update
    // from being overwritten.
    if (const auto path = getProperty(ids::enable).toString(); path.isNotEmpty())
        enableValue.referTo(state.getPropertyAsValue(path));
    else
        enableValue.referTo(juce::Value(juce::var(1.0)));

    const bool sendInitialValue = !(bool)getProperty(ids::dontInit);

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // A new source notifies the listeners at once, which evaluates.
        if (const auto path = getProperty(ids::inputValue[i]).toString(); path.isNotEmpty())
        {
            auto source = state.getPropertyAsValue(path);
            inputWatches[i].watch(state, path);
            inputs[i].referTo(source);
        }

        const auto parameterId = getProperty(ids::inputParameter[i]).toString();

        if (parameterId.isEmpty())
            continue;

        if (auto* parameter = state.getParameter(parameterId))
        {
            attachments[i].reset();
            attachments[i] = std::make_unique<juce::ParameterAttachment>(
                *parameter, [this, i](float value) { parameterInputChanged(i, value); });

            if (sendInitialValue)
                attachments[i]->sendInitialUpdate();
        }
    }

    for (const auto* output : outputs)
        if (const auto path = getProperty(*output).toString(); path.isNotEmpty())
            state.getPropertyAsValue(path);
}

std::vector<fenwood::SettableProperty> EvaluateItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    auto properties = builder.createPropertiesMenuLambda();
    auto parameters = builder.createParameterMenuLambda();

    std::vector<P> list;
    list.push_back({node, ids::expression, P::text, {}, {}});

    for (const auto& name : ids::inputValue)
        list.push_back({node, name, P::choice, {}, properties});

    for (const auto* output : outputs)
        list.push_back({node, *output, P::choice, {}, properties});

    for (const auto& name : ids::inputParameter)
        list.push_back({node, name, P::choice, {}, parameters});

    list.push_back({node, ids::outputParameter, P::choice, {}, parameters});
    list.push_back({node, ids::enable, P::choice, {}, properties});
    list.push_back({node, ids::dontInit, P::toggle, {}, {}});
    list.push_back({node, ids::onlyInputAHot, P::toggle, {}, {}});
    list.push_back({node, ids::inputABangs, P::toggle, {}, {}});
    return list;
}

void EvaluateItem::valueChanged(juce::Value& value)
{
    int input = -1;

    for (size_t i = 0; i < inputs.size() && input < 0; ++i)
        if (value.refersToSameSourceAs(inputs[i]))
            input = (int)i;

    if (input >= 0)
    {
        // The change was written by a link of a chain (this item's own evaluation, or another item's), or
        // reported inside one (a new source bound by an update): this evaluation is the next link.
        const fenwood::ChangeChain::Reaction reaction(inputWatches[(size_t)input].takeCause(), node);

        bool evaluates = false;

        if (input == 0)
        {
            const auto newA = (float)value.getValue();
            evaluates = !(bool)getProperty(ids::inputABangs) || (newA > 0.0f && lastInputA <= 0.0f);
            lastInputA = newA;
        }
        else
        {
            evaluates = !(bool)getProperty(ids::onlyInputAHot) && !(bool)getProperty(ids::inputABangs);
        }

        if (evaluates && reaction.mayRun())
            evaluateAndOutput();
    }

    GuiItem::valueChanged(value);
}

void EvaluateItem::parameterInputChanged(size_t input, float value)
{
    const juce::var number((double)value);

    // An evaluation that set the parameter runs this at once, inside its own writes. The input's value
    // reports a change only when it has one; a bound property's watch sees the write itself.
    if (!inputs[input].getValue().equalsWithSameType(number))
        inputWatches[input].noteChange();

    inputs[input].setValue(number);
}

void EvaluateItem::setOutput(const juce::Identifier& attribute, double value)
{
    if (const auto path = getProperty(attribute).toString(); path.isNotEmpty())
        getCanvasState().getPropertyAsValue(path).setValue(value);
}

void EvaluateItem::evaluateAndOutput()
{
    if (!((float)enableValue.getValue() > 0.0f))
        return;

    // Called from outside a chain, this evaluation starts one.
    const auto& running = fenwood::ChangeChain::current();
    const fenwood::ChangeChain::Link link(running.isOutside() ? fenwood::ChangeChain::linkAfter(running, node)
                                                              : running);

    const double r = evaluate();

    setOutput(ids::outputValue1, r);

    if (getProperty(ids::bangValue1).toString().isNotEmpty())
    {
        setOutput(ids::bangValue1, 1.0);
        bangLink = link.get();
        startTimer(1);
    }

    setOutput(ids::outputValue2, r);

    if (getProperty(ids::bangValue2).toString().isNotEmpty())
    {
        setOutput(ids::bangValue2, 1.0);
        bangLink = link.get();
        startTimer(1);
    }

    setOutput(ids::outputValueInverted, 1.0 - r);

    // The result is taken as a normalised value. "dont_output" and the like give no number: such a
    // result never reaches the patch. Beyond 0..1 the parameter would hold its end of the range anyway,
    // but the host and the parameter's listeners would be told the raw number.
    if (const auto parameterId = getProperty(ids::outputParameter).toString();
        parameterId.isNotEmpty() && std::isfinite(r))
        if (auto* parameter = getCanvasState().getParameter(parameterId))
            parameter->setValueNotifyingHost((float)juce::jlimit(0.0, 1.0, r));

    previousOutput = r;

    for (size_t i = 0; i < inputs.size(); ++i)
        previousInputs[i] = (double)inputs[i].getValue();
}

double EvaluateItem::evaluate()
{
    if (expressionText.isEmpty())
        return 0.0;

    scope.a = (double)inputs[0].getValue();
    scope.b = (double)inputs[1].getValue();
    scope.c = (double)inputs[2].getValue();
    scope.d = (double)inputs[3].getValue();
    scope.previousA = previousInputs[0];
    scope.previousB = previousInputs[1];
    scope.previousC = previousInputs[2];
    scope.previousD = previousInputs[3];
    scope.previousOutput = previousOutput;
    scope.width = getWidth();
    scope.height = getHeight();

    if (auto* peer = getPeer())
    {
        const auto window = peer->getBounds();
        scope.windowWidth = window.getWidth();
        scope.windowHeight = window.getHeight();
    }

    scope.state = &getCanvasState();
    return scope.parseAndEvaluate(expressionText, expression);
}

void EvaluateItem::timerCallback()
{
    // The end of a bang belongs to the chain of the evaluation that began it.
    const fenwood::ChangeChain::Link link(bangLink);
    stopTimer();
    setOutput(ids::bangValue1, 0.0);
    setOutput(ids::bangValue2, 0.0);
}

} // namespace velkor
