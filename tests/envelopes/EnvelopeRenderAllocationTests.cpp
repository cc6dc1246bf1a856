#include "envelopes/EnvelopeGenerator.h"
#include "support/HeapHooks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Harnwick::EnvelopeGenerator;

long heapCallsOfARenderOnAnotherThread(EnvelopeGenerator& generator)
{
    heap_hooks::reset();
    std::thread audio(
        [&]
        {
            const heap_hooks::CountOnThisThread counting;
            generator.renderEnvelope();
        });
    audio.join();

    const auto calls = heap_hooks::count();
    if (calls != 0)
        heap_hooks::printFirstCalls();
    return calls;
}

// A render may run on any thread, the audio thread included: into the patch table and into a second target
// bound beforehand it makes no heap call, also when the list grew to its longest since the last render.
TEST(EnvelopeRender, IntoThePatchTableAndTheSecondTargetAllocatesNothing)
{
    if (!heap_hooks::areInstalled())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build";

    juce::ValueTree state{"Parameters"};
    juce::UndoManager undo;
    std::vector<float> table(2000, 0.0f);
    juce::AudioBuffer<float> second(2, 2000);
    second.clear();

    EnvelopeGenerator generator{state, &undo, "envBuffer1", true};
    generator.attachOutputBuffer(table.data(), (int)table.size());
    generator.attachSecondOutputBuffer(&second);

    // The Linear mode reads the list as it stands, without a build: the render shows the new list.
    generator.setCurveModeForTests(CurveMode::Linear);

    for (const int count : {2, 99, 1, 60})
    {
        SCOPED_TRACE(count);
        {
            const juce::ScopedLock sl(generator.getLock());
            auto& segments = generator.getSegments();
            segments.clear();
            for (int i = 0; i < count; ++i)
                segments.emplace_back(0.5f, (float)(i % 2), 1.0f / (float)count, (float)i / (float)count,
                                      0.0f);
        }

        EXPECT_EQ(heapCallsOfARenderOnAnotherThread(generator), 0);
        EXPECT_EQ(table[0], 0.5f);
        EXPECT_EQ(table[1999], (float)((count - 1) % 2));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 2000; i += 111)
                ASSERT_EQ(second.getSample(channel, i), table[(size_t)i]) << channel << " " << i;
    }

    // In the Spline mode the curve is built on the message thread; a render of it elsewhere allocates
    // nothing.
    generator.setCurveModeForTests(CurveMode::Spline);
    generator.setSingleSegment(1.0f, 0.0f);
    second.clear();
    EXPECT_EQ(heapCallsOfARenderOnAnotherThread(generator), 0);
    EXPECT_EQ(second.getSample(1, 0), 1.0f);
    EXPECT_EQ(second.getSample(1, 1999), 0.0f);
}
} // namespace
