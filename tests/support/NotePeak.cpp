/*
 * Plays one held note through a processor in 60 blocks and keeps the largest absolute sample from
 * the note's start on, over both channels.
 */
#include "support/NotePeak.h"

#include <cmath>
#include <limits>

namespace test_support
{
float notePeak(juce::AudioProcessor& processor)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    processor.setPlayConfigDetails(0, 2, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    float peak = 0.0f;

    for (int block = 0; block < 60; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 20)
            midi.addEvent(juce::MidiMessage::noteOn(1, 48, (juce::uint8)110), 0);
        // The buffer is reused, so without this the processor would be handed its own last block.
        buffer.clear();
        processor.processBlock(buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            if (!std::isfinite(buffer.getSample(0, i)) || !std::isfinite(buffer.getSample(1, i)))
                peak = std::numeric_limits<float>::quiet_NaN();

        // The blocks before the note are checked for non-finite samples but add nothing to the
        // peak; once NaN, the peak stays NaN.
        if (block >= 20 && !std::isnan(peak))
            peak = std::max(peak, buffer.getMagnitude(0, blockSize));
    }

    processor.releaseResources();
    return peak;
}
} // namespace test_support
