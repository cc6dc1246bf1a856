#include "plugin/PatchParameters.h"

#include "plugin/ParameterSanitiser.h"

#include <cmath>
#include <limits>

namespace PatchParameters
{

namespace
{
juce::String numberText(float value)
{
    return juce::String(value, 2);
}

/** Choice v of the labels, v being the value truncated toward zero, with "_" shown as a blank. A value
    outside the list shows as a number. */
juce::String choiceText(const juce::StringArray& labels, float value)
{
    const auto choice = (int)value;

    if (choice < 0 || choice >= labels.size())
        return numberText(value);

    return labels[choice];
}

juce::StringArray readLabels(const ORVA::ParameterInfo& info)
{
    juce::StringArray labels;

    for (int i = 0; i < info.steps; ++i)
        labels.add(juce::String::fromUTF8(info.enumValues[i] != nullptr ? info.enumValues[i] : "")
                       .replaceCharacter('_', ' '));

    return labels;
}
} // namespace

namespace
{
thread_local bool replacingHere = false;  // a replacement of the whole state runs on this thread
thread_local bool takingBackHere = false; // a value handed back is being taken back on this thread

bool isMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}
} // namespace

bool isWithinRounding(float value, float other) noexcept
{
    return std::abs(value - other) <= 1.0e-6f * (1.0f + std::abs(other));
}

HostParameter::Replacement::Replacement() : outer(!replacingHere)
{
    replacingHere = true;
}

HostParameter::Replacement::~Replacement()
{
    if (outer)
        replacingHere = false;
}

void HostParameter::valueChanged(float newValue)
{
    juce::AudioProcessorParameter& parameter = *this;

    if (!std::isfinite(newValue))
    {
        // Stored without a notice of its own: the caller that set the value notifies after this, and the
        // parameter state (and through it the patch and the next save) reads the value stored by then.
        parameter.setValue(velkor::ParameterSanitiser::normalisedValue(parameter, std::nullopt));
        return;
    }

    if (takingBackHere)
        return;

    if (replacingHere)
    {
        if (const auto before = held.exchange(newValue); before != newValue)
            keepDisplaced(before);
        return;
    }

    // Any thread, the audio thread included: atomics only.
    if (!isMessageThread() && isPassedBack(newValue))
    {
        // As above, the value is stored back before anyone is told of the one handed in.
        const juce::ScopedValueSetter<bool> takingBack(takingBackHere, true);
        parameter.setValue(convertTo0to1(held.load()));
        return;
    }

    // The host hands back the value held as well, at times a rounding away from it: that ends nothing.
    if (!isWithinRounding(newValue, held.exchange(newValue)))
        forgetDisplaced();
}

void HostParameter::keepDisplaced(float value) noexcept
{
    displaced[nextDisplaced.fetch_add(1) % displaced.size()].store(value);
    displacedAtMs.store(juce::Time::getMillisecondCounter());
}

bool HostParameter::isPassedBack(float value) const noexcept
{
    if (juce::Time::getMillisecondCounter() - displacedAtMs.load() > passedBackMs)
        return false;

    for (const auto& one : displaced)
        if (isWithinRounding(value, one.load()))
            return true;

    return false;
}

void HostParameter::forgetDisplaced() noexcept
{
    for (auto& one : displaced)
        one.store(std::numeric_limits<float>::quiet_NaN());
}

ORVA::ParameterInfo makeClearedInfo()
{
    ORVA::ParameterInfo info;
    info.type = 0;
    info.ioType = 2;
    info.minimum = 0.0;
    info.maximum = 1.0;
    info.initialValue = 0.0;
    info.exponent = 1.0;
    info.steps = 0;
    info.debug = false;
    info.saveable = false;
    info.transmittable = false;
    info.initialized = false;
    info.visible = false;
    info.enumValues = nullptr;
    info.displayName = "";
    info.unit = "";
    info.signalIndex = -1;
    return info;
}

ORVA::ParameterInfo describe(const ORVA::ParameterInterface& patch, ORVA::ParameterIndex index)
{
    auto info = makeClearedInfo();
    patch.getParameterInfo(index, &info);
    return info;
}

juce::NormalisableRange<float> makeRange(const ORVA::ParameterInfo& info)
{
    const double span = info.maximum - info.minimum;
    double interval = 0.0;

    if (info.steps >= 2)
        interval = span / (double)(info.steps - 1);
    else if (info.steps == 1)
        interval = span;

    // A skew must be positive; an exponent of zero or below has no meaning as a curve and maps linearly.
    const double skew = info.exponent > 0.0 ? 1.0 / info.exponent : 1.0;

    return {(float)info.minimum, (float)info.maximum, (float)interval, (float)skew, false};
}

bool isForwarded(const ORVA::ParameterInfo& info)
{
    // The first of the patch's four parameter flags says that the parameter takes part in the patch's
    // state; only such parameters, and only named ones, are driven from the host side.
    return info.saveable && info.displayName != nullptr && info.displayName[0] != 0;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout(const ORVA::ParameterInterface& patch)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (ORVA::ParameterIndex i = 0; i < patch.getNumParameters(); ++i)
    {
        const auto* id = patch.getParameterId(i);
        const auto info = describe(patch, i);
        const auto name = juce::String::fromUTF8(info.displayName != nullptr ? info.displayName : "");
        const auto range = makeRange(info);
        auto attributes = juce::AudioParameterFloatAttributes().withCategory(
            juce::AudioProcessorParameter::genericParameter);

        if (info.enumValues != nullptr && info.steps > 0)
        {
            attributes = attributes.withLabel({}).withStringFromValueFunction(
                [labels = readLabels(info)](float value, int) { return choiceText(labels, value); });
        }
        else if (name.isNotEmpty())
        {
            attributes = attributes.withLabel(juce::String::fromUTF8(info.unit != nullptr ? info.unit : ""))
                             .withStringFromValueFunction([](float value, int) { return numberText(value); });
        }
        else
        {
            continue;
        }

        layout.add(std::make_unique<HostParameter>(
            juce::ParameterID{juce::String::fromUTF8(id != nullptr ? id : ""), 1}, name, range,
            (float)info.initialValue, attributes));
    }

    return layout;
}

} // namespace PatchParameters
