#include "plugin/PatchParameters.h"

#include "plugin/ParameterSanitiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
thread_local bool replacingHere = false;               // a replacement of the whole state runs on this thread
thread_local ChangeClock::Time replacementAskedAt = 0; // when the innermost one was asked for
thread_local ChangeClock::Time setAsOfTime = 0;        // when the values set here count as set, 0 for now
thread_local bool undoingHere = false;                 // the undo history gives back the values set here

bool isMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}
} // namespace

HostParameter::Replacement::Replacement(ChangeClock::Time askedAt)
    : outer(!replacingHere), outerAskedAt(replacementAskedAt)
{
    replacingHere = true;
    replacementAskedAt = askedAt;
}

HostParameter::Replacement::~Replacement()
{
    replacementAskedAt = outerAskedAt;
    if (outer)
        replacingHere = false;
}

bool HostParameter::Replacement::isUnderWay() noexcept
{
    return replacingHere;
}

HostParameter::SetAsOf::SetAsOf(ChangeClock::Time at) : outerAt(setAsOfTime)
{
    setAsOfTime = at;
}

HostParameter::SetAsOf::~SetAsOf()
{
    setAsOfTime = outerAt;
}

HostParameter::UndoOrRedo::UndoOrRedo() : outer(!undoingHere)
{
    undoingHere = true;
}

HostParameter::UndoOrRedo::~UndoOrRedo()
{
    if (outer)
        undoingHere = false;
}

std::uint64_t HostParameter::pack(float value, std::uint32_t stores) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return ((std::uint64_t)stores << 32) | bits;
}

HostParameter::Held HostParameter::unpack(std::uint64_t word) noexcept
{
    const auto bits = (std::uint32_t)word;
    Held result{0.0f, (std::uint32_t)(word >> 32)};
    std::memcpy(&result.value, &bits, sizeof(bits));
    return result;
}

bool HostParameter::holds(float normalised) const noexcept
{
    const auto value = get();
    return isHeld(value, convertFrom0to1(normalised), normalised);
}

bool HostParameter::isHeld(float held, float newValue, float newNormalised) const noexcept
{
    if (held == newValue)
        return true;

    // Only a value a few float steps away can be the value held sent through 0..1 and back; the conversion
    // is left to those few. A step of the normalised value is a step of the range's span: near 0 the trip
    // moves a value by far more than a float step of its own.
    constexpr float closeBy = 1.0e-5f;
    const auto& range = getNormalisableRange();
    if (std::abs(held - newValue) >
        closeBy * std::max({std::abs(held), std::abs(newValue), range.end - range.start}))
        return false;

    return convertTo0to1(held) == newNormalised;
}

float HostParameter::getValue() const
{
    return convertTo0to1(get());
}

void HostParameter::setValue(float newNormalisedValue)
{
    // Any thread, the audio thread included: atomics only. A value that is not a number is held as the
    // default, one beyond 0..1 as the end it passed; the notice of it that follows has the listeners told
    // the value held.
    const auto& asHostSees = static_cast<const juce::AudioProcessorParameter&>(*this);
    const auto normalised = !std::isnan(newNormalisedValue)
                                ? juce::jlimit(0.0f, 1.0f, newNormalisedValue)
                                : velkor::ParameterSanitiser::normalisedValue(asHostSees, std::nullopt);
    const auto newValue = convertFrom0to1(normalised);
    // At 0 is at the range's start: no conversion on the automation road.
    const bool wasAtZero = get() <= getNormalisableRange().start;

    // The time the value counts as set: none for a replacement's.
    ChangeClock::Time setAt = 0;
    bool stored = false;
    if (replacingHere)
    {
        stored = storeReplacing(newValue, normalised, replacementAskedAt);
    }
    else if (setAsOfTime != 0)
    {
        setAt = setAsOfTime;
        stored = storeAsOf(newValue, normalised, setAt);
    }
    else
    {
        setAt = storeFromOutside(newValue, normalised);
        stored = setAt != 0;
    }

    // A rise from 0 keeps the time it was set: a momentary button's command counts as sent then. One that
    // an undo or a redo gives back takes back or makes again an edit, and presses nothing.
    if (stored && wasAtZero && normalised != 0.0f && !undoingHere)
        countRise(setAt);

    // On the message thread the library's wrapper tells the host of a value a load or a command sets, and
    // the host may hand it back later.
    if (stored && (replacingHere || setAsOfTime != 0) && isMessageThread())
        markReported();

    valueChanged(get());
}

ChangeClock::Time HostParameter::storeFromOutside(float newValue, float newNormalised) noexcept
{
    auto seen = held.load();
    if (isHeld(unpack(seen).value, newValue, newNormalised))
        return 0;

    // The stamp goes first: a replacement that sees no newer stamp and stores finds this store after its own,
    // or its own store fails on this one and it sees the stamp.
    const auto stamp = clock.tick();
    lastOutsideChange.store(stamp);
    while (!held.compare_exchange_weak(seen, pack(newValue, unpack(seen).stores + 1)))
    {
    }
    return stamp;
}

void HostParameter::countRise(ChangeClock::Time setAt) noexcept
{
    // Counted first, so that rises stored from several threads at once each take their own number, with the
    // time it keeps: setAt, or a later one when this thread was held since the value was stored while later
    // rises were counted. A reader of a rise whose time is not stored yet looks again once this thread asks
    // it to, below.
    if (riseStepWatcher != nullptr)
        riseStepWatcher(RiseStep::timeTaken, setAt, std::nullopt);

    const auto rise = rises.count(setAt);

    if (riseStepWatcher != nullptr)
        riseStepWatcher(RiseStep::counted, setAt, rise.number);

    rises.store(rise);

    if (riseRequest != nullptr)
        riseRequest();
}

bool HostParameter::storeAsOf(float newValue, float newNormalised, ChangeClock::Time at) noexcept
{
    auto seen = held.load();
    for (;;)
    {
        // Read after the value it may store over: a value from outside stored since makes the store fail,
        // and one on its way has stamped first.
        auto stamp = lastOutsideChange.load();
        if (stamp > at)
            return false;

        // A value equal to the one held is set all the same: nothing is stored, but the value held counts as
        // set at that time, so that a load asked for before it leaves it alone.
        const bool alreadyHeld = isHeld(unpack(seen).value, newValue, newNormalised);
        if (alreadyHeld || held.compare_exchange_weak(seen, pack(newValue, unpack(seen).stores + 1)))
        {
            // A stamp taken since belongs to a value set later, which follows this one; no stamp goes back.
            while (stamp < at && !lastOutsideChange.compare_exchange_weak(stamp, at))
            {
            }
            return !alreadyHeld;
        }
    }
}

bool HostParameter::storeReplacing(float newValue, std::optional<float> newNormalised,
                                   ChangeClock::Time askedAt, float* replaced) noexcept
{
    auto seen = held.load();
    for (;;)
    {
        // Read after the value it may store over: a value from outside stored since makes the store fail.
        auto stamp = lastOutsideChange.load();
        const auto heldNow = unpack(seen).value;
        if (stamp > askedAt ||
            (newNormalised.has_value() ? isHeld(heldNow, newValue, *newNormalised) : heldNow == newValue))
            return false;

        if (held.compare_exchange_weak(seen, pack(newValue, unpack(seen).stores + 1)))
        {
            // The value it replaced is history; a stamp taken since belongs to a value stored after this one.
            lastOutsideChange.compare_exchange_strong(stamp, 0);
            if (replaced != nullptr)
                *replaced = heldNow;
            return true;
        }
    }
}

bool HostParameter::replaceValue(float newValue)
{
    // Any thread, the host's included: atomics only. Only the value a state was saved with gives the same
    // save again; the library's parameter state would set it through 0..1.
    jassert(replacingHere);
    auto value = velkor::ParameterSanitiser::plainValue(*this, newValue);
    if (getNormalisableRange().interval > 0.0f)
        value = convertFrom0to1(convertTo0to1(value));

    float replaced = 0.0f;
    if (!storeReplacing(value, std::nullopt, replacementAskedAt, &replaced))
        return false;

    valueChanged(get());

    // A value a float step from the one it replaced may look the same to the listeners: they hear nothing
    // new then, and the host is told nothing it has not heard.
    const auto normalised = convertTo0to1(value);
    if (normalised != convertTo0to1(replaced))
    {
        if (isMessageThread())
            markReported();
        tellListeners(normalised);
    }
    return true;
}

void HostParameter::NoticeWatcher::parameterValueChanged(int, float noticed)
{
    if (!parameter.lookedAtByProcessor.load())
        parameter.lookAgain(noticed);
}

void HostParameter::lookAgain(float noticed)
{
    // A notice of a value the parameter does not hold: the listeners it reached show that value until they
    // hear the value held. Snapped and limited values are the value held already, and so is the value held
    // as a correction sends it, even where the trip back from 0..1 would land a float step away.
    if ((std::isfinite(noticed) && holds(noticed)) || correctionPending.exchange(true))
        return;

    if (correctionRequest != nullptr)
        correctionRequest();
}

void HostParameter::setValueNotifyingFromMessageThread(float newNormalisedValue)
{
    if (correctionRequest == nullptr)
    {
        setValueNotifyingHost(newNormalisedValue);
        return;
    }

    setValue(newNormalisedValue);

    if (valueForwarder != nullptr)
        valueForwarder(get());

    if (!correctionPending.exchange(true))
        correctionRequest();
}

void HostParameter::sendCorrection()
{
    if (correctionPending.exchange(false))
        tellListeners(convertTo0to1(get()));
}

void HostParameter::reportHeldValue()
{
    markReported();
    tellListeners(convertTo0to1(get()));
}

void HostParameter::tellListeners(float normalised)
{
    sendValueChangedMessageToListeners(normalised);
}

NoticeLook::NoticeLook(juce::AudioProcessor& owner) : processor(owner)
{
    for (auto* parameter : processor.getParameters())
    {
        byIndex.push_back(dynamic_cast<HostParameter*>(parameter));
        if (byIndex.back() != nullptr)
            byIndex.back()->lookedAtByProcessor = true;
    }
    processor.addListener(this);
}

NoticeLook::~NoticeLook()
{
    processor.removeListener(this);
    for (auto* parameter : byIndex)
        if (parameter != nullptr)
            parameter->lookedAtByProcessor = false;
}

void NoticeLook::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float noticed)
{
    // Every other listener has heard the notice: a value the host sent meanwhile, stored after the host's
    // wrapper read this one and before the host heard it, is older in the host's lane than this notice,
    // which the host would hold over it. The host is told the value held once more.
    if (index >= 0 && (size_t)index < byIndex.size() && byIndex[(size_t)index] != nullptr)
        byIndex[(size_t)index]->lookAgain(noticed);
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
