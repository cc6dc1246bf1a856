#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace fenwood
{

/** Peak and RMS level per channel, fed with blocks on the audio thread and read by meters on the message
    thread. The held peak stays for the hold time unless a louder (or equal) block arrives; the RMS rises
    at once and falls by 10 % per quieter block.

    The channel records live in a fixed array, so setting the source up again never moves them under a
    reader; only the channel count changes. */
class CanvasLevelSource
{
public:
    struct LevelChannel
    {
        std::atomic<float> peak{0.0f};
        std::atomic<float> rms{0.0f};
        int holdCountdown = 0; // audio thread only
    };

    static constexpr int maxChannels = 64;

    CanvasLevelSource() = default;
    ~CanvasLevelSource() { masterReference.clear(); }

    /** Sets the channel count (records added start at zero, records kept keep their values) and the
        peak-hold time. Runs in the host's prepare step. */
    void setupSource(int numChannels, double sampleRate, int holdTimeMs);

    /** Takes one block (audio thread; no lock, no allocation). */
    void pushSamples(const juce::AudioBuffer<float>& buffer);

    int getNumChannels() const noexcept { return numChannels.load(); }

    /** The record of a channel, or null outside the channel list. */
    const LevelChannel* getChannel(int index) const noexcept;

    int getHoldSamples() const noexcept { return holdSamples; }

private:
    std::array<LevelChannel, maxChannels> channels;
    std::atomic<int> numChannels{0};
    int holdSamples = 22050;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CanvasLevelSource)
    JUCE_DECLARE_NON_COPYABLE(CanvasLevelSource)
};

} // namespace fenwood
