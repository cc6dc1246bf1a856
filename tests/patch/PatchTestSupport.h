#pragma once

// A small engine stand-in that installs the sound patch, records what the
// patch tells it and runs blocks the way the runtime's engine does: the
// events of a block first (parameter bangs, data-ref notices, MIDI), then
// the patch's process.

#include "patch/Orvamatic.h"
#include "runtime/PatcherState.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace patchtest
{

using namespace ORVA;

// The bits of a double, to compare results exactly (sign of zero and NaN
// payloads included).
inline std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

class TestEngine : public EngineInterface
{
public:
    struct Midi
    {
        double time;
        std::vector<MidiByte> bytes;
    };

    // Services the patch uses.
    void scheduleClockEvent(EventTarget*, ClockIndex, MillisecondTime) override {}
    void scheduleClockEventWithValue(EventTarget*, ClockIndex, MillisecondTime, ParameterValue) override {}
    void flushClockEvents(EventTarget*, ClockIndex, bool) override {}
    void flushClockEventsWithValue(EventTarget*, ClockIndex, ParameterValue, bool) override {}
    void sendMidiEvent(Int, MidiByte, MidiByte, MidiByte, MillisecondTime) override {}
    void sendMidiEventList(Int, const list&, MillisecondTime) override {}
    void sendOutlet(EngineLink*, OutletIndex, ParameterValue, SampleIndex) override {}
    void sendDataRefUpdated(DataRefIndex index) override
    {
        dataRefNotices.push_back(index);
        if (dispatching && patch != nullptr)
            patch->processDataViewUpdate(index, now);
        else
            pendingDataRefs.push_back(index);
    }
    void sendTempoEvent(double) override {}
    void sendTransportEvent(Int) override {}
    void sendBeatTimeEvent(double) override {}
    void sendTimeSignatureEvent(Int, Int) override {}
    void sendNumMessage(MessageTag, ObjectId, double, MillisecondTime) override {}
    void sendListMessage(MessageTag, ObjectId, const list&, MillisecondTime) override {}
    void sendBangMessage(MessageTag, ObjectId, MillisecondTime) override {}
    void notifyParameterValueChanged(ParameterIndex index, ParameterValue value, bool) override
    {
        announced.push_back({index, value});
    }
    void scheduleParameterChange(ParameterIndex, ParameterValue, MillisecondTime) override {}
    void scheduleParameterBang(ParameterIndex index, MillisecondTime) override { bangs.push_back(index); }
    void retargetDueEvents(PatcherEventTarget*, PatcherEventTarget*) override {}
    void requeueDueEvents(PatcherEventTarget*) override {}
    MillisecondTime getCurrentTime() override { return now; }
    void presetTouched() override { ++touches; }

    // Engine operations the tests do not use.
    PatcherInterface* getPatcher() const override { return patch; }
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

    // Installs and initializes a new patch, prepares it.
    orvamatic& install(double sampleRate = 44100.0, Index maxBlock = 512)
    {
        owned.reset(new orvamatic());
        patch = owned.get();
        patch->setEngineAndParent(this, nullptr);
        patch->initializeWithState(dummyState);
        patch->prepareToProcess(sampleRate, maxBlock, false);
        rate = sampleRate;
        return *patch;
    }

    // Queues a MIDI event at an absolute time (ms).
    void midi(double time, std::vector<MidiByte> bytes) { pendingMidi.push_back({time, std::move(bytes)}); }
    // Queues MIDI at a sample position counted from the next block's start.
    void midiAtSample(std::size_t sample, std::vector<MidiByte> bytes)
    {
        midi(now + static_cast<double>(sample) * 1000.0 / rate, std::move(bytes));
    }

    // One block: due events, then process. Events at or after the block's
    // end wait for a later block.
    void block(std::size_t n)
    {
        for (auto& c : channels)
            c.assign(n, 0.0);
        dispatching = true;
        std::vector<DataRefIndex> refs;
        refs.swap(pendingDataRefs);
        for (DataRefIndex r : refs)
            patch->processDataViewUpdate(r, now);
        std::vector<ParameterIndex> due;
        due.swap(bangs);
        for (ParameterIndex b : due)
            patch->processParameterBangEvent(b, now);
        const double end = now + static_cast<double>(n) * 1000.0 / rate;
        std::vector<Midi> later;
        for (Midi& m : pendingMidi)
        {
            if (m.time < end)
                patch->processMidiEvent(m.time, 0, m.bytes.data(), m.bytes.size());
            else
                later.push_back(m);
        }
        pendingMidi.swap(later);
        dispatching = false;
        double* outs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
        patch->process(nullptr, 0, outs, outputCount, n);
        now = end;
    }

    // Runs total samples in blocks of blockSize, appending each output.
    void run(std::size_t total, std::size_t blockSize, std::vector<double>* collect = nullptr)
    {
        while (total > 0)
        {
            const std::size_t n = total < blockSize ? total : blockSize;
            block(n);
            if (collect != nullptr)
                for (int c = 0; c < 4; ++c)
                    collect[c].insert(collect[c].end(), channels[c].begin(), channels[c].end());
            total -= n;
        }
    }

    std::unique_ptr<orvamatic> owned;
    orvamatic* patch = nullptr;
    double now = 0.0;
    double rate = 44100.0;
    bool dispatching = false;
    std::vector<ParameterIndex> bangs;
    std::vector<DataRefIndex> pendingDataRefs;
    std::vector<DataRefIndex> dataRefNotices;
    std::vector<std::pair<ParameterIndex, double>> announced;
    std::vector<Midi> pendingMidi;
    int touches = 0;
    std::vector<double> channels[4];
    // The outputs the blocks ask for (the first ones of the four).
    std::size_t outputCount = 4;
    PatcherState dummyState;
};

// External memory attached from outside, as the plug-in attaches it.
struct AttachedBuffer
{
    std::vector<float> samples;

    void attach(orvamatic& patch, TestEngine& engine, DataRefIndex index, std::size_t frames,
                std::size_t channelCount = 1)
    {
        samples.assign(frames * channelCount, 0.0f);
        DataRef* ref = patch.getDataRef(index);
        ref->data = reinterpret_cast<char*>(samples.data());
        ref->byteSize = samples.size() * sizeof(float);
        ref->owned = false;
        ref->type.kind = DataType::Float32Audio;
        ref->type.channels = channelCount;
        ref->type.sampleRate = 44100.0;
        engine.pendingDataRefs.push_back(index);
    }
};

inline void fill(std::vector<float>& v, float x)
{
    for (float& s : v)
        s = x;
}

// Frequency of a signal by its positive-going zero crossings, interpolated.
inline double zeroCrossingFrequency(const std::vector<double>& x, std::size_t from, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    return count > 0 ? rate * count / (last - first) : 0.0;
}

inline double peak(const std::vector<double>& x, std::size_t from)
{
    double p = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::fmax(p, std::fabs(x[i]));
    return p;
}

} // namespace patchtest
