/*
 * Logs the events it gets as Call records and turns their timing into output samples, so a test
 * can check both what arrived and where in the block it landed. Parameter events pass on through
 * setParameterValue, which clamps and stores the value and notifies the engine; a change of
 * parameter 0 also leaves a pending level that process later writes out from its offset.
 * prepareToProcess must run first, as toOffset gives 0 while the sample rate and block size are 0.
 * Nothing here locks, so the log must not be read while another thread sends events.
 */
#pragma once

#include "runtime/EngineInterface.h"
#include "runtime/PatcherInterface.h"
#include "runtime/PatcherState.h"

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace testpatch
{

using namespace ORVA;

/** One call that reached the patcher's event side, with its time. */
struct Call
{
    std::string what;
    MillisecondTime time = 0;
    double a = 0; // index, clock, port, tag ...
    double b = 0; // value, length, number ...

    // Times and values compare exactly, with no tolerance, so an expected Call must hold the very
    // doubles that were recorded.
    bool operator==(const Call& o) const { return what == o.what && time == o.time && a == o.a && b == o.b; }
};

// GoogleTest prints a Call through this operator when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.what << "@" << c.time << "(" << c.a << "," << c.b << ")";
}

/** A small patcher for the runtime's tests: a few parameters in 0..10 (stepped
    by 1 when `stepped`), output channel 0 carries the first parameter's value
    from the sample offset of its last change, channel 1 carries the offset of
    the last MIDI event (as a marker of sample accuracy); it records every
    event it receives. */
class RecordingPatcher : public PatcherInterfaceImpl,
                         public PatcherEventTarget,
                         public EngineLink,
                         public ProbingInterface
{
public:
    explicit RecordingPatcher(ParameterIndex numParams = 4, Index outputs = 2)
        : values(numParams, 0.0), numOutputs(outputs)
    {
    }

    // Parameters ------------------------------------------------------------
    ParameterIndex getNumParameters() const override { return values.size(); }
    const char* getParameterName(ParameterIndex i) const override
    {
        return i < values.size() ? "param" : "bogus";
    }
    const char* getParameterId(ParameterIndex i) const override
    {
        return i < values.size() ? "param_id" : "bogus";
    }
    void getParameterInfo(ParameterIndex i, ParameterInfo* info) const override
    {
        if (i >= values.size())
            return;
        info->minimum = 0;
        info->maximum = 10;
        info->initialValue = 0;
        info->displayName = "param";
    }
    ParameterValue getParameterValue(ParameterIndex i) override
    {
        return i < values.size() ? values[i] : 0.0;
    }
    // The new value is stored at once, whatever its time; the time only decides from which sample
    // channel 0 shows parameter 0. An index out of range changes nothing and notifies nobody.
    void setParameterValue(ParameterIndex i, ParameterValue v, MillisecondTime time) override
    {
        if (i >= values.size())
            return;
        const SampleIndex offset = toOffset(time);
        v = constrainParameterValue(i, v);
        values[i] = v;
        // There is one slot only: a second change before process has applied the first replaces
        // both its offset and its value.
        if (i == 0)
            pendingLevel = {offset, v};
        // Without an engine the value is still stored, so the patcher can be used on its own. The
        // engine hears the constrained value, not the one passed in.
        if (getEngine() != nullptr)
            getEngine()->notifyParameterValueChanged(i, v, false);
    }
    // Does not clamp, unlike the way back: 12 gives 1.2 here, while 1.2 converts back to 10.
    ParameterValue convertToNormalizedParameterValue(ParameterIndex, ParameterValue v) const override
    {
        return v / 10.0;
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex, ParameterValue v) const override
    {
        return (v < 0 ? 0 : v > 1 ? 1 : v) * 10.0;
    }
    ParameterValue constrainParameterValue(ParameterIndex, ParameterValue v) const override
    {
        v = v < 0 ? 0 : v > 10 ? 10 : v;
        // Rounds to the nearest whole step, halves upwards: 3.4 gives 3 and 3.5 gives 4. As v is
        // already within 0..10, the result stays there too.
        return stepped ? std::floor(v + 0.5) : v;
    }

    // Set-up and processing -------------------------------------------------
    void initialize() override
    {
        initialized = true;
        calls.push_back({"initialize", 0, 0, 0});
    }
    // Notes whether the state was empty, then takes the plain path, so the log shows "initialize"
    // either way.
    void initializeWithState(PatcherStateInterface& state) override
    {
        initializeStateWasEmpty = state.isEmpty();
        initialize();
    }
    Index getNumMidiInputPorts() const override { return 1; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return numInputs; }
    Index getNumOutputChannels() const override { return numOutputs; }
    void prepareToProcess(double rate, Index maxBlock, bool) override
    {
        sampleRate = rate;
        maxBlockSize = maxBlock;
        ++prepareCount;
    }
    void process(ConstSampleArray ins, Index nIns, SampleArray outs, Index nOuts, Index frames) override
    {
        lastFrames = frames;
        lastNumInputs = nIns;
        lastNumOutputs = nOuts;
        // Keeps only the first sample of the first channel, and does not touch ins when there are
        // no channels or no frames.
        lastInput = (nIns > 0 && frames > 0) ? ins[0][0] : 0.0;
        ++processCount;
        for (Index i = 0; i < frames; ++i)
        {
            // With a pending offset of 3, samples 0 to 2 keep the old level and sample 3 onwards
            // carries the new one. An offset at or beyond frames is not reached and stays pending
            // for the next call.
            if (pendingLevel.first >= 0 && static_cast<SampleIndex>(i) >= pendingLevel.first)
            {
                level = pendingLevel.second;
                pendingLevel.first = -1;
            }
            if (nOuts > 0)
                outs[0][i] = level;
            // The offset is not reset between blocks, so this channel repeats it until another
            // MIDI event comes.
            if (nOuts > 1)
                outs[1][i] = static_cast<double>(lastMidiOffset);
        }
        for (Index c = 2; c < nOuts; ++c)
            for (Index i = 0; i < frames; ++i)
                outs[c][i] = 1.0;
    }

    void getState(PatcherStateInterface& state) override { state.put("carried", 1.0); }
    void getPreset(PatcherStateInterface& preset) override
    {
        for (ParameterIndex i = 0; i < values.size(); ++i)
            preset.child(std::to_string(i).c_str()).put("value", values[i]);
    }
    // Only parameters with a non-empty child change; the others keep their values. Each value goes
    // through setParameterValue, so it is clamped and notified, but the log gains just the one
    // "setPreset" entry.
    void setPreset(MillisecondTime time, PatcherStateInterface& preset) override
    {
        calls.push_back({"setPreset", time, 0, 0});
        for (ParameterIndex i = 0; i < values.size(); ++i)
        {
            auto& child = preset.child(std::to_string(i).c_str());
            if (!child.isEmpty())
                setParameterValue(i, child.readDouble("value"), time);
        }
    }
    Index getNumDataRefs() const override { return dataRefs.size(); }
    DataRef* getDataRef(DataRefIndex i) override { return i < dataRefs.size() ? dataRefs[i] : nullptr; }
    Index getNumExtraInputChannels() const override { return 0; }
    Index getNumExtraOutputChannels() const override { return 0; }
    const char* resolveTag(MessageTag) const override { return ""; }
    void reservedOperation() override {}
    Index reservedValue() const override { return 0; }
    const PatcherStaticInfo* getStaticInfo() const override { return nullptr; }
    Index getMaxBlockSize() const override { return maxBlockSize; }
    double getSampleRate() const override { return sampleRate; }
    bool hasFixedBlockSize() const override { return fixedBlockSize; }
    void sendParameter(ParameterIndex i, bool ignoreValue) override
    {
        // When the value is to be ignored, 0.0 goes out in its place together with the flag.
        if (getEngine() != nullptr)
            getEngine()->notifyParameterValueChanged(i, ignoreValue ? 0.0 : getParameterValue(i),
                                                     ignoreValue);
    }

    // Event side --------------------------------------------------------------
    void processMidiEvent(MillisecondTime t, Int port, const MidiByte* data, Index length) override
    {
        // Set before the hook runs, so onMidi already finds the new offset and the new log entry.
        // The data must hold at least one byte, as the first is logged whatever the length.
        lastMidiOffset = toOffset(t);
        calls.push_back({"midi", t, static_cast<double>(data[0]), static_cast<double>(length)});
        if (onMidi)
            onMidi(t);
    }
    void processClockEvent(MillisecondTime t, ClockIndex index, bool, ParameterValue value) override
    {
        calls.push_back({"clock", t, static_cast<double>(index), value});
        if (onClock)
            onClock(t);
    }
    // Adds no entry of its own to calls, unlike processParameterEvent.
    void processNormalizedParameterEvent(ParameterIndex i, ParameterValue v, MillisecondTime t) override
    {
        setParameterValueNormalized(i, v, t);
    }
    void processParameterEvent(ParameterIndex i, ParameterValue v, MillisecondTime t) override
    {
        // Logged before clamping: an event with 12 appears here as 12, while values then holds 10.
        calls.push_back({"param", t, static_cast<double>(i), v});
        setParameterValue(i, v, t);
    }
    void processOutletEvent(EngineLink*, OutletIndex i, ParameterValue v, MillisecondTime t) override
    {
        calls.push_back({"outlet", t, static_cast<double>(i), v});
    }
    void processOutletValue(EngineLink*, OutletIndex i, ParameterValue v, MillisecondTime t) override
    {
        calls.push_back({"outletValue", t, static_cast<double>(i), v});
    }
    void processDataViewUpdate(DataRefIndex i, MillisecondTime t) override
    {
        calls.push_back({"dataview", t, static_cast<double>(i), 0});
    }
    void processNumMessage(MessageTag tag, ObjectId, MillisecondTime t, double n) override
    {
        calls.push_back({"num", t, static_cast<double>(tag), n});
    }
    void processListMessage(MessageTag tag, ObjectId, MillisecondTime t,
                            const std::shared_ptr<list>& l) override
    {
        // A null list is logged as -1, which keeps it apart from an empty one, logged as 0.
        calls.push_back({"list", t, static_cast<double>(tag), l ? static_cast<double>(l->size()) : -1.0});
    }
    void processBangMessage(MessageTag tag, ObjectId, MillisecondTime t) override
    {
        calls.push_back({"bang", t, static_cast<double>(tag), 0});
    }
    void processTempoEvent(MillisecondTime t, double tempo) override
    {
        calls.push_back({"tempo", t, tempo, 0});
    }
    void processTransportEvent(MillisecondTime t, Int state) override
    {
        calls.push_back({"transport", t, static_cast<double>(state), 0});
    }
    void processBeatTimeEvent(MillisecondTime t, double beat) override
    {
        calls.push_back({"beattime", t, beat, 0});
    }
    void processTimeSignatureEvent(MillisecondTime t, Int n, Int d) override
    {
        calls.push_back({"timesig", t, static_cast<double>(n), static_cast<double>(d)});
    }
    // Sets the current value again, so the engine is notified and, for parameter 0, the level is
    // pending anew although nothing changed.
    void processParameterBangEvent(ParameterIndex i, MillisecondTime t) override
    {
        calls.push_back({"parambang", t, static_cast<double>(i), 0});
        setParameterValue(i, getParameterValue(i), t);
    }

    // The void pointer holds the address of the whole object, so it must be cast back to
    // RecordingPatcher and not to one of its several bases.
    void* probe() override { return this; }

    /** The time-to-offset rule: rounded half away from zero, clamped into the block. */
    SampleIndex toOffset(MillisecondTime t)
    {
        const MillisecondTime now = getEngine() != nullptr ? getEngine()->getCurrentTime() : 0.0;
        // Times are in milliseconds: at 48000 Hz an event 1 ms after now gives 48, and one 2 ms
        // after gives 96.
        const double d = sampleRate * 0.001 * (t - now);
        auto offset = static_cast<SampleIndex>(std::round(d));
        const auto vs = static_cast<SampleIndex>(maxBlockSize);
        // With blocks of 64, an offset of 96 becomes 63 and one in the past becomes 0. A block
        // size of 0 is handled apart, since vs - 1 would be no valid offset.
        if (offset < 0 || offset >= vs)
            offset = vs == 0 ? 0 : std::max<SampleIndex>(0, std::min(offset, vs - 1));
        return offset;
    }

    // Returns copies in order of arrival, so the result stays as it is when more calls come in.
    std::vector<Call> callsNamed(const std::string& what) const
    {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

    std::vector<ParameterValue> values;
    Index numOutputs = 2;
    Index numInputs = 0;
    bool stepped = false;
    bool fixedBlockSize = false;
    bool initialized = false;
    // Starts as true and only initializeWithState changes it, so false shows that a state with
    // content arrived.
    bool initializeStateWasEmpty = true;
    double sampleRate = 0;
    Index maxBlockSize = 0;
    int prepareCount = 0;
    int processCount = 0;
    Index lastFrames = 0, lastNumInputs = 0, lastNumOutputs = 0;
    double lastInput = 0;
    double level = 0;
    // Sample offset and value of the change of parameter 0 still to be applied; a negative offset
    // means there is none.
    std::pair<SampleIndex, double> pendingLevel{-1, 0.0};
    SampleIndex lastMidiOffset = 0;
    std::vector<Call> calls;
    // Not owned: nothing here frees these, so whoever adds them must keep them alive.
    std::vector<DataRef*> dataRefs;
    std::function<void(MillisecondTime)> onMidi;
    std::function<void(MillisecondTime)> onClock;
};

} // namespace testpatch
