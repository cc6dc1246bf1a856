// The envelope editor at the shipped layout's size, 1120 x 300, showing 99 segments:
// - editorPictureRebuild: a change redraws the cached picture (grid hidden, curve over every inner column,
//   99 nodes) and blits it with the marker; target under 4 ms.
// - editorMarkerRepaint: a timer tick that moves the marker and the repaint it asks for (its old and new
//   places), which only blits the picture and draws the marker, with the heap calls per repaint counted;
//   target under 0.5 ms and none.
// - editorTimerTick: the timer reading a moving play position, heap calls per tick counted; target none.
//
// Run: build/bench/envelopes/envelope_editor_bench

#include "envelopes/editor/EnvelopeEditor.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
/** A generator with 99 segments of a zig-zag and an editor of the shipped size bound to it. */
struct Scene
{
    Scene()
    {
        std::vector<EnvelopeSegment> segments;
        for (int i = 0; i < 99; ++i)
        {
            const auto start = (float)i / 99.0f;
            segments.emplace_back(0.5f + 0.4f * std::sin((float)i), 0.5f + 0.4f * std::sin((float)(i + 1)),
                                  1.0f / 99.0f, start, 0.3f);
        }
        {
            const juce::ScopedLock sl(generator.getLock());
            generator.getSegments() = segments;
        }
        generator.rebuild();

        editor.setHandleSizeText("5.2");
        editor.setLineWidthText("3.6");
        editor.setSize(1120, 300);
        editor.setGenerator(&generator);
        editor.updateColours();
        Harnwick::PlayPositionSource source;
        source.data = meters.data();
        source.sampleCount = (std::int32_t)meters.size();
        editor.setPlayPositionSource(source, 0);
        paint(); // the first picture
    }

    void paint()
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, false);
    }

    juce::ValueTree state{"Parameters"};
    juce::UndoManager undo{30000, 30};
    Harnwick::EnvelopeGenerator generator{state, &undo, "envBuffer1", false};
    std::vector<float> meters = std::vector<float>(4, 0.3f);
    Harnwick::EnvelopeEditor editor;
    juce::Image image{juce::Image::ARGB, 1120, 300, true};
};

void countAllocations(benchmark::State& state, long before)
{
    state.counters["allocations_per_call"] =
        benchmark::Counter((double)(heap_hooks::count() - before) / (double)state.iterations());
}

void editorPictureRebuild(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;

    for (auto _ : state)
    {
        scene.editor.redraw();
        scene.paint();
    }
}
BENCHMARK(editorPictureRebuild)->Unit(benchmark::kMillisecond);

void editorMarkerRepaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    juce::Graphics g(scene.image);
    int frame = 0;

    heap_hooks::reset();
    {
        const heap_hooks::CountOnThisThread counted;

        for (auto _ : state)
        {
            // What the timer asks for: the marker's old and new places.
            const auto before = scene.editor.playhead.bounds;
            scene.meters[0] = (float)(frame++ % 100) * 0.01f;
            scene.editor.timerCallback();
            const juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(before.getUnion(scene.editor.playhead.bounds).expanded(1));
            scene.editor.paintEntireComponent(g, false);
        }
    }

    countAllocations(state, 0);
}
BENCHMARK(editorMarkerRepaint)->Unit(benchmark::kMicrosecond);

void editorTimerTick(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    scene.editor.setVisible(true);
    int frame = 0;

    heap_hooks::reset();
    {
        const heap_hooks::CountOnThisThread counted;

        for (auto _ : state)
        {
            scene.meters[0] = (float)(frame++ % 100) * 0.01f;
            scene.editor.timerCallback();
        }
    }

    countAllocations(state, 0);
}
BENCHMARK(editorTimerTick);
} // namespace

BENCHMARK_MAIN();
