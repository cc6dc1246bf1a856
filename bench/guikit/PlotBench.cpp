// Drawing the visual sources as the editor does:
// - plotPaint: the oscilloscope at 48 kHz (a 40 ms window, 1919 points) in a 300 x 100 plot with the
//   default layout's look (a three-stop gradient fill, line width "0%", rounded corners), paths rebuilt
//   from new data at every paint, painted into a software image; target under 1 ms.
// - meterPaint: a two-channel meter of 40 x 140 with rounded bars and peak lines; target under 0.1 ms.
// - plotRefreshTick / meterTick: the container's refresh tick (with new data, so it repaints) and the
//   meter's timer call, with the heap allocations per call counted by a malloc hook; target none.
//
// Run: build/bench/guikit/guikit_bench --benchmark_filter='plot|meter'

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasGUIState.h"
#include "guikit/CanvasOscilloscope.h"
#include "guikit/Container.h"
#include "guikit/RootItem.h"
#include "guikit/items/LevelMeterItem.h"
#include "guikit/items/PlotItem.h"

#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
void feedSine(fenwood::CanvasOscilloscope& scope)
{
    juce::AudioBuffer<float> block(2, 512);
    int phase = 0;

    for (int b = 0; b < 10; ++b)
    {
        for (int i = 0; i < 512; ++i, ++phase)
        {
            const auto v =
                0.8f * std::sin(juce::MathConstants<float>::twoPi * 220.0f * (float)phase / 48000.0f);
            block.setSample(0, i, v);
            block.setSample(1, i, v);
        }

        scope.pushSamples(block);
    }
}

const char* const plotLayout = R"x(<canvas><View id="root" class="nomargin" repaint-hz="30">
    <Plot id="plot" source="oscilloscope" line-width="0%" rounded-corners="1" plot-color="orange"
          plot-gradient="none(0% 40ffffff,52% 15ffffff,100% 00ffffff)"/>
    <Meter id="meter" source="output" bar-corner="0.8" peak-line-thickness="1" max-width="40"/>
  </View></canvas>)x";

/** The editor stand-in of the benchmarks: a plot on the oscilloscope and a meter on the level source. */
struct Scene
{
    Scene()
    {
        scope = state.createAndAddObject<fenwood::CanvasOscilloscope>("oscilloscope", 0);
        scope->setTimeWindow(0.04);
        scope->setSyncChannel(1);
        scope->prepareToPlay(48000.0, 512);
        feedSine(*scope);

        levels = state.createAndAddObject<fenwood::CanvasLevelSource>("output");
        levels->setupSource(2, 48000.0, 500);
        juce::AudioBuffer<float> block(2, 512);
        for (int i = 0; i < 512; ++i)
        {
            block.setSample(0, i, 0.5f * std::sin(0.1f * (float)i));
            block.setSample(1, i, 0.2f * std::sin(0.1f * (float)i));
        }
        levels->pushSamples(block);

        state.setGuiValueTree(plotLayout, std::strlen(plotLayout));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);
        builder->registerFactory("Plot", &fenwood::PlotItem::create);
        builder->registerFactory("Meter", &fenwood::LevelMeterItem::create);
        parent.setSize(340, 140);
        builder->setParentComponent(&parent);
        builder->createGUI();

        plot = &dynamic_cast<fenwood::PlotItem*>(builder->getRootItem()->findGuiItemWithId("plot"))
                    ->getPlotComponent();
        meter = &dynamic_cast<fenwood::LevelMeterItem*>(builder->getRootItem()->findGuiItemWithId("meter"))
                     ->getMeter();
    }

    fenwood::CanvasGUIState state;
    fenwood::CanvasOscilloscope* scope = nullptr;
    fenwood::CanvasLevelSource* levels = nullptr;
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
    fenwood::CanvasPlotComponent* plot = nullptr;
    fenwood::CanvasLevelMeter* meter = nullptr;
};

void plotPaint(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    scene.plot->setSize(300, 100);
    juce::Image image(juce::Image::ARGB, 300, 100, true, juce::SoftwareImageType());
    juce::int64 stamp = juce::Time::currentTimeMillis();

    for (auto _ : benchState)
    {
        scene.scope->lastDataUpdate.store(++stamp); // new data: the paths are rebuilt
        juce::Graphics g(image);
        scene.plot->paintEntireComponent(g, true);
    }

    if (scene.plot->getLinePath().isEmpty())
        benchState.SkipWithError("the plot drew no trace");
}
BENCHMARK(plotPaint)->Unit(benchmark::kMicrosecond);

void meterPaint(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    scene.meter->setSize(40, 140);
    juce::Image image(juce::Image::ARGB, 40, 140, true, juce::SoftwareImageType());

    for (auto _ : benchState)
    {
        juce::Graphics g(image);
        scene.meter->paintEntireComponent(g, true);
    }
}
BENCHMARK(meterPaint)->Unit(benchmark::kMicrosecond);

template <typename Tick>
void countTickAllocations(benchmark::State& benchState, Tick tick)
{
    heap_hooks::reset();
    {
        const heap_hooks::CountOnThisThread counted;

        for (auto _ : benchState)
            tick();
    }

    benchState.counters["allocations_per_call"] =
        benchmark::Counter((double)heap_hooks::count() / (double)benchState.iterations());
}

void plotRefreshTick(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    auto& root = *scene.builder->getRootItem();

    if (root.getNumRefreshedPlots() != 1)
        benchState.SkipWithError("the container follows no plot");

    scene.scope->lastDataUpdate.store(scene.plot->getLastDataUpdate() + 1);
    countTickAllocations(benchState, [&] { root.timerCallback(); });
}
BENCHMARK(plotRefreshTick);

void meterTick(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    countTickAllocations(benchState, [&] { scene.meter->timerCallback(); });
}
BENCHMARK(meterTick);
} // namespace
