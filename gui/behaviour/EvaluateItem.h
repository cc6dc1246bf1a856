#pragma once

#include "gui/behaviour/NewScope.h"
#include "guikit/ChangeChain.h"
#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <limits>
#include <memory>

namespace velkor
{

/** The invisible "Evaluate" layout node: an expression over up to four inputs (state properties or
    parameters) whose result goes to state properties, bang properties and a parameter. */
class EvaluateItem : public fenwood::GuiItem, private juce::Timer
{
public:
    EvaluateItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~EvaluateItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &content; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    /** Evaluates on a change of an input, as the hot-input and bang flags allow. */
    void valueChanged(juce::Value& value) override;

    /** Evaluates and writes the outputs, unless disabled. */
    void evaluateAndOutput();

    /** The expression's result for the current inputs. */
    double evaluate();

private:
    void timerCallback() override;
    void setOutput(const juce::Identifier& attribute, double value);
    void parameterInputChanged(size_t input, float value);

    juce::Component content;
    juce::String expressionText;
    std::array<juce::Value, 4> inputs;
    juce::Value enableValue;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 4> attachments;
    std::array<fenwood::ChangeChain::Watch, 4> inputWatches;
    fenwood::ChangeChain::Cause bangLink;
    std::array<double, 4> previousInputs{};
    double previousOutput = 0.0;
    float lastInputA = std::numeric_limits<float>::lowest();
    NewScope scope;
    juce::Expression expression;

    JUCE_DECLARE_NON_COPYABLE(EvaluateItem)
};

} // namespace velkor
