#pragma once

#include "support/BareProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_osc/juce_osc.h>

#include <functional>

#include "support/JuceTestEnvironment.h"

namespace control_test
{

using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

/** A UDP port that nothing held a moment ago and no other test is handed. */
int findFreePort();

/** A UDP port below the limit (and below the program's own 9000) that nothing held a moment ago and no other
    test is handed, or 0 when none was found. */
int findFreePortBelow(int limit);

/** The parameter's normalised value. */
inline float normalised(const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}

/** A processor named "Gorvanth" with a few parameters, one of them "UDP Port" (0 to 9999 in whole steps,
    shown with two decimals). */
class NamedProcessor : public test_support::BareProcessor
{
public:
    NamedProcessor();

    const juce::String getName() const override { return "Gorvanth"; }
    bool acceptsMidi() const override { return true; }

    juce::AudioParameterFloat* attack;
    juce::AudioParameterFloat* kickPitch;
    juce::AudioParameterFloat* volume;
    juce::AudioParameterFloat* udpPort;
};

} // namespace control_test
