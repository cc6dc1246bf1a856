/*
 * Decodes audio files and blocks of memory into float samples, publishes them through playback and
 * points the owner's buffer or channel array at them without handing over ownership. A file read
 * is posted to the message loop and runs only if the shared request counter still has its number,
 * while a memory read decodes before the call returns. Both go through decode, which checks the
 * format, loops and length before it allocates, and then through finishRead, which updates the
 * target and the information fields before it notifies. Later requests, releases, clears and
 * adoptions raise the counter, so a stale read cannot overwrite them.
 */
#include "samples/AudioReader.h"

#include "runtime/UserFile.h"
#include "samples/SampleNode.h"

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
    // Keys and values are parallel arrays, so the index of the matching key picks its value. When
    // nothing matches, the empty string returned reads as 0 through getIntValue, and only found
    // tells a missing key from a stored zero.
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
        // The metadata numbers its markers from 0: marker 0 is described by Cue0Identifier and
        // Cue0Offset. The identifier is a value of its own and need not equal that index, hence
        // the search.
        const juce::String prefix = "Cue" + juce::String(i);
        bool found = false;
        const auto id = findExact(values, prefix + "Identifier", found);
        if (found && id.getIntValue() == identifier)
        {
            bool hasOffset = false;
            const auto offset = findExact(values, prefix + "Offset", hasOffset);
            // The first marker with the identifier ends the search, even when it has no offset.
            return hasOffset ? offset.getIntValue() : -1;
        }
    }
    return -1;
}

/** How many frames the file can hold at most, and whether that is exact (uncompressed: a header may claim
    more than was written, and the length is cut to what is there) or a bound (compressed: a claim beyond
    it is a damaged file). -1 when the reader has no stream whose size says anything. */
struct FileRoom
{
    juce::int64 frames = -1;
    bool exact = false;
};

FileRoom roomInFile(juce::AudioFormatReader& reader)
{
    if (reader.input == nullptr)
        return {};

    const auto totalBytes = reader.input->getTotalLength();

    if (totalBytes < 0)
        return {};

    const bool uncompressed =
        reader.getFormatName() == "WAV file" || reader.getFormatName() == aiffFormatName;
    // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes per frame, so a stream of 200000 bytes has
    // room for 50000 frames. The 64-bit operands keep the product from overflowing.
    const auto bytesPerFrame = (juce::int64)reader.numChannels * (juce::int64)reader.bitsPerSample / 8;

    // A reader that reports no channels or no bits would make this a division by zero; it falls
    // through to the bound instead.
    if (uncompressed && bytesPerFrame > 0)
        return {totalBytes / bytesPerFrame, true};

    return {totalBytes * AudioReader::maximumFramesPerByte, false};
}

/** A format reader for the file from the first format that takes its extension and can read it, as
    juce::AudioFormatManager::createReaderFor(const File&) chooses; the file is opened only as a regular
    file (see velkor::UserFile). */
std::unique_ptr<juce::AudioFormatReader> createFileReader(juce::AudioFormatManager& formats,
                                                          const juce::File& file)
{
    // Each format that accepts the extension gets a newly opened stream, so an attempt that failed
    // leaves no moved read position to the next. The false argument leaves a refused stream with
    // the unique_ptr, which closes it.
    for (auto* format : formats)
        if (format->canHandleFile(file))
            if (auto stream = velkor::UserFile::openForReading(file))
                if (auto* reader = format->createReaderFor(stream.get(), false))
                {
                    stream.release(); // the reader owns it now
                    return std::unique_ptr<juce::AudioFormatReader>(reader);
                }

    return nullptr;
}
} // namespace

/** What a decode learnt about a file and, when it could be read, its samples. */
struct AudioReader::Decoded
{
    // False until describe accepts the file, and set back to false by decode when the sample
    // memory cannot be had. The other fields may be filled in even then.
    bool readable = false;
    int sampleRate = 0;
    int numChannels = 0;
    int numSamples = 0;
    int bitsPerSample = 0;
    int looping = 0;
    int loopStart = 0;
    int loopEnd = 0;
    juce::StringPairArray metadata;
    juce::String formatName;
    std::unique_ptr<SampleData> data;

    /** The format information, the first loop and the length the file may be read with. */
    static Decoded describe(juce::AudioFormatReader& reader, bool lengthLimited, float lengthLimit);
};

AudioReader::AudioReader()
{
    formatManager.registerBasicFormats();
}

AudioReader::~AudioReader()
{
    // The targets are the owner's: an owner that derives from the reader has lost its members by now,
    // so neither the buffer nor the array variable is touched. The samples go with the reader; a read
    // still posted finds no reader.
    targetBuffer = nullptr;
    targetArray = nullptr;
    scratchBuffer = juce::AudioBuffer<float>();
}

//==================================================================================================
// Requests

void AudioReader::readAudioFileIntoBuffer(juce::File& file, juce::AudioBuffer<float>& buffer)
{
    // Only the address is kept, and for a file it is used after this call has returned: the buffer
    // must stay alive until the read has finished or the reader is gone.
    targetBuffer = &buffer;
    arrayMode = false;
    loadStarted();
    startFileRead(file);
}

void AudioReader::readAudioFileIntoArray(juce::File& file, float**& array)
{
    targetArray = &array;
    arrayMode = true;
    loadStarted();
    startFileRead(file);
}

void AudioReader::supersedeReads()
{
    // A posted read carries the number it was given. If request 4 is waiting when request 5 is
    // made, its task finds 5 in the counter and does nothing.
    ++requests;
}

void AudioReader::startFileRead(const juce::File& file)
{
    // The counter is raised before the lambda copies it; the other way round, the task would carry
    // the old number and never run.
    supersedeReads();

    // The task holds the file and the reader weakly: a reader that has gone, or a request that a later
    // one replaced, reads nothing.
    juce::MessageManager::callAsync(
        [self = juce::WeakReference<AudioReader>(this), file, request = requests]
        {
            auto* reader = self.get();

            if (reader != nullptr && reader->requests == request)
                reader->runFileRead(file);
        });
}

void AudioReader::runFileRead(const juce::File& file)
{
    // Runs on the message thread from the posted task, so the length limit in force is the one set
    // at this moment, not the one at the time of the request.
    auto formatReader = createFileReader(formatManager, file);
    const auto decoded = decode(formatReader.get(), lengthLimitOn, lengthLimitSeconds);
    formatReader.reset(); // the file is closed before anyone hears of it
    finishRead(*decoded, &file);
}

void AudioReader::readAudioBinaryDataIntoBuffer(const void* data, size_t numBytes,
                                                juce::AudioBuffer<float>& buffer)
{
    targetBuffer = &buffer;
    arrayMode = false;
    // Although this read is finished before the call returns, a file read posted earlier may still
    // be waiting; raising the counter keeps it from replacing these samples afterwards.
    supersedeReads();
    loadStarted();

    // The memory stream does not copy the bytes (its last argument is false), which suffices
    // because decoding ends within this call. With null or empty data the reader stays null and
    // the request ends as a failed read.
    std::unique_ptr<juce::AudioFormatReader> formatReader;
    if (data != nullptr && numBytes > 0)
        formatReader.reset(
            formatManager.createReaderFor(std::make_unique<juce::MemoryInputStream>(data, numBytes, false)));
    finishRead(*decode(formatReader.get(), lengthLimitOn, lengthLimitSeconds), nullptr);
}

void AudioReader::readAudioBinaryDataIntoArray(const void* data, size_t numBytes, float**& array)
{
    targetArray = &array;
    arrayMode = true;
    supersedeReads();
    loadStarted();

    std::unique_ptr<juce::AudioFormatReader> formatReader;
    if (data != nullptr && numBytes > 0)
        formatReader.reset(
            formatManager.createReaderFor(std::make_unique<juce::MemoryInputStream>(data, numBytes, false)));
    finishRead(*decode(formatReader.get(), lengthLimitOn, lengthLimitSeconds), nullptr);
}

//==================================================================================================
// The reads

std::unique_ptr<AudioReader::Decoded> AudioReader::decode(juce::AudioFormatReader* formatReader,
                                                          bool lengthLimited, float lengthLimit)
{
    // The result is never null, so callers dereference it without a check; readable and data tell
    // whether there are samples.
    auto decoded = std::make_unique<Decoded>();

    if (formatReader == nullptr)
        return decoded;

    *decoded = Decoded::describe(*formatReader, lengthLimited, lengthLimit);

    if (!decoded->readable)
        return decoded;

    decoded->data = SampleData::allocate(decoded->numChannels, decoded->numSamples);

    if (decoded->data == nullptr)
    {
        decoded->readable = false; // the memory cannot be had
        return decoded;
    }

    if (decoded->numChannels > 0 && decoded->numSamples > 0)
        formatReader->read(decoded->data->getChannels(), decoded->numChannels, 0, decoded->numSamples);

    decoded->data->sampleRate = decoded->sampleRate;
    decoded->data->looping = decoded->looping;
    decoded->data->loopStart = decoded->loopStart;
    decoded->data->loopEnd = decoded->loopEnd;
    return decoded;
}

void AudioReader::finishRead(Decoded& decoded, const juce::File* file)
{
    // The array of the previous read is let go first, while numChannels still holds that read's
    // channel count: takeInformation overwrites it below. This happens for a failed read too,
    // which is why only the buffer needs silencing further down.
    if (arrayMode && targetArray != nullptr)
        releaseHeldArray(*targetArray, numChannels);

    const bool haveTarget = arrayMode ? targetArray != nullptr : targetBuffer != nullptr;
    const bool usable = decoded.readable && decoded.data != nullptr && haveTarget;

    if (!usable)
    {
        if (!arrayMode)
            silenceTargetBuffer();
        finishFailedRead();
        return;
    }

    // Information, target and path are all in place before the notifications, so a handler sees
    // the state of the new read.
    takeInformation(decoded);
    holdInTarget(std::move(decoded.data));

    // For samples from memory, array mode empties the path, while buffer mode leaves it as it was.
    if (arrayMode)
        filePath = file != nullptr ? file->getFullPathName() : juce::String();
    else if (file != nullptr)
        filePath = file->getFullPathName();

    readFinished();
    if (file != nullptr)
        fileLoaded(*file);
    else
        memoryLoaded();
}

void AudioReader::holdInTarget(std::unique_ptr<SampleData> data)
{
    // The raw pointer is taken before the move empties data; it is used below to point the target
    // at the samples that playback now owns.
    auto* held = data.get();
    playback.publish(std::move(data));

    if (arrayMode)
    {
        if (targetArray != nullptr)
            *targetArray = held != nullptr ? held->getChannels() : nullptr;
    }
    else if (targetBuffer != nullptr)
    {
        // The buffer points at the published samples without owning them.
        if (held != nullptr && held->getNumChannels() > 0)
            targetBuffer->setDataToReferTo(held->getChannels(), held->getNumChannels(),
                                           held->getNumSamples());
        else
            *targetBuffer = juce::AudioBuffer<float>();
    }
}

void AudioReader::silenceTargetBuffer()
{
    if (targetBuffer == nullptr)
        return;

    // The buffer may point at samples a voice still reads: it gets silence of its own, of the same size.
    juce::AudioBuffer<float> silence(targetBuffer->getNumChannels(), targetBuffer->getNumSamples());
    silence.clear();
    // After the swap the target owns the silence, and the local takes the old contents to their
    // end at the closing brace. Only then are the samples withdrawn, so the target never refers to
    // samples already given up.
    std::swap(*targetBuffer, silence);
    playback.publish(nullptr);
}

void AudioReader::clearTargetBuffer()
{
    if (targetBuffer == nullptr)
        return;

    // Without this, a file read still waiting would fill the buffer again after it was cleared.
    supersedeReads();
    silenceTargetBuffer();
    dataCleared();
}

void AudioReader::finishFailedRead()
{
    // Cleared before the notifications, so that handlers find zeros and empty strings instead of
    // the details of an earlier file.
    clearInformation();
    readFinished();
    loadFailed();
}

void AudioReader::readFinished()
{
    if (onReadFinished)
        onReadFinished();
}

AudioReader::Decoded AudioReader::Decoded::describe(juce::AudioFormatReader& reader, bool lengthLimited,
                                                    float lengthLimit)
{
    Decoded info;
    info.sampleRate = (int)reader.sampleRate;
    info.numChannels = (int)reader.numChannels;

    const auto& values = reader.metadataValues;
    if (reader.getFormatName() == aiffFormatName)
    {
        // The instrument chunk always announces two loops; the sustain loop is on when its play mode is
        // not 0, and names its ends by markers.
        bool hasType = false, hasStart = false, hasEnd = false;
        const auto type = findExact(values, "Loop0Type", hasType);
        const auto startId = findExact(values, "Loop0StartIdentifier", hasStart);
        const auto endId = findExact(values, "Loop0EndIdentifier", hasEnd);
        // With Loop0StartIdentifier 1, Cue0Identifier 1 and Cue0Offset 500, the loop starts at
        // 500. A marker that is not found gives -1, which jmax turns into 0.
        if (hasType && type.getIntValue() != 0)
        {
            info.looping = 1;
            if (hasStart)
                info.loopStart = juce::jmax(0, findMarkerOffset(values, startId.getIntValue()));
            if (hasEnd)
                info.loopEnd = juce::jmax(0, findMarkerOffset(values, endId.getIntValue()));
        }
    }
    else
    {
        bool found = false;
        // The call sets found before the right side of && reads it. The loop points below are
        // taken whenever they are present, even if no loop is announced.
        if (findExact(values, "NumSampleLoops", found).getIntValue() > 0 && found)
            info.looping = 1;
        const auto start = findExact(values, "Loop0Start", found);
        if (found)
            info.loopStart = start.getIntValue();
        const auto end = findExact(values, "Loop0End", found);
        if (found)
            info.loopEnd = end.getIntValue();
    }

    info.metadata = values;
    info.formatName = reader.getFormatName();
    info.bitsPerSample = (int)reader.bitsPerSample;

    auto length = reader.lengthInSamples;
    const auto room = roomInFile(reader);
    bool plausible = true;

    // A 16-bit stereo WAV of 200000 bytes that claims 100000 frames is cut to 50000. A compressed
    // file that claims more than its bound is refused altogether, since its true length cannot be
    // told from its size.
    if (room.frames >= 0 && length > room.frames)
    {
        if (room.exact)
            length = room.frames;
        else
            plausible = false;
    }

    // The limit comes after the plausibility check, so a short limit does not make a damaged file
    // acceptable. At 44100 Hz, 2.5 seconds allow 110250 frames.
    if (lengthLimited)
        length = juce::jmin(length, (juce::int64)((float)info.sampleRate * lengthLimit));
    length = juce::jmax((juce::int64)0, length);

    // The length is compared as 64 bits before the cast to int below, so a length beyond int is
    // refused and not wrapped. A length of 0 passes this comparison.
    info.readable = plausible && length <= std::numeric_limits<int>::max() &&
                    SampleNode::isSaneSize(info.numChannels, length) && info.numChannels >= 0;
    info.numSamples = info.readable ? (int)length : 0;
    return info;
}

bool AudioReader::readLoopPoints(juce::AudioFormatReader& reader)
{
    const auto info = Decoded::describe(reader, lengthLimitOn, lengthLimitSeconds);
    // The information is taken even when the file is refused; numSamples is then 0.
    takeInformation(info);
    return info.readable;
}

void AudioReader::takeInformation(const Decoded& decoded)
{
    // The path is not part of what a decode learns; finishRead sets it.
    sampleRate = decoded.sampleRate;
    numChannels = decoded.numChannels;
    numSamples = decoded.numSamples;
    bitsPerSample = decoded.bitsPerSample;
    looping = decoded.looping;
    loopStart = decoded.loopStart;
    loopEnd = decoded.loopEnd;
    metadata = decoded.metadata;
    formatName = decoded.formatName;
}

bool AudioReader::readIntoScratch(juce::AudioFormatReader* reader)
{
    if (reader == nullptr || !readLoopPoints(*reader))
    {
        scratchBuffer = juce::AudioBuffer<float>();
        return false;
    }

    // A scratch buffer that already has the right size is used again. Otherwise the old memory is
    // given back before the new is requested, so the two are not held at once.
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

    // The caller gives the array up, so a read that is still waiting must not fill it again.
    supersedeReads();
    releaseHeldArray(array, channels);
}

void AudioReader::releaseHeldArray(float**& array, int channels)
{
    if (array == nullptr)
        return;

    // With no channels the pointer is left alone and only the information is cleared.
    if (channels > 0)
    {
        // Compared before the pointer is set to null. Samples are withdrawn only if the array is
        // the published one; another array merely has its pointer cleared, and what is published
        // stays.
        if (const auto* held = playback.getPublished(); held != nullptr && held->getChannels() == array)
            playback.publish(nullptr); // freed once no voice reads it
        array = nullptr;
    }

    clearInformation();
    dataCleared();
}

void AudioReader::adoptArray(float** arrays, int channels, int samples)
{
    adoptData(SampleData::adopt(arrays, channels, samples));
}

void AudioReader::adoptData(std::unique_ptr<SampleData> data)
{
    // Adopted samples replace what is held without touching the information fields, so sampleRate,
    // numChannels and the rest still describe the last read.
    supersedeReads();
    holdInTarget(std::move(data));
}

int AudioReader::getArrayChannels() const noexcept
{
    // Counted from the published samples and not from numChannels, so the answer is also right for
    // adopted arrays.
    const auto* held = playback.getPublished();
    return held != nullptr ? held->getNumChannels() : 0;
}

int AudioReader::getArraySamples() const noexcept
{
    const auto* held = playback.getPublished();
    return held != nullptr ? held->getNumSamples() : 0;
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
    // A step of 0 would never advance the loop below, and a negative one would run backwards out
    // of the buffer; both become 1.
    step = juce::jmax(1, step);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        std::vector<float> channel;
        // The division rounds up: 10 samples at step 3 give (10 + 2) / 3 = 4 values, from
        // positions 0, 3, 6 and 9.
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
    // A null array leaves the result empty, yet the conversion is still reported as finished.
    // Otherwise the caller's counts are used as given, so the array must really hold that many
    // channels and samples.
    if (array != nullptr)
        for (int c = 0; c < channels; ++c)
        {
            std::vector<float> channel;
            // jmax keeps a negative sample count from turning into a huge size_t: -5 samples at
            // step 1 reserve nothing, and the loop adds nothing.
            channel.reserve((size_t)(juce::jmax(0, samples + step - 1) / step));
            for (int i = 0; i < samples; i += step)
                channel.push_back(array[c][i]);
            out.push_back(std::move(channel));
        }
    conversionFinished();
}

} // namespace Harnwick
