/*
 * Checks the WAV files built into the program against a table of sizes, formats and lengths, then
 * checks the sound data itself. A name is looked up in the shared map `dataRefFileMap`, its bytes
 * are opened in place by a JUCE reader, and the samples are decoded into a buffer for the tests on
 * their shape. The chunk layout is read from the raw bytes instead, without JUCE. The map's size
 * is also copied during static initialisation, to show that the map was already filled by then.
 */
#include "resources/BinaryData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// `bytes` is the whole file, headers included, and `frames` the samples of its one channel at four
// bytes each. For "meters", 256 x 4 = 1,024 bytes of samples and 44 of headers make 1,068; for
// "808_Tape1", 49,152 x 4 = 196,608 and 136 make 196,744.
struct WavRow
{
    const char* name;
    std::size_t bytes;
    // Also decides which files are tested as wavetables; the integer ones are left out there.
    bool isFloat;
    int frames;
};

// The buffer files in the order of the patch description.
const WavRow wavTable[] = {
    {"808_Tape1", 196744, true, 49152},
    {"808_1", 196744, true, 49152},
    {"808_2", 237704, true, 59392},
    {"808_4", 311432, true, 77824},
    {"808_5", 229512, true, 57344},
    {"808_Warm1", 385160, true, 96256},
    {"808_Warm3", 475272, true, 118784},
    {"808_Warm4", 221320, true, 55296},
    {"808_Warm6", 172168, true, 43008},
    {"808_Warm7", 163976, true, 40960},
    {"Boom_1", 303240, true, 75776},
    {"Boom_2", 442504, true, 110592},
    {"Boom_3", 557192, true, 139264},
    {"808_MPC60_Dist", 376968, true, 94208},
    {"808_Prommer_1", 2097288, true, 524288},
    {"Beefy_FM", 2097288, true, 524288},
    {"FM_Chill", 360584, true, 90112},
    {"FM_Donk", 65672, true, 16384},
    {"FM_Double_Sines", 2097288, true, 524288},
    {"FM_Leftovers", 2097288, true, 524288},
    {"Square_To_Sine_1", 2097288, true, 524288},
    {"Square_To_Sine_2", 2097288, true, 524288},
    {"Square_To_Sine_3", 2097288, true, 524288},
    {"Square_To_Triangle_1", 2097288, true, 524288},
    {"Square_To_Triangle_2", 2097288, true, 524288},
    {"TB303_1", 1179784, true, 294912},
    {"PD_Res", 2089096, true, 522240},
    {"env_buffer_6", 8044, false, 2000},
    {"env_buffer_1", 8044, false, 2000},
    {"env_buffer_5", 8044, false, 2000},
    {"env_buffer_2", 8044, false, 2000},
    {"env_buffer_8", 8044, false, 2000},
    {"env_buffer_7", 8044, false, 2000},
    {"env_buffer_4", 8044, false, 2000},
    {"meters", 1068, false, 256},
    {"env_buffer_3", 8044, false, 2000},
    {"wt_display", 2092, false, 512},
};

// Samples in one cycle of a wavetable. "808_Tape1" with 49,152 samples therefore holds 24 cycles.
constexpr int frameSize = 2048;

// Read during static initialisation, as start-up code in other files may do.
const std::size_t wavCountAtStaticInit = dataRefFileMap.size();

// Throws on an unknown name, so a test fails with that name in the message. The reference points
// into the map itself; nothing is copied.
const EmbeddedFileEntry& entryFor(const char* name)
{
    const auto found = dataRefFileMap.find(name);
    if (found == dataRefFileMap.end())
        throw std::runtime_error(std::string("no embedded WAV ") + name);
    return found->second;
}

std::unique_ptr<juce::AudioFormatReader> readerFor(const EmbeddedFileEntry& entry)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the final true has the stream deleted even if the data
    // cannot be opened, in which case the result is null. The false keeps the stream from copying
    // the data, so the bytes must outlive the reader.
    return std::unique_ptr<juce::AudioFormatReader>(
        wav.createReaderFor(new juce::MemoryInputStream(entry.data, entry.size, false), true));
}

juce::AudioBuffer<float> decode(const char* name)
{
    auto reader = readerFor(entryFor(name));
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    // Reads the whole file into the one channel. Integer samples are converted to floats here, so
    // both kinds can be tested against the same range.
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return buffer;
}

/** The RIFF chunk ids of a file, in order. */
std::vector<std::string> chunkIds(const EmbeddedFileEntry& entry)
{
    std::vector<std::string> ids;
    // Starts after the 12 bytes of "RIFF", the file size and "WAVE", and goes on while a full
    // 8-byte chunk header fits.
    for (std::size_t pos = 12; pos + 8 <= entry.size;)
    {
        std::uint32_t size = 0;
        // Copied byte by byte because a chunk may start at an address not aligned for a 32-bit
        // read. The file stores the size with its low byte first, and the copy takes the machine
        // to do the same.
        std::memcpy(&size, entry.data + pos + 4, 4);
        ids.emplace_back(entry.data + pos, 4);
        // Chunks start at even offsets, so an odd size is followed by a padding byte that the size
        // does not count. A "fmt " chunk of 16 bytes at 12 puts the next one at 12 + 8 + 16 = 36.
        pos += 8 + size + (size & 1);
    }
    return ids;
}
} // namespace

TEST(EmbeddedWavs, MapHoldsTheBufferFilesByFileName)
{
    EXPECT_EQ(wavCountAtStaticInit, std::size(wavTable))
        << "the map was not built before other static objects";
    EXPECT_EQ(dataRefFileMap.size(), std::size(wavTable));
    for (const auto& row : wavTable)
    {
        const auto found = dataRefFileMap.find(row.name);
        ASSERT_NE(found, dataRefFileMap.end()) << row.name;
        EXPECT_EQ(found->second.fileName, row.name);
        EXPECT_EQ(found->second.size, row.bytes) << row.name;
        // Reads the byte just past the counted size: the data must end with a zero that `size`
        // leaves out.
        EXPECT_EQ(found->second.data[found->second.size], 0) << row.name << " lacks its trailing zero byte";
    }
    // The keys are file names without their extension; these similar spellings must not be found.
    for (const char* notAFileName :
         {"buffers", "buffer_1", "envBuffer1", "wt_display_synced", "808_Tape1.wav"})
        EXPECT_EQ(dataRefFileMap.count(notAFileName), 0u) << notAFileName;
}

TEST(EmbeddedWavs, EveryFileDecodesWithTheTableFormat)
{
    for (const auto& row : wavTable)
    {
        const auto& entry = entryFor(row.name);
        const auto reader = readerFor(entry);
        ASSERT_NE(reader, nullptr) << row.name;
        EXPECT_EQ(reader->numChannels, 1u) << row.name;
        EXPECT_EQ(reader->sampleRate, 44100.0) << row.name;
        EXPECT_EQ(reader->bitsPerSample, 32u) << row.name;
        EXPECT_EQ(reader->usesFloatingPointData, row.isFloat) << row.name;
        EXPECT_EQ(reader->lengthInSamples, row.frames) << row.name;

        // Order matters as well as presence. The two further chunks of the float files are part of
        // why their headers take more room than the 44 bytes of the integer ones.
        const auto expectedChunks = row.isFloat ? std::vector<std::string>{"fmt ", "fact", "LIST", "data"}
                                                : std::vector<std::string>{"fmt ", "data"};
        EXPECT_EQ(chunkIds(entry), expectedChunks) << row.name;
    }
}

TEST(EmbeddedWavs, WavetableFramesArePeriodicNormalisedAndWithoutDC)
{
    for (const auto& row : wavTable)
    {
        if (!row.isFloat)
            continue;
        // A remainder would mean that the file does not consist of whole cycles, and the checks on
        // each frame would say nothing useful.
        ASSERT_EQ(row.frames % frameSize, 0) << row.name;
        const auto buffer = decode(row.name);
        const auto* samples = buffer.getReadPointer(0);

        for (int frame = 0; frame < row.frames / frameSize; ++frame)
        {
            const auto* x = samples + frame * frameSize;
            // `maxStep` is the largest jump between neighbours and `maxBend` the largest change
            // from one jump to the next. For the samples 0, 0.1, 0.3 the steps are 0.1 and 0.2 and
            // the bend is 0.1. They measure how rough the cycle is inside, as the yardstick for
            // its seam.
            double sum = 0.0, peak = 0.0, maxStep = 0.0, maxBend = 0.0;
            for (int i = 0; i < frameSize; ++i)
            {
                sum += x[i];
                peak = std::max(peak, std::abs(static_cast<double>(x[i])));
                if (i > 0)
                    maxStep = std::max(maxStep, std::abs(static_cast<double>(x[i]) - x[i - 1]));
                if (i > 1)
                    maxBend =
                        std::max(maxBend, std::abs(static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2]));
            }
            // Running from the last sample into the first is no rougher than anywhere inside the cycle.
            const auto last = static_cast<double>(x[frameSize - 1]);
            const auto wrapStep = std::abs(x[0] - last);
            // Two groups of three samples cross the seam: the last two with the first, and the
            // last with the first two. The rougher one counts.
            const auto wrapBend =
                std::max(std::abs(x[0] - 2.0 * last + x[frameSize - 2]), std::abs(x[1] - 2.0 * x[0] + last));
            const auto where = std::string(row.name) + " frame " + std::to_string(frame);

            // Compared with the frame's own roughness, since a bright wave may jump far between
            // any two samples. The extra 1% and 1e-6 leave room for rounding.
            EXPECT_LE(wrapStep, maxStep * 1.01 + 1e-6) << where;
            EXPECT_LE(wrapBend, maxBend * 1.01 + 1e-6) << where;
            EXPECT_LT(std::abs(sum / frameSize), 1e-5) << where << " has DC";
            EXPECT_NEAR(peak, 1.0, 1e-6) << where << " is not normalised";
        }

        // The table morphs: its first and last frames differ.
        double difference = 0.0;
        // Starts one cycle before the end, at 49,152 - 2,048 = 47,104 for "808_Tape1". In a table
        // of one cycle this would be the first frame again, and the difference of 0 would fail
        // below.
        const auto* lastFrame = samples + row.frames - frameSize;
        for (int i = 0; i < frameSize; ++i)
            difference = std::max(difference, std::abs(static_cast<double>(samples[i]) - lastFrame[i]));
        EXPECT_GT(difference, 0.05) << row.name << " does not morph";
    }
}

TEST(EmbeddedWavs, BufferFilesStartWithSilenceOrUnipolarCurves)
{
    for (const char* silent : {"meters", "wt_display"})
    {
        const auto buffer = decode(silent);
        // Exactly zero, with no tolerance: these buffers must hold nothing but silence.
        EXPECT_EQ(buffer.getMagnitude(0, 0, buffer.getNumSamples()), 0.0f) << silent;
    }

    for (int number = 1; number <= 8; ++number)
    {
        const auto name = "env_buffer_" + std::to_string(number);
        const auto buffer = decode(name.c_str());
        const auto range = buffer.findMinMax(0, 0, buffer.getNumSamples());
        // The curves may touch 0 and 1 but not pass them, so the limits are checked without
        // tolerance.
        EXPECT_GE(range.getStart(), 0.0f) << name;
        EXPECT_LE(range.getEnd(), 1.0f) << name;
    }

    // The kick's amplitude envelope starts fully open and dies away.
    const auto amplitude = decode("env_buffer_5");
    EXPECT_NEAR(amplitude.getSample(0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(amplitude.getSample(0, amplitude.getNumSamples() - 1), 0.0f, 1e-6f);
}
