// Costs of the patch runtime on the audio thread: the facade around one
// 512-sample block with 64 events, and the heap allocations of a block in
// steady state (counted by interposing the C allocator).

#include "runtime/CoreObject.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using namespace ORVA;

/** A lean patcher: one oscillator whose pitch follows MIDI notes and whose
    level follows parameter 0, changed at the event's sample offset. */
class BenchPatcher : public PatcherInterfaceImpl,
                     public PatcherEventTarget,
                     public EngineLink,
                     public ProbingInterface
{
public:
    ParameterIndex getNumParameters() const override { return 8; }
    const char* getParameterName(ParameterIndex) const override { return "p"; }
    const char* getParameterId(ParameterIndex) const override { return "p"; }
    void getParameterInfo(ParameterIndex, ParameterInfo*) const override {}
    ParameterValue getParameterValue(ParameterIndex i) override { return i < 8 ? values[i] : 0.0; }
    // Clamps, stores, then tells the engine the clamped value. The time argument is ignored: the
    // change takes effect at once, so the caller must call at the right moment between process
    // calls. The null check lets the patcher run with no engine.
    void setParameterValue(ParameterIndex i, ParameterValue v, MillisecondTime) override
    {
        if (i >= 8)
            return;
        values[i] = constrainParameterValue(i, v);
        if (getEngine() != nullptr)
            getEngine()->notifyParameterValueChanged(i, values[i], false);
    }
    // Parameters already live in 0 to 1, so both conversions return the value unchanged.
    ParameterValue convertToNormalizedParameterValue(ParameterIndex, ParameterValue v) const override
    {
        return v;
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex, ParameterValue v) const override
    {
        return v;
    }
    ParameterValue constrainParameterValue(ParameterIndex, ParameterValue v) const override
    {
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }
    void initialize() override {}
    Index getNumMidiInputPorts() const override { return 1; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    Index getNumOutputChannels() const override { return 4; }
    void prepareToProcess(double rate, Index maxBlock, bool) override
    {
        sampleRate = rate;
        maxBlockSize = maxBlock;
    }
    // Writes a sawtooth to channel 0 and copies it to the others. Phase runs from 0 to 1 and maps
    // to -1 to 1, so phase 0.25 at level 0.5 gives -0.25. Phase survives between calls, which
    // keeps the wave continuous when a block is rendered in pieces. Needs prepareToProcess first,
    // since it divides by sampleRate, and at least one output channel.
    void process(ConstSampleArray, Index, SampleArray outs, Index numOuts, Index frames) override
    {
        const double increment = frequency / sampleRate;
        for (Index i = 0; i < frames; ++i)
        {
            phase += increment;
            // One subtraction is enough while the increment stays below 1: even note 127, about
            // 12544 Hz, advances only 0.26 per sample at 48 kHz.
            if (phase >= 1.0)
                phase -= 1.0;
            outs[0][i] = values[0] * (2.0 * phase - 1.0);
        }
        for (Index c = 1; c < numOuts; ++c)
            for (Index i = 0; i < frames; ++i)
                outs[c][i] = outs[0][i];
    }
    void reservedOperation() override {}
    void getState(PatcherStateInterface&) override {}
    void getPreset(PatcherStateInterface&) override {}
    void setPreset(MillisecondTime, PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    DataRef* getDataRef(DataRefIndex) override { return nullptr; }
    Index getNumExtraInputChannels() const override { return 0; }
    Index getNumExtraOutputChannels() const override { return 0; }
    const char* resolveTag(MessageTag) const override { return ""; }
    Index reservedValue() const override { return 0; }
    const PatcherStaticInfo* getStaticInfo() const override { return nullptr; }
    Index getMaxBlockSize() const override { return maxBlockSize; }
    double getSampleRate() const override { return sampleRate; }
    bool hasFixedBlockSize() const override { return false; }
    void sendParameter(ParameterIndex, bool) override {}

    // Retunes on a note-on for any channel, as the mask drops the channel bits. Note 69 gives 440
    // Hz and note 48 gives about 130.8 Hz. Velocity is not read and other messages are ignored, so
    // the tone holds its last pitch.
    void processMidiEvent(MillisecondTime, Int, const MidiByte* data, Index length) override
    {
        if (length == 3 && (data[0] & 0xF0) == 0x90)
            frequency = 440.0 * std::pow(2.0, (data[1] - 69) / 12.0);
    }
    void processClockEvent(MillisecondTime, ClockIndex, bool, ParameterValue) override {}
    void processNormalizedParameterEvent(ParameterIndex i, ParameterValue v, MillisecondTime t) override
    {
        setParameterValueNormalized(i, v, t);
    }
    void processParameterEvent(ParameterIndex i, ParameterValue v, MillisecondTime t) override
    {
        setParameterValue(i, v, t);
    }
    void processOutletEvent(EngineLink*, OutletIndex, ParameterValue, MillisecondTime) override {}
    void processOutletValue(EngineLink*, OutletIndex, ParameterValue, MillisecondTime) override {}
    void processDataViewUpdate(DataRefIndex, MillisecondTime) override {}
    void processNumMessage(MessageTag, ObjectId, MillisecondTime, double) override {}
    void processListMessage(MessageTag, ObjectId, MillisecondTime, const std::shared_ptr<list>&) override {}
    void processBangMessage(MessageTag, ObjectId, MillisecondTime) override {}
    void processTempoEvent(MillisecondTime, double) override {}
    void processTransportEvent(MillisecondTime, Int) override {}
    void processBeatTimeEvent(MillisecondTime, double) override {}
    void processTimeSignatureEvent(MillisecondTime, Int, Int) override {}
    void processParameterBangEvent(ParameterIndex, MillisecondTime) override {}
    void* probe() override { return nullptr; }

private:
    // Parameter 0 starts at 0.5, so there is a signal even before the first parameter change.
    double values[8] = {0.5, 0, 0, 0, 0, 0, 0, 0};
    double sampleRate = 0, phase = 0, frequency = 110;
    Index maxBlockSize = 0;
};

constexpr Index blockSize = 512;
constexpr double rate = 48000.0;

/** One host block: 48 MIDI events spread over the block and 16 parameter
    changes from the caller's thread, 64 events in all. */
struct HostBlock
{
    // Sets up four output channels, the number the patcher reports. The pointers refer into
    // storage, so its vectors must not be resized afterwards, and a copied HostBlock would still
    // point at the original's samples.
    HostBlock() : storage(4, std::vector<float>(blockSize)), midi()
    {
        for (auto& ch : storage)
            pointers.push_back(ch.data());
        // Room for more than the 48 events of a block, so run() never makes this list grow and the
        // allocation count is not disturbed by the bench itself.
        midi.reserve(64);
        core.prepareToProcess(rate, blockSize);
    }

    // Event times count from the core's current time, so each call schedules into the block it is
    // about to render. The last MIDI event falls at sample 470 and the last parameter change at
    // sample 450, both inside the 512 samples.
    void run()
    {
        const MillisecondTime start = core.getCurrentTime();
        midi.clear();
        for (int i = 0; i < 48; ++i)
        {
            // Even events are note-ons and odd ones note-offs, so 24 of the 48 change the
            // patcher's pitch.
            const MidiByte status = (i % 2 == 0) ? 0x90 : 0x80;
            midi.push_back(MidiEvent{
                start + (i * 10) * 1000.0 / rate, 0, 3, {status, static_cast<MidiByte>(48 + i % 24), 100}});
        }
        // Each of the eight parameters is set twice: parameter 0 gets 0.25 at sample 0 and 0.49 at
        // sample 240. The values end at 0.70, so the patcher's clamp never alters them.
        for (ParameterIndex p = 0; p < 16; ++p)
            core.setParameterValue(p % 8, 0.25 + 0.03 * static_cast<double>(p),
                                   start + (p * 30) * 1000.0 / rate);
        // The host side is float while the patcher renders double, so the facade's figure includes
        // that conversion.
        core.process(static_cast<const float* const*>(nullptr), 0, pointers.data(), 4, blockSize, &midi);
    }

    CoreObject core;
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
    MidiEventList midi;
};

void BM_FacadeBlockWith64Events(benchmark::State& state)
{
    HostBlock host;
    // Warm-up blocks let queues and lists grow before timing starts.
    for (int i = 0; i < 100; ++i)
        host.run();
    for (auto _ : state)
    {
        host.run();
        benchmark::DoNotOptimize(host.storage[0][blockSize - 1]);
    }
    // An item is one event, 48 MIDI plus 16 parameter changes, so the rate reads as events per
    // second.
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_FacadeBlockWith64Events);

void BM_FacadeBlockWithoutEvents(benchmark::State& state)
{
    // No event is ever sent, so the patcher stays at its initial 110 Hz and level 0.5; this shows
    // the cost of an undisturbed block.
    HostBlock host;
    for (auto _ : state)
    {
        host.core.process(static_cast<const float* const*>(nullptr), 0, host.pointers.data(), 4, blockSize);
        benchmark::DoNotOptimize(host.storage[0][blockSize - 1]);
    }
}
BENCHMARK(BM_FacadeBlockWithoutEvents);

/** The same work without the runtime: the patcher's own share of the block,
    to subtract from the facade's figure. */
void BM_PatcherAloneWith64Events(benchmark::State& state)
{
    BenchPatcher patcher;
    patcher.prepareToProcess(rate, blockSize, false);
    // Double buffers, as the patcher's process takes them directly; no conversion is timed here.
    std::vector<std::vector<double>> storage(4, std::vector<double>(blockSize));
    std::vector<double*> pointers;
    for (auto& ch : storage)
        pointers.push_back(ch.data());
    std::vector<float> host(blockSize);
    MidiEventList midi;
    midi.reserve(64);
    MillisecondTime start = 0;
    for (auto _ : state)
    {
        midi.clear();
        for (int i = 0; i < 48; ++i)
        {
            const MidiByte status = (i % 2 == 0) ? 0x90 : 0x80;
            midi.push_back(MidiEvent{
                start + (i * 10) * 1000.0 / rate, 0, 3, {status, static_cast<MidiByte>(48 + i % 24), 100}});
        }
        // All events are applied before a single process call, so the block is not split at event
        // offsets. Any splitting the runtime does therefore counts as facade cost when this figure
        // is subtracted.
        for (const auto& e : midi)
            patcher.processMidiEvent(e.time, e.port, e.data, e.length);
        // Passes the block start for every change, which makes no difference because the patcher
        // ignores the time.
        for (ParameterIndex p = 0; p < 16; ++p)
            patcher.setParameterValue(p % 8, 0.25 + 0.03 * static_cast<double>(p), start);
        patcher.process(nullptr, 0, pointers.data(), 4, blockSize);
        // Advances by one block, about 10.67 ms, in place of the core's clock.
        start += blockSize * 1000.0 / rate;
        benchmark::DoNotOptimize(storage[3][blockSize - 1]);
    }
}
BENCHMARK(BM_PatcherAloneWith64Events);

/** Heap allocations per block once the queues and lists have reached their
    working size: the figure to watch is allocs_per_block, which must be 0. */
void BM_SteadyStateAllocations(benchmark::State& state)
{
    if (!heap_hooks::areInstalled())
    {
        state.SkipWithError("allocations are not counted in sanitizer builds");
        return;
    }

    HostBlock host;
    // More warm-up than in the timing bench, and before the reset, so growth to working size is
    // not counted.
    for (int i = 0; i < 200; ++i)
        host.run();
    long blocks = 0;
    heap_hooks::reset();
    for (auto _ : state)
    {
        // Lives for one loop body, which confines the counting to the block itself.
        const heap_hooks::CountOnThisThread counted;
        host.run();
        ++blocks;
    }
    // A fraction, so rare allocations still show: one in 1000 blocks gives 0.001.
    state.counters["allocs_per_block"] =
        static_cast<double>(heap_hooks::count()) / static_cast<double>(blocks);
}
BENCHMARK(BM_SteadyStateAllocations);

} // namespace

namespace ORVA
{
PatcherFactoryFunction getPatcherFactory(PlatformInterface* platform)
{
    platformInterface = platform;
    return []() -> PatcherInterface* { return new BenchPatcher(); };
}
} // namespace ORVA

BENCHMARK_MAIN();
