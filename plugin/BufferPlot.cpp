/*
 * Turns the shared samples into an outline of at most 1000 points and a closed fill beneath it.
 * setBuffer settles whether element 0 is a request slot; createPlotPaths skips that slot while
 * reading and writes to it last. Without a data pointer both paths come out empty.
 */
#include "plugin/BufferPlot.h"

#include "runtime/RelaxedFloat.h"

#include <algorithm>

namespace fenwood
{

void bufferPlot::setBuffer(const DataRefInfo& info)
{
    buffer = info;
    synced = info.id.contains("synced");
}

void bufferPlot::pushSamples(const juce::AudioBuffer<float>&)
{
    lastDataUpdate.exchange(juce::Time::currentTimeMillis());
}

void bufferPlot::createPlotPaths(juce::Path& path, juce::Path& filledPath, juce::Rectangle<float> bounds,
                                 CanvasPlotComponent&)
{
    path.clear();
    filledPath.clear();

    // A negative count becomes 0 before the cast; as unsigned it would look huge.
    const auto n = (unsigned int)std::max<std::int32_t>(buffer.sampleCount, 0);
    const int skip = synced ? 1 : 0;
    const int count = (int)std::min(n, 1000u) - skip;

    // Nothing to read: an empty buffer, or a synced one without a sample after the request slot.
    if (buffer.data == nullptr || count < 1)
        return;

    // With 4000 samples the step is 4: reads go 0, 4, 8 up to 3996, or 1, 5 up to 3993 when
    // synced.
    const float step = n > 1000 ? (float)n * 0.001f : 1.0f;
    // Unipolar 0..1 and bipolar -1..1 both map to 0..2, bottom to top: a 0 lies on the bottom edge
    // or at mid-height.
    const float scale = buffer.unipolar ? 2.0f : 1.0f;
    const float offset = buffer.unipolar ? 0.0f : 1.0f;
    const float* samples = buffer.data;

    auto yOf = [&](float v)
    { return bounds.getY() + bounds.getHeight() - (v * scale + offset) * bounds.getHeight() / 2.0f; };

    float index = (float)skip;
    path.preallocateSpace(3 * count + 8);
    path.startNewSubPath(bounds.getX(), yOf(ORVA::loadRelaxed(samples + (int)index)));

    for (int i = 1; i < count; ++i)
    {
        index += step;
        path.lineTo(bounds.getX() + (float)i * bounds.getWidth() / (float)count,
                    yOf(ORVA::loadRelaxed(samples + (int)index)));
    }

    // Appended rather than assigned, so that a repeated build reuses both paths' storage.
    filledPath.preallocateSpace(3 * count + 16);
    filledPath.addPath(path);
    filledPath.lineTo(bounds.getRight(), bounds.getBottom());
    filledPath.lineTo(bounds.getX(), bounds.getBottom());
    filledPath.closeSubPath();

    if (synced)
        ORVA::storeRelaxed(buffer.data, requestValue);
}

} // namespace fenwood
