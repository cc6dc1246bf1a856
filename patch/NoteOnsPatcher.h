/*
 * Fits the note-on counter into the patcher, event and engine interfaces, most of which have
 * nothing to do here. The path that matters is short: moveClock turns an event's time into a
 * sample offset, receiveByte hands the byte and that offset to the counter, and process writes the
 * resulting signal. The clock has to be moved before the byte arrives, or the count lands at the
 * offset of an earlier event.
 */
#pragma once

// The subpatcher "note_ons": holds the note-on counter, which the patch's
// byte router feeds with every MIDI byte, and gives the block the count as a
// per-sample signal. It has no parameters and writes no preset.

#include "patch/NoteOnCounter.h"
#include "patch/Orvamatic.h"
#include "patch/PatchClock.h"

#include <vector>

namespace ORVA
{

// A nested class of orvamatic defined outside it, so Orvamatic.h has to declare it first.
class orvamatic::ORVASubpatcher_06 : public PatcherInterfaceImpl,
                                     public PatcherEventTarget,
                                     public EngineLink,
                                     public ProbingInterface
{
public:
    ORVASubpatcher_06() = default;

    // A plain pointer that this class never deletes; it may be null, in which case sendParameter
    // does nothing.
    orvamatic* getParent() const { return parent; }
    void setParent(orvamatic* p) { parent = p; }
    ParameterIndex parameterOffset() const { return offset; }
    void setParameterOffset(ParameterIndex o) { offset = o; }

    // No parameters.
    ParameterIndex getNumParameters() const override { return 0; }
    // The same answer that mono_note gives for an index out of range, since here no index is
    // valid.
    const char* getParameterName(ParameterIndex) const override { return "bogus"; }
    const char* getParameterId(ParameterIndex) const override { return "bogus"; }
    void getParameterInfo(ParameterIndex, ParameterInfo*) const override {}
    ParameterValue getParameterValue(ParameterIndex) override { return 0.0; }
    // Ignores the time as well, so a parameter change does not move the clock.
    void setParameterValue(ParameterIndex, ParameterValue, MillisecondTime) override {}
    ParameterValue convertToNormalizedParameterValue(ParameterIndex, ParameterValue value) const override
    {
        // Passed through unclamped, whereas the opposite conversion limits its result to 0 to 1.
        return value;
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex,
                                                       ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue(ParameterIndex, ParameterValue value) const override
    {
        return value;
    }

    // Life cycle and ports.
    void initialize() override;
    // Zero although the class consumes MIDI, because the bytes come by direct calls to receiveByte
    // and not through a port.
    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    Index getNumOutputChannels() const override { return 1; }
    // Needed before the first process call, as it sizes both the counter's signal and the scratch
    // buffer.
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    // outputs[0] the count before the latest step.
    void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                 Index frames) override;
    void reservedOperation() override {}
    void getState(PatcherStateInterface&) override {}
    // Writes nothing, so the running count is not kept in a preset.
    void getPreset(PatcherStateInterface&) override {}
    void setPreset(MillisecondTime, PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    DataRef* getDataRef(DataRefIndex) override { return nullptr; }
    Index getNumExtraInputChannels() const override { return 0; }
    Index getNumExtraOutputChannels() const override { return 0; }
    const char* resolveTag(MessageTag) const override { return ""; }
    Index reservedValue() const override { return 0; }
    const PatcherStaticInfo* getStaticInfo() const override { return nullptr; }
    Index getMaxBlockSize() const override { return clock.maxBlockSize; }
    double getSampleRate() const override { return clock.sampleRate; }
    bool hasFixedBlockSize() const override { return false; }
    void sendParameter(ParameterIndex index, bool ignoreValue) override;

    // Event side: MIDI reaches it only as bytes from the patch's router.
    void processMidiEvent(MillisecondTime, Int, const MidiByte*, Index) override {}
    void processClockEvent(MillisecondTime, ClockIndex, bool, ParameterValue) override {}
    void processNormalizedParameterEvent(ParameterIndex index, ParameterValue value,
                                         MillisecondTime time) override
    {
        setParameterValueNormalized(index, value, time);
    }
    void processParameterEvent(ParameterIndex index, ParameterValue value, MillisecondTime time) override
    {
        // Ends in the empty setter above, so the event has no effect.
        setParameterValue(index, value, time);
    }
    void processOutletEvent(EngineLink*, OutletIndex, ParameterValue, MillisecondTime time) override
    {
        // The sender and value are ignored; the clock move is the only effect.
        moveClock(time);
    }
    void processOutletValue(EngineLink*, OutletIndex, ParameterValue, MillisecondTime) override {}
    void processDataViewUpdate(DataRefIndex, MillisecondTime) override {}
    void processNumMessage(MessageTag, ObjectId, MillisecondTime, double) override {}
    void processListMessage(MessageTag, ObjectId, MillisecondTime, const std::shared_ptr<list>&) override {}
    void processBangMessage(MessageTag, ObjectId, MillisecondTime) override {}
    void processTempoEvent(MillisecondTime, double) override {}
    void processTransportEvent(MillisecondTime, Int) override {}
    void processBeatTimeEvent(MillisecondTime, double) override {}
    void processTimeSignatureEvent(MillisecondTime, Int, Int) override {}
    void processParameterBangEvent(ParameterIndex index, MillisecondTime time) override
    {
        // Reads 0 and hands it to the empty setter, so a bang changes nothing.
        setParameterValue(index, getParameterValue(index), time);
    }

    void* probe() override { return nullptr; }

    // Sets the sample offset that receiveByte uses. Without an engine the current time is taken as
    // 0.
    void moveClock(MillisecondTime time);
    // One byte of the patch's MIDI stream; the patch has set the clock from
    // the event first.
    void receiveByte(int byte) { counter.receiveByte(byte, clock.sampleOffset); }

    // Read-only access, so a caller can look at the count but not step it.
    const NoteOnCounter& noteOnCounter() const { return counter; }
    const PatchClock& clockState() const { return clock; }

private:
    // Holds its own parser, separate from the one in mono_note, so it has to see the status bytes
    // itself to follow running status.
    NoteOnCounter counter;
    orvamatic* parent = nullptr;
    // Added to the index in sendParameter to reach the parent's numbering.
    ParameterIndex offset = 0;
    PatchClock clock;
    // False after initialize, which makes the next prepareToProcess report a change to the counter
    // even at the same rate and block size.
    bool prepared = false;
    // Frames processed since the last initialize.
    double sampleCounter = 0.0;
    // Takes the signal when the caller gives no output. It grows to the largest block prepared and
    // is kept through initialize.
    std::vector<double> scratch;
};

} // namespace ORVA
