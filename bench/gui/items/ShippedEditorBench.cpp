// The shipped editor ("canvas_xml") on the instrument's processor.
// - editorOpenToFirstPaint: the editor made, sized to 1120 x 800 and painted once in full by the software
//   renderer; target under 200 ms.
// - editorOfASecondInstance: the same for a second instance's editor while the first one is open;
//   target under 80 ms; and the heap that the open editor holds.
// - editorReopenedLater: the first instance's editor closed and opened again after JUCE's image cache has
//   had time to let go of unused pictures (released here at once); target under 80 ms.
// - editorFullRepaint/<percent>: one full software repaint at 80, 100 and 120 % (896 x 640, 1120 x 800,
//   1344 x 960); target 16 ms at each size, and a cost that grows no faster than the area.
// - editorResizeStep: the editor resized to the next of the three sizes and painted in full; target 33 ms.
// - editorResizeOnScreen: the same in a window on the display, left to settle after each step: window
//   paints and painted pixels per step, and the message thread's CPU time for the step.
// - editorUpdateAll: every item of the open editor re-reads its layout node, as a restyle does; and
//   editorPanelToggle: the envelope section's size button pressed (its GuiProperty writes a layout node)
//   and the display painted.
// - editorIdle/<scene>: the editor in a window on the display for four seconds while the processor stands
//   (0: transport stopped, no blocks), streams silence in real time (1), or plays a note every 500 ms
//   with the oscilloscope shown (2), and with the wavetable shown in the oscilloscope's place while the
//   transport stands (3) or silence streams (4); renderer 1 is the software renderer (the default), 0 an
//   attached OpenGL context (the renderer choice of the settings). Counted per second: window paints and the
//   pixels they covered, message events dispatched (timer and repaint wake-ups), heap calls on the message
//   thread, and the process's CPU use; the same scene without an editor gives cpu_percent_closed, so
//   cpu_percent_editor is the editor's own cost. CPU figures depend on the machine's load; the counts do not.
//
// Run under a display: xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/gui/items/gui_items_bench
//   --benchmark_filter=editor
// (SHOW_HEAP_CALLS=1 prints the call stacks of the first heap calls counted with the editor at rest).

#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/GuiItem.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeapHooks.h"

#include "RealTimeAudioFeed.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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

/** Runs the message loop for a while, sleeping while nothing is due; returns the number of events it
    dispatched. */
long runMessagesFor(int milliseconds)
{
    long events = 0;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    juce::Timer::callAfterDelay(milliseconds, [] {}); // wakes the loop at the end
    while (juce::Time::getMillisecondCounter() < end)
        if (juce::dispatchNextMessageOnSystemQueue(false))
            ++events;
    return events;
}

juce::Rectangle<int> sizeAt(int percent)
{
    return {1120 * percent / 100, 800 * percent / 100};
}

std::unique_ptr<juce::AudioProcessorEditor> makeEditor(VelkorPluginAudioProcessor& processor,
                                                       int percent = 100)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    editor->setSize(sizeAt(percent).getWidth(), sizeAt(percent).getHeight());
    return editor;
}

// The measured steps, kept out of line (and never one inside another) so that a run under callgrind can
// count their instructions alone:
//   valgrind --tool=callgrind --toggle-collect='*measured*' build/bench/gui/items/gui_items_bench
//   --benchmark_filter=<one benchmark>

[[gnu::noinline]] juce::Image measuredOpenAndPaint(VelkorPluginAudioProcessor& processor,
                                                   std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    editor = makeEditor(processor);
    return editor->createComponentSnapshot(editor->getLocalBounds());
}

void paintWhole(juce::Component& editor, juce::Image& picture)
{
    juce::Graphics g(picture);
    editor.paintEntireComponent(g, true);
}

[[gnu::noinline]] void measuredPaint(juce::Component& editor, juce::Image& picture)
{
    paintWhole(editor, picture);
}

[[gnu::noinline]] void measuredResizeAndPaint(juce::Component& editor, juce::Rectangle<int> size)
{
    editor.setSize(size.getWidth(), size.getHeight());
    juce::Image picture(juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    paintWhole(editor, picture);
}

/** A window that holds the editor and counts the paints that reach the screen and the pixels they cover. */
struct CountingWindow : juce::Component
{
    explicit CountingWindow(juce::Component& editor)
    {
        setOpaque(true);
        addAndMakeVisible(editor);
        setSize(editor.getWidth(), editor.getHeight());
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // Counted here: paint() is left out where opaque children cover the area, this never is.
    void paintOverChildren(juce::Graphics& g) override
    {
        ++paints;
        const auto area = g.getClipBounds();
        pixels += (long)area.getWidth() * area.getHeight();
    }

    long paints = 0;
    long pixels = 0;
};

/** A HOME of its own, so that the processor's settings and presets never touch the user's. */
struct PrivateHome
{
    PrivateHome()
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome() { home.deleteRecursively(); }

    juce::File home{juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getNonexistentChildFile("gorvanth-editor-bench", "")};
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

PrivateHome& privateHome()
{
    static PrivateHome home;
    return home;
}

void editorOpenToFirstPaint(benchmark::State& state)
{
    privateHome();
    Scene scene;

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        benchmark::DoNotOptimize(measuredOpenAndPaint(scene.processor, editor));
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(editorOpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void editorOfASecondInstance(benchmark::State& state)
{
    privateHome();
    Scene first;
    auto firstEditor = makeEditor(first.processor);
    benchmark::DoNotOptimize(firstEditor->createComponentSnapshot(firstEditor->getLocalBounds()));
    VelkorPluginAudioProcessor second{&velkor::setUpBuilder};
    double heldBytes = 0.0;

    for (auto _ : state)
    {
        const auto before = mallinfo2().uordblks;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        benchmark::DoNotOptimize(measuredOpenAndPaint(second, editor));
        state.PauseTiming();
        heldBytes += (double)mallinfo2().uordblks - (double)before;
        editor.reset();
        state.ResumeTiming();
    }

    // The heap that the open editor holds (its first paint's picture, 3.6 MB, included).
    state.counters["heap_MB_held"] = heldBytes / (double)state.iterations() / (1024.0 * 1024.0);
}
BENCHMARK(editorOfASecondInstance)->Unit(benchmark::kMillisecond)->Iterations(10);

void editorReopenedLater(benchmark::State& state)
{
    privateHome();
    Scene scene;
    benchmark::DoNotOptimize(makeEditor(scene.processor));

    for (auto _ : state)
    {
        // What JUCE's image cache does by itself to pictures unused for five seconds.
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        benchmark::DoNotOptimize(measuredOpenAndPaint(scene.processor, editor));
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(editorReopenedLater)->Unit(benchmark::kMillisecond)->Iterations(10);

void editorFullRepaint(benchmark::State& state)
{
    privateHome();
    Scene scene;
    const auto percent = (int)state.range(0);
    auto editor = makeEditor(scene.processor, percent);
    juce::Image picture(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
        measuredPaint(*editor, picture);

    state.counters["megapixels"] = (double)editor->getWidth() * editor->getHeight() * 1.0e-6;
}
BENCHMARK(editorFullRepaint)->Arg(80)->Arg(100)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(30);

void editorResizeStep(benchmark::State& state)
{
    privateHome();
    Scene scene;
    auto editor = makeEditor(scene.processor);
    const int percents[] = {80, 100, 120};
    int next = 0;

    for (auto _ : state)
    {
        measuredResizeAndPaint(*editor, sizeAt(percents[next]));
        next = (next + 1) % 3;
    }
}
BENCHMARK(editorResizeStep)->Unit(benchmark::kMillisecond)->Iterations(30);

[[gnu::noinline]] void measuredUpdate(fenwood::GuiItem& item)
{
    item.updateInternal();
}

[[gnu::noinline]] void measuredToggle(juce::Value& size, int value, juce::Component& editor,
                                      juce::Image& picture)
{
    size = value;

    // The GuiProperty item hears of the new value through the message queue.
    while (juce::dispatchNextMessageOnSystemQueue(true))
        ;

    paintWhole(editor, picture);
}

void editorUpdateAll(benchmark::State& state)
{
    privateHome();
    Scene scene;
    auto editor = makeEditor(scene.processor);
    auto& root = *dynamic_cast<fenwood::CanvasPluginEditor&>(*editor).getBuilder().getRootItem();

    for (auto _ : state)
        measuredUpdate(root);
}
BENCHMARK(editorUpdateAll)->Unit(benchmark::kMillisecond)->Iterations(20);

void editorPanelToggle(benchmark::State& state)
{
    privateHome();
    Scene scene;
    auto editor = makeEditor(scene.processor);
    auto size = scene.processor.canvasState.getPropertyAsValue("tab-selected:value-3");
    juce::Image picture(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    int toggles = 0;

    for (auto _ : state)
        measuredToggle(size, ++toggles % 2, *editor, picture);
}
BENCHMARK(editorPanelToggle)->Unit(benchmark::kMillisecond)->Iterations(20);

struct Second
{
    double cpuPercent = 0;
    double paints = 0, megapixels = 0, events = 0, heapCalls = 0;
};

/** Two seconds of the message loop counted, then two more timed (counting heap calls records their call
    stacks, which costs far more than the calls themselves), measured per second. */
Second measure(CountingWindow* window)
{
    if (window != nullptr)
        window->paints = window->pixels = 0;

    heap_hooks::reset();
    auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    long events = 0;
    {
        const heap_hooks::CountOnThisThread counted;
        events = runMessagesFor(2000);
    }
    const auto countedWall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) * 0.001;

    Second second;
    second.events = (double)events / countedWall;
    second.heapCalls = (double)heap_hooks::count() / countedWall;

    if (window != nullptr)
    {
        second.paints = (double)window->paints / countedWall;
        second.megapixels = (double)window->pixels * 1.0e-6 / countedWall;
    }

    const auto cpuBefore = bench_support::processCpuSeconds();
    wallBefore = juce::Time::getMillisecondCounterHiRes();
    runMessagesFor(2000);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) * 0.001;
    second.cpuPercent = 100.0 * (bench_support::processCpuSeconds() - cpuBefore) / wall;
    return second;
}

/** The audio of a scene: none while the transport stands (0, 3), silence (1, 4), or a note every 500 ms (2).
 */
std::unique_ptr<bench_support::RealTimeAudioFeed> feedFor(int scenario, juce::AudioProcessor& processor)
{
    if (scenario == 1 || scenario == 2 || scenario == 4)
        return std::make_unique<bench_support::RealTimeAudioFeed>(processor, scenario == 2);

    return nullptr;
}

/** Shows the window with the pointer away from it, as while a producer works elsewhere, and the wavetable in
    the oscilloscope's place for scenes 3 and 4. */
void showScene(CountingWindow& window, VelkorPluginAudioProcessor& processor, int scenario)
{
    window.addToDesktop(0);
    window.setVisible(true);
    juce::Desktop::setMousePosition({1590, 1190});

    if (scenario >= 3)
        processor.runTrigger("Show Oscilloscope");
}

void editorIdle(benchmark::State& state)
{
    privateHome();
    Scene scene;
    const auto scenario = (int)state.range(0);
    auto feed = feedFor(scenario, scene.processor);

    runMessagesFor(1000);
    const auto closed = measure(nullptr);

    auto editor = makeEditor(scene.processor);
    scene.processor.canvasState.setWindowsRenderer((int)state.range(1)); // read when the editor is shown
    CountingWindow window(*editor);
    showScene(window, scene.processor, scenario);

    runMessagesFor(2500); // settle: first paints, timers started

    for (auto _ : state)
    {
        const auto open = measure(&window);
        state.SetIterationTime(4.0);
        state.counters["paints_per_s"] = open.paints;
        state.counters["painted_MP_per_s"] = open.megapixels;
        state.counters["events_per_s"] = open.events;
        state.counters["events_per_s_closed"] = closed.events;
        state.counters["heap_calls_per_s"] = open.heapCalls;
        state.counters["heap_calls_per_s_closed"] = closed.heapCalls;
        state.counters["cpu_percent"] = open.cpuPercent;
        state.counters["cpu_percent_closed"] = closed.cpuPercent;
        state.counters["cpu_percent_editor"] = open.cpuPercent - closed.cpuPercent;
        state.counters["opengl_attached"] =
            dynamic_cast<fenwood::CanvasPluginEditor&>(*editor).isOpenGLAttached() ? 1 : 0;

        if (std::getenv("SHOW_HEAP_CALLS") != nullptr)
            heap_hooks::printFirstCalls();
    }

    if (scenario >= 3)
        scene.processor.runTrigger("Show Oscilloscope"); // the choice is kept in the settings: back again

    feed.reset();
    window.removeChildComponent(editor.get());
    editor.reset();
}
BENCHMARK(editorIdle)
    ->ArgNames({"scene", "renderer"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({0, 0})
    ->Args({2, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/** The editor in a window on the display, resized to the next of the three sizes and left to settle, as a
    host resizes it: the window paints that follow a step, the pixels they cover, and the message thread's
    CPU time for the step and its paints. */
void editorResizeOnScreen(benchmark::State& state)
{
    privateHome();
    Scene scene;
    auto editor = makeEditor(scene.processor);
    CountingWindow window(*editor);
    showScene(window, scene.processor, 0);
    runMessagesFor(2500);

    const int percents[] = {80, 100, 120};
    int next = 0;
    long steps = 0;
    double cpu = 0.0;
    const auto paintsBefore = window.paints;
    const auto pixelsBefore = window.pixels;

    for (auto _ : state)
    {
        const auto size = sizeAt(percents[next]);
        next = (next + 1) % 3;
        const auto before = bench_support::threadCpuSeconds();
        editor->setSize(size.getWidth(), size.getHeight());
        window.setSize(size.getWidth(), size.getHeight());
        runMessagesFor(250);
        cpu += bench_support::threadCpuSeconds() - before;
        ++steps;
    }

    state.counters["paints_per_step"] = (double)(window.paints - paintsBefore) / (double)steps;
    state.counters["painted_MP_per_step"] = 1.0e-6 * (double)(window.pixels - pixelsBefore) / (double)steps;
    state.counters["cpu_ms_per_step"] = 1000.0 * cpu / (double)steps;
    window.removeChildComponent(editor.get());
    editor.reset();
}
BENCHMARK(editorResizeOnScreen)->Iterations(15)->Unit(benchmark::kMillisecond);

/** Counts the frames of the window a component is in. */
struct FrameCounter
{
    explicit FrameCounter(juce::Component& c) : attachment(&c, [this] { ++frames; }) {}
    long frames = 0;
    juce::VBlankAttachment attachment;
};

[[gnu::noinline]] long measuredRest(int milliseconds)
{
    return runMessagesFor(milliseconds);
}

/** editorRestWork/<scene>: the message thread's work with the editor open in a window: its sleeps (each
    wake-up, and each round trip to the X server), its user and system CPU, and, for a count of instructions
    that does not depend on the load, a run under callgrind. Scenes as editorIdle's: 0 stopped, 1 silence,
    2 a note every 500 ms with the oscilloscope (natively only: valgrind does not decode the sound engine's
    AVX2 copy), 3 the wavetable shown. Under callgrind, with
    the thread of the message loop counted apart:

      xvfb-run -a -s "-screen 0 1600x1200x24" valgrind --tool=callgrind --separate-threads=yes
        --collect-atstart=no --toggle-collect='*measuredRest*' build/bench/gui/items/gui_items_bench
        --benchmark_filter='editorRestWork/scene:0/'

    and divide the main thread's instructions by the seconds reported (the frames counted show how many of
    the window's frames ran meanwhile: about 100 a second on Xvfb, fewer if the slowed run falls behind). */
void editorRestWork(benchmark::State& state)
{
    privateHome();
    Scene scene;
    const auto scenario = (int)state.range(0);
    auto feed = feedFor(scenario, scene.processor);

    auto editor = makeEditor(scene.processor);
    CountingWindow window(*editor);
    showScene(window, scene.processor, scenario);

    runMessagesFor(2500); // settle: first paints, timers started
    FrameCounter counter(window);
    window.paints = 0;

    for (auto _ : state)
    {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto events = measuredRest(4000);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
        getrusage(RUSAGE_THREAD, &after);
        const auto cpuMs = [](const timeval& t)
        { return 1.0e3 * (double)t.tv_sec + 1.0e-3 * (double)t.tv_usec; };
        // Each sleep of the thread is a voluntary switch: a wait for the next event, or for an answer of the
        // X server.
        state.counters["sleeps_per_s"] = (double)(after.ru_nvcsw - before.ru_nvcsw) / seconds;
        state.counters["user_ms_per_s"] = (cpuMs(after.ru_utime) - cpuMs(before.ru_utime)) / seconds;
        state.counters["system_ms_per_s"] = (cpuMs(after.ru_stime) - cpuMs(before.ru_stime)) / seconds;
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["frames_per_s"] = (double)counter.frames / seconds;
        state.counters["events_per_s"] = (double)events / seconds;
        state.counters["paints_per_s"] = (double)window.paints / seconds;
    }

    if (scenario >= 3)
        scene.processor.runTrigger("Show Oscilloscope");

    feed.reset();
    window.removeChildComponent(editor.get());
    editor.reset();
}
BENCHMARK(editorRestWork)
    ->ArgName("scene")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
