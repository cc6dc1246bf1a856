#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace test_support
{
/** Prepares the processor for stereo blocks of 512 at 44.1 kHz, runs 20 blocks without notes and then 40 with
    a note from their start; answers the largest sample of the left channel meanwhile, or NaN once a
    sample is not a finite number. */
float notePeak(juce::AudioProcessor& processor);
} // namespace test_support
