#include "guikit/CanvasLevelSource.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fenwood
{

namespace
{
// The largest magnitude in a block: sixteen samples at a time on four lanes where the processor has them.
float peakMagnitude(const float* samples, int n)
{
    int s = 0;
    float peak = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;

    for (; s + 16 <= n; s += 16)
    {
        a = _mm_max_ps(a, _mm_and_ps(_mm_loadu_ps(samples + s), magnitudeBits));
        b = _mm_max_ps(b, _mm_and_ps(_mm_loadu_ps(samples + s + 4), magnitudeBits));
        c = _mm_max_ps(c, _mm_and_ps(_mm_loadu_ps(samples + s + 8), magnitudeBits));
        d = _mm_max_ps(d, _mm_and_ps(_mm_loadu_ps(samples + s + 12), magnitudeBits));
    }

    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d)));
    peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
#endif
    for (; s < n; ++s)
        peak = std::max(peak, std::abs(samples[s]));

    return peak;
}
} // namespace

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
            blockPeak = peakMagnitude(samples, n);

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
