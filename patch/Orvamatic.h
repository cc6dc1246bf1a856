#pragma once

// The sound patch as the runtime runs it: ORVA::orvamatic implements the
// patcher contract over one SoundPatch, owns the patch's 41 data refs and
// the wavetable multi-buffer, and answers the engine's events. It owns two
// subpatchers, made when it is initialized: "mono_note" (the note logic,
// which owns "voice", the glide), whose parameters are the patch's 37 to 40,
// and "note_ons" (the note-on counter), which has none.

#include "patch/SoundPatch.h"

#include "runtime/DataView.h"
#include "runtime/EngineInterface.h"
#include "runtime/PatcherInterface.h"

namespace ORVA
{

// Fills info with the row of the patch's parameter table at index (of the
// top index space); nothing for an index out of range.
void describeParameter(std::size_t index, ParameterInfo* info);

class orvamatic : public PatcherInterfaceImpl,
                  public PatcherEventTarget,
                  public EngineLink,
                  public ProbingInterface
{
public:
    class ORVASubpatcher_05; // "mono_note"
    class ORVASubpatcher_06; // "note_ons"

    orvamatic();
    ~orvamatic() override;

    // Parameters.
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

    // Life cycle and ports.
    void initialize() override;
    Index getNumMidiInputPorts() const override { return 1; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    Index getNumOutputChannels() const override { return 4; }
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                 Index frames) override;
    void reservedOperation() override {}
    void getState(PatcherStateInterface&) override {}
    void getPreset(PatcherStateInterface& preset) override;
    void setPreset(MillisecondTime time, PatcherStateInterface& preset) override;
    Index getNumDataRefs() const override { return SoundPatch::numDataRefs; }
    DataRef* getDataRef(DataRefIndex index) override;
    Index getNumExtraInputChannels() const override { return 0; }
    Index getNumExtraOutputChannels() const override { return 0; }
    // Asks mono_note, then note_ons.
    const char* resolveTag(MessageTag tag) const override;
    Index reservedValue() const override { return 0; }
    const PatcherStaticInfo* getStaticInfo() const override;
    Index getMaxBlockSize() const override { return core.maxBlockSize(); }
    double getSampleRate() const override { return core.sampleRate(); }
    bool hasFixedBlockSize() const override { return false; }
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
    void processNumMessage(MessageTag, ObjectId, MillisecondTime time, double) override;
    void processListMessage(MessageTag, ObjectId, MillisecondTime time,
                            const std::shared_ptr<list>&) override;
    void processBangMessage(MessageTag, ObjectId, MillisecondTime time) override;
    void processTempoEvent(MillisecondTime, double) override {}
    void processTransportEvent(MillisecondTime, Int) override {}
    void processBeatTimeEvent(MillisecondTime, double) override {}
    void processTimeSignatureEvent(MillisecondTime, Int, Int) override {}
    void processParameterBangEvent(ParameterIndex index, MillisecondTime time) override;

    void* probe() override { return nullptr; }

    // The body, for inspection.
    SoundPatch& body() { return core; }
    Index currentWavetable() const { return buffers.current; }

    // The subpatchers; none before initialize.
    ORVASubpatcher_05* monoNotePatcher() const { return monoNote; }
    ORVASubpatcher_06* noteOnsPatcher() const { return noteOns; }

private:
    class Bridge : public PatchHost
    {
    public:
        explicit Bridge(orvamatic& p) : owner(p) {}
        double currentTime() override;
        void parameterChanged(std::size_t index, double value) override;
        void presetTouched() override;
        void dataRefUpdated(long index) override;
        void scheduleParameterBang(std::size_t index) override;
        double* internalMemory(std::size_t refIndex, std::size_t frames) override;

    private:
        orvamatic& owner;
    };

    void bindExternal(DataRefIndex index);
    void createSubpatchers();
    // The subpatcher that takes a patch index from 37 on, and its own index
    // there; none for an index that nobody takes.
    PatcherInterface* subpatcherFor(ParameterIndex index, ParameterIndex& local) const;
    // The byte router: every byte of an event to note_ons, mono_note and the
    // pitch-bend parser, then the whole event to mono_note.
    void routeMidi(MillisecondTime time, const MidiByte* data, Index length);
    // mono_note's and voice's clocks follow the patch's (legato, glide).
    void moveNoteClocks();

    Bridge bridge;
    SoundPatch core;
    DataRef refs[SoundPatch::numDataRefs];
    MultiDataRef buffers;
    Float32BufferRef externalViews[SoundPatch::numDataRefs];
    Float64BufferRef internalViews[SoundPatch::numDataRefs];
    ORVASubpatcher_05* monoNote = nullptr;
    ORVASubpatcher_06* noteOns = nullptr;
    bool initialized = false;
};

} // namespace ORVA
