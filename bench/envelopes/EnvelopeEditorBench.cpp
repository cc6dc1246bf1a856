// The envelope editor at the shipped layout's size, 1120 x 300, showing 99 segments:
// - editorPictureRebuild: a change redraws the cached picture (grid hidden, curve over every inner column,
//   99 nodes) and blits it with the marker; target under 4 ms.
// - editorMarkerRepaint: a timer tick that moves the marker and the repaint it asks for (its old and new
//   places), which only blits the picture and draws the marker, with the heap calls per repaint counted;
//   target under 0.5 ms and none.
// - editorTimerTick: the timer reading a moving play position, heap calls per tick counted; target none.
// - editorDragEvent: one mouse-drag event moving node 50 (the edit, the curve rebuild, the render of the
//   2000-frame patch table; the state is written once per gesture, at mouse-up), with the display table
//   rendered once as the processor has it, in gestures of 20 events; target under 2 ms.
// - editorDragPaint: the paint that follows each such event (the picture drawn again and blitted), with
//   the heap calls inside the paint and the repaints the paint itself asks for counted; target none.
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
    explicit Scene(bool renderDisplayOnce = false) : generator{state, &undo, "envBuffer1", renderDisplayOnce}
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
        generator.attachOutputBuffer(patchTable.data(), (int)patchTable.size());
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
    std::vector<float> patchTable = std::vector<float>(2000, 0.0f);
    Harnwick::EnvelopeGenerator generator;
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

void editorDragEvent(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene(true);
    auto& editor = scene.editor;
    editor.layOut();

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto node =
        editor.nodePainter.centreOf(50.0f / 99.0f, scene.generator.getSegmentsCopy()[50].getInitial());
    auto event = [&](juce::Point<float> p, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(source, p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                                0.0f, &editor, &editor, now, node, now, 1, true);
    };
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);

    // Counts the envelope element's 99 segments written into the state: once per gesture.
    struct Writes : juce::ValueTree::Listener
    {
        void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { ++segments; }
        long segments = 0;
    } writes;
    scene.state.addListener(&writes);

    int frame = 0;
    for (auto _ : state)
    {
        if (frame % 20 == 0)
        {
            state.PauseTiming();
            if (frame > 0)
                editor.mouseUp(event(node, {}));
            editor.mouseDown(event(node, held));
            state.ResumeTiming();
        }

        // Back and forth over a few pixels, so that every event moves the node.
        const auto dx = (float)(frame++ % 2 == 0 ? 3 : -3);
        editor.mouseDrag(event(node + juce::Point<float>(dx, dx), held));
    }

    editor.mouseUp(event(node, {}));
    scene.state.removeListener(&writes);
    state.counters["state_writes_per_event"] =
        benchmark::Counter((double)writes.segments / 99.0 / (double)frame);
}
BENCHMARK(editorDragEvent)->Unit(benchmark::kMillisecond);

/** Counts the repaints a component asks for while it has no window. */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return ++repaints, false; }
    bool invalidate(const juce::Rectangle<int>&) override { return ++repaints, false; }
    void releaseResources() override {}
    long repaints = 0;
};

void editorDragPaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    auto& editor = scene.editor;
    editor.setVisible(true);
    auto* counter = new RepaintCounter;
    editor.setCachedComponentImage(counter);
    auto& segments = scene.generator.getSegments();
    long heapCalls = 0, repaintsFromPaint = 0;
    int frame = 0;

    for (auto _ : state)
    {
        // What a drag event does to the node before the editor paints again.
        state.PauseTiming();
        segments[50].setInitial(frame++ % 2 == 0 ? 0.2f : 0.8f);
        segments[49].setFinal(segments[50].getInitial());
        scene.generator.rebuildWithoutStateWrite();
        editor.redraw();
        counter->repaints = 0;
        heap_hooks::reset();
        state.ResumeTiming();

        {
            const heap_hooks::CountOnThisThread counted;
            juce::Graphics g(scene.image);
            editor.paintEntireComponent(g, false);
        }

        heapCalls += heap_hooks::count();
        repaintsFromPaint += counter->repaints;
    }

    editor.setCachedComponentImage(nullptr);
    state.counters["heap_calls_per_paint"] =
        benchmark::Counter((double)heapCalls / (double)state.iterations());
    state.counters["repaints_asked_by_paint"] =
        benchmark::Counter((double)repaintsFromPaint / (double)state.iterations());
}
BENCHMARK(editorDragPaint)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
