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
#include "patch/Orvamatic.h"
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

// The engine services the patch calls, answered without side effects.
class BenchEngine : public EngineInterface
{
public:
    void scheduleClockEvent(EventTarget*, ClockIndex, MillisecondTime) override {}
    void scheduleClockEventWithValue(EventTarget*, ClockIndex, MillisecondTime, ParameterValue) override {}
    void flushClockEvents(EventTarget*, ClockIndex, bool) override {}
    void flushClockEventsWithValue(EventTarget*, ClockIndex, ParameterValue, bool) override {}
    void sendMidiEvent(Int, MidiByte, MidiByte, MidiByte, MillisecondTime) override {}
    void sendMidiEventList(Int, const list&, MillisecondTime) override {}
    void sendOutlet(EngineLink*, OutletIndex, ParameterValue, SampleIndex) override {}
    void sendDataRefUpdated(DataRefIndex index) override { pending.push_back(index); }
    void sendTempoEvent(double) override {}
    void sendTransportEvent(Int) override {}
    void sendBeatTimeEvent(double) override {}
    void sendTimeSignatureEvent(Int, Int) override {}
    void sendNumMessage(MessageTag, ObjectId, double, MillisecondTime) override {}
    void sendListMessage(MessageTag, ObjectId, const list&, MillisecondTime) override {}
    void sendBangMessage(MessageTag, ObjectId, MillisecondTime) override {}
    void notifyParameterValueChanged(ParameterIndex, ParameterValue, bool) override {}
    void scheduleParameterChange(ParameterIndex, ParameterValue, MillisecondTime) override {}
    void scheduleParameterBang(ParameterIndex index, MillisecondTime) override { bangs.push_back(index); }
    void retargetDueEvents(PatcherEventTarget*, PatcherEventTarget*) override {}
    void requeueDueEvents(PatcherEventTarget*) override {}
    MillisecondTime getCurrentTime() override { return now; }
    void presetTouched() override {}
    PatcherInterface* getPatcher() const override { return nullptr; }
    bool prepareToProcess(double, Index, bool) override { return false; }
    bool setPatcher(UniquePatcherInterfacePtr&) override { return false; }
    Index getParameterInterfaceCapacity() const override { return 0; }
    std::unique_ptr<ParameterEventInterface> createParameterInterface(Int, EventReceiver*) override
    {
        return nullptr;
    }
    void process(ConstSampleArray, Index, SampleArray, Index, Index, const MidiEventList*,
                 MidiEventList*) override
    {
    }
    void setPreset(std::unique_ptr<PatcherState>) override {}
    std::shared_ptr<PatcherState> getPreset() override { return nullptr; }
    void beginProcessDataRefs() override {}
    void endProcessDataRefs() override {}

    std::vector<ParameterIndex> bangs;
    std::vector<DataRefIndex> pending;
    double now = 0.0;
};

struct Rig
{
    explicit Rig(std::size_t block) : blockSize(block)
    {
        patch.setEngineAndParent(&engine, nullptr);
        PatcherState none;
        patch.initializeWithState(none);
        patch.prepareToProcess(rate, block, false);
        // Every external buffer holds data: wavetables of 8 frames, envelope
        // tables halfway up so that every envelope acts.
        for (DataRefIndex r = 0; r < 41; ++r)
        {
            DataRef* ref = patch.getDataRef(r);
            if (ref->internal)
                continue;
            const std::size_t frames = r < 27 ? 8 * 2048 : (r == 37 || r == 40 ? 512 : 2000);
            std::vector<float>& mem = memory[r];
            mem.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                mem[i] = r < 27 ? static_cast<float>(0.5 * std::sin(6.283185307179586 * i / 2048.0)) : 0.5f;
            ref->data = reinterpret_cast<char*>(mem.data());
            ref->byteSize = frames * sizeof(float);
            ref->type.kind = DataType::Float32Audio;
            ref->type.channels = 1;
            engine.pending.push_back(r);
        }
        for (DataRefIndex r : engine.pending)
            patch.processDataViewUpdate(r, 0);
        engine.pending.clear();
        for (ParameterIndex b : engine.bangs)
            patch.processParameterBangEvent(b, 0);
        engine.bangs.clear();
        const std::pair<ParameterIndex, double> settings[] = {
            {24, 0.6}, // buzz
            {30, 0.4}, // FM depth
            {18, 0.5}, // drive
            {11, 0.8}, // width
            {16, 0.3}, // table position
            {7, 0.7},  // velocity depth
            {19, 3},   // velocity to drive
            {36, 0.5}, // layer detune
            {27, 7},   // Squelch
        };
        for (const auto& s : settings)
            patch.setParameterValue(s.first, s.second, 0);
        const MidiByte on[3] = {0x90, 48, 110};
        patch.processMidiEvent(0, 0, on, 3);
        for (auto& c : channels)
            c.assign(block, 0.0);
        // Past the first ramps and the display copy's first run.
        for (int i = 0; i < 200; ++i)
            processBlock();
    }

    void processBlock()
    {
        memory[40][0] = 99.0f; // the editor keeps asking for the display
        double* outs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
        patch.process(nullptr, 0, outs, 4, blockSize);
        engine.now += blockSize * 1000.0 / rate;
    }

    const double rate = 48000.0;
    std::size_t blockSize;
    BenchEngine engine;
    orvamatic patch;
    std::vector<float> memory[41];
    std::vector<double> channels[4];
};

void BM_FullPatchHeldNote(benchmark::State& state)
{
    const std::size_t block = static_cast<std::size_t>(state.range(0));
    Rig rig(block);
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
