#include "runtime/SharedBufferCache.h"
#include "PatchShapedRefs.h"
#include "runtime/ExternalDataRefLoader.h"

#include "resources/BinaryData.h"
#include "support/MemoryProtection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ORVA;
using runtime_test::patchShapedFactory;

namespace
{
std::unique_ptr<juce::AudioFormatReader> readerFor(const void* bytes, std::size_t size)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader>(
        wav.createReaderFor(new juce::MemoryInputStream(bytes, size, false), true));
}

/** The interleaved floats the reader gives for a whole file, as a loader of its own decodes them. */
std::vector<float> decodeAlone(const void* bytes, std::size_t size)
{
    auto reader = readerFor(bytes, size);
    const int channels = (int)reader->numChannels;
    const int frames = (int)reader->lengthInSamples;
    juce::AudioBuffer<float> decoded(channels, frames);
    reader->read(&decoded, 0, frames, 0, true, true);

    std::vector<float> interleaved((size_t)(channels * frames));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            interleaved[(size_t)(i * channels + c)] = decoded.getSample(c, i);
    return interleaved;
}

/** A WAV file in memory with a ramp per channel. */
juce::MemoryBlock makeWav(int channels, int frames, int bits)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            new juce::MemoryOutputStream(block, false), 48000.0, (unsigned)channels, bits, {}, 0));
        juce::AudioBuffer<float> data(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                data.setSample(c, i, (float)(i % 50) / 60.0f - 0.4f + 0.1f * (float)c);
        writer->writeFromAudioSampleBuffer(data, 0, frames);
    }
    return block;
}

bool writtenWhileRunning(const juce::String& id)
{
    return id.contains("env") || id == "meters" || id == "wt_display_synced";
}
} // namespace

// Two loaders of the embedded data as two instances make them: the buffers that nothing writes are the same
// memory, which nobody may write, and hold exactly what a loader of its own decodes; the others are apart.
TEST(SharedBufferCache, LoadersShareTheReadOnlyEmbeddedBuffersBitForBit)
{
    CoreObject firstCore(&patchShapedFactory, nullptr), secondCore(&patchShapedFactory, nullptr);
    ExternalDataRefLoader first(firstCore), second(secondCore);

    for (auto* loader : {&first, &second})
    {
        loader->setShareRule([](const juce::String& id) { return !writtenWhileRunning(id); });
        loader->loadExternalDataRefs();
    }

    int shared = 0;

    for (size_t k = 0; k < 37; ++k)
    {
        const auto& a = first.getDataRefs()[k];
        const auto& b = second.getDataRefs()[k];
        SCOPED_TRACE(a.id.toStdString());
        ASSERT_EQ(a.id, b.id);
        ASSERT_EQ(a.sampleCount, b.sampleCount);

        if (writtenWhileRunning(a.id))
        {
            EXPECT_NE(a.data, b.data);
            EXPECT_TRUE(test_support::isWritableMemory(a.data));
            continue;
        }

        ++shared;
        EXPECT_EQ(a.data, b.data);
        EXPECT_FALSE(test_support::isWritableMemory(a.data));
        EXPECT_FALSE(test_support::isWritableMemory(a.data + a.sampleCount - 1));

        const auto& file = dataRefFileMap.at(a.fileName.toStdString());
        const auto alone = decodeAlone(file.data, file.size);
        ASSERT_EQ(alone.size(), (size_t)a.sampleCount);
        EXPECT_EQ(std::memcmp(alone.data(), a.data, alone.size() * sizeof(float)), 0);
    }

    EXPECT_EQ(shared, 27);
    EXPECT_EQ(first.getSharedBuffers().size(), 27u);
    EXPECT_EQ(first.getLoadedBuffers().size(), 37u);
}

// A file whose samples are not already floats is decoded once, into pages that are then made read-only, and
// goes with its last holder; one of floats is read where it lies.
TEST(SharedBufferCache, OtherFilesAreDecodedOnceIntoReadOnlyPagesAndGoWithTheirLastHolder)
{
    struct Case
    {
        int channels;
        int bits;
        bool viewed;
    };
    const Case cases[] = {{1, 16, false}, {2, 24, false}, {2, 32, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels of " << c.bits << " bits");
        // A copy of its own at a float-aligned address, as the embedded files lie.
        const auto wav = makeWav(c.channels, 3000, c.bits);
        std::vector<float> aligned((wav.getSize() + 3) / 4);
        std::memcpy(aligned.data(), wav.getData(), wav.getSize());
        const void* bytes = aligned.data();

        const int before = SharedBufferCache::getNumHeldBuffers();
        auto one = SharedBufferCache::acquire(bytes, wav.getSize(), readerFor(bytes, wav.getSize()));
        auto two = SharedBufferCache::acquire(bytes, wav.getSize(), nullptr); // held: no reader needed
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one, two);
        EXPECT_EQ(SharedBufferCache::getNumHeldBuffers(), before + 1);

        EXPECT_EQ(one->viewsEmbeddedBytes, c.viewed);
        EXPECT_EQ(one->channels, c.channels);
        EXPECT_EQ(one->frames, 3000);
        EXPECT_EQ(one->sampleRate, 48000.0);
        if (!c.viewed)
        {
            EXPECT_FALSE(test_support::isWritableMemory(one->data));
        }

        const auto alone = decodeAlone(bytes, wav.getSize());
        EXPECT_EQ(std::memcmp(alone.data(), one->data, alone.size() * sizeof(float)), 0);

        one.reset();
        EXPECT_EQ(SharedBufferCache::getNumHeldBuffers(), before + 1);
        two.reset();
        EXPECT_EQ(SharedBufferCache::getNumHeldBuffers(), before);
    }
}

// What no reader reads is not held.
TEST(SharedBufferCache, AFailedReadIsNotHeld)
{
    const char notAWav[] = "RIFF....WAVEdata";
    const int before = SharedBufferCache::getNumHeldBuffers();
    EXPECT_EQ(SharedBufferCache::acquire(notAWav, sizeof(notAWav), nullptr), nullptr);
    EXPECT_EQ(SharedBufferCache::acquire(notAWav, sizeof(notAWav), readerFor(notAWav, sizeof(notAWav))),
              nullptr);
    EXPECT_EQ(SharedBufferCache::getNumHeldBuffers(), before);
}
