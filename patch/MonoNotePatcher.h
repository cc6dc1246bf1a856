#pragma once

// The subpatcher "mono_note": holds the note logic (the held-note list and
// the steal mode, the patch's parameter 37), owns the subpatcher "voice"
// (the glide, parameters 38 to 40) and gives the block its note pitch and
// note gate. The patch routes every MIDI byte to it and processes it once a
// block.

#include "patch/MonoNote.h"
#include "patch/Orvamatic.h"
#include "patch/PatchClock.h"

#include <vector>

namespace ORVA
{

class orvamatic::ORVASubpatcher_05 : public PatcherInterfaceImpl,
                                     public PatcherEventTarget,
                                     public EngineLink,
                                     public ProbingInterface
{
public:
    class ORVASubpatcher_04; // "voice"

    ORVASubpatcher_05() : voiceFeed(*this) {}
    ~ORVASubpatcher_05() override;

    // The patcher that made it.
    orvamatic* getParent() const { return parent; }
    void setParent(orvamatic* p) { parent = p; }
    ParameterIndex parameterOffset() const { return offset; }
    void setParameterOffset(ParameterIndex o) { offset = o; }

    // Parameters: 0 is "stealmode", 1..3 are voice's 0..2.
    ParameterIndex getNumParameters() const override;
    const char* getParameterName(ParameterIndex index) const override;
    const char* getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                     ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                       ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;
    // A preset's value: set without moving the clocks.
    void applyValue(ParameterIndex index, ParameterValue value);

    // Life cycle and ports.
    void initialize() override;
    Index getNumMidiInputPorts() const override { return 1; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    Index getNumOutputChannels() const override { return 2; }
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    // outputs[0] the note pitch, outputs[1] the note gate.
    void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                 Index frames) override;
    void reservedOperation() override {}
    void getState(PatcherStateInterface&) override {}
    void getPreset(PatcherStateInterface& preset) override;
    void setPreset(MillisecondTime, PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    DataRef* getDataRef(DataRefIndex) override { return nullptr; }
    Index getNumExtraInputChannels() const override { return 0; }
    Index getNumExtraOutputChannels() const override { return 0; }
    const char* resolveTag(MessageTag tag) const override;
    Index reservedValue() const override { return 0; }
    const PatcherStaticInfo* getStaticInfo() const override { return nullptr; }
    Index getMaxBlockSize() const override { return clock.maxBlockSize; }
    double getSampleRate() const override { return clock.sampleRate; }
    bool hasFixedBlockSize() const override { return false; }
    // Adds the offset and hands the announcement to the parent.
    void sendParameter(ParameterIndex index, bool ignoreValue) override;

    // Event side.
    void processMidiEvent(MillisecondTime time, Int port, const MidiByte* data, Index length) override;
    void processClockEvent(MillisecondTime, ClockIndex, bool, ParameterValue) override {}
    void processNormalizedParameterEvent(ParameterIndex index, ParameterValue value,
                                         MillisecondTime time) override;
    void processParameterEvent(ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processOutletEvent(EngineLink* sender, OutletIndex index, ParameterValue value,
                            MillisecondTime time) override;
    void processOutletValue(EngineLink*, OutletIndex, ParameterValue, MillisecondTime) override {}
    void processDataViewUpdate(DataRefIndex index, MillisecondTime time) override;
    void processNumMessage(MessageTag tag, ObjectId id, MillisecondTime time, double number) override;
    void processListMessage(MessageTag tag, ObjectId id, MillisecondTime time,
                            const std::shared_ptr<list>& payload) override;
    void processBangMessage(MessageTag tag, ObjectId id, MillisecondTime time) override;
    void processTempoEvent(MillisecondTime, double) override {}
    void processTransportEvent(MillisecondTime, Int) override {}
    void processBeatTimeEvent(MillisecondTime, double) override {}
    void processTimeSignatureEvent(MillisecondTime, Int, Int) override {}
    void processParameterBangEvent(ParameterIndex index, MillisecondTime time) override;

    void* probe() override { return nullptr; }

    // One byte of the patch's MIDI stream; the patch has set the clock from
    // the event first.
    void receiveMidiByte(int byte) { notes.receiveMidiByte(byte, clock.currentTime, clock.sampleOffset); }
    // The time-to-offset rule on this clock.
    void moveClock(MillisecondTime time);
    // This clock and then voice's follow the time (the patch's legato and
    // glide setters).
    void moveClocks(MillisecondTime time);

    // The patch's pitch table, whose views voice makes in its initialize.
    void setPitchTableRef(DataRef* ref) { pitchTable = ref; }

    ORVASubpatcher_04& voice() { return *voicePatcher; }
    MonoNote& noteLogic() { return notes; }
    const PatchClock& clockState() const { return clock; }
    double samplesProcessed() const { return sampleCounter; }

private:
    // The note logic's way to the voice: voice's clock takes the note's
    // time, then the note starts its glide there.
    class VoiceFeed : public VoiceInput
    {
    public:
        explicit VoiceFeed(ORVASubpatcher_05& o) : owner(o) {}
        void sendNoteToVoice(double note, double time) override;

    private:
        ORVASubpatcher_05& owner;
    };

    double engineTime() const;
    void setStealMode(ParameterValue value);

    MonoNote notes;
    VoiceFeed voiceFeed;
    ORVASubpatcher_04* voicePatcher = nullptr;
    DataRef* pitchTable = nullptr;
    orvamatic* parent = nullptr;
    ParameterIndex offset = 0;
    double lastAnnounced = 0.0;
    PatchClock clock;
    double sampleCounter = 0.0;
    // Stand in for the outputs a caller does not give.
    std::vector<double> scratch[2];
};

} // namespace ORVA
