// Knob painting by the kit's looks, in the software renderer.
//   skeuomorphicFirstVsCached/<side>: a "Skeuomorphic" knob of a size already in the cache against the
//     first paint of a new size (cache filled on that paint); target: the cached paint at least five times
//     faster. Counters: first_us, cached_us and their ratio.
//   fenwoodFinestKnobs23: 23 "FenwoodFinest" knobs of 60 x 60, each at its own value, painted as
//     components into one software image; target: under 4 ms a frame.
//
// Run: build/bench/guikit/guikit_bench --benchmark_filter='skeuomorphic|fenwoodFinest'

#include "guikit/look/LookAndFeel.h"
#include "guikit/look/Skeuomorphic.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<juce::Slider> makeKnob(int side, double value)
{
    auto slider =
        std::make_unique<juce::Slider>(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider->setRange(0.0, 1.0);
    slider->setValue(value, juce::dontSendNotification);
    slider->setSize(side, side);
    return slider;
}

void skeuomorphicFirstVsCached(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto side = (int)state.range(0);
    const auto slider = makeKnob(side, 0.6);
    const auto& params = slider->getRotaryParameters();
    juce::Image image(juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
    double first = 0.0, cached = 0.0;
    int rounds = 0;

    const auto paint = [&](fenwood::Skeuomorphic& look)
    {
        juce::Graphics g(image);
        look.drawRotarySlider(g, 0, 0, side, side, 0.6f, params.startAngleRadians, params.endAngleRadians,
                              *slider);
    };

    for (auto _ : state)
    {
        fenwood::Skeuomorphic look;
        image.clear(image.getBounds());

        auto start = Clock::now();
        paint(look);
        const auto firstPaint = secondsSince(start);

        start = Clock::now();
        constexpr int cachedPaints = 16;
        for (int i = 0; i < cachedPaints; ++i)
            paint(look);
        const auto cachedPaint = secondsSince(start) / cachedPaints;

        first += firstPaint;
        cached += cachedPaint;
        ++rounds;
        state.SetIterationTime(firstPaint + cachedPaint);
    }

    state.counters["first_us"] = 1e6 * first / rounds;
    state.counters["cached_us"] = 1e6 * cached / rounds;
    state.counters["ratio"] = first / cached;
}
BENCHMARK(skeuomorphicFirstVsCached)
    ->Arg(40)
    ->Arg(68)
    ->Arg(120)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void fenwoodFinestKnobs23(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    fenwood::LookAndFeel look;
    juce::Component panel;
    std::vector<std::unique_ptr<juce::Slider>> knobs;
    constexpr int side = 60, columns = 6;

    panel.setSize(columns * side, 4 * side);

    for (int i = 0; i < 23; ++i)
    {
        knobs.push_back(makeKnob(side, (double)i / 22.0));
        knobs.back()->setTopLeftPosition((i % columns) * side, (i / columns) * side);
        knobs.back()->setLookAndFeel(&look);
        panel.addAndMakeVisible(*knobs.back());
    }

    juce::Image frame(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true,
                      juce::SoftwareImageType());

    for (auto _ : state)
    {
        const auto start = Clock::now();
        {
            juce::Graphics g(frame);
            g.fillAll(juce::Colour(0xff323e44));
            panel.paintEntireComponent(g, false);
        }
        state.SetIterationTime(secondsSince(start));
    }

    for (auto& knob : knobs)
        knob->setLookAndFeel(nullptr);
}
BENCHMARK(fenwoodFinestKnobs23)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
