#pragma once

#include "guikit/CanvasPlotSource.h"

namespace fenwood
{

/** Oscilloscope: a one-second ring of the signal (and of a sync signal) filled on the audio thread, drawn
    as the last time window, placed after a rising zero crossing of the sync signal (or of the signal
    itself when there is no sync channel) found within 50 ms before the window.

    The rings are sized by prepareToPlay and stay empty until then; every read and write stays inside
    them whatever the block length, time window or channel count of the pushed buffers.

    The time of the last data update moves only while the drawn trace can change: once every sample that a
    drawing can reach (the window and the trigger search before it) holds one value, more blocks of that
    value leave it alone, so a plot that shows the scope does not repaint while the host streams silence. */
class CanvasOscilloscope : public CanvasPlotSource
{
public:
    /** channel: the input channel shown, or -1 for the average of all input channels. */
    explicit CanvasOscilloscope(int channel);

    /** A sync channel of 0 or more switches to sync mode: input channel 0 is the signal and input channel 1
        the sync signal. -1 switches it off. */
    void setSyncChannel(int channel) { syncChannel.store(channel); }
    int getSyncChannel() const { return syncChannel.load(); }

    /** The span shown, in seconds (at most the ring's one second is used). */
    void setTimeWindow(double seconds) { timeWindow.store(seconds); }
    double getTimeWindow() const { return timeWindow.load(); }

    void pushSamples(const juce::AudioBuffer<float>& buffer) override;
    void createPlotPaths(juce::Path& path, juce::Path& filledPath, juce::Rectangle<float> bounds,
                         CanvasPlotComponent& component) override;
    void prepareToPlay(double sampleRate, int samplesPerBlockExpected) override;

    /** The drawing behind createPlotPaths. Leaves both paths alone until prepared. */
    void createPaths(juce::Path& path, juce::Path& filledPath, juce::Rectangle<float> bounds) const;

    int getRingSize() const noexcept { return signalRing.getNumSamples(); }
    int getWritePosition() const noexcept { return writePosition.load(); }
    const juce::AudioBuffer<float>& getSignalRing() const noexcept { return signalRing; }
    const juce::AudioBuffer<float>& getSyncRing() const noexcept { return syncRing; }

private:
    const int channel;
    std::atomic<int> syncChannel{-1};
    double sampleRate = 0.0;
    juce::AudioBuffer<float> signalRing;
    juce::AudioBuffer<float> syncRing;
    std::atomic<int> writePosition{0};
    std::atomic<double> timeWindow{0.01};

    // The newest run of signal samples that all hold flatLevel, and its length (audio thread only).
    juce::int64 quietSamples = 0;
    float flatLevel = 0.0f;
};

} // namespace fenwood
