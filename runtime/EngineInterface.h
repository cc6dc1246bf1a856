/*
 * Abstract contract between a patcher, the engine that runs it and the host that drives the
 * engine. Calls go both ways: the host installs a patcher and calls process, while the patch calls
 * the service half to schedule clocks and send MIDI, outlet values and messages. EngineCore
 * implements both halves and keeps pending work as EventVariant records in time-ordered lists.
 */
#pragma once

#include "runtime/Events.h"
#include "runtime/List.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/PatcherInterface.h"
#include "runtime/Types.h"

#include <memory>

namespace ORVA
{

// Declaring the functions below needs no more than this. Code that destroys a
// std::unique_ptr<PatcherState> needs the full definition.
class PatcherState;

/** The services a patcher calls on the engine that runs it, followed by the
    engine's own operations. */
class EngineInterface
{
public:
    virtual ~EngineInterface() = default;

    // Services to the patch -------------------------------------------------
    virtual void scheduleClockEvent(EventTarget* target, ClockIndex clockIndex, MillisecondTime time) = 0;
    // A value of 0 is still a value: ClockEvent keeps a hasValue flag beside the number, so the
    // two kinds of clock stay distinct.
    virtual void scheduleClockEventWithValue(EventTarget* target, ClockIndex clockIndex, MillisecondTime time,
                                             ParameterValue value) = 0;
    virtual void flushClockEvents(EventTarget* target, ClockIndex clockIndex, bool execute) = 0;
    virtual void flushClockEventsWithValue(EventTarget* target, ClockIndex clockIndex, ParameterValue value,
                                           bool execute) = 0;
    virtual void sendMidiEvent(Int port, MidiByte status, MidiByte data1, MidiByte data2,
                               MillisecondTime time) = 0;
    virtual void sendMidiEventList(Int port, const list& data, MillisecondTime time) = 0;
    // The position is a sample offset, whereas OutletEvent stores milliseconds, so an offset has
    // to be converted before it can go into such an event.
    virtual void sendOutlet(EngineLink* sender, OutletIndex outletIndex, ParameterValue value,
                            SampleIndex sampleOffset) = 0;
    virtual void sendDataRefUpdated(DataRefIndex index) = 0;
    virtual void sendTempoEvent(double tempo) = 0;
    virtual void sendTransportEvent(Int state) = 0;
    virtual void sendBeatTimeEvent(double beatTime) = 0;
    virtual void sendTimeSignatureEvent(Int numerator, Int denominator) = 0;
    virtual void sendNumMessage(MessageTag tag, ObjectId objectId, double number, MillisecondTime time) = 0;
    virtual void sendListMessage(MessageTag tag, ObjectId objectId, const list& numbers,
                                 MillisecondTime time) = 0;
    virtual void sendBangMessage(MessageTag tag, ObjectId objectId, MillisecondTime time) = 0;
    virtual void notifyParameterValueChanged(ParameterIndex index, ParameterValue value,
                                             bool ignoreValue) = 0;
    virtual void scheduleParameterChange(ParameterIndex index, ParameterValue value,
                                         MillisecondTime delay) = 0;
    virtual void scheduleParameterBang(ParameterIndex index, MillisecondTime delay) = 0;
    virtual void retargetDueEvents(PatcherEventTarget* fromTarget, PatcherEventTarget* toTarget) = 0;
    virtual void requeueDueEvents(PatcherEventTarget* target) = 0;
    // EngineCore answers the start of the block, not the position inside it: at 44100 Hz, sample
    // 441 of the block lies 10 ms after this time.
    virtual MillisecondTime getCurrentTime() = 0;
    virtual void presetTouched() = 0;

    // Engine operations -----------------------------------------------------
    virtual PatcherInterface* getPatcher() const = 0;
    virtual bool prepareToProcess(double sampleRate, Index maxBlockSize, bool force) = 0;
    /** Installs the patcher taken from the caller's variable (null installs
        the null patcher and answers false). */
    virtual bool setPatcher(UniquePatcherInterfacePtr& patcher) = 0;
    virtual Index getParameterInterfaceCapacity() const = 0;
    // The caller owns the result. EngineCore also lists its interfaces by raw pointer, so an entry
    // must leave that list before its interface is destroyed.
    virtual std::unique_ptr<ParameterEventInterface> createParameterInterface(Int kind,
                                                                              EventReceiver* receiver) = 0;
    virtual void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                         Index frames, const MidiEventList* midiInput, MidiEventList* midiOutput) = 0;
    virtual void setPreset(std::unique_ptr<PatcherState> preset) = 0;
    virtual std::shared_ptr<PatcherState> getPreset() = 0;
    virtual void beginProcessDataRefs() = 0;
    virtual void endProcessDataRefs() = 0;
};

} // namespace ORVA
