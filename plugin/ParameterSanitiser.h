#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The one rule for every value that reaches a host parameter from outside: a saved state, a preset file,
    an OSC message, the host itself. A value that is not a number (NaN, a text that does not read as a
    number, no value at all) takes the parameter's default; any other number is held within the
    parameter's range, infinities at its ends. So a parameter never holds anything but a finite value
    within its range, and a save writes that value back. */
namespace velkor::ParameterSanitiser
{

/** The number a stored or received value holds: a number, or a text that reads as one number in full
    (blanks around it allowed; "nan" and "inf" are numbers, "12abc" is not). Anything else holds none. */
std::optional<double> readNumber(const juce::var& value);

/** The plain value the parameter takes for a value in its own units. */
float plainValue(const juce::RangedAudioParameter& parameter, std::optional<double> value);

/** The normalised value (0..1) the parameter takes for a normalised value. */
float normalisedValue(const juce::AudioProcessorParameter& parameter, std::optional<double> value);

/** Gives every PARAM child of a state tree whose id names one of the state's parameters a value by
    plainValue, and every parameter without a PARAM child a new one holding its default, so that the tree
    installed and the next save hold a number for each parameter. A value that already is a number within
    the range keeps its text as it is; PARAM children without an id are dropped, those of other ids left
    alone. Answers the number of values changed, added or dropped. */
int sanitiseState(juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters);

} // namespace velkor::ParameterSanitiser
