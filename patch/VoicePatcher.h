#pragma once

// The subpatcher "voice" inside "mono_note": holds the glide voice, whose
// three parameters are the patch's 38 to 40, turns the notes that mono_note
// makes sound into the note pitch, and keeps the two views of the patch's
// pitch table (data ref 29) that belong to its pitch converters.

#include "patch/GlideVoice.h"
#include "patch/MonoNotePatcher.h"
#include "patch/PatchClock.h"

#include "runtime/DataView.h"

#include <vector>

namespace ORVA
{

class orvamatic::ORVASubpatcher_05::ORVASubpatcher_04 : public PatcherInterfaceImpl,
                                                        public PatcherEventTarget,
                                                        public EngineLink,
                                                        public ProbingInterface
{
public:
    static constexpr DataRefIndex pitchTableRef = 29;

    ORVASubpatcher_04() = default;
    ~ORVASubpatcher_04() override;

    ORVASubpatcher_05* getParent() const { return parent; }
    void setParent(ORVASubpatcher_05* p) { parent = p; }
    ParameterIndex parameterOffset() const { return offset; }
    void setParameterOffset(ParameterIndex o) { offset = o; }

    // Parameters: 0 "glidecurve", 1 "portamento_glissando", 2 "portamento_mode".
    ParameterIndex getNumParameters() const override { return 3; }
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
    // A preset's value: set without moving the clock. A value that is not a
    // finite number is refused.
    void applyValue(ParameterIndex index, ParameterValue value);

    // Life cycle and ports.
    void initialize() override;
    Index getNumMidiInputPorts() const override { return 1; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    Index getNumOutputChannels() const override { return 1; }
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    // outputs[0] the note pitch.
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
    const char* resolveTag(MessageTag) const override { return ""; }
    Index reservedValue() const override { return 0; }
    const PatcherStaticInfo* getStaticInfo() const override { return nullptr; }
    Index getMaxBlockSize() const override { return clock.maxBlockSize; }
    double getSampleRate() const override { return clock.sampleRate; }
    bool hasFixedBlockSize() const override { return false; }
    void sendParameter(ParameterIndex index, bool ignoreValue) override;

    // Event side. processMidiEvent is the raw MIDI watch.
    void processMidiEvent(MillisecondTime time, Int port, const MidiByte* data, Index length) override;
    void processClockEvent(MillisecondTime time, ClockIndex, bool, ParameterValue) override
    {
        moveClock(time);
    }
    void processNormalizedParameterEvent(ParameterIndex index, ParameterValue value,
                                         MillisecondTime time) override;
    void processParameterEvent(ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processOutletEvent(EngineLink*, OutletIndex, ParameterValue, MillisecondTime time) override
    {
        moveClock(time);
    }
    void processOutletValue(EngineLink*, OutletIndex, ParameterValue, MillisecondTime) override {}
    void processDataViewUpdate(DataRefIndex index, MillisecondTime time) override;
    void processNumMessage(MessageTag, ObjectId, MillisecondTime, double) override {}
    void processListMessage(MessageTag, ObjectId, MillisecondTime, const std::shared_ptr<list>&) override {}
    void processBangMessage(MessageTag, ObjectId, MillisecondTime) override {}
    void processTempoEvent(MillisecondTime, double) override {}
    void processTransportEvent(MillisecondTime, Int) override {}
    void processBeatTimeEvent(MillisecondTime, double) override {}
    void processTimeSignatureEvent(MillisecondTime, Int, Int) override {}
    void processParameterBangEvent(ParameterIndex index, MillisecondTime time) override;

    void* probe() override { return nullptr; }

    void moveClock(MillisecondTime time);
    // A note that mono_note makes sound; the clock has been set from its time.
    void noteIn(double note) { glide.noteIn(note, clock.sampleOffset); }

    // The pitch table: the two views on the given ref are made by
    // initialize; allocateTableViews sizes the table (65536 64-bit entries,
    // one channel) and gives it memory; tableMemory answers it when it holds
    // at least frames entries.
    void setPitchTableRef(DataRef* ref) { tableRef = ref; }
    void allocateTableViews();
    double* tableMemory(std::size_t frames) const;
    const Float64BufferRef& tableView(int k) const { return tableViews[k]; }

    GlideVoice& glideVoice() { return glide; }
    const PatchClock& clockState() const { return clock; }

private:
    double engineTime() const;

    GlideVoice glide;
    ORVASubpatcher_05* parent = nullptr;
    ParameterIndex offset = 0;
    double lastAnnounced[3] = {0.0, 0.0, 0.0};
    PatchClock clock;
    std::vector<double> scratch;
    DataRef* tableRef = nullptr;
    Float64BufferRef tableViews[2];
};

} // namespace ORVA
