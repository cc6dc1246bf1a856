#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace fenwood
{

/** Follows one ranged parameter from any thread: the value lands in an atomic (in the parameter's own
    units), and a callback set as afterChange runs later on the message thread. Without a parameter the
    attachment holds a plain 0..1 position. Attaching, detaching and destruction happen on the message
    thread. */
template <typename ValueType>
class ParameterAttachment : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
public:
    ParameterAttachment() = default;

    ~ParameterAttachment() override
    {
        detach();
        cancelPendingUpdate();
        onChange = nullptr;
        afterChange = nullptr;
    }

    /** Stops following the present parameter; then, with a parameter, takes its current value and follows
        it from now on. */
    void attach(juce::RangedAudioParameter* newParameter)
    {
        detach();

        if (newParameter == nullptr)
            return;

        parameter = newParameter;
        value.store(static_cast<ValueType>(parameter->convertFrom0to1(parameter->getValue())));

        if (onChange)
            onChange();

        parameter->addListener(this);
    }

    /** Stops following the parameter; the attachment then holds a plain position. */
    void detach()
    {
        if (parameter != nullptr)
            parameter->removeListener(this);

        parameter = nullptr;
    }

    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    /** In the parameter's own units, or the plain position. */
    ValueType getValue() const noexcept { return value.load(); }

    /** The value as a position over the parameter's range (0..1), or the plain position; 0 when the range
        gives no number. */
    ValueType getNormalisedValue() const
    {
        const auto current = value.load();

        if (parameter == nullptr)
            return current;

        const auto normalised = static_cast<ValueType>(
            parameter->getNormalisableRange().convertTo0to1(static_cast<float>(current)));
        return std::isfinite(normalised) ? normalised : ValueType();
    }

    /** What the parameter reports (any thread): stores the value, runs onChange, and has afterChange run on
        the message thread. Also how a position is set when no parameter is attached. */
    void parameterValueChanged(int, float newValue) override
    {
        const auto units = parameter != nullptr ? parameter->convertFrom0to1(newValue) : newValue;
        value.exchange(static_cast<ValueType>(units));

        if (onChange)
            onChange();

        if (afterChange)
            triggerAsyncUpdate();
    }

    /** Runs on the thread that changes the value. */
    std::function<void()> onChange;

    /** Runs on the message thread after a change. */
    std::function<void()> afterChange;

private:
    void parameterGestureChanged(int, bool) override {}

    void handleAsyncUpdate() override
    {
        if (afterChange)
            afterChange();
    }

    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<ValueType> value{ValueType()};

    JUCE_DECLARE_NON_COPYABLE(ParameterAttachment)
};

} // namespace fenwood
