#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasOscilloscope.h"

#include <benchmark/benchmark.h>

namespace
{
juce::AudioBuffer<float> sineBlock(int channels, int samples)
{
    juce::AudioBuffer<float> block(channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            block.setSample(c, i, std::sin(0.05f * (float)i + (float)c));

    return block;
}

// Audio thread: one block into the oscilloscope in sync mode, as the processor feeds it.
void oscilloscopePush(benchmark::State& state)
{
    fenwood::CanvasOscilloscope scope(0);
    scope.setSyncChannel(1);
    scope.prepareToPlay(48000.0, (int)state.range(0));
    const auto block = sineBlock(2, (int)state.range(0));

    for (auto _ : state)
    {
        scope.pushSamples(block);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(oscilloscopePush)->Arg(64)->Arg(512)->Arg(4096);

// Message thread: one redraw of the processor's 40 ms window at 48 kHz.
void oscilloscopePaths(benchmark::State& state)
{
    fenwood::CanvasOscilloscope scope(0);
    scope.setSyncChannel(1);
    scope.setTimeWindow(0.04);
    scope.prepareToPlay(48000.0, 512);
    scope.pushSamples(sineBlock(2, 48000));
    juce::Path path, filled;

    for (auto _ : state)
    {
        scope.createPaths(path, filled, {0.0f, 0.0f, 600.0f, 200.0f});
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(oscilloscopePaths);

// Audio thread: the level of one stereo block.
void levelPush(benchmark::State& state)
{
    fenwood::CanvasLevelSource source;
    source.setupSource(2, 48000.0, 500);
    const auto block = sineBlock(2, (int)state.range(0));

    for (auto _ : state)
        source.pushSamples(block);

    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(levelPush)->Arg(64)->Arg(512)->Arg(4096);
} // namespace

BENCHMARK_MAIN();
