// Cost of the full sound patch with a held note and every stage active:
// kick with buzz and FM, layer, scope voices, display copy and three drives.
//
// A stable figure (instructions per sample of the measured blocks) comes from
// callgrind, run on one size at a time:
//   bash bench/instructions.sh patch 'BM_FullPatchHeldNote/512$'
// Callgrind runs the AVX2 copy of the block routine. Valgrind 3.19 does not
// decode every AVX encoding GCC may pick (a register-to-register vmovq of
// opcode D6 among them); when it stops on "unhandled instruction bytes", an
// unrelated change has moved code generation and the count needs a newer
// valgrind, not a code change.

#include "CallgrindCount.h"
#include "FullPatchRig.h"
#include "runtime/CoreObject.h"
#include "runtime/PatcherState.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
std::atomic<long> allocations{0};
}

// Counts every allocation of the program; the benchmark reads the count
// around the processed blocks only.
void* operator new(std::size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t n)
{
    return operator new(n);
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

using namespace ORVA;
using bench::FullPatchRig;

void BM_FullPatchHeldNote(benchmark::State& state)
{
    const std::size_t block = static_cast<std::size_t>(state.range(0));
    FullPatchRig rig(block);
    long blocks = 0;
    long allocationsInBlocks = 0;
    for (auto _ : state)
    {
        const long before = allocations.load(std::memory_order_relaxed);
        {
            const CountedByCallgrind counted;
            rig.processBlock();
        }
        allocationsInBlocks += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(rig.channels[0].data());
        ++blocks;
    }
    const double samples = static_cast<double>(blocks) * static_cast<double>(block);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocationsInBlocks) / static_cast<double>(blocks));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Real-time factor on one core: seconds of audio per second of CPU.
    state.counters["x_realtime"] = benchmark::Counter(samples / rig.rate, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FullPatchHeldNote)->Arg(64)->Arg(512)->Arg(1024);

// The same held note through the runtime's facade and its float adapter, as
// the processor runs it.
void BM_FacadeHeldNote(benchmark::State& state)
{
    const Index block = static_cast<Index>(state.range(0));
    const double rate = 48000.0;
    CoreObject core;
    core.prepareToProcess(rate, block);
    std::vector<std::vector<float>> memory;
    for (const char* id : {"buffer_11", "envBuffer1", "envBuffer2", "envBuffer3", "envBuffer4", "envBuffer5",
                           "envBuffer6", "envBuffer7", "envBuffer8", "meters", "wt_display_synced"})
    {
        const bool table = id[0] == 'b';
        memory.emplace_back(table ? 8 * 2048 : 2000, 0.5f);
        if (table)
            for (std::size_t i = 0; i < memory.back().size(); ++i)
                memory.back()[i] = static_cast<float>(0.5 * std::sin(6.283185307179586 * i / 2048.0));
        DataType type;
        type.kind = DataType::Float32Audio;
        type.channels = 1;
        type.sampleRate = rate;
        core.setExternalData(id, memory.back().data(), memory.back().size() * sizeof(float), type,
                             [](const char*, void*) {});
    }
    std::vector<float> channels[4];
    for (auto& c : channels)
        c.assign(block, 0.0f);
    float* outs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
    auto run = [&](const MidiEventList* midi)
    { core.process(static_cast<const float* const*>(nullptr), 0, outs, 4, block, midi); };
    run(nullptr);
    const std::pair<ParameterIndex, double> settings[] = {
        {24, 0.6}, {30, 0.4}, {18, 0.5}, {11, 0.8}, {16, 0.3}, {7, 0.7}, {19, 3}, {36, 0.5}, {27, 7}};
    for (const auto& s : settings)
        core.setParameterValue(s.first, s.second, core.getCurrentTime());
    MidiEventList midi;
    MidiEvent on;
    on.time = core.getCurrentTime();
    on.length = 3;
    on.data[0] = 0x90;
    on.data[1] = 48;
    on.data[2] = 110;
    midi.push_back(on);
    run(&midi);
    for (int i = 0; i < 200; ++i)
        run(nullptr);

    long blocks = 0;
    long allocationsInBlocks = 0;
    for (auto _ : state)
    {
        const long before = allocations.load(std::memory_order_relaxed);
        {
            const CountedByCallgrind counted;
            run(nullptr);
        }
        allocationsInBlocks += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(channels[0].data());
        ++blocks;
    }
    const double samples = static_cast<double>(blocks) * static_cast<double>(block);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocationsInBlocks) / static_cast<double>(blocks));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FacadeHeldNote)->Arg(64)->Arg(512)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
