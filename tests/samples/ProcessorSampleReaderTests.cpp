/*
 * Checks which buffer slots the processor makes sample readers for, and that it destroys them. A
 * counting factory hands out real readers whose deleter lowers a shared count, so the count shows
 * whether readers are replaced on a second run and released with the processor.
 */
#include "SampleTestSupport.h"

#include "plugin/VelkorPluginAudioProcessor.h"
#include "samples/AudioReader.h"
#include "samples/SampleReaderFactory.h"

#include <gtest/gtest.h>

namespace
{
int liveReaders = 0;
// The counting deleter captures nothing, so it finds the wrapped reader's own deleter here.
// makeCountedReader sets it before handing a reader out.
void (*deleteReader)(Harnwick::AudioReader*) = nullptr;

/** The samples layer's reader, counted while it lives. */
velkor::SampleReaderPointer makeCountedReader()
{
    auto reader = Harnwick::makeSampleReader();
    deleteReader = reader.get_deleter();
    ++liveReaders;
    return {reader.release(), [](Harnwick::AudioReader* r)
            {
                --liveReaders;
                deleteReader(r);
            }};
}
} // namespace

TEST(ProcessorSampleReaders, TheShippedPatchGetsNone)
{
    VelkorPluginAudioProcessor processor(nullptr, &Harnwick::makeSampleReader);
    EXPECT_TRUE(processor.sampleReaders.empty());
}

TEST(ProcessorSampleReaders, OneIdleReaderPerSampleOrWavetableBufferInSlotOrderOwnedByTheProcessor)
{
    liveReaders = 0;
    auto processor = std::make_unique<VelkorPluginAudioProcessor>(nullptr, &makeCountedReader);
    ASSERT_EQ(liveReaders, 0);

    struct Slot
    {
        int slot;
        const char* id;
    };
    // Slots beyond the shipped patch's buffers, so the loaded ones keep their ids.
    const Slot rewritten[] = {{40, "sample_a"}, {52, "my_wavetable"}, {63, "integrated_sample"},
                              {77, "Sample"},   {88, "envBuffer1"},   {99, ""}};
    for (const auto& s : rewritten)
        processor->sharedState->dataRefs[(size_t)s.slot].id = s.id;

    // A second run replaces the readers of the first.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        processor->createSampleReaders();

        // Only sample_a and my_wavetable qualify. The ids integrated_sample, Sample, envBuffer1
        // and the empty one get no reader, so containing the word is not enough.
        ASSERT_EQ(processor->sampleReaders.size(), 2u);
        EXPECT_EQ(processor->sampleReaders[0].dataRefSlot, 40);
        EXPECT_EQ(processor->sampleReaders[1].dataRefSlot, 52);
        // Still two on the second run: four would mean the first run's readers had survived.
        EXPECT_EQ(liveReaders, 2);

        for (const auto& made : processor->sampleReaders)
        {
            ASSERT_NE(made.reader, nullptr);
            EXPECT_EQ(made.reader->numSamples, 0);
            EXPECT_GE(made.reader->formatManager.getNumKnownFormats(), samples_test::readableFormatCount);
        }
    }

    processor.reset();
    EXPECT_EQ(liveReaders, 0);
}
