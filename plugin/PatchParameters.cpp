#include "plugin/PatchParameters.h"

#include "plugin/ParameterSanitiser.h"

#include <cmath>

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
thread_local bool replacingHere = false;              // a replacement of the whole state runs on this thread
thread_local ChangeClock::Time replacementReadAt = 0; // when the innermost one read the parameters

bool isMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}
} // namespace

HostParameter::Replacement::Replacement(ChangeClock::Time readAt)
    : outer(!replacingHere), outerReadAt(replacementReadAt)
{
    replacingHere = true;
    replacementReadAt = readAt;
}

HostParameter::Replacement::~Replacement()
{
    replacementReadAt = outerReadAt;
    if (outer)
        replacingHere = false;
}

bool HostParameter::Replacement::isUnderWay() noexcept
{
    return replacingHere;
}

void HostParameter::valueChanged(float newValue)
{
    // Any thread, the audio thread included: atomics only.
    if (!std::isfinite(newValue))
    {
        // Stored without a notice of its own: the caller that set the value notifies after this (the watcher
        // then has the listeners told the value held), and the parameter state (and through it the patch and
        // the next save) reads the value stored by then.
        juce::AudioProcessorParameter& parameter = *this;
        parameter.setValue(velkor::ParameterSanitiser::normalisedValue(parameter, std::nullopt));
        return;
    }

    if (held.exchange(newValue) == newValue)
        return;

    if (replacingHere)
    {
        // A value set from outside before the replacement read the parameters is history now: a load asked
        // for earlier takes this one over. One set since is newer than this value, and the replacement puts
        // it back.
        if (auto stamp = lastOutsideChange.load(); stamp <= replacementReadAt)
            lastOutsideChange.compare_exchange_strong(stamp, 0);
        // On the message thread the wrapper tells the host of the new value, which it may hand back later.
        if (isMessageThread())
            markReported();
        return;
    }

    lastOutsideValue.store(newValue);
    lastOutsideChange.store(clock.tick());

    // A replacement on another thread may have set its own value between the store of this one and this
    // notice, finding no newer stamp then: the value stamped last is the one held.
    if (get() != newValue)
    {
        juce::AudioProcessorParameter& parameter = *this;
        parameter.setValue(convertTo0to1(newValue));
    }
}

void HostParameter::forgetChangesSince(ChangeClock::Time time) noexcept
{
    auto stamp = lastOutsideChange.load();
    if (stamp <= time || !lastOutsideChange.compare_exchange_strong(stamp, 0))
        return;
    if (isMessageThread())
        markReported();
}

void HostParameter::NoticeWatcher::parameterValueChanged(int, float noticed)
{
    // A notice of a value the parameter did not keep as it was given (one that is not a number): the
    // listeners it reached show that value until they hear the value held. Snapped and limited values show
    // as the value held already.
    if (std::isfinite(noticed) || parameter.correctionPending.exchange(true))
        return;

    if (parameter.correctionRequest != nullptr)
        parameter.correctionRequest();
}

void HostParameter::sendCorrection()
{
    if (correctionPending.exchange(false))
        sendValueChangedMessageToListeners(convertTo0to1(get()));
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

juce::AudioProcessorValueTreeState::ParameterLayout createLayout(const ORVA::ParameterInterface& patch,
                                                                 ChangeClock& clock)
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
            clock, juce::ParameterID{juce::String::fromUTF8(id != nullptr ? id : ""), 1}, name, range,
            (float)info.initialValue, attributes));
    }

    return layout;
}

} // namespace PatchParameters
