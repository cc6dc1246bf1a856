#include "guikit/CanvasOscilloscope.h"

#include <limits>

namespace fenwood
{

namespace
{
// The message thread draws from the rings while the audio thread writes them, without a lock: every
// ring sample is written and read as one relaxed atomic access, so a drawing sees each sample either
// before or after a block, never a torn value. A trace that mixes old and new samples is fine.
inline void storeSample(float* sample, float value) noexcept
{
    __atomic_store(sample, &value, __ATOMIC_RELAXED);
}

inline float loadSample(const float* sample) noexcept
{
    float value;
    __atomic_load(sample, &value, __ATOMIC_RELAXED);
    return value;
}

/** Writes n samples into a ring from index dest on, wrapping at the ring's end; sampleAt(i) gives the
    i-th of them. n is at most the ring's size. */
template <typename SampleAt>
void writeToRing(juce::AudioBuffer<float>& ring, int n, int dest, SampleAt&& sampleAt)
{
    const int size = ring.getNumSamples();
    jassert(n <= size && dest >= 0 && dest < size);

    float* const start = ring.getWritePointer(0);
    const int firstPart = juce::jmin(n, size - dest);

    // Atomic stores are not vectorised; unrolled, they run at the processor's store rate.
#pragma GCC unroll 8
    for (int i = 0; i < firstPart; ++i)
        storeSample(start + dest + i, sampleAt(i));

#pragma GCC unroll 8
    for (int i = firstPart; i < n; ++i)
        storeSample(start + (i - firstPart), sampleAt(i));
}

/** Copies n samples of one input channel, from sourceStart on, into a ring from index dest on; returns the
    range of their values. */
juce::Range<float> copyToRing(juce::AudioBuffer<float>& ring, const juce::AudioBuffer<float>& input,
                              int inputChannel, int sourceStart, int n, int dest)
{
    const float* source = input.getReadPointer(inputChannel, sourceStart);
    writeToRing(ring, n, dest, [source](int i) { return source[i]; });
    return juce::FloatVectorOperations::findMinAndMax(source, n);
}

/** Samples this close together are drawn less than a thousandth of a pixel apart even on a plot 2000
    pixels high: a run of them draws the same flat line. */
constexpr float flatTolerance = 1.0e-6f;
} // namespace

CanvasOscilloscope::CanvasOscilloscope(int channelToShow) : channel(channelToShow) {}

void CanvasOscilloscope::prepareToPlay(double newSampleRate, int)
{
    sampleRate = newSampleRate;
    const int size = juce::jmax(0, (int)newSampleRate);
    signalRing.setSize(1, size);
    syncRing.setSize(1, size);
    signalRing.clear();
    syncRing.clear();
    writePosition.store(0);
    quietSamples = 0; // the cleared rings may draw another trace than the last one drawn
}

void CanvasOscilloscope::pushSamples(const juce::AudioBuffer<float>& buffer)
{
    const int size = signalRing.getNumSamples();
    const int blockLength = buffer.getNumSamples();
    const int inputs = buffer.getNumChannels();

    if (size <= 0 || blockLength <= 0 || inputs <= 0)
        return;

    const int position = writePosition.load();

    // Only the last ring-full of a longer block can be kept; it lands where it would have landed had the
    // whole block been written.
    const int skipped = juce::jmax(0, blockLength - size);
    const int n = blockLength - skipped;
    const int dest = (int)(((juce::int64)position + skipped) % size);

    // The range of the signal samples written: the sync ring only places the window.
    juce::Range<float> written;

    if (syncChannel.load() >= 0)
    {
        written = copyToRing(signalRing, buffer, 0, skipped, n, dest);

        if (inputs > 1)
            copyToRing(syncRing, buffer, 1, skipped, n, dest);
        else
            writeToRing(syncRing, n, dest, [](int) { return 0.0f; });
    }
    else if (channel >= 0)
    {
        if (channel >= inputs)
            return;

        written = copyToRing(signalRing, buffer, channel, skipped, n, dest);
    }
    else
    {
        // The average of all inputs, summed in channel order as each share is taken.
        const float share = 1.0f / (float)inputs;
        const float* const* sources = buffer.getArrayOfReadPointers();
        float lowest = std::numeric_limits<float>::max(), highest = std::numeric_limits<float>::lowest();
        writeToRing(signalRing, n, dest,
                    [sources, inputs, share, skipped, &lowest, &highest](int i)
                    {
                        float sum = sources[0][skipped + i] * share;

                        for (int c = 1; c < inputs; ++c)
                            sum += sources[c][skipped + i] * share;

                        lowest = juce::jmin(lowest, sum);
                        highest = juce::jmax(highest, sum);
                        return sum;
                    });
        written = {lowest, juce::jmax(lowest, highest)};
    }

    writePosition.exchange((int)(((juce::int64)position + blockLength) % size));

    // A drawing reads the window and, before it, at most the trigger search's budget. Once all of those
    // samples hold one value (silence, or the patch's constant offset) the trace is a flat line that more
    // of the same does not change, wherever the sync signal places the window.
    const auto reach = (juce::int64)(sampleRate * timeWindow.load()) + (juce::int64)(sampleRate * 0.05);
    const bool flat = written.getLength() <= flatTolerance; // false for NaN
    const bool sameLevel = flat && quietSamples > 0 &&
                           std::abs(written.getStart() - flatLevel) <= flatTolerance &&
                           std::abs(written.getEnd() - flatLevel) <= flatTolerance;
    const bool traceMayChange = !sameLevel || quietSamples < reach;

    if (sameLevel)
    {
        quietSamples = juce::jmin(quietSamples + blockLength, 2 * (juce::int64)size);
    }
    else if (flat)
    {
        quietSamples = n;
        flatLevel = written.getStart();
    }
    else
    {
        quietSamples = 0;
    }

    if (traceMayChange)
        lastDataUpdate.exchange(juce::Time::currentTimeMillis());
}

void CanvasOscilloscope::createPlotPaths(juce::Path& path, juce::Path& filledPath,
                                         juce::Rectangle<float> bounds, CanvasPlotComponent&)
{
    createPaths(path, filledPath, bounds);
}

void CanvasOscilloscope::createPaths(juce::Path& path, juce::Path& filledPath,
                                     juce::Rectangle<float> bounds) const
{
    const int size = signalRing.getNumSamples();

    if (sampleRate < 20.0 || size <= 0)
        return;

    const int count = juce::jlimit(0, size, (int)(sampleRate * timeWindow.load()));
    const float* signal = signalRing.getReadPointer(0);
    const float* trigger = syncChannel.load() >= 0 ? syncRing.getReadPointer(0) : signal;

    int start = (writePosition.load() - count + 1) % size;

    if (start < 0)
        start += size;

    auto stepBack = [&start, size] { start = start == 0 ? size - 1 : start - 1; };
    int budget = (int)(sampleRate * 0.05) - 1;

    while (budget > 0 && loadSample(trigger + start) <= 0.0f)
    {
        stepBack();
        --budget;
    }

    while (budget > 0 && loadSample(trigger + start) > 0.0f)
    {
        stepBack();
        --budget;
    }

    const float x = bounds.getX();
    const float width = bounds.getWidth();
    const float height = bounds.getHeight();
    const float bottom = bounds.getBottom();
    auto yOf = [bottom, height](float v) { return bottom - (v + 1.0f) * height / 2.0f; };

    path.clear();
    path.startNewSubPath(x, yOf(loadSample(signal + start)));

    for (int i = 1; i <= count - 2; ++i)
    {
        start = start + 1 == size ? 0 : start + 1;
        path.lineTo(x + (float)i * width / (float)(count - 1), yOf(loadSample(signal + start)));
    }

    filledPath = path;
    filledPath.lineTo(x + width, bottom);
    filledPath.lineTo(x, bottom);
    filledPath.closeSubPath();
}

} // namespace fenwood
