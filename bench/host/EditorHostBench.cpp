// The built bundle in a stand-in host (JUCE's own VST 3 hosting, as tests/host uses it), on the X display.
// - hostEditorCost/<scene>: the process's CPU use with the plug-in's editor open minus the same with it
//   closed, each over three seconds, while the host stands (0: transport stopped, no blocks), streams
//   silence in real time (1), or plays a note every 500 ms (2; the oscilloscope is shown by default).
//   Each scene runs three times in a host of its own; the median is the figure.
//   Targets: 1, 2 and 8 points of a core. The closed figure is taken before and after the open one.
//   Scene 3 is the floor under scene 0: a bare JUCE window of the editor's size, painted once, opened and
//   closed in the same way with the transport stopped. Every JUCE window on Linux has its peer's frame
//   timer (the display's rate, 100 Hz where the display names none, as Xvfb does), so an editor's own
//   cost at rest is scene 0 less scene 3.
// - hostFullRepaint/<percent>: the whole plug-in window exposed through the X server at 80, 100 and 120 %,
//   and the host's message-thread CPU time until it is painted, less the same time without an exposure;
//   the median of 15. Target 16 ms.
// - hostResizeStep: the host resizes the editor to the next of the three sizes; message-thread CPU time
//   until it is laid out and painted, less the same time at rest; the median of 15 (the figure; target
//   33 ms) and their mean (the steps that grow the editor and the ones that shrink it taken together).
// CPU figures depend on the machine's load: run them when it is quiet, and more than once.
//
// Run: xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/host/host_editor_bench

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "RealTimeAudioFeed.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Runs the message loop for a while, sleeping while nothing is due. */
void runMessagesFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    juce::Timer::callAfterDelay(milliseconds, [] {}); // wakes the loop at the end
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/** The host: HOME in a private folder, the bundle loaded and prepared. */
struct Host
{
    Host()
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, juce::File(GORVANTH_VST3_BUNDLE).getFullPathName());
        if (types.isEmpty())
            return;
        juce::String error;
        instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
        if (instance == nullptr)
            return;
        instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
    }

    ~Host()
    {
        closeEditor();
        // JUCE's image cache inside the bundle lets go of its pictures within seven seconds.
        runMessagesFor(7500);
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        home.deleteRecursively();
    }

    void openEditor()
    {
        editor.reset(instance->createEditorIfNeeded());
        editor->setTopLeftPosition(0, 0);
        show(*editor);
    }

    /** In place of the editor, a plain component of the same size: what any window costs the host. */
    void openBareWindow()
    {
        struct Bare : juce::Component
        {
            void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
        };
        bare = std::make_unique<Bare>();
        bare->setBounds(0, 0, 1120, 800);
        show(*bare);
    }

    void closeBareWindow() { close(bare); }
    void closeEditor() { close(editor); }

    static void show(juce::Component& window)
    {
        window.addToDesktop(0);
        window.setVisible(true);
        juce::Desktop::setMousePosition(
            {1590, 1190}); // away from the window, as while a producer works elsewhere
        runMessagesFor(2000);
    }

    template <class Window>
    static void close(std::unique_ptr<Window>& window)
    {
        if (window == nullptr)
            return;
        window->setVisible(false);
        runMessagesFor(200);
        window.reset();
        runMessagesFor(200);
    }

    /** Asks the X server to expose every window of the editor, the plug-in's own included. */
    void exposeEditor()
    {
        auto* display = XOpenDisplay(nullptr);
        exposeTree(display, (Window)(juce::pointer_sized_uint)editor->getWindowHandle());
        XFlush(display);
        XCloseDisplay(display);
    }

    static void exposeTree(Display* display, Window window)
    {
        XClearArea(display, window, 0, 0, 0, 0, True);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                exposeTree(display, children[i]);
            if (children != nullptr)
                XFree(children);
        }
    }

    juce::File home{juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getNonexistentChildFile("gorvanth-host-bench", "")};
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> bare;
};

double cpuPercentOver(int milliseconds)
{
    const auto before = bench_support::processCpuSeconds();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    runMessagesFor(milliseconds);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) * 0.001;
    return 100.0 * (bench_support::processCpuSeconds() - before) / wall;
}

void hostEditorCost(benchmark::State& state)
{
    Host host;
    if (host.instance == nullptr)
    {
        state.SkipWithError("the bundle did not load");
        return;
    }

    std::unique_ptr<bench_support::RealTimeAudioFeed> feed;
    const auto scene = state.range(0);
    if (scene == 1 || scene == 2)
        feed = std::make_unique<bench_support::RealTimeAudioFeed>(*host.instance, scene == 2);

    for (auto _ : state)
    {
        runMessagesFor(1000);
        const auto closedBefore = cpuPercentOver(3000);
        if (scene == 3)
            host.openBareWindow();
        else
            host.openEditor();
        const auto open = cpuPercentOver(3000);
        host.closeEditor();
        host.closeBareWindow();
        runMessagesFor(500);
        const auto closedAfter = cpuPercentOver(3000);
        const auto closed = 0.5 * (closedBefore + closedAfter);

        state.SetIterationTime(9.0);
        state.counters["cpu_percent_closed"] = closed;
        state.counters["cpu_percent_open"] = open;
        state.counters["cpu_percent_editor"] = open - closed;
    }

    feed.reset();
}
BENCHMARK(hostEditorCost)
    ->ArgName("scene")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

/** Message-thread CPU milliseconds of one step, less the same stretch at rest. */
struct StepCost
{
    double median = 0.0, mean = 0.0;
};

template <typename Step>
StepCost stepCost(Host& host, Step&& step)
{
    std::vector<double> withStep, atRest;

    for (int i = 0; i < 15; ++i)
    {
        auto before = bench_support::threadCpuSeconds();
        step(i);
        runMessagesFor(150);
        withStep.push_back(bench_support::threadCpuSeconds() - before);

        before = bench_support::threadCpuSeconds();
        runMessagesFor(150);
        atRest.push_back(bench_support::threadCpuSeconds() - before);
    }

    juce::ignoreUnused(host);
    const auto rest = median(atRest);
    double sum = 0.0;
    for (auto t : withStep)
        sum += t - rest;
    return {1000.0 * (median(withStep) - rest), 1000.0 * sum / (double)withStep.size()};
}

void hostFullRepaint(benchmark::State& state)
{
    Host host;
    if (host.instance == nullptr)
    {
        state.SkipWithError("the bundle did not load");
        return;
    }

    host.openEditor();
    const auto percent = (int)state.range(0);
    host.editor->setSize(1120 * percent / 100, 800 * percent / 100);
    runMessagesFor(1000);

    for (auto _ : state)
    {
        const auto ms = stepCost(host, [&](int) { host.exposeEditor(); }).median;
        state.SetIterationTime(ms * 0.001);
        state.counters["message_thread_ms"] = ms;
    }
}
BENCHMARK(hostFullRepaint)
    ->Arg(80)
    ->Arg(100)
    ->Arg(120)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void hostResizeStep(benchmark::State& state)
{
    Host host;
    if (host.instance == nullptr)
    {
        state.SkipWithError("the bundle did not load");
        return;
    }

    host.openEditor();
    const int percents[] = {80, 100, 120};

    for (auto _ : state)
    {
        const auto ms = stepCost(host,
                                 [&](int i)
                                 {
                                     const auto percent = percents[i % 3];
                                     host.editor->setSize(1120 * percent / 100, 800 * percent / 100);
                                 });
        state.SetIterationTime(ms.median * 0.001);
        state.counters["message_thread_ms"] = ms.median;
        state.counters["message_thread_ms_mean"] = ms.mean;
    }
}
BENCHMARK(hostResizeStep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
