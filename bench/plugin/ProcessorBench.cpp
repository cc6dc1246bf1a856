// What the processor costs around the patch: a held note rendered by the patch alone (through the runtime
// facade) and by the whole processor, at 48 kHz in blocks of 512 samples, with the heap allocations counted
// per block; the worst block a host may send (4,096 MIDI events with SysEx, every mapped controller swept,
// all parameters automated, the transport changed, a preset get and set in flight) with every heap call of
// the processing thread counted, also on a thread that never processed before; and the time to build and tear
// down a processor with all of its buffers.
//
// Run: build/bench/plugin/plugin_bench

#include "CallgrindCount.h"
#include "NotePattern.h"
#include "PrivateHome.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** JUCE's message side and a private HOME for the settings file, for the whole program. */
struct BenchEnvironment
{
    PrivateHome home{"plugin-bench-home"};
    juce::ScopedJuceInitialiser_GUI juce;
};

BenchEnvironment* currentEnvironment = nullptr;

BenchEnvironment& environment()
{
    return *currentEnvironment;
}

void reportAllocations(benchmark::State& state, long blocks)
{
    state.counters["allocs_per_block"] = blocks > 0 ? (double)heap_hooks::count() / (double)blocks : 0.0;
    state.counters["block_us"] =
        benchmark::Counter((double)blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void patchAloneHeldNote(benchmark::State& state)
{
    environment();
    ORVA::CoreObject core;
    core.prepareToProcess(rate, blockSize, false);

    juce::AudioBuffer<float> outputs(4, blockSize);
    ORVA::MidiEventList in, out;
    in.reserve(256);
    out.reserve(256);

    ORVA::MidiEvent note;
    note.time = core.getCurrentTime();
    note.length = 3;
    note.data[0] = 0x90;
    note.data[1] = 36;
    note.data[2] = 110;
    in.push_back(note);

    for (int warm = 0; warm < 16; ++warm)
    {
        core.process((float**)nullptr, 0, outputs.getArrayOfWritePointers(), 4, blockSize, &in, &out);
        in.clear();
    }

    heap_hooks::reset();
    long blocks = 0;

    for (auto _ : state)
    {
        const heap_hooks::CountOnThisThread counted;
        core.process((float**)nullptr, 0, outputs.getArrayOfWritePointers(), 4, blockSize, &in, &out);
        benchmark::DoNotOptimize(outputs.getReadPointer(0)[0]);
        ++blocks;
    }

    reportAllocations(state, blocks);
}
BENCHMARK(patchAloneHeldNote)->Unit(benchmark::kMicrosecond);

static void wholeProcessorHeldNote(benchmark::State& state)
{
    environment();
    VelkorPluginAudioProcessor processor;
    processor.setPlayConfigDetails(0, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);

    for (int warm = 0; warm < 16; ++warm)
    {
        processor.processBlock(buffer, midi);
        midi.clear();
    }

    heap_hooks::reset();
    long blocks = 0;

    for (auto _ : state)
    {
        {
            const heap_hooks::CountOnThisThread counted;
            processor.processBlock(buffer, midi);
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        midi.clear();
        ++blocks;
    }

    reportAllocations(state, blocks);
    processor.releaseResources();
}
BENCHMARK(wholeProcessorHeldNote)->Unit(benchmark::kMicrosecond);

// The note pattern, in blocks of 64 and 512 samples; each iteration plays one whole period. Instructions per
// sample of the measured blocks, load-independent: bash bench/instructions.sh plugin
// 'wholeProcessorNotePattern/512$'
static void wholeProcessorNotePattern(benchmark::State& state)
{
    environment();
    VelkorPluginAudioProcessor processor;
    NotePattern pattern(processor, (int)state.range(0));
    pattern.playSeconds(2.0, true);
    pattern.playToTheNextNote();

    heap_hooks::reset();
    long blocks = 0;

    for (auto _ : state)
    {
        for (int b = 0; b < NotePattern::period / pattern.blockSize; ++b)
        {
            {
                const heap_hooks::CountOnThisThread counted;
                const CountedByCallgrind instructions;
                pattern.playBlock(true);
            }
            benchmark::DoNotOptimize(pattern.buffer.getReadPointer(0)[0]);
            ++blocks;
        }
    }

    reportAllocations(state, blocks);
    reportRealTime(state, blocks, pattern.blockSize);
}
BENCHMARK(wholeProcessorNotePattern)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// A silent instance: one note, then four seconds without one (every stage has come to rest); the peak of the
// last block is reported in dBFS.
static void wholeProcessorSilent(benchmark::State& state)
{
    environment();
    VelkorPluginAudioProcessor processor;
    NotePattern pattern(processor, (int)state.range(0));
    pattern.playSeconds(0.5, true);
    pattern.playSeconds(4.0, false);

    heap_hooks::reset();
    long blocks = 0;

    for (auto _ : state)
    {
        {
            const heap_hooks::CountOnThisThread counted;
            const CountedByCallgrind instructions;
            pattern.playBlock(false);
        }
        benchmark::DoNotOptimize(pattern.buffer.getReadPointer(0)[0]);
        ++blocks;
    }

    reportAllocations(state, blocks);
    reportRealTime(state, blocks, pattern.blockSize);
    state.counters["peak_dBFS"] = juce::Decibels::gainToDecibels(pattern.peak(), -400.0f);
}
BENCHMARK(wholeProcessorSilent)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

namespace
{
/** A play head whose values the benchmark changes every block. */
struct BenchPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

/** The worst block: 4,096 events, among them eight SysEx messages of 1 KB, a sweep of five learned and
    the five preset controllers, pitch bend, and one note-on. */
juce::MidiBuffer makeWorstBlock(const int* controllers, int numControllers)
{
    juce::MidiBuffer midi;
    std::vector<juce::uint8> sysex(1024, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);

    for (int i = 1; i < 4096; ++i)
    {
        const int position = (int)((long)i * blockSize / 4096);
        if (i % 512 == 0)
            midi.addEvent(sysex.data(), (int)sysex.size(), position);
        else if (i % 2 == 0)
            midi.addEvent(
                juce::MidiMessage::controllerEvent(1, controllers[(i / 2) % numControllers], (i / 2) % 128),
                position);
        else
            midi.addEvent(juce::MidiMessage::pitchWheel(1, (i * 37) % 16384), position);
    }
    return midi;
}
} // namespace

static void worstBlockOnTheAudioThread(benchmark::State& state)
{
    environment();
    VelkorPluginAudioProcessor processor;
    const int controllers[] = {20, 21, 22, 23, 24, 30, 31, 32, 33, 34};
    const char* learned[] = {"p3_drive", "p4_buzz", "l2_filter", "stereo_width", "t5_fm_depth"};
    for (int i = 0; i < 5; ++i)
        processor.canvasState.mapMidiController(controllers[i], learned[i]);
    int next = 5;
    for (const auto& key : velkor::MidiPresetControl::getControllerKeys())
        processor.midiPresetControl->setControllerNumber(key.controller, controllers[next++]);

    BenchPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.setPlayConfigDetails(0, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    std::vector<juce::RangedAudioParameter*> automated;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (processor.getPatchIndex(ranged->getParameterID()) >= 0)
                automated.push_back(ranged);

    juce::AudioBuffer<float> buffer(2, blockSize);
    auto midi = makeWorstBlock(controllers, 10);
    auto preset = processor.coreObject.getEngine().getPreset();
    long block = 0;

    // One block as the host plays it: the transport moves, every parameter is automated on the processing
    // thread, a preset set and get wait in the queue (scheduled from this thread beforehand), then
    // processBlock.
    auto schedulePresets = [&]
    {
        processor.coreObject.scheduleEvent(ORVA::PresetEvent{0.0, ORVA::PresetEvent::Set, preset, nullptr});
        processor.coreObject.scheduleEvent(ORVA::PresetEvent{0.0, ORVA::PresetEvent::Get, nullptr,
                                                             [](std::shared_ptr<ORVA::PatcherState>) {}});
    };
    auto playBlock = [&]
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm(100.0 + (double)(block % 2));
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{3 + (int)(block % 2), 4});
        info.setIsPlaying(block % 2 == 0);
        info.setPpqPosition((double)block);
        playHead.position = info;

        for (size_t i = 0; i < automated.size(); ++i)
            automated[i]->setValueNotifyingHost((float)((block * 7 + (long)i) % 100) * 0.01f);

        processor.processBlock(buffer, midi);
        ++block;
    };

    // The first block ever, on a thread made for it.
    schedulePresets();
    heap_hooks::reset();
    std::thread fresh(
        [&]
        {
            const heap_hooks::CountOnThisThread counted;
            playBlock();
        });
    fresh.join();
    const long freshThreadCalls = heap_hooks::count();
    processor.coreObject.serviceHandedBack();

    long blocks = 0;
    heap_hooks::reset();

    for (auto _ : state)
    {
        state.PauseTiming();
        schedulePresets();
        state.ResumeTiming();

        {
            const heap_hooks::CountOnThisThread counted;
            playBlock();
        }

        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        ++blocks;

        state.PauseTiming();
        processor.coreObject.serviceHandedBack();
        state.ResumeTiming();
    }

    state.counters["heap_calls_per_block"] = blocks > 0 ? (double)heap_hooks::count() / (double)blocks : 0.0;
    state.counters["heap_calls_first_block_new_thread"] = (double)freshThreadCalls;
    state.counters["dropped_events"] = (double)(processor.getNumDroppedMidiEvents() +
                                                processor.coreObject.getEngine().getNumDroppedEvents());
    processor.setPlayHead(nullptr);
    processor.releaseResources();
}
BENCHMARK(worstBlockOnTheAudioThread)->Unit(benchmark::kMicrosecond);

// Host automation alone, as the host's processing thread sets it before a block: every parameter the patch
// follows set once to a new value, through the parameter's checks, its stamp and its listeners (the patch's
// queue, the parameter state), with no editor open.
static void automateEveryParameter(benchmark::State& state)
{
    environment();
    VelkorPluginAudioProcessor processor;
    std::vector<juce::RangedAudioParameter*> automated;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (processor.getPatchIndex(ranged->getParameterID()) >= 0)
                automated.push_back(ranged);

    long round = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < automated.size(); ++i)
            automated[i]->setValueNotifyingHost((float)((round * 7 + (long)i) % 100) * 0.01f);
        ++round;
        // The parameter state's listeners queue nothing on this thread; the patch takes the values when a
        // block runs, which this leaves out.
        if (round % 64 == 0)
        {
            state.PauseTiming();
            processor.coreObject.takePostedParameterValues();
            state.ResumeTiming();
        }
    }
    state.counters["parameters"] = (double)automated.size();
}
BENCHMARK(automateEveryParameter)->Unit(benchmark::kMicrosecond);

// Making and destroying a processor, the preset folder and its factory presets in place. Instructions of the
// construction alone on the calling thread (callgrind, --toggle-collect on the constructor; "first" from
// presetManagerOfAFurtherInstance's one processor, "further" the mean of this benchmark's 20 less the first),
// in millions, first / further:
//   before                                           70.8 / 34.6
//   pitch table computed once per process            71.9 / 31.1
//   embedded layout parsed once per process          71.9 / 22.6
//   folder sort by keys made once                    66.7 / 17.5
//   display table rendered once, no worker threads   67.2 / 18.0 (renders moved here from 8 threads)
//   patch table rendered only for a new shape        66.5 / 17.3
//   one pass over each preset folder                 66.1 / 17.0
//   deleted factory presets written back by each     further 18.4
// CPU per iteration (construction and destruction, all threads) under a load of 11 to 13, three runs each:
// 19.2-22.2 ms with the 8 worker threads per instance, 11.9-13.7 ms without them.
static void constructAndDestroyProcessor(benchmark::State& state)
{
    environment();

    for (auto _ : state)
    {
        auto processor = std::make_unique<VelkorPluginAudioProcessor>();
        benchmark::DoNotOptimize(processor.get());
        processor.reset();
    }
}
BENCHMARK(constructAndDestroyProcessor)->Unit(benchmark::kMillisecond)->Iterations(20);

// Destroying a processor alone (made, untimed, before each). Under a load of 25 to 29 on 8 cores: 60.4 ms
// wall / 9.3 ms CPU at first, 29-71 / 3.6-4.6 with the buffers shared, 5.2 / 1.7 once the envelope workers
// end after their one render and are all asked to end first.
static void destroyProcessor(benchmark::State& state)
{
    environment();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<VelkorPluginAudioProcessor>();
        state.ResumeTiming();
        processor.reset();
    }
}
BENCHMARK(destroyProcessor)->Unit(benchmark::kMillisecond)->Iterations(40);

// The preset manager of a further instance in the process: the preset folder exists and holds the factory
// presets; the manager looks for each of them, writes back those that are missing and lists the folder.
// Under a load of 20 to 34: 6.2-12.6 ms wall / 4.5-8.5 CPU while each manager installs the missing factory
// presets, 3.2-7.2 / 3.1-5.2 once only the first of the process does (a further processor's construction:
// 39.0 million instructions before, 33.5 after). Later, under a load of 22 to 24, three runs each: 1.46-2.24
// ms wall / 1.45-1.68 CPU when only the first manager of the process installs, 2.28-3.06 / 2.06-2.12 with
// every manager again looking for each of the 162 files (where and what to write worked out once per
// process).
static void presetManagerOfAFurtherInstance(benchmark::State& state)
{
    environment();
    VelkorPluginAudioProcessor first;

    for (auto _ : state)
    {
        velkor::PresetManager manager(first.parameters);
        benchmark::DoNotOptimize(&manager);
    }
}
BENCHMARK(presetManagerOfAFurtherInstance)->Unit(benchmark::kMillisecond)->Iterations(50);

// The parts of construction: the runtime with the patch, then the runtime with its 37 buffers loaded.
static void constructRuntime(benchmark::State& state)
{
    environment();

    for (auto _ : state)
    {
        ORVA::CoreObject core;
        benchmark::DoNotOptimize(&core);
    }
}
BENCHMARK(constructRuntime)->Unit(benchmark::kMillisecond)->Iterations(20);

static void constructRuntimeAndLoadBuffers(benchmark::State& state)
{
    environment();

    for (auto _ : state)
    {
        ORVA::CoreObject core;
        ExternalDataRefLoader buffers(core);
        buffers.loadExternalDataRefs();
        benchmark::DoNotOptimize(&buffers);
    }
}
BENCHMARK(constructRuntimeAndLoadBuffers)->Unit(benchmark::kMillisecond)->Iterations(20);

// The "Randomize All" trigger: every parameter and eight envelopes of 99 segments each, rendered into the
// patch's tables and recorded in the undo history.
static void randomizeAllTrigger(benchmark::State& state)
{
    environment();
    VelkorPluginAudioProcessor processor;
    constexpr int segmentCount = 99;

    for (auto& generator : processor.envelopeGenerators)
    {
        if (generator == nullptr)
            continue;

        {
            const juce::ScopedLock lock(generator->getLock());
            auto& segments = generator->getSegments();
            segments.clear();

            for (int i = 0; i < segmentCount; ++i)
                segments.push_back(
                    EnvelopeSegment{0.5f, 0.5f, 1.0f / segmentCount, (float)i / segmentCount, 0.0f});
        }

        generator->rebuild();
    }

    const auto trigger = processor.canvasState.getTrigger("Randomize All");

    for (auto _ : state)
    {
        trigger();
        processor.undoManager.beginNewTransaction();
    }

    state.counters["envelopes"] = (double)processor.sharedState->envelopeCount.load();
}
BENCHMARK(randomizeAllTrigger)->Unit(benchmark::kMillisecond)->Iterations(50);

// The environment lives in main: JUCE must shut down before static destruction, since its own statics
// (the list of objects deleted at shutdown) are made after any static here and so are destroyed first.
int main(int argc, char** argv)
{
    BenchEnvironment env;
    currentEnvironment = &env;

    benchmark::Initialize(&argc, argv);

    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentEnvironment = nullptr;
    return 0;
}
