#include "samples/AudioReader.h"

#include <limits>
#include <new>

namespace Harnwick
{
namespace
{
const juce::String aiffFormatName("AIFF file");

/** The metadata value under exactly this key (the pair array itself ignores case). */
juce::String findExact(const juce::StringPairArray& values, const juce::String& key, bool& found)
{
    const auto& keys = values.getAllKeys();
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
        {
            found = true;
            return values.getAllValues()[i];
        }
    found = false;
    return {};
}

/** The offset of the AIFF marker with this identifier, or -1. */
int findMarkerOffset(const juce::StringPairArray& values, int identifier)
{
    const int numCues = values.getValue("NumCuePoints", "0").getIntValue();
    for (int i = 0; i < numCues; ++i)
    {
        const juce::String prefix = "Cue" + juce::String(i);
        bool found = false;
        const auto id = findExact(values, prefix + "Identifier", found);
        if (found && id.getIntValue() == identifier)
        {
            bool hasOffset = false;
            const auto offset = findExact(values, prefix + "Offset", hasOffset);
            return hasOffset ? offset.getIntValue() : -1;
        }
    }
    return -1;
}

/** Frames that an uncompressed file can hold at most, or -1 when its size says nothing about that. */
juce::int64 framesTheFileHolds(juce::AudioFormatReader& reader)
{
    const bool uncompressed =
        reader.getFormatName() == "WAV file" || reader.getFormatName() == aiffFormatName;
    const auto bytesPerFrame = (juce::int64)reader.numChannels * (juce::int64)reader.bitsPerSample / 8;
    if (!uncompressed || bytesPerFrame <= 0 || reader.input == nullptr)
        return -1;
    const auto totalBytes = reader.input->getTotalLength();
    return totalBytes >= 0 ? totalBytes / bytesPerFrame : -1;
}
} // namespace

AudioReader::AudioReader()
{
    formatManager.registerBasicFormats();
}

AudioReader::~AudioReader()
{
    // The targets are the owner's: an owner that derives from the reader has lost its members by now,
    // so neither the buffer nor the array variable is touched. The arrays the reader made go with it.
    targetBuffer = nullptr;
    targetArray = nullptr;
    deleteOwnedArrays();

    formatManager.clearFormats();
    scratchBuffer = juce::AudioBuffer<float>();
}

//==================================================================================================
// Requests

void AudioReader::readAudioFileIntoBuffer(juce::File& file, juce::AudioBuffer<float>& buffer)
{
    targetBuffer = &buffer;
    arrayMode = false;
    loadStarted();

    juce::MessageManager::callAsync(
        [self = juce::WeakReference<AudioReader>(this), file, target = &buffer]
        {
            auto* reader = self.get();
            if (reader == nullptr || reader->arrayMode || reader->targetBuffer != target)
                return;
            std::unique_ptr<juce::AudioFormatReader> formatReader(
                reader->formatManager.createReaderFor(file));
            reader->runBufferRead(std::move(formatReader), &file);
        });
}

void AudioReader::readAudioFileIntoArray(juce::File& file, float**& array)
{
    targetArray = &array;
    arrayMode = true;
    loadStarted();

    juce::MessageManager::callAsync(
        [self = juce::WeakReference<AudioReader>(this), file, target = &array]
        {
            auto* reader = self.get();
            if (reader == nullptr || !reader->arrayMode || reader->targetArray != target)
                return;
            std::unique_ptr<juce::AudioFormatReader> formatReader(
                reader->formatManager.createReaderFor(file));
            reader->runArrayRead(std::move(formatReader), &file);
        });
}

void AudioReader::readAudioBinaryDataIntoBuffer(const void* data, size_t numBytes,
                                                juce::AudioBuffer<float>& buffer)
{
    targetBuffer = &buffer;
    arrayMode = false;
    loadStarted();

    std::unique_ptr<juce::AudioFormatReader> formatReader;
    if (data != nullptr && numBytes > 0)
        formatReader.reset(
            formatManager.createReaderFor(std::make_unique<juce::MemoryInputStream>(data, numBytes, false)));
    runBufferRead(std::move(formatReader), nullptr);
}

void AudioReader::readAudioBinaryDataIntoArray(const void* data, size_t numBytes, float**& array)
{
    targetArray = &array;
    arrayMode = true;
    loadStarted();

    std::unique_ptr<juce::AudioFormatReader> formatReader;
    if (data != nullptr && numBytes > 0)
        formatReader.reset(
            formatManager.createReaderFor(std::make_unique<juce::MemoryInputStream>(data, numBytes, false)));
    runArrayRead(std::move(formatReader), nullptr);
}

//==================================================================================================
// The reads

void AudioReader::runBufferRead(std::unique_ptr<juce::AudioFormatReader> formatReader, const juce::File* file)
{
    if (formatReader == nullptr || !readIntoScratch(formatReader.get()))
    {
        if (targetBuffer != nullptr)
            targetBuffer->clear();
        finishFailedRead();
        return;
    }

    // The target takes the new storage; its old storage goes with the scratch buffer.
    std::swap(*targetBuffer, scratchBuffer);
    scratchBuffer = juce::AudioBuffer<float>();

    if (file != nullptr)
        filePath = file->getFullPathName();
    readFinished();
    if (file != nullptr)
        fileLoaded(*file);
    else
        memoryLoaded();
}

void AudioReader::runArrayRead(std::unique_ptr<juce::AudioFormatReader> formatReader, const juce::File* file)
{
    if (targetArray != nullptr)
        releaseArray(*targetArray, numChannels);

    if (formatReader == nullptr || targetArray == nullptr || !readLoopPoints(*formatReader))
    {
        finishFailedRead();
        return;
    }

    float** arrays = nullptr;
    const int channels = numChannels;
    const int samples = numSamples;
    if (channels > 0)
    {
        try
        {
            arrays = new float*[(size_t)channels]();
            for (int c = 0; c < channels; ++c)
                arrays[c] = new float[(size_t)samples];
        }
        catch (const std::bad_alloc&)
        {
            if (arrays != nullptr)
            {
                for (int c = 0; c < channels; ++c)
                    delete[] arrays[c];
                delete[] arrays;
            }
            finishFailedRead();
            return;
        }
        formatReader->read(arrays, channels, 0, samples);
    }

    adoptArray(arrays, channels, samples);
    filePath = file != nullptr ? file->getFullPathName() : juce::String();
    readFinished();
    if (file != nullptr)
        fileLoaded(*file);
    else
        memoryLoaded();
}

void AudioReader::finishFailedRead()
{
    clearInformation();
    readFinished();
    loadFailed();
}

void AudioReader::readFinished()
{
    if (onReadFinished)
        onReadFinished();
}

bool AudioReader::readLoopPoints(juce::AudioFormatReader& reader)
{
    sampleRate = (int)reader.sampleRate;
    numChannels = (int)reader.numChannels;
    looping = 0;
    loopStart = 0;
    loopEnd = 0;

    const auto& values = reader.metadataValues;
    if (reader.getFormatName() == aiffFormatName)
    {
        // The instrument chunk always announces two loops; the sustain loop is on when its play mode is
        // not 0, and names its ends by markers.
        bool hasType = false, hasStart = false, hasEnd = false;
        const auto type = findExact(values, "Loop0Type", hasType);
        const auto startId = findExact(values, "Loop0StartIdentifier", hasStart);
        const auto endId = findExact(values, "Loop0EndIdentifier", hasEnd);
        if (hasType && type.getIntValue() != 0)
        {
            looping = 1;
            if (hasStart)
                loopStart = juce::jmax(0, findMarkerOffset(values, startId.getIntValue()));
            if (hasEnd)
                loopEnd = juce::jmax(0, findMarkerOffset(values, endId.getIntValue()));
        }
    }
    else
    {
        bool found = false;
        if (findExact(values, "NumSampleLoops", found).getIntValue() > 0 && found)
            looping = 1;
        const auto start = findExact(values, "Loop0Start", found);
        if (found)
            loopStart = start.getIntValue();
        const auto end = findExact(values, "Loop0End", found);
        if (found)
            loopEnd = end.getIntValue();
    }

    auto length = reader.lengthInSamples;
    const auto held = framesTheFileHolds(reader);
    if (held >= 0)
        length = juce::jmin(length, held);
    if (lengthLimitOn)
        length = juce::jmin(length, (juce::int64)((float)sampleRate * lengthLimitSeconds));
    length = juce::jmax((juce::int64)0, length);

    metadata = values;
    formatName = reader.getFormatName();
    bitsPerSample = (int)reader.bitsPerSample;

    if (length > std::numeric_limits<int>::max())
    {
        numSamples = 0;
        return false;
    }
    numSamples = (int)length;
    return true;
}

bool AudioReader::readIntoScratch(juce::AudioFormatReader* reader)
{
    if (reader == nullptr || !readLoopPoints(*reader))
    {
        scratchBuffer = juce::AudioBuffer<float>();
        return false;
    }

    if (scratchBuffer.getNumChannels() != numChannels || scratchBuffer.getNumSamples() != numSamples)
    {
        try
        {
            scratchBuffer = juce::AudioBuffer<float>();
            scratchBuffer.setSize(numChannels, numSamples);
            scratchBuffer.clear();
        }
        catch (const std::bad_alloc&)
        {
            scratchBuffer = juce::AudioBuffer<float>();
            return false;
        }
    }

    if (numChannels > 0 && numSamples > 0)
        reader->read(&scratchBuffer, 0, numSamples, 0, true, true);
    return true;
}

//==================================================================================================
// Arrays and conversions

void AudioReader::releaseArray(float**& array, int channels)
{
    if (!arrayMode || array == nullptr)
        return;

    if (channels > 0)
    {
        if (array == ownedArrays)
            deleteOwnedArrays();
        array = nullptr;
    }

    clearInformation();
    dataCleared();
}

void AudioReader::adoptArray(float** arrays, int channels, int samples)
{
    if (arrays != ownedArrays)
        deleteOwnedArrays();
    ownedArrays = arrays;
    ownedChannels = arrays != nullptr ? channels : 0;
    ownedSamples = arrays != nullptr ? samples : 0;
    if (targetArray != nullptr)
        *targetArray = arrays;
}

void AudioReader::deleteOwnedArrays() noexcept
{
    if (ownedArrays != nullptr)
    {
        for (int c = 0; c < ownedChannels; ++c)
            delete[] ownedArrays[c];
        delete[] ownedArrays;
    }
    ownedArrays = nullptr;
    ownedChannels = 0;
    ownedSamples = 0;
}

void AudioReader::clearInformation()
{
    sampleRate = 0;
    numChannels = 0;
    numSamples = 0;
    bitsPerSample = 0;
    looping = 0;
    loopStart = 0;
    loopEnd = 0;
    filePath.clear();
    formatName.clear();
    metadata.clear();
}

void AudioReader::convertJuceBufferToVector(const juce::AudioBuffer<float>& buffer,
                                            std::vector<std::vector<float>>& out, int step)
{
    out.clear();
    step = juce::jmax(1, step);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        std::vector<float> channel;
        channel.reserve((size_t)((buffer.getNumSamples() + step - 1) / step));
        const auto* samples = buffer.getReadPointer(c);
        for (int i = 0; i < buffer.getNumSamples(); i += step)
            channel.push_back(samples[i]);
        out.push_back(std::move(channel));
    }
    conversionFinished();
}

void AudioReader::convertArrayToVector(float**& array, std::vector<std::vector<float>>& out, int channels,
                                       int samples, int step)
{
    out.clear();
    step = juce::jmax(1, step);
    if (array != nullptr)
        for (int c = 0; c < channels; ++c)
        {
            std::vector<float> channel;
            channel.reserve((size_t)(juce::jmax(0, samples + step - 1) / step));
            for (int i = 0; i < samples; i += step)
                channel.push_back(array[c][i]);
            out.push_back(std::move(channel));
        }
    conversionFinished();
}

} // namespace Harnwick
