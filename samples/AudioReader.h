#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace Harnwick
{
/** Turns an audio file, or an audio file held in memory, into sample data in a place its owner gives it:
    a juce::AudioBuffer<float>, or an array of per-channel float arrays. Beside the data it keeps what it
    learnt about the file: rate, channels, length, bits, format name, metadata and the first sample loop.

    A file read never blocks: the request records the target, calls loadStarted() and posts the work to
    the message thread. The posted work holds a weak reference to the reader and reaches the target only
    through it, so a destroyed reader, or a target that a later request replaced, is never written.

    The owner of a sample slot derives from it to react to the notifications, which do nothing here. The
    destructor touches no target (a deriving owner's members are gone by then): it frees the channel
    arrays it made, so an owner that outlives its reader must forget its array variable. */
class AudioReader
{
public:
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

    /** Reads the file into the buffer, later on the message thread. */
    void readAudioFileIntoBuffer(juce::File& file, juce::AudioBuffer<float>& buffer);
    /** Reads the file into fresh channel arrays whose pointer array goes into the variable, later on the
        message thread. The arrays are the reader's to release. */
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
        dataCleared(). With a channel count of 0 nothing is deleted. The variable is set to null. */
    void releaseArray(float**& array, int channels);

    /** Takes the format information and the first loop from a format reader. Returns false when the
        file holds more frames than an int counts. */
    bool readLoopPoints(juce::AudioFormatReader& reader);
    /** Reads the whole file into the scratch buffer; false when there is no reader, the length is beyond
        an int or the memory cannot be had (the scratch buffer is then empty). */
    bool readIntoScratch(juce::AudioFormatReader* reader);

    /** Puts channel arrays made with new[] into the target variable (array mode); the reader owns them
        from then on. Restored sample data arrive this way. */
    void adoptArray(float** arrays, int channels, int samples);
    /** Size of the arrays the reader owns now. */
    int getArrayChannels() const noexcept { return ownedChannels; }
    int getArraySamples() const noexcept { return ownedSamples; }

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
    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float>* targetBuffer = nullptr;
    juce::AudioBuffer<float> scratchBuffer;
    float*** targetArray = nullptr;

    /** Called after every read into the target has finished, successful or not, before fileLoaded(),
        memoryLoaded() or loadFailed(): the sample manager takes the information over here. */
    std::function<void()> onReadFinished;

private:
    void runBufferRead(std::unique_ptr<juce::AudioFormatReader> reader, const juce::File* file);
    void runArrayRead(std::unique_ptr<juce::AudioFormatReader> reader, const juce::File* file);
    void finishFailedRead();
    void readFinished();
    void deleteOwnedArrays() noexcept;

    float** ownedArrays = nullptr;
    int ownedChannels = 0;
    int ownedSamples = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioReader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioReader)
};
} // namespace Harnwick
