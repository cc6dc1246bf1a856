/*
 * Tallies gesture begins and ends apart for one parameter index, so that a test can see whether
 * they pair up; value changes and other processor changes are ignored.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace test_support
{
/** Counts the change gestures that a processor reports for one of its parameters. */
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter(int index) : parameterIndex(index) {}

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        begins += index == parameterIndex ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ends += index == parameterIndex ? 1 : 0;
    }

    int parameterIndex;
    // Plain ints without a lock: callbacks and reads must not overlap on different threads.
    int begins = 0;
    int ends = 0;
};
} // namespace test_support
