#pragma once

#include "guikit/CanvasPlotSource.h"
#include "runtime/DataRefInfo.h"

namespace fenwood
{

/** Draws one of the patch's external buffers, the float memory the processor loaded and shares
    with the patch. A buffer whose id contains "synced" asks the patch for a fresh copy after each
    drawing by writing 99.0 into element 0, which is therefore never drawn. The samples are read
    without a lock while the audio thread writes them; a drawing may mix two copies. */
class bufferPlot : public CanvasPlotSource
{
public:
    bufferPlot() = default;

    /** Takes a copy of the description; the samples stay the processor's. */
    void setBuffer(const DataRefInfo& info);

    const DataRefInfo& getBuffer() const noexcept { return buffer; }
    bool isSynced() const noexcept { return synced; }

    /** The value written into element 0 of a synced buffer to request a new copy. */
    static constexpr float requestValue = 99.0f;

    /** Only stamps lastDataUpdate; the samples live in the shared buffer. */
    void pushSamples(const juce::AudioBuffer<float>&) override;

    void createPlotPaths(juce::Path& path, juce::Path& filledPath, juce::Rectangle<float> bounds,
                         CanvasPlotComponent& component) override;

    void prepareToPlay(double, int) override {}

private:
    DataRefInfo buffer;
    bool synced = false;
};

} // namespace fenwood
