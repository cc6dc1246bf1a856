// What the processor costs around the patch: a held note rendered by the patch alone (through the runtime
// facade) and by the whole processor, at 48 kHz in blocks of 512 samples, with the heap allocations counted
// per block; and the time to build and tear down a processor with all of its buffers.
//
// Run: build/bench/plugin/plugin_bench

#include "plugin/VelkorPluginAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocationCount{0};
std::atomic<bool> countAllocations{false};

void* countedAllocate(std::size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocationCount.fetch_add(1, std::memory_order_relaxed);

    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return countedAllocate(size);
}

void* operator new[](std::size_t size)
{
    return countedAllocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** JUCE's message side and a private HOME for the settings file, for the whole program. */
struct BenchEnvironment
{
    BenchEnvironment()
    {
        char pattern[] = "/tmp/plugin-bench-home-XXXXXX";

        if (const char* folder = ::mkdtemp(pattern))
        {
            home = folder;
            ::setenv("HOME", folder, 1);
        }
    }

    ~BenchEnvironment()
    {
        if (home.isNotEmpty())
            juce::File(home).deleteRecursively();
    }

    juce::String home;
    juce::ScopedJuceInitialiser_GUI juce;
};

BenchEnvironment* currentEnvironment = nullptr;

BenchEnvironment& environment()
{
    return *currentEnvironment;
}

void reportAllocations(benchmark::State& state, long blocks)
{
    state.counters["allocs_per_block"] = blocks > 0 ? (double)allocationCount.load() / (double)blocks : 0.0;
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

    allocationCount = 0;
    countAllocations = true;
    long blocks = 0;

    for (auto _ : state)
    {
        core.process((float**)nullptr, 0, outputs.getArrayOfWritePointers(), 4, blockSize, &in, &out);
        benchmark::DoNotOptimize(outputs.getReadPointer(0)[0]);
        ++blocks;
    }

    countAllocations = false;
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

    allocationCount = 0;
    countAllocations = true;
    long blocks = 0;

    for (auto _ : state)
    {
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        midi.clear();
        ++blocks;
    }

    countAllocations = false;
    reportAllocations(state, blocks);
    processor.releaseResources();
}
BENCHMARK(wholeProcessorHeldNote)->Unit(benchmark::kMicrosecond);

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
