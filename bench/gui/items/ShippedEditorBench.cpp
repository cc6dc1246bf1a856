// The shipped editor ("canvas_xml") on the instrument's processor at 100 % (1120 x 800).
// - editorOpenToFirstPaint: the editor made, sized and painted once in full by the software renderer;
//   target under 200 ms.
// - editorFullRepaint: one full software repaint of the open editor; target under 16 ms.
// - editorAtRest: the editor in a window on the display for a second with no sound: window paints and heap
//   calls on the message thread per second (targets 0 and 0), and the process's CPU use; then again with
//   the level meter hidden, which repaints on its own timer whatever its level.
// - editorNoteHeld: the same while an audio thread renders a held note in real time: paints per second and
//   CPU use (the glows, the meter, the scope and the envelope marker move).
//
// Run under a display: xvfb-run -a build/bench/gui/items/gui_items_bench --benchmark_filter=editor
// (SHOW_HEAP_CALLS=1 prints the call stacks of the first heap calls counted with the meter hidden).

#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/GuiItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

namespace juce
{
// The platform's message dispatch, to run the loop without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec +
           1.0e-6 * (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void runMessagesFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

std::unique_ptr<juce::AudioProcessorEditor> makeEditor(VelkorPluginAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    editor->setSize(1120, 800);
    return editor;
}

juce::Component* findMeter(juce::Component& component)
{
    if (auto* item = dynamic_cast<fenwood::GuiItem*>(&component); item && item->getNode().hasType("Meter"))
        return item;
    for (auto* child : component.getChildren())
        if (auto* found = findMeter(*child))
            return found;
    return nullptr;
}

/** A window that holds the editor and counts the paints that reach the screen. */
struct CountingWindow : juce::Component
{
    explicit CountingWindow(juce::Component& editor)
    {
        setOpaque(true);
        addAndMakeVisible(editor);
        setSize(editor.getWidth(), editor.getHeight());
    }

    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::black);
    }

    std::atomic<int> paints{0};
};

struct Scene
{
    Scene()
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        processor.setPlayConfigDetails(0, 2, sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);
    }

    ~Scene() { processor.releaseResources(); }

    juce::ScopedJuceInitialiser_GUI gui;
    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
};

void editorOpenToFirstPaint(benchmark::State& state)
{
    Scene scene;

    for (auto _ : state)
    {
        auto editor = makeEditor(scene.processor);
        auto picture = editor->createComponentSnapshot(editor->getLocalBounds());
        benchmark::DoNotOptimize(picture);
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(editorOpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void editorFullRepaint(benchmark::State& state)
{
    Scene scene;
    auto editor = makeEditor(scene.processor);
    juce::Image picture(juce::Image::ARGB, 1120, 800, true);

    for (auto _ : state)
    {
        juce::Graphics g(picture);
        editor->paintEntireComponent(g, true);
    }
}
BENCHMARK(editorFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(30);

/** One second of the editor in a window, with or without a note rendered in real time. */
void runWindow(benchmark::State& state, bool noteHeld)
{
    Scene scene;
    auto editor = makeEditor(scene.processor);
    CountingWindow window(*editor);
    window.addToDesktop(0);
    window.setVisible(true);

    std::atomic<bool> running{noteHeld};
    std::thread audio;
    if (noteHeld)
        audio = std::thread(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, blockSize);
                bool started = false;
                auto next = std::chrono::steady_clock::now();
                while (running)
                {
                    juce::MidiBuffer midi;
                    if (!started)
                        midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);
                    started = true;
                    buffer.clear();
                    scene.processor.processBlock(buffer, midi);
                    next += std::chrono::microseconds((long)(1.0e6 * blockSize / sampleRate));
                    std::this_thread::sleep_until(next);
                }
            });

    runMessagesFor(2500); // settle: first paints, timers started

    for (auto _ : state)
    {
        window.paints = 0;
        heap_hooks::reset();
        const auto cpuBefore = processCpuSeconds();
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        {
            const heap_hooks::CountOnThisThread counted;
            runMessagesFor(1000);
        }
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) * 0.001;
        state.SetIterationTime(wall);
        state.counters["paints_per_s"] = (double)window.paints / wall;
        state.counters["message_thread_heap_calls_per_s"] = (double)heap_hooks::count() / wall;
        state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - cpuBefore) / wall;

        // The level meter repaints on its own timer whether or not its level moved; a second with it
        // hidden shows what the rest of the editor repaints.
        if (auto* meter = findMeter(*editor))
        {
            meter->setVisible(false);
            runMessagesFor(200);
            window.paints = 0;
            heap_hooks::reset();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            {
                const heap_hooks::CountOnThisThread counted;
                runMessagesFor(1000);
            }
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
            state.counters["paints_per_s_meter_hidden"] = (double)window.paints / seconds;
            state.counters["heap_calls_per_s_meter_hidden"] = (double)heap_hooks::count() / seconds;
            if (std::getenv("SHOW_HEAP_CALLS") != nullptr)
                heap_hooks::printFirstCalls();
            meter->setVisible(true);
        }
    }

    running = false;
    if (audio.joinable())
        audio.join();
    window.removeChildComponent(editor.get());
    editor.reset();
}

void editorAtRest(benchmark::State& state)
{
    runWindow(state, false);
}
BENCHMARK(editorAtRest)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void editorNoteHeld(benchmark::State& state)
{
    runWindow(state, true);
}
BENCHMARK(editorNoteHeld)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
