/*
 * Drives a RecordingReader over sound files that the tests write into fresh folders, and checks
 * the samples it delivers, the fields it fills and the events it logs. A request to read a file
 * returns at once and the work is done later by a posted message, so the tests pump the message
 * loop until "fileLoaded" or "loadFailed" is logged; a read from memory is finished when its call
 * returns. Samples reach the caller's own target, an AudioBuffer or a float** array, while format,
 * length, loop points and path stay in the reader. The event log grows until a test clears it, so
 * whole sequences are compared on a new reader or after a clear.
 */
#include "SampleTestSupport.h"

#include "support/Fifo.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using samples_test::RecordingReader;

namespace
{
/** Reads the file into the buffer and waits for the posted read. */
bool readIntoBuffer(RecordingReader& reader, juce::File file, juce::AudioBuffer<float>& buffer)
{
    // Taken before the request, so the search below starts at this read's own events. On a reader
    // used twice, the first read's "fileLoaded" would otherwise end the second wait at once.
    const int before = reader.events.size();
    reader.readAudioFileIntoBuffer(file, buffer);
    // A failed load ends the wait with true as well: the result says that the read is over, not
    // that it worked. Callers tell the two apart by the events or by the target's contents.
    return test_support::pumpMessagesUntil(
        [&]
        {
            for (int i = before; i < reader.events.size(); ++i)
                if (reader.events[i] == "fileLoaded" || reader.events[i] == "loadFailed")
                    return true;
            return false;
        });
}

// The pointer is taken by reference because the read stores its result there while the messages
// are pumped, after the request itself has returned. The caller's variable must live at least that
// long.
bool readIntoArray(RecordingReader& reader, juce::File file, float**& array)
{
    const int before = reader.events.size();
    reader.readAudioFileIntoArray(file, array);
    return test_support::pumpMessagesUntil(
        [&]
        {
            for (int i = before; i < reader.events.size(); ++i)
                if (reader.events[i] == "fileLoaded" || reader.events[i] == "loadFailed")
                    return true;
            return false;
        });
}

// Compares samples 0, 37, 74 and so on of each channel with the signal the test files are written
// from. An empty buffer passes without a single comparison, so its size needs a check of its own.
// A failed ASSERT leaves this helper, not the test that called it.
void expectSignal(const juce::AudioBuffer<float>& buffer, float tolerance)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); i += 37)
            ASSERT_NEAR(buffer.getSample(c, i), samples_test::signalAt(c, i), tolerance)
                << "channel " << c << " sample " << i;
}

} // namespace

namespace
{
struct FormatCase
{
    juce::File file;
    juce::String format;
    int channels, frames, rate, bits;
    // Largest difference allowed per sample; a negative value skips the comparison of samples and
    // leaves the checks of shape and format.
    float tolerance;
};

void expectReads(std::initializer_list<FormatCase> cases)
{
    // One reader serves all the cases in turn, so a field left over from the file before would
    // show up as a wrong value here.
    RecordingReader reader;
    for (const auto& expected : cases)
    {
        SCOPED_TRACE(expected.file.getFileName().toStdString());
        juce::AudioBuffer<float> buffer;
        ASSERT_TRUE(readIntoBuffer(reader, expected.file, buffer));
        // Needed besides the wait above, which is also satisfied by "loadFailed".
        ASSERT_TRUE(reader.has("fileLoaded"));
        EXPECT_EQ(reader.formatName, expected.format);
        EXPECT_EQ(reader.numChannels, expected.channels);
        EXPECT_EQ(reader.numSamples, expected.frames);
        EXPECT_EQ(reader.sampleRate, expected.rate);
        EXPECT_EQ(reader.bitsPerSample, expected.bits);
        EXPECT_EQ(reader.filePath, expected.file.getFullPathName());
        EXPECT_EQ(buffer.getNumChannels(), expected.channels);
        EXPECT_EQ(buffer.getNumSamples(), expected.frames);
        if (expected.tolerance >= 0.0f)
            expectSignal(buffer, expected.tolerance);
        // Without this, the next case could take this one's "fileLoaded" for its own.
        reader.events.clear();
    }
}
} // namespace

TEST(AudioReader, ReadsTheBasicFormatsAndOffersTheirWildcard)
{
    RecordingReader reader;
    EXPECT_EQ(reader.getWildcard(), samples_test::readableFormats);

    const auto folder = samples_test::freshFolder("formats");
    // One step of 24-bit audio is 1/2^23, about 1.2e-7, so a tolerance of 1.0e-6 leaves a few
    // steps for rounding. The 16-bit files further down are compared within 1.0e-4, about three
    // steps of 1/32768.
    expectReads({
        {samples_test::writeWav(folder.getChildFile("a.wav"), 2, 3000, 48000.0, 24, {}), "WAV file", 2, 3000,
         48000, 24, 1.0e-6f},
        {samples_test::writeWav(folder.getChildFile("f.wav"), 1, 100, 96000.0, 32, {}), "WAV file", 1, 100,
         96000, 32, 1.0e-9f},
    });
}

TEST(AudioReader, ReadsTheCompressedFormats)
{
    const auto folder = samples_test::freshFolder("compressed-formats");
    expectReads({
        {samples_test::writeFlac(folder.getChildFile("b.flac"), 2, 4096), "FLAC file", 2, 4096, 48000, 24,
         1.0e-6f},
        // A lossy format: only the shape of what arrives is checked.
        {samples_test::writeOgg(folder.getChildFile("c.ogg"), 1, 44100), "Ogg-Vorbis file", 1, 44100, 44100,
         16, -1.0f},
    });
}

TEST(AudioReader, TakesTheFirstLoopOfEachFormat)
{
    const auto folder = samples_test::freshFolder("loops");
    // The count announces no loop while a start is given all the same. The case built on it
    // expects looping 0 with the start still reported as 77, and 0 for the end, which has no
    // entry.
    juce::StringPairArray zeroLoopsWithStart;
    zeroLoopsWithStart.set("NumSampleLoops", "0");
    zeroLoopsWithStart.set("Loop0Start", "77");

    struct Case
    {
        const char* name;
        // A function instead of a finished reader, because a file is opened with the format
        // manager of the RecordingReader that the loop below makes for each case. The stub case
        // ignores the manager.
        std::function<std::unique_ptr<juce::AudioFormatReader>(juce::AudioFormatManager&)> open;
        int looping, start, end;
    };
    // The file is written while the table is being built, but opened when the returned function is
    // called. That function holds the juce::File by value, since the parameter is gone by then.
    auto fromFile = [](juce::File file)
    {
        return [file](juce::AudioFormatManager& manager)
        { return std::unique_ptr<juce::AudioFormatReader>(manager.createReaderFor(file)); };
    };
    const Case cases[] = {
        {"wav loop 100-500",
         fromFile(samples_test::writeWavWithLoop(folder.getChildFile("loop.wav"), 100, 500)), 1, 100, 500},
        {"wav without loop",
         fromFile(samples_test::writeWav(folder.getChildFile("plain.wav"), 1, 800, 44100, 16)), 0, 0, 0},
        {"no loops but a start",
         [&](juce::AudioFormatManager&)
         {
             return std::unique_ptr<juce::AudioFormatReader>(
                 new samples_test::StubFormatReader(44100.0, 1, 10, zeroLoopsWithStart));
         },
         0, 77, 0},
        // The instrument chunk always announces two loops; the sustain loop's markers give the points.
        {"aiff sustain loop",
         fromFile(samples_test::writeAiffWithSustainLoop(folder.getChildFile("loop.aiff"), 120, 480, 1)), 1,
         120, 480},
        {"aiff loop type 0",
         fromFile(samples_test::writeAiffWithSustainLoop(folder.getChildFile("off.aiff"), 120, 480, 0)), 0, 0,
         0},
        {"aiff without instrument chunk",
         fromFile(samples_test::writeAiff(folder.getChildFile("plain.aiff"), 1, 500)), 0, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingReader reader;
        auto formatReader = c.open(reader.formatManager);
        ASSERT_NE(formatReader, nullptr);
        // Called directly on an open format reader, so no message has to be pumped and no target
        // is involved.
        ASSERT_TRUE(reader.readLoopPoints(*formatReader));
        EXPECT_EQ(reader.looping, c.looping);
        EXPECT_EQ(reader.loopStart, c.start);
        EXPECT_EQ(reader.loopEnd, c.end);
    }

    // The whole road through a posted read keeps them too.
    RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    // The table above has already written this AIFF file with its loop from 120 to 480, and the
    // same points are expected here.
    ASSERT_TRUE(readIntoBuffer(reader, folder.getChildFile("loop.aiff"), buffer));
    EXPECT_EQ(reader.looping, 1);
    EXPECT_EQ(reader.loopStart, 120);
    EXPECT_EQ(reader.loopEnd, 480);
}

TEST(AudioReader, CutsAFractionalRateAndCapsTheLength)
{
    struct Case
    {
        double rate;
        juce::int64 frames;
        bool readable;
        // The rate, cut to a whole number, is expected even when the length is refused; the frame
        // count is 0 then. A file with no frames at all is readable, so a count of 0 alone does
        // not mean failure.
        int expectedRate, expectedFrames;
    };
    // 3 << 30 is 3221225472, above the largest int, 2147483647; cut to 32 bits it would turn into
    // -1073741824. The last case does fit an int with its 134217729 frames, but the stub has two
    // channels, which makes 2^28 + 2 values, two over the limit.
    const Case cases[] = {
        {44100.9, 10, true, 44100, 10},
        {22050.5, 0, true, 22050, 0},
        // A length beyond an int is refused instead of cut or allocated.
        {48000.0, juce::int64(3) << 30, false, 48000, 0},
        // So is one beyond what stored samples may hold (2^28 values): two channels of 2^27 + 1 frames.
        {48000.0, (juce::int64(1) << 27) + 1, false, 48000, 0},
    };
    for (const auto& c : cases)
    {
        RecordingReader reader;
        samples_test::StubFormatReader stub(c.rate, 2, c.frames, {});
        // Fills the reader's scratchBuffer within the call, without a posted message. A refusal
        // has to leave that buffer without samples, as the last check of the loop shows.
        EXPECT_EQ(reader.readIntoScratch(&stub), c.readable);
        EXPECT_EQ(reader.sampleRate, c.expectedRate);
        EXPECT_EQ(reader.numSamples, c.expectedFrames);
        EXPECT_EQ(reader.scratchBuffer.getNumSamples(), c.readable ? c.expectedFrames : 0);
    }
}

TEST(AudioReader, HeadersThatClaimMoreThanTheFileHoldsAreCappedOrRefused)
{
    const auto folder = samples_test::freshFolder("lying-headers");

    // A WAV whose data chunk claims two billion bytes holds 1000 frames of 16-bit mono.
    auto wav = samples_test::writeWav(folder.getChildFile("long.wav"), 1, 1000, 44100.0, 16);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(wav.loadFileAsData(bytes));
        auto* data = static_cast<char*>(bytes.getData());
        int dataChunk = -1;
        // The RIFF header takes the first 12 bytes, so the search starts behind it. The bound of i
        // + 8 keeps the four letters and the four size bytes after them inside the block, which
        // the memcpy below relies on.
        for (int i = 12; i + 8 <= (int)bytes.getSize(); ++i)
            if (memcmp(data + i, "data", 4) == 0)
            {
                dataChunk = i;
                break;
            }
        ASSERT_GE(dataChunk, 0);
        // WAV sizes are little-endian, so the number is swapped on a big-endian machine before its
        // bytes are copied over the chunk's size field. The file keeps its real length; only the
        // claim changes.
        const juce::uint32 claimed = juce::ByteOrder::swapIfBigEndian((juce::uint32)0x7ffffff0);
        memcpy(data + dataChunk + 4, &claimed, 4);
        ASSERT_TRUE(wav.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    ASSERT_TRUE(readIntoBuffer(reader, wav, buffer));
    ASSERT_TRUE(reader.has("fileLoaded"));
    // The exact count is left open: at least the 1000 frames written, at most what the whole file,
    // headers included, would hold at 2 bytes a frame. The buffer has to agree with whatever the
    // reader settles on.
    EXPECT_GE(reader.numSamples, 1000);
    EXPECT_LE(reader.numSamples, (int)(wav.getSize() / 2));
    EXPECT_EQ(buffer.getNumSamples(), reader.numSamples);
    for (int i = 0; i < 1000; i += 111)
        EXPECT_NEAR(buffer.getSample(0, i), samples_test::signalAt(0, i), 1.0e-4f);
}

// A FLAC stream whose information block claims 2^36 - 1 frames: beyond an int, so the read fails.
TEST(AudioReader, AFlacStreamClaimingMoreFramesThanAnIntHoldsIsRefused)
{
    const auto folder = samples_test::freshFolder("lying-flac-header");
    auto flac = samples_test::writeFlac(folder.getChildFile("long.flac"), 1, 1000);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(flac.loadFileAsData(bytes));
        auto* data = static_cast<juce::uint8*>(bytes.getData());
        // The fixed offsets below count from the start of the file and hold only if the marker
        // stands there: 4 bytes of marker, 4 of block header, then 13 into the block make 21. The
        // upper half of that byte belongs to the sample size, which is why the claim is OR-ed in.
        ASSERT_EQ(memcmp(data, "fLaC", 4), 0);
        // The total-samples field: the low 4 bits of byte 21 and bytes 22 to 25 of the information block.
        data[21] |= 0x0f;
        for (int i = 22; i < 26; ++i)
            data[i] = 0xff;
        ASSERT_TRUE(flac.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    RecordingReader reader;
    juce::AudioBuffer<float> buffer(1, 10);
    buffer.clear();
    buffer.setSample(0, 3, 1.0f); // what the buffer held before: silenced by the failed read
    ASSERT_TRUE(readIntoBuffer(reader, flac, buffer));
    EXPECT_EQ(reader.events, juce::StringArray({"loadStarted", "loadFailed"}));
    EXPECT_EQ(reader.numSamples, 0);
    EXPECT_EQ(buffer.getMagnitude(0, buffer.getNumSamples()), 0.0f);
}

TEST(AudioReader, ASecondFileIntoOneBufferReplacesAndFreesTheFirst)
{
    const auto folder = samples_test::freshFolder("second");
    const auto first = samples_test::writeWav(folder.getChildFile("first.wav"), 2, 5000, 44100.0, 16);
    const auto second = samples_test::writeWav(folder.getChildFile("second.wav"), 1, 700, 22050.0, 24);

    RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    ASSERT_TRUE(readIntoBuffer(reader, first, buffer));
    EXPECT_EQ(buffer.getNumChannels(), 2);
    // Kept for comparing addresses and not to be read through once the second file is loaded, as
    // the storage behind it is freed then.
    const auto* firstStorage = buffer.getReadPointer(0);

    ASSERT_TRUE(readIntoBuffer(reader, second, buffer));
    EXPECT_EQ(buffer.getNumChannels(), 1);
    EXPECT_EQ(buffer.getNumSamples(), 700);
    EXPECT_NE(buffer.getReadPointer(0), firstStorage);
    EXPECT_EQ(reader.scratchBuffer.getNumChannels(), 0); // the first file's storage went with it
    EXPECT_EQ(reader.scratchBuffer.getNumSamples(), 0);
    expectSignal(buffer, 1.0e-6f);
    EXPECT_EQ(reader.sampleRate, 22050);
    EXPECT_EQ(reader.filePath, second.getFullPathName());
}

TEST(AudioReader, AFailedReadSilencesABufferAndReleasesArraysBeforeItReports)
{
    const auto folder = samples_test::freshFolder("failed");
    // The good file has a loop, so its read leaves looping, path, metadata and channel count
    // filled. The failed read after it has to reset them all for the checks below to pass.
    const auto good = samples_test::writeWavWithLoop(folder.getChildFile("good.wav"), 10, 20);
    const auto bad = folder.getChildFile("notes.wav");
    bad.replaceWithText("not audio at all");

    RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    ASSERT_TRUE(readIntoBuffer(reader, good, buffer));
    reader.events.clear();
    ASSERT_TRUE(readIntoBuffer(reader, bad, buffer));
    EXPECT_EQ(reader.events, juce::StringArray({"loadStarted", "loadFailed"}));
    // The buffer keeps the 1000 frames it had from the good file and is zeroed in place. A target
    // array is treated differently: it is freed and its pointer set to null.
    EXPECT_EQ(buffer.getNumSamples(), 1000);
    EXPECT_EQ(buffer.getMagnitude(0, 1000), 0.0f);
    EXPECT_EQ(reader.numChannels, 0);
    EXPECT_EQ(reader.looping, 0);
    EXPECT_TRUE(reader.filePath.isEmpty());
    EXPECT_TRUE(reader.metadata.size() == 0);

    float** arrays = nullptr;
    ASSERT_TRUE(readIntoArray(reader, good, arrays));
    ASSERT_NE(arrays, nullptr);
    EXPECT_NEAR(arrays[0][500], samples_test::signalAt(0, 500), 1.0e-4f);
    reader.events.clear();
    // The pointer still holds the good file's arrays. They are released on the way to the failure,
    // hence "dataCleared" ahead of "loadFailed"; the buffer read above logs no such event.
    ASSERT_TRUE(readIntoArray(reader, folder.getChildFile("missing.wav"), arrays));
    EXPECT_EQ(reader.events, juce::StringArray({"loadStarted", "dataCleared", "loadFailed"}));
    EXPECT_EQ(arrays, nullptr);
    EXPECT_EQ(reader.numSamples, 0);
    EXPECT_TRUE(reader.formatName.isEmpty());
}

// Only a regular file is opened: a FIFO named like a sound file would hold the message thread in its open
// until something writes into it.
TEST(AudioReader, AFifoIsNotOpened)
{
    const auto folder = samples_test::freshFolder("fifo");
    test_support::Fifo fifo(folder.getChildFile("fifo.wav"));
    ASSERT_TRUE(fifo.isMade());
    auto file = fifo.getFile();

    RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    ASSERT_TRUE(readIntoBuffer(reader, file, buffer));
    float** arrays = nullptr;
    ASSERT_TRUE(readIntoArray(reader, file, arrays));
    // Both reads share this log. No "dataCleared" appears for the second one because its array
    // pointer was null and there was nothing to release.
    EXPECT_EQ(reader.events, juce::StringArray({"loadStarted", "loadFailed", "loadStarted", "loadFailed"}));
    EXPECT_FALSE(fifo.wasOpenedForReading());
}

TEST(AudioReader, ArraysAreTheReadersToRelease)
{
    const auto folder = samples_test::freshFolder("arrays");
    const auto file = samples_test::writeWav(folder.getChildFile("two.wav"), 2, 64, 44100.0, 16);

    RecordingReader reader;
    float** arrays = nullptr;
    ASSERT_TRUE(readIntoArray(reader, file, arrays));
    ASSERT_NE(arrays, nullptr);
    EXPECT_EQ(reader.getArrayChannels(), 2);
    EXPECT_EQ(reader.filePath, file.getFullPathName());

    // A channel count of 0 deletes nothing: the data stay readable.
    reader.events.clear();
    reader.releaseArray(arrays, 0);
    ASSERT_NE(arrays, nullptr);
    EXPECT_NEAR(arrays[1][10], samples_test::signalAt(1, 10), 1.0e-4f);
    EXPECT_EQ(reader.events, juce::StringArray({"dataCleared"}));
    // numChannels drops to 0 while both arrays still exist, so code that walks the arrays must not
    // take its bound from this field.
    EXPECT_EQ(reader.numChannels, 0);

    // A wrong (larger) count never reaches past the arrays the reader made.
    reader.releaseArray(arrays, 64);
    EXPECT_EQ(arrays, nullptr);
    EXPECT_EQ(reader.getArrayChannels(), 0);

    // Nothing to release: no notification.
    reader.events.clear();
    reader.releaseArray(arrays, 2);
    EXPECT_TRUE(reader.events.isEmpty());
}

TEST(AudioReader, ConvertsEveryStepthSample)
{
    RecordingReader reader;
    juce::AudioBuffer<float> buffer(2, 5);
    // Channel 0 holds 0 to 4 and channel 1 holds 10 to 14. Such small whole numbers are exact as
    // floats, so the results can be compared for equality.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            buffer.setSample(c, i, (float)(10 * c + i));

    // Starts with one vector of stale content, which the conversion must replace and not append
    // to. Step 2 over 5 samples picks indices 0, 2 and 4, so three values per channel.
    std::vector<std::vector<float>> vectors{{99.0f}};
    reader.convertJuceBufferToVector(buffer, vectors, 2);
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0], (std::vector<float>{0.0f, 2.0f, 4.0f}));
    EXPECT_EQ(vectors[1], (std::vector<float>{10.0f, 12.0f, 14.0f}));

    // A list of one channel that points into the buffer's own memory; the buffer remains the
    // owner. The arguments below are 1 channel, 5 samples and step 2, and the result has to shrink
    // from two vectors to one.
    float* channelZero[] = {buffer.getWritePointer(0)};
    float** arrays = channelZero;
    reader.convertArrayToVector(arrays, vectors, 1, 5, 2);
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(vectors[0], (std::vector<float>{0.0f, 2.0f, 4.0f}));

    // A step below 1 would never end; it counts as 1.
    reader.convertJuceBufferToVector(buffer, vectors, 0);
    EXPECT_EQ(vectors[0].size(), 5u);
    EXPECT_EQ(reader.events,
              juce::StringArray({"conversionFinished", "conversionFinished", "conversionFinished"}));
}

TEST(AudioReader, ReadsFromMemoryAtOnce)
{
    const auto folder = samples_test::freshFolder("memory");
    juce::MemoryBlock wav;
    ASSERT_TRUE(
        samples_test::writeWav(folder.getChildFile("m.wav"), 1, 300, 32000.0, 16).loadFileAsData(wav));

    RecordingReader reader;
    // Set by hand to see what a read from memory does to it: the read into a buffer leaves the
    // path alone, while the read into an array further down empties it.
    reader.filePath = "/kept/as/it/was.wav";
    juce::AudioBuffer<float> buffer;
    reader.readAudioBinaryDataIntoBuffer(wav.getData(), wav.getSize(), buffer);
    // Nothing was pumped before this check, so the whole read has taken place inside the call.
    // Success is logged as "memoryLoaded", which a wait for "fileLoaded" would miss.
    EXPECT_EQ(reader.events, juce::StringArray({"loadStarted", "memoryLoaded"}));
    EXPECT_EQ(buffer.getNumSamples(), 300);
    EXPECT_EQ(reader.filePath, "/kept/as/it/was.wav");
    expectSignal(buffer, 1.0e-4f);

    float** arrays = nullptr;
    reader.events.clear();
    reader.readAudioBinaryDataIntoArray(wav.getData(), wav.getSize(), arrays);
    EXPECT_EQ(reader.events, juce::StringArray({"loadStarted", "memoryLoaded"}));
    ASSERT_NE(arrays, nullptr);
    EXPECT_NEAR(arrays[0][299], samples_test::signalAt(0, 299), 1.0e-4f);
    EXPECT_TRUE(reader.filePath.isEmpty());

    // Begins like a WAV file but ends after 9 bytes, the terminating zero included, so there is no
    // audio to find behind the marker.
    const char junk[] = "RIFF....";
    reader.events.clear();
    reader.readAudioBinaryDataIntoBuffer(junk, sizeof(junk), buffer);
    EXPECT_EQ(reader.events, juce::StringArray({"loadStarted", "loadFailed"}));
}

TEST(AudioReader, APostedReadDiesWithItsReaderAndYieldsToALaterRequest)
{
    const auto folder = samples_test::freshFolder("posted");
    auto a = samples_test::writeWav(folder.getChildFile("a.wav"), 1, 100, 44100.0, 16);
    auto b = samples_test::writeWav(folder.getChildFile("b.wav"), 2, 200, 44100.0, 16);

    // Declared outside the block so that it outlives the reader. Should the posted read run after
    // all, it would write 100 frames here, and the check for 0 would catch it.
    juce::AudioBuffer<float> buffer;
    {
        auto reader = std::make_unique<RecordingReader>();
        reader->readAudioFileIntoBuffer(a, buffer);
    }
    test_support::pumpMessagesFor(50);
    EXPECT_EQ(buffer.getNumSamples(), 0);

    // Only the last request's target is written.
    RecordingReader reader;
    juce::AudioBuffer<float> other;
    // Not pumped, so this request is still waiting when the next one is made and takes its place.
    reader.readAudioFileIntoBuffer(a, buffer);
    ASSERT_TRUE(readIntoBuffer(reader, b, other));
    // The wait above stops at the first "fileLoaded"; pumping on gives the replaced request its
    // chance to do harm before the buffer is checked.
    test_support::pumpMessagesFor(50);
    EXPECT_EQ(buffer.getNumSamples(), 0);
    EXPECT_EQ(other.getNumChannels(), 2);
    // A replaced request has logged its "loadStarted" but gets neither "fileLoaded" nor
    // "loadFailed", so starts and ends cannot be counted against each other.
    EXPECT_EQ(reader.events.joinIntoString(","), "loadStarted,loadStarted,fileLoaded");
}

// The usual owner derives from the reader and holds its targets as members, which are gone by the time
// the reader's destructor runs (clean under AddressSanitizer and LeakSanitizer).
TEST(AudioReader, AnOwnerThatHoldsItsTargetsDiesCleanly)
{
    struct Owner : RecordingReader
    {
        juce::AudioBuffer<float> buffer;
        float** arrays = nullptr;
    };

    const auto folder = samples_test::freshFolder("owner");
    auto file = samples_test::writeWav(folder.getChildFile("o.wav"), 2, 100, 44100.0, 16);
    {
        Owner owner;
        ASSERT_TRUE(readIntoBuffer(owner, file, owner.buffer));
        EXPECT_EQ(owner.buffer.getNumSamples(), 100);
    }
    {
        // Nothing here calls releaseArray. The reader has to free the arrays from a record of its
        // own, because owner.arrays no longer exists when the base class destructor runs.
        Owner owner;
        ASSERT_TRUE(readIntoArray(owner, file, owner.arrays));
        ASSERT_NE(owner.arrays, nullptr);
    }
}

namespace
{
/** Makes a FLAC file claim `frames` frames in its information block (36 bits: the low 4 bits of byte 21
    and bytes 22 to 25). */
void claimFrames(const juce::File& file, juce::int64 frames)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    auto* data = static_cast<juce::uint8*>(bytes.getData());
    ASSERT_EQ(memcmp(data, "fLaC", 4), 0);
    // Keeps the upper half of byte 21, which is part of the sample size, and puts bits 32 to 35 of
    // the count in the lower half. The loop writes the other 32 bits with the highest byte first:
    // 60000000 is 0x03938700, so bytes 22 to 25 become 03, 93, 87 and 00.
    data[21] = (juce::uint8)((data[21] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        data[22 + i] = (juce::uint8)(frames >> (24 - 8 * i));
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}
} // namespace

// A compressed file says how long it is, and its size does not tell: a damaged FLAC file claiming 60 million
// frames in a few kilobytes made the reader allocate and decode a quarter of a gigabyte of nothing. No FLAC
// frame holds more than 8192 frames per byte, so such a claim is refused. (Debian's libvorbisfile already
// trims an Ogg stream's claimed end to what its last page holds; the same check stands behind it.)
TEST(AudioReader, CompressedFilesClaimingMoreThanTheirSizeCanHoldAreRefused)
{
    const auto folder = samples_test::freshFolder("claims");
    struct Case
    {
        const char* name;
        juce::int64 claim;
        bool readable;
    };
    // At 8192 frames per byte, 60000000 frames need at least 7325 bytes, so the refusal depends on
    // the written file being smaller than that. The second case claims the 1000 frames it really
    // has, which shows that rewriting the header does not itself spoil the file.
    const Case cases[] = {{"long.flac", 60000000, false}, {"fair.flac", 1000, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = samples_test::writeFlac(folder.getChildFile(c.name), 1, 1000);
        claimFrames(file, c.claim);

        RecordingReader reader;
        juce::AudioBuffer<float> buffer;
        ASSERT_TRUE(readIntoBuffer(reader, file, buffer));
        EXPECT_EQ(reader.has("fileLoaded"), c.readable);
        EXPECT_EQ(reader.numSamples, c.readable ? (int)c.claim : 0);
        EXPECT_EQ(buffer.getNumSamples(), c.readable ? (int)c.claim : 0);
    }
}

namespace
{
/** WAV files named ".probe", whose reading notes the thread it runs on. */
class ProbeFormat : public juce::AudioFormat
{
public:
    // The extension is what leads the format manager to this class for a ".probe" file, although
    // the bytes inside are plain WAV.
    ProbeFormat() : juce::AudioFormat("Probe file", ".probe") {}

    juce::Array<int> getPossibleSampleRates() override { return wav.getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wav.getPossibleBitDepths(); }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // Opening is the moment that counts: the thread is noted first, then the number of reads goes
    // up. The stream and the duty to delete it are passed on to the WAV format unchanged.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* in, bool deleteStream) override
    {
        readOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        ++reads;
        return wav.createReaderFor(in, deleteStream);
    }

    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    // Static because the test hands its ProbeFormat object to the format manager and keeps no
    // pointer to it. The values therefore carry over from one round to the next and must be reset
    // before each.
    static std::atomic<bool> readOnMessageThread;
    static std::atomic<int> reads;

private:
    juce::WavAudioFormat wav;
};
std::atomic<bool> ProbeFormat::readOnMessageThread{false};
std::atomic<int> ProbeFormat::reads{0};
} // namespace

// The request returns before the file is opened; the posted task reads it later, on the message thread,
// for both kinds of target.
TEST(AudioReader, FilesAreReadLaterOnTheMessageThread)
{
    const auto folder = samples_test::freshFolder("message-thread");
    const auto wav = samples_test::writeWav(folder.getChildFile("w.wav"), 2, 3000, 44100.0, 16);
    auto probe = folder.getChildFile("w.probe");
    ASSERT_TRUE(wav.copyFileTo(probe));

    for (const bool intoArray : {false, true})
    {
        SCOPED_TRACE(intoArray ? "array" : "buffer");
        RecordingReader reader;
        // The manager takes ownership of the new format; false means that it does not become the
        // default one.
        reader.formatManager.registerFormat(new ProbeFormat(), false);
        ProbeFormat::reads = 0;
        ProbeFormat::readOnMessageThread = false;

        juce::AudioBuffer<float> buffer;
        float** arrays = nullptr;
        if (intoArray)
            reader.readAudioFileIntoArray(probe, arrays);
        else
            reader.readAudioFileIntoBuffer(probe, buffer);
        // Has to be checked before any message is pumped, which is why this test makes its
        // requests directly and does not use the helpers that wait.
        EXPECT_EQ(ProbeFormat::reads.load(), 0) << "read before the request returned";
        EXPECT_EQ(reader.events, juce::StringArray({"loadStarted"}));

        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return reader.has("fileLoaded"); }));
        ASSERT_EQ(ProbeFormat::reads.load(), 1);
        EXPECT_TRUE(ProbeFormat::readOnMessageThread.load());
        if (intoArray)
        {
            ASSERT_NE(arrays, nullptr);
            EXPECT_NEAR(arrays[1][1234], samples_test::signalAt(1, 1234), 1.0e-4f);
        }
        else
            expectSignal(buffer, 1.0e-4f);
    }
}

// A voice holds the samples for a block while the message thread loads another file and clears the slot:
// what it holds stays allocated and unchanged until it lets go, and is freed after that.
TEST(AudioReader, AVoiceKeepsWhatItReadsWhileNewSamplesArrive)
{
    const auto folder = samples_test::freshFolder("hand-over");
    // Large enough that its storage goes back to the system at once when freed.
    const auto first = samples_test::writeWav(folder.getChildFile("first.wav"), 2, 200000, 44100.0, 16);
    const auto second = samples_test::writeWav(folder.getChildFile("second.wav"), 1, 300, 22050.0, 16);

    RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    ASSERT_TRUE(readIntoBuffer(reader, first, buffer));
    ASSERT_NE(reader.getPlayback().getPublished(), nullptr);

    std::atomic<bool> holding{false}, letGo{false};
    // Starts at -1, so a thread that never got to its comparison cannot pass for one that found 0
    // mismatches.
    std::atomic<int> wrong{-1};
    std::thread voice(
        [&]
        {
            // The hold lasts as long as this object, that is until the thread's function returns.
            // It is taken before holding is set, so the main thread cannot load the second file
            // before the first one's samples are held.
            const RecordingReader::Playback::Read sample(reader.getPlayback());
            holding = true;
            while (!letGo)
                std::this_thread::yield();

            // The comparison starts after letGo, when the samples have been replaced and cleared
            // and the collection has had time to run; storage freed too early would show up here.
            // Every 97th of 200000 frames in two channels makes 4124 comparisons, so a result of
            // 1000000 can only mean that the sample was missing or had the wrong shape.
            int mismatches = 0;
            if (sample && sample->getNumChannels() == 2 && sample->getNumSamples() == 200000)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 200000; i += 97)
                        mismatches +=
                            std::abs(sample->getChannels()[c][i] - samples_test::signalAt(c, i)) > 1.0e-4f;
            else
                mismatches = 1000000;
            wrong = mismatches;
        });
    while (!holding)
        std::this_thread::yield();

    ASSERT_TRUE(readIntoBuffer(reader, second, buffer));
    EXPECT_EQ(buffer.getNumSamples(), 300);
    // Withdraws the second file's samples too, so nothing is published any more while the voice
    // still holds the first file's.
    reader.clearTargetBuffer();
    test_support::pumpMessagesFor(120); // the collection of freed samples runs meanwhile

    letGo = true;
    voice.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(reader.getPlayback().getPublished(), nullptr) << "cleared: no samples to play";
    // With the voice gone, its samples can be freed as well. The call is repeated while messages
    // are pumped until collect() reports that none are left.
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return reader.getPlayback().collect() == 0; }));
}
