// Cost of what every envelope change does on the message thread: rebuild the curve,
// render the 2000-frame patch table and write the state through the undo manager.
#include "envelopes/EnvelopeCurve.h"
#include "envelopes/EnvelopeGenerator.h"
#include "envelopes/EnvelopeTable.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Builds count segments that meet end to end over 0 to 1: even ones fall from 0.9 to 0.2 and odd
// ones rise back, so each starts at the level where the one before it ended. With 8, segment 3
// starts at 0.375, is 0.125 long and rises.
std::vector<EnvelopeSegment> zigzag(int count)
{
    std::vector<EnvelopeSegment> segments;
    for (int i = 0; i < count; ++i)
    {
        const float start = float(i) / float(count);
        // The last segment takes what is left up to 1, so rounding in a length such as 1/99 leaves
        // no gap or overrun at the end.
        const float length = i + 1 < count ? 1.0f / float(count) : 1.0f - start;
        segments.emplace_back(i % 2 ? 0.2f : 0.9f, i % 2 ? 0.9f : 0.2f, length, start, 0.0f);
    }
    return segments;
}

void BM_BuildAndRenderTable(benchmark::State& state)
{
    const auto segments = zigzag(int(state.range(0)));
    EnvelopeCurve curve;
    std::vector<float> scratch(2000), table(2000);

    for (auto _ : state)
    {
        curve.buildSpline(segments);
        EnvelopeTable::render(scratch.data(), 2000, {},
                              [&](float x) { return curve.evaluate(CurveMode::Spline, segments, x); });
        EnvelopeTable::publish(table.data(), scratch.data(), 2000, false);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_BuildAndRenderTable)->Arg(1)->Arg(8)->Arg(99)->Unit(benchmark::kMicrosecond);

void BM_GeneratorRebuild(benchmark::State& state)
{
    juce::ValueTree tree{"Parameters"};
    juce::UndoManager undo{30000, 30};
    std::vector<float> table(2000);
    Harnwick::EnvelopeGenerator generator{tree, &undo, "envBuffer1", false};
    generator.attachOutputBuffer(table.data(), 2000);
    {
        // Held only while the segments are replaced; the block ends before the timed rebuilds
        // start.
        const juce::ScopedLock sl(generator.getLock());
        generator.getSegments() = zigzag(int(state.range(0)));
    }

    for (auto _ : state)
    {
        generator.rebuild();
        // Closes the transaction after each rebuild. In a single open one the recorded changes
        // would pile up, as the undo manager drops old history by whole transactions.
        undo.beginNewTransaction();
    }
}
BENCHMARK(BM_GeneratorRebuild)->Arg(1)->Arg(8)->Arg(99)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
