#include "guikit/CanvasLevelSource.h"

#include <cmath>

namespace fenwood
{

void CanvasLevelSource::setupSource(int newNumChannels, double sampleRate, int holdTimeMs)
{
    const int wanted = juce::jlimit(0, maxChannels, newNumChannels);
    const int current = numChannels.load();

    for (int i = current; i < wanted; ++i)
    {
        channels[(size_t)i].peak.store(0.0f);
        channels[(size_t)i].rms.store(0.0f);
        channels[(size_t)i].holdCountdown = 0;
    }

    numChannels.store(wanted);

    // Round half to even, as the default floating-point rounding mode does.
    holdSamples = (int)std::lrint((double)holdTimeMs * (sampleRate * 0.001));
}

const CanvasLevelSource::LevelChannel* CanvasLevelSource::getChannel(int index) const noexcept
{
    return juce::isPositiveAndBelow(index, numChannels.load()) ? &channels[(size_t)index] : nullptr;
}

void CanvasLevelSource::pushSamples(const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int count = juce::jmin(buffer.getNumChannels(), numChannels.load());

    for (int i = 0; i < count; ++i)
    {
        auto& record = channels[(size_t)i];
        float blockPeak = 0.0f;
        float blockRms = 0.0f;

        if (!buffer.hasBeenCleared() && n > 0)
        {
            const float* samples = buffer.getReadPointer(i);
            const auto range = juce::FloatVectorOperations::findMinAndMax(samples, n);
            blockPeak = juce::jmax(std::abs(range.getStart()), std::abs(range.getEnd()));

            // A block whose peak is 0 holds only zeros: its RMS is 0 without the scan (a silent instance's
            // every block).
            if (blockPeak != 0.0f)
            {
                double sumOfSquares = 0.0;

                for (int s = 0; s < n; ++s)
                    sumOfSquares += (double)samples[s] * (double)samples[s];

                blockRms = (float)std::sqrt(sumOfSquares / (double)n);
            }
        }

        const float storedRms = record.rms.load();
        record.rms.exchange(blockRms < storedRms ? storedRms * 0.9f : blockRms);

        if (blockPeak >= record.peak.load())
        {
            record.peak.exchange(blockPeak);
            record.holdCountdown = holdSamples;
        }
        else
        {
            // Once the hold has run out the countdown stays negative (pinned at -1 so that it never wraps),
            // and every block's peak replaces the stored one until a louder one arrives.
            record.holdCountdown = record.holdCountdown < 0
                                       ? -1
                                       : record.holdCountdown - juce::jmin(n, record.holdCountdown + 1);

            if (record.holdCountdown < 0)
                record.peak.exchange(blockPeak);
        }
    }
}

} // namespace fenwood
