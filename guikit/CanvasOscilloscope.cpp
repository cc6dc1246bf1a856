#include "guikit/CanvasOscilloscope.h"

namespace fenwood
{

namespace
{
enum class Mode
{
    replace,
    add
};

/** Writes n samples of one input channel, starting at sourceStart, into a ring from index dest on,
    wrapping at the ring's end. n is at most the ring's size. */
void writeToRing(juce::AudioBuffer<float>& ring, const juce::AudioBuffer<float>& input, int inputChannel,
                 int sourceStart, int n, int dest, float gain, Mode mode)
{
    const int size = ring.getNumSamples();
    jassert(n <= size && dest >= 0 && dest < size);

    const float* source = input.getReadPointer(inputChannel, sourceStart);
    float* target = ring.getWritePointer(0);
    const int firstPart = juce::jmin(n, size - dest);
    const int secondPart = n - firstPart;

    auto write = [gain, mode](float* to, const float* from, int count)
    {
        if (count <= 0)
            return;

        if (mode == Mode::add)
            juce::FloatVectorOperations::addWithMultiply(to, from, gain, count);
        else if (gain == 1.0f)
            juce::FloatVectorOperations::copy(to, from, count);
        else
            juce::FloatVectorOperations::copyWithMultiply(to, from, gain, count);
    };

    write(target + dest, source, firstPart);
    write(target, source + firstPart, secondPart);
}

void clearRing(juce::AudioBuffer<float>& ring, int n, int dest)
{
    const int size = ring.getNumSamples();
    const int firstPart = juce::jmin(n, size - dest);
    ring.clear(0, dest, firstPart);

    if (n > firstPart)
        ring.clear(0, 0, n - firstPart);
}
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

    if (syncChannel.load() >= 0)
    {
        writeToRing(signalRing, buffer, 0, skipped, n, dest, 1.0f, Mode::replace);

        if (inputs > 1)
            writeToRing(syncRing, buffer, 1, skipped, n, dest, 1.0f, Mode::replace);
        else
            clearRing(syncRing, n, dest);
    }
    else if (channel >= 0)
    {
        if (channel >= inputs)
            return;

        writeToRing(signalRing, buffer, channel, skipped, n, dest, 1.0f, Mode::replace);
    }
    else
    {
        const float share = 1.0f / (float)inputs;
        writeToRing(signalRing, buffer, 0, skipped, n, dest, share, Mode::replace);

        for (int i = 1; i < inputs; ++i)
            writeToRing(signalRing, buffer, i, skipped, n, dest, share, Mode::add);
    }

    writePosition.exchange((int)(((juce::int64)position + blockLength) % size));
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

    while (budget > 0 && trigger[start] <= 0.0f)
    {
        stepBack();
        --budget;
    }

    while (budget > 0 && trigger[start] > 0.0f)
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
    path.startNewSubPath(x, yOf(signal[start]));

    for (int i = 1; i <= count - 2; ++i)
    {
        start = start + 1 == size ? 0 : start + 1;
        path.lineTo(x + (float)i * width / (float)(count - 1), yOf(signal[start]));
    }

    filledPath = path;
    filledPath.lineTo(x + width, bottom);
    filledPath.lineTo(x, bottom);
    filledPath.closeSubPath();
}

} // namespace fenwood
