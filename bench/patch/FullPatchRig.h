/*
 * Drives the sound patch directly through its own interface, with a stub engine in place of a
 * host. The rig's constructor does the work a host would do: it connects the engine, prepares the
 * patch, gives the external buffers storage, delivers the queued updates and bangs, sets the
 * parameters and starts one note. It then renders 200 blocks, so a caller's first processBlock()
 * already measures the running sound. Patch and stub share the stub's clock and its two request
 * queues, which are delivered only during construction.
 */
#pragma once

// The patch alone with a held note and every stage busy (buzz, FM, drive,
// width 0.8, "Squelch", display copy, oscilloscope signal), as the patch
// benchmarks render it: BM_FullPatchHeldNote (PatchBench.cpp, Google
// Benchmark) and patch_block_timer (PatchBlockTimer.cpp, timed by itself,
// for the Windows build).

#include "patch/Orvamatic.h"
#include "runtime/PatcherState.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace ORVA
{
namespace bench
{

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
    // Queued instead of answered at once; the constructor delivers it through
    // processDataViewUpdate.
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
    // The requested time is dropped: the constructor delivers the bang at time 0.
    void scheduleParameterBang(ParameterIndex index, MillisecondTime) override { bangs.push_back(index); }
    void retargetDueEvents(PatcherEventTarget*, PatcherEventTarget*) override {}
    void requeueDueEvents(PatcherEventTarget*) override {}
    // Stands still while a block renders, since processBlock() advances it only afterwards.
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

// Must stay where it was built: the patch is given the engine's address and its data refs point
// into memory, so a copy would still refer to the first rig.
struct FullPatchRig
{
    explicit FullPatchRig(std::size_t block) : blockSize(block)
    {
        // Comes first, so that requests made during initialization reach the stub's queues.
        patch.setEngineAndParent(&engine, nullptr);
        PatcherState none;
        patch.initializeWithState(none);
        patch.prepareToProcess(rate, block, false);
        // Every external buffer holds data: wavetables of 8 frames, envelope
        // tables halfway up so that every envelope acts.
        for (DataRefIndex r = 0; r < 41; ++r)
        {
            DataRef* ref = patch.getDataRef(r);
            // A skipped ref leaves its memory entry empty.
            if (ref->internal)
                continue;
            const std::size_t frames = r < 27 ? 8 * 2048 : (r == 37 || r == 40 ? 512 : 2000);
            std::vector<float>& mem = memory[r];
            mem.resize(frames);
            // Each 2048-sample frame holds one sine cycle of amplitude 0.5: samples 512 and 2560,
            // a quarter into the first and second frames, are both 0.5.
            for (std::size_t i = 0; i < frames; ++i)
                mem[i] = r < 27 ? static_cast<float>(0.5 * std::sin(6.283185307179586 * i / 2048.0)) : 0.5f;
            // The ref borrows the vector's storage, so memory[r] must not be resized from here on.
            ref->data = reinterpret_cast<char*>(mem.data());
            ref->byteSize = frames * sizeof(float);
            ref->type.kind = DataType::Float32Audio;
            ref->type.channels = 1;
            // The fields were written directly, so the update is queued by hand.
            engine.pending.push_back(r);
        }
        // Updates go before bangs, so the bangs find the tables in place; a bang queued by an
        // update is still delivered below.
        for (DataRefIndex r : engine.pending)
            patch.processDataViewUpdate(r, 0);
        engine.pending.clear();
        for (ParameterIndex b : engine.bangs)
            patch.processParameterBangEvent(b, 0);
        engine.bangs.clear();
        // BM_FacadeHeldNote repeats these pairs; change both together to keep the two benchmarks
        // comparable.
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
        // Note-on for key 48 at velocity 110. No note-off follows, which keeps the note held.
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
        // Needs ref 40 to be external, otherwise this vector is empty.
        memory[40][0] = 99.0f; // the editor keeps asking for the display
        double* outs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
        patch.process(nullptr, 0, outs, 4, blockSize);
        // In milliseconds: a block of 512 adds about 10.67, so the clock reads about 2133 after
        // the 200 warm-up blocks.
        engine.now += blockSize * 1000.0 / rate;
    }

    const double rate = 48000.0;
    // Fixed after construction: the channels hold exactly this many samples, and a larger value
    // would have the patch render past their ends.
    std::size_t blockSize;
    // Declared before the patch, so it is destroyed after it.
    BenchEngine engine;
    orvamatic patch;
    std::vector<float> memory[41];
    std::vector<double> channels[4];
};

} // namespace bench
} // namespace ORVA
