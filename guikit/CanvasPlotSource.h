#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace fenwood
{

class CanvasPlotComponent;

/** A visual source that turns audio-thread data into a line and a filled path for a plot.

    pushSamples runs on the audio thread and must neither lock nor allocate; createPlotPaths runs on the
    message thread. Plots keep juce::WeakReference<CanvasPlotSource> to their source, never ownership. */
class CanvasPlotSource
{
public:
    CanvasPlotSource() = default;
    virtual ~CanvasPlotSource() { masterReference.clear(); }

    /** Takes one block of audio (audio thread). */
    virtual void pushSamples(const juce::AudioBuffer<float>& buffer) = 0;

    /** Rebuilds both paths to fill the given bounds (message thread). */
    virtual void createPlotPaths(juce::Path& path, juce::Path& filledPath, juce::Rectangle<float> bounds,
                                 CanvasPlotComponent& component) = 0;

    virtual void prepareToPlay(double sampleRate, int samplesPerBlockExpected) = 0;

    virtual bool isActive() const { return active.load(); }
    virtual void setActive(bool shouldBeActive) { active.store(shouldBeActive); }

    /** Work to run on the GUI state's visualiser thread, or none. */
    virtual juce::TimeSliceClient* getBackgroundJob() { return nullptr; }

    /** Wall-clock milliseconds of the last pushSamples (0 before the first). */
    std::atomic<juce::int64> lastDataUpdate{0};

private:
    std::atomic<bool> active{true};

    JUCE_DECLARE_WEAK_REFERENCEABLE(CanvasPlotSource)
    JUCE_DECLARE_NON_COPYABLE(CanvasPlotSource)
};

} // namespace fenwood
