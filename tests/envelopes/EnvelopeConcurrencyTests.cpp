#include "envelopes/EnvelopeGenerator.h"
#include "envelopes/EnvelopeTable.h"
#include "support/RunTogether.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// A reader stands in for the audio thread: it reads the table continuously, as the patch
// does, while this (message) thread edits and renders. Built with -DGORVANTH_SANITIZE=thread
// this test shows that table reads and renders never race.
TEST(EnvelopeConcurrency, ReaderSeesOnlyPublishedValuesWhileTheEnvelopeChanges)
{
    juce::ValueTree state{"Parameters"};
    juce::UndoManager undo{30000, 30};
    std::vector<float> table(2000, 0.0f);
    Harnwick::EnvelopeGenerator generator{state, &undo, "envBuffer1", true};
    generator.attachOutputBuffer(table.data(), int(table.size()));

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> badValues{0};

    std::thread reader{[&]
                       {
                           while (!stop.load())
                           {
                               for (std::size_t i = 0; i < table.size(); ++i)
                               {
                                   const float v = EnvelopeTable::load(&table[i]);
                                   if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
                                       badValues.fetch_add(1);
                               }
                               reads.fetch_add(1);
                           }
                       }};

    juce::Random random{42};
    const auto otherText = [&]
    {
        juce::ValueTree other{"Parameters"};
        Harnwick::EnvelopeGenerator source{other, nullptr, "envBuffer3", false};
        source.setSingleSegment(0.9f, 0.1f);
        return source.copyToClipboardText();
    }();

    for (int step = 0; step < 300; ++step)
    {
        switch (step % 6)
        {
        case 0:
            generator.setSingleSegment(random.nextFloat(), random.nextFloat());
            break;
        case 1:
            generator.randomizeEnvelope();
            break;
        case 2:
            generator.flipEnvelope();
            break;
        case 3:
            generator.reverseEnvelope();
            break;
        case 4:
            generator.pasteFromClipboardText(otherText);
            break;
        default:
            undo.undo();
            generator.reloadFromState();
            break;
        }
        undo.beginNewTransaction();
        // Give the reader a chance to overlap each render.
        if (step % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Let the reader finish at least a few passes over the final table.
    const long readsAtEnd = reads.load();
    while (reads.load() < readsAtEnd + 3)
        std::this_thread::yield();

    stop = true;
    reader.join();

    EXPECT_EQ(badValues.load(), 0);
    EXPECT_GT(reads.load(), 3);
}

// The randomize controllers set the amount from a timer while the editor, or a randomize already
// under way, reads it on another thread.
TEST(EnvelopeConcurrency, RandomAmountIsSetAndReadOnTwoThreadsAtOnce)
{
    juce::ValueTree state{"Parameters"};
    Harnwick::EnvelopeGenerator generator{state, nullptr, "envBuffer1", false};
    generator.setSingleSegment(0.5f, 0.5f);
    int writes = 0;
    int strayAmounts = 0;
    int strayValues = 0;

    testsupport::runTogether(
        50, [&] { generator.randomAmount = ++writes % 2 == 0 ? 0.03f : 0.25f; },
        [&]
        {
            const float amount = generator.randomAmount;
            if (amount != 1.0f && amount != 0.03f && amount != 0.25f)
                ++strayAmounts;

            generator.randomizeEnvelope();
            for (const auto& segment : generator.getSegmentsCopy())
                if (segment.getInitial() < 0.0f || segment.getInitial() > 1.0f || segment.getFinal() < 0.0f ||
                    segment.getFinal() > 1.0f)
                    ++strayValues;
        });

    EXPECT_EQ(strayAmounts, 0);
    EXPECT_EQ(strayValues, 0);
    EXPECT_EQ(float(generator.randomAmount), writes % 2 == 0 ? 0.03f : 0.25f);
}
} // namespace
