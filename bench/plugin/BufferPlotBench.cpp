// Drawing one patch buffer as the wavetable display does: the line and filled paths of a 2000-sample
// buffer built into a 300 x 100 plot, the synced one (999 points and the request write) and a plain
// one (1000 points); target under 50 us per build, with the heap calls per repeated build counted
// (target none).
//
// Run: build/bench/plugin/plugin_bench --benchmark_filter=bufferPlot

#include "guikit/items/PlotItem.h"
#include "plugin/BufferPlot.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void bufferPlotPaths(benchmark::State& state)
{
    const bool synced = state.range(0) != 0;
    std::vector<float> samples(2000);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(0.01f * (float)i);

    DataRefInfo info;
    info.id = synced ? "wt_display_synced" : "wt_display";
    info.data = samples.data();
    info.byteCount = 4 * (std::int32_t)samples.size();
    info.sampleCount = (std::int32_t)samples.size();

    fenwood::bufferPlot plot;
    plot.setBuffer(info);
    fenwood::CanvasPlotComponent component;
    juce::Path path, filled;
    const juce::Rectangle<float> bounds(0.0f, 0.0f, 300.0f, 100.0f);

    // The first build sizes both paths; the repeated ones are what a plot does at every paint.
    plot.createPlotPaths(path, filled, bounds, component);

    heap_hooks::reset();
    {
        const heap_hooks::CountOnThisThread counted;

        for (auto _ : state)
        {
            plot.createPlotPaths(path, filled, bounds, component);
            benchmark::DoNotOptimize(path);
        }
    }

    state.counters["allocations_per_build"] =
        benchmark::Counter((double)heap_hooks::count() / (double)state.iterations());
}
} // namespace

BENCHMARK(bufferPlotPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
