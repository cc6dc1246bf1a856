#pragma once

#include <memory>

namespace Harnwick
{
/** The samples of one loaded file as a voice plays them: channel arrays of floats and the file's rate and
    first loop. Made on the message thread, filled, then handed to the audio thread by the
    reader (AudioReader::getPlayback) and never changed again: a new load makes a new one. */
class SampleData
{
public:
    /** Channel arrays for channels x samples floats, not cleared; none when the memory cannot be had. */
    static std::unique_ptr<SampleData> allocate(int channels, int samples);
    /** Takes over channel arrays made with new[] (the pointer array and each channel). */
    static std::unique_ptr<SampleData> adopt(float** arrays, int channels, int samples);

    ~SampleData();

    /** The pointer array: what an owner's float** variable holds and what a buffer refers to. */
    float** getChannels() const noexcept { return channels; }
    int getNumChannels() const noexcept { return numChannels; }
    int getNumSamples() const noexcept { return numSamples; }

    int sampleRate = 0;
    int looping = 0;
    int loopStart = 0;
    int loopEnd = 0;

private:
    SampleData(float** arrays, int channelCount, int sampleCount) noexcept;

    float** channels = nullptr;
    int numChannels = 0;
    int numSamples = 0;

    SampleData(const SampleData&) = delete;
    SampleData& operator=(const SampleData&) = delete;
};
} // namespace Harnwick
