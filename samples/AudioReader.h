#pragma once

#include "guikit/RealtimeHandOver.h"
#include "samples/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Harnwick
{
/** Turns an audio file, or an audio file held in memory, into sample data in a place its owner gives it:
    a juce::AudioBuffer<float>, or an array of per-channel float arrays. Beside the data it keeps what it
    learnt about the file: rate, channels, length, bits, format name, metadata and the first sample loop.

    A file read never blocks its caller: the request records the target, calls loadStarted() and posts the
    read to the message thread, where it runs later: the file is decoded there, the target takes the data
    and the notifications run. Everything runs on the message thread. A posted read whose reader has gone,
    or whose request a later one (or a clear or restore) replaced, reads nothing. Only a regular file is
    read (see velkor::UserFile). Lengths a file claims are checked before anything is allocated: against
    what the file's size can hold (exactly for WAV and AIFF, at most maximumFramesPerByte frames per byte
    for compressed formats) and against the size that stored samples may have (SampleNode::isSaneSize).

    The samples themselves live in a SampleData that the reader publishes for the audio thread (see
    getPlayback): a finished read or restore publishes a new one, and the old one is freed on the message
    thread only once no voice reads it any more. The target refers to the published samples (a buffer
    target points at them without owning them, and so does a copy made by AudioBuffer's copy constructor:
    makeCopyOf makes one of its own; an array target holds their pointer array), so the owner must not
    write into it; clears go through the reader (clearTargetBuffer, releaseArray).

    The owner of a sample slot derives from it to react to the notifications, which do nothing here. The
    destructor touches no target (a deriving owner's members are gone by then): the samples go with it, so
    an owner that outlives its reader must forget its target. */
class AudioReader
{
public:
    /** How many frames a compressed file may claim per byte it holds: no FLAC frame or Vorbis packet holds
        more than 8192 frames per byte (the largest blocks of silence). */
    static constexpr juce::int64 maximumFramesPerByte = 8192;

    AudioReader();
    virtual ~AudioReader();

    virtual void loadStarted() {}
    virtual void fileLoaded(const juce::File& file) {}
    virtual void stateRestored() {}
    virtual void dataRestored() {}
    virtual void memoryLoaded() {}
    virtual void loadFailed() {}
    virtual void dataCleared() {}
    virtual void conversionFinished() {}
    virtual void folderDropped(const juce::File& folder) {}

    /** Reads the file into the buffer, later, in a task posted to the message thread. */
    void readAudioFileIntoBuffer(juce::File& file, juce::AudioBuffer<float>& buffer);
    /** Reads the file into fresh channel arrays whose pointer array goes into the variable, later, in a
        task posted to the message thread. The arrays are the reader's to release. */
    void readAudioFileIntoArray(juce::File& file, float**& array);
    /** The same for an audio file in memory; these run at once, so the block need not outlive the call. */
    void readAudioBinaryDataIntoBuffer(const void* data, size_t numBytes, juce::AudioBuffer<float>& buffer);
    void readAudioBinaryDataIntoArray(const void* data, size_t numBytes, float**& array);

    /** One vector per channel holding every step-th sample (step is at least 1). */
    void convertJuceBufferToVector(const juce::AudioBuffer<float>& buffer,
                                   std::vector<std::vector<float>>& out, int step);
    void convertArrayToVector(float**& array, std::vector<std::vector<float>>& out, int channels, int samples,
                              int step);

    /** Releases the arrays that the variable holds, in array mode only, zeroes the information and calls
        dataCleared(). With a channel count of 0 nothing is released; otherwise the variable is set to
        null and the arrays are freed once no voice reads them. */
    void releaseArray(float**& array, int channels);

    /** Silences the buffer target (its size stays, in storage of its own), publishes no samples and calls
        dataCleared(). Nothing without a buffer target. */
    void clearTargetBuffer();

    /** Takes the format information and the first loop from a format reader. Returns false when the
        file holds more frames than an int counts. */
    bool readLoopPoints(juce::AudioFormatReader& reader);
    /** Reads the whole file into the scratch buffer; false when there is no reader, the length is beyond
        an int or the memory cannot be had (the scratch buffer is then empty). */
    bool readIntoScratch(juce::AudioFormatReader* reader);

    /** Puts channel arrays made with new[] into the target variable (array mode); the reader owns them
        from then on. */
    void adoptArray(float** arrays, int channels, int samples);
    /** Publishes samples made elsewhere (restored sample data arrive this way) and makes the target hold
        them: the array variable in array mode, the buffer otherwise. */
    void adoptData(std::unique_ptr<SampleData> data);
    /** Size of the arrays the reader holds now (array mode). */
    int getArrayChannels() const noexcept;
    int getArraySamples() const noexcept;

    /** The audio thread's view of the samples: the last finished read or restore, none after a clear or a
        failed read. A voice holds them for a block without waiting or allocating:
            const Harnwick::AudioReader::Playback::Read sample(reader.getPlayback());
            if (sample) ... sample->getChannels(), sample->getNumSamples() ...
        They stay allocated and unchanged while held; one audio thread reads at a time. */
    using Playback = fenwood::RealtimeHandOver<SampleData>;
    Playback& getPlayback() noexcept { return playback; }

    /** Zeroes the information: rate, channels, length, bits, loop, path, format name and metadata. */
    void clearInformation();

    /** The format manager's wildcard for every format it reads ("*.wav;*.bwf;..."). */
    juce::String getWildcard() const { return formatManager.getWildcardForAllFormats(); }

    int sampleRate = 0;
    int numChannels = 0;
    int numSamples = 0;
    int bitsPerSample = 0;
    int looping = 0;
    int loopStart = 0;
    int loopEnd = 0;
    juce::StringPairArray metadata;
    juce::String formatName;
    juce::String filePath;
    float lengthLimitSeconds = 0.0f;
    bool lengthLimitOn = false;
    bool arrayMode = false;
    /** The formats the reader reads (JUCE's basic ones). */
    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float>* targetBuffer = nullptr;
    juce::AudioBuffer<float> scratchBuffer;
    float*** targetArray = nullptr;

    /** Called after every read into the target has finished, successful or not, before fileLoaded(),
        memoryLoaded() or loadFailed(): the sample manager takes the information over here. */
    std::function<void()> onReadFinished;

private:
    struct Decoded;

    static std::unique_ptr<Decoded> decode(juce::AudioFormatReader* reader, bool lengthLimited,
                                           float lengthLimit);
    /** Makes every posted read stale: it will read nothing. */
    void supersedeReads();
    void startFileRead(const juce::File& file);
    /** The posted task of a file read. */
    void runFileRead(const juce::File& file);
    void finishRead(Decoded& decoded, const juce::File* file);
    void finishFailedRead();
    void readFinished();
    void takeInformation(const Decoded& decoded);
    void releaseHeldArray(float**& array, int channels);
    /** Publishes the samples (or none) and makes the target hold them. */
    void holdInTarget(std::unique_ptr<SampleData> data);
    /** Gives the buffer target silence of its own, of its size, and publishes no samples. */
    void silenceTargetBuffer();

    Playback playback;
    juce::uint32 requests = 0; // the number of the latest request; posted reads of others read nothing

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioReader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioReader)
};
} // namespace Harnwick
