/*
 * Meets the whole patcher contract with fixed answers: counts are 0, texts are empty strings, and
 * events, messages and state requests are dropped. The exceptions are two output channels, a
 * constrained value that passes through and a static info record. The only state is the sample
 * rate and block size, which prepareToProcess stores and the getters return. Rendering reads
 * neither, so it gives silence before that call as well as after it.
 */
#pragma once

#include "runtime/PatcherInterface.h"

namespace ORVA
{

/** The patcher the engine holds while no patch is installed: answers every
    operation harmlessly and outputs silence. */
class NullPatcher : public PatcherInterfaceImpl,
                    public PatcherEventTarget,
                    public EngineLink,
                    public ProbingInterface
{
public:
    NullPatcher() = default;
    ~NullPatcher() override = default;

    // Parameters
    ParameterIndex getNumParameters() const override { return 0; }
    // An empty string rather than null, so a caller may read the text without a check. The index
    // is ignored, since a count of 0 leaves no valid one.
    const char* getParameterName(ParameterIndex) const override { return ""; }
    const char* getParameterId(ParameterIndex) const override { return ""; }
    // Leaves the caller's struct untouched, so its fields keep whatever they held before.
    void getParameterInfo(ParameterIndex, ParameterInfo*) const override {}
    ParameterValue getParameterValue(ParameterIndex) override { return 0.0; }
    void setParameterValue(ParameterIndex, ParameterValue, MillisecondTime) override {}
    ParameterValue convertToNormalizedParameterValue(ParameterIndex, ParameterValue) const override
    {
        return 0.0;
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex, ParameterValue) const override
    {
        return 0.0;
    }
    // There is no range to clamp to, so 0.7 stays 0.7 here, while both conversions above turn it
    // into 0.0.
    ParameterValue constrainParameterValue(ParameterIndex, ParameterValue value) const override
    {
        return value;
    }

    // Set-up and processing
    void initialize() override {}
    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    // Process clears as many channels as its numOutputs argument says, so silence does not depend
    // on this figure.
    Index getNumOutputChannels() const override { return 2; }
    // Allocates nothing, so a repeated call just overwrites the two values; the third argument is
    // ignored.
    void prepareToProcess(double rate, Index maxBlock, bool) override
    {
        sampleRate = rate;
        maxBlockSize = maxBlock;
    }
    void process(ConstSampleArray, Index, SampleArray outputs, Index numOutputs, Index frames) override;

    // The rest of the contract
    void reservedOperation() override {}
    void getState(PatcherStateInterface&) override {}
    void getPreset(PatcherStateInterface&) override {}
    void setPreset(MillisecondTime, PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    // Null for any index, in keeping with the count of 0 above.
    DataRef* getDataRef(DataRefIndex) override { return nullptr; }
    Index getNumExtraInputChannels() const override { return 0; }
    Index getNumExtraOutputChannels() const override { return 0; }
    const char* resolveTag(MessageTag) const override { return ""; }
    Index reservedValue() const override { return 0; }
    const PatcherStaticInfo* getStaticInfo() const override;
    Index getMaxBlockSize() const override { return maxBlockSize; }
    double getSampleRate() const override { return sampleRate; }
    bool hasFixedBlockSize() const override { return false; }
    void sendParameter(ParameterIndex, bool) override {}

    // Event side: nothing happens
    void processMidiEvent(MillisecondTime, Int, const MidiByte*, Index) override {}
    void processClockEvent(MillisecondTime, ClockIndex, bool, ParameterValue) override {}
    void processNormalizedParameterEvent(ParameterIndex, ParameterValue, MillisecondTime) override {}
    void processParameterEvent(ParameterIndex, ParameterValue, MillisecondTime) override {}
    void processOutletEvent(EngineLink*, OutletIndex, ParameterValue, MillisecondTime) override {}
    void processOutletValue(EngineLink*, OutletIndex, ParameterValue, MillisecondTime) override {}
    void processDataViewUpdate(DataRefIndex, MillisecondTime) override {}
    void processNumMessage(MessageTag, ObjectId, MillisecondTime, double) override {}
    // Keeps no copy of the shared pointer, so the message does not prolong the list's life.
    void processListMessage(MessageTag, ObjectId, MillisecondTime, const std::shared_ptr<list>&) override {}
    void processBangMessage(MessageTag, ObjectId, MillisecondTime) override {}
    void processTempoEvent(MillisecondTime, double) override {}
    void processTransportEvent(MillisecondTime, Int) override {}
    void processBeatTimeEvent(MillisecondTime, double) override {}
    void processTimeSignatureEvent(MillisecondTime, Int, Int) override {}
    void processParameterBangEvent(ParameterIndex, MillisecondTime) override {}

    void* probe() override { return nullptr; }

private:
    // Both fields read 0 until prepareToProcess runs, so a caller must not divide by the rate
    // before then.
    double sampleRate = 0.0;
    Index maxBlockSize = 0;
};

} // namespace ORVA
