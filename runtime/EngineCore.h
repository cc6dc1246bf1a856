#pragma once

#include "runtime/EngineInterface.h"
#include "runtime/Events.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/PatcherInterface.h"
#include "runtime/PatcherStateReader.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ORVA
{

class PatcherState;

/** Runs one patcher: the clock, the time-ordered event lists with their
    dispatch loop, the services to the patch and the registered parameter
    interfaces. */
class EngineCore : public EngineInterface, public ParameterEventInterface, public ProbingInterface
{
public:
    /** Room of the time-ordered lists once prepared: every event of the
        largest block a host sends (its MIDI, the events of other threads and
        of the audio thread) fits without the lists growing. */
    static constexpr std::size_t preparedEventCapacity = 8192;

    EngineCore();
    ~EngineCore() override;

    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // Services to the patch ---------------------------------------------------
    void scheduleClockEvent(EventTarget* target, ClockIndex clockIndex, MillisecondTime time) override;
    void scheduleClockEventWithValue(EventTarget* target, ClockIndex clockIndex, MillisecondTime time,
                                     ParameterValue value) override;
    void flushClockEvents(EventTarget* target, ClockIndex clockIndex, bool execute) override;
    void flushClockEventsWithValue(EventTarget* target, ClockIndex clockIndex, ParameterValue value,
                                   bool execute) override;
    void sendMidiEvent(Int port, MidiByte status, MidiByte data1, MidiByte data2,
                       MillisecondTime time) override;
    void sendMidiEventList(Int port, const list& data, MillisecondTime time) override;
    void sendOutlet(EngineLink* sender, OutletIndex outletIndex, ParameterValue value,
                    SampleIndex sampleOffset) override;
    void sendDataRefUpdated(DataRefIndex index) override;
    void sendTempoEvent(double tempo) override;
    void sendTransportEvent(Int state) override;
    void sendBeatTimeEvent(double beatTime) override;
    void sendTimeSignatureEvent(Int numerator, Int denominator) override;
    void sendNumMessage(MessageTag tag, ObjectId objectId, double number, MillisecondTime time) override;
    void sendListMessage(MessageTag tag, ObjectId objectId, const list& numbers,
                         MillisecondTime time) override;
    void sendBangMessage(MessageTag tag, ObjectId objectId, MillisecondTime time) override;
    void notifyParameterValueChanged(ParameterIndex index, ParameterValue value, bool ignoreValue) override;
    void scheduleParameterChange(ParameterIndex index, ParameterValue value, MillisecondTime delay) override;
    void scheduleParameterBang(ParameterIndex index, MillisecondTime delay) override;
    void retargetDueEvents(PatcherEventTarget* fromTarget, PatcherEventTarget* toTarget) override;
    void requeueDueEvents(PatcherEventTarget* target) override;
    /** The engine clock: the start of the block being processed. Readable
        from any thread. */
    MillisecondTime getCurrentTime() override { return currentTime.load(std::memory_order_relaxed); }
    void presetTouched() override;

    // Engine operations -------------------------------------------------------
    PatcherInterface* getPatcher() const override { return patcher.get(); }
    bool prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    /** Installs without waiting: only a bare core would use this form. */
    bool setPatcher(UniquePatcherInterfacePtr& newPatcher) override;
    Index getParameterInterfaceCapacity() const override { return 4; }
    std::unique_ptr<ParameterEventInterface> createParameterInterface(Int kind,
                                                                      EventReceiver* receiver) override;
    void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                 Index frames, const MidiEventList* midiInput, MidiEventList* midiOutput) override;
    void setPreset(std::unique_ptr<PatcherState> preset) override;
    std::shared_ptr<PatcherState> getPreset() override;
    void beginProcessDataRefs() override {}
    void endProcessDataRefs() override {}

    // The engine's own parameter side -------------------------------------------
    ParameterIndex getNumParameters() const override { return patcher->getNumParameters(); }
    const char* getParameterName(ParameterIndex index) const override
    {
        return patcher->getParameterName(index);
    }
    const char* getParameterId(ParameterIndex index) const override { return patcher->getParameterId(index); }
    void getParameterInfo(ParameterIndex index, ParameterInfo* info) const override
    {
        patcher->getParameterInfo(index, info);
    }
    ParameterValue getParameterValue(ParameterIndex index) override
    {
        return patcher->getParameterValue(index);
    }
    void setParameterValue(ParameterIndex, ParameterValue, MillisecondTime) override {}
    ParameterValue getParameterNormalized(ParameterIndex index) override
    {
        return convertToNormalizedParameterValue(index, getParameterValue(index));
    }
    void setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                     MillisecondTime time) override
    {
        setParameterValue(index, convertFromNormalizedParameterValue(index, normalized), time);
    }
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                     ParameterValue value) const override
    {
        return patcher->convertToNormalizedParameterValue(index, value);
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                       ParameterValue value) const override
    {
        return patcher->convertFromNormalizedParameterValue(index, value);
    }
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override
    {
        return patcher->constrainParameterValue(index, value);
    }
    /** Inserts the event into the time-ordered lists (with clock coalescing
        while a dispatch runs). */
    void scheduleEvent(EventVariant event) override;
    void setScheduleCallback(ScheduleCallback callback) override { scheduleCallback = std::move(callback); }
    void deliverEvents() override {}

    void* probe() override;

    // Audio thread ------------------------------------------------------------------
    /** Gives the time-ordered lists room for count events. Not while a block
        runs; the lists never shrink. */
    void reserveEvents(std::size_t count);
    /** For the thread that runs process, between blocks: the event enters the
        next block's schedule after that block's MIDI input and the events
        other threads queued before it. Never allocates: past the room
        reserved for it the event is dropped and counted. */
    void scheduleAudioThreadEvent(EventVariant&& event);
    /** Events dropped because a list of the audio thread was full. Any thread. */
    std::uint64_t getNumDroppedEvents() const { return droppedEvents.load(std::memory_order_relaxed); }
    void countDroppedEvents(std::uint64_t count = 1)
    {
        droppedEvents.fetch_add(count, std::memory_order_relaxed);
    }

    // Used by the parameter interfaces -------------------------------------------
    /** Delivers every event due by endTime (not earlier than the current time). */
    void processEventsUntil(MillisecondTime endTime);
    /** Answers a preset event at once: set (0) and get (2) requests; other kinds
        do nothing. A get without a callback is answered to no one. */
    void handlePresetEvent(const PresetEvent& event);
    void sendToParameterInterfaces(const EventVariant& event);
    void removeParameterInterface(ParameterEventInterfaceImpl* item);

    // Inspection (tests, tools) ---------------------------------------------------
    const std::vector<EventVariant>& getScheduledEvents() const { return scheduledEvents; }
    std::size_t getNumRegisteredParameterInterfaces() const { return parameterInterfaces.size(); }
    double getMsPerSample() const { return msPerSample; }
    bool isNotifyingImmediately() const { return notifyImmediately; }

protected:
    struct DispatchContext
    {
        EngineCore* engine;
        MillisecondTime endTime;
        std::size_t position; // of the event being delivered in dueEvents
    };

    /** Installs a patcher: caches its event side and engine link, links it. */
    void installPatcher(UniquePatcherInterfacePtr newPatcher);
    void moveDueEvents(MillisecondTime endTime);
    /** A preset event that came due in the dispatch. Sets are applied here;
        get requests, and whatever the event owns, go to handBack. */
    void deliverPresetEvent(PresetEvent&& event);
    /** Takes over what a delivered preset event owns, and get requests to answer
        (answer), which get the patcher's preset as it is at delivery. The core
        answers and frees at once; the full engine records the preset into room
        made beforehand and hands it, the callback and whatever the event owns
        to another thread, so that the audio thread neither allocates nor frees. */
    virtual void handBack(PresetEvent&& event, bool answer);
    /** Applies a state through the reader: nothing allocates or throws. */
    void applyPreset(MillisecondTime time, const PatcherState* state);
    /** One block of at most the patcher's block size. */
    void runCoreCycle(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                      Index frames, const MidiEventList* midiInput, MidiEventList* midiOutput);
    void sendMidiOut(const MidiEvent& event);
    PatcherEventTarget* getPatcherParentTarget() const;
    template <typename Match>
    void flushClockEventsMatching(Match&& match, bool execute);

    UniquePatcherInterfacePtr patcher;
    PatcherEventTarget* patcherEventTarget = nullptr;
    EngineLink* patcherEngineLink = nullptr;
    ProbingInterface* patcherProbing = nullptr;
    void setCurrentTime(MillisecondTime t) { currentTime.store(t, std::memory_order_relaxed); }

    std::atomic<MillisecondTime> currentTime{0.0};
    std::vector<EventVariant> dueEvents;
    std::vector<EventVariant> scheduledEvents;
    bool inPatcherProcess = false;
    std::vector<ParameterEventInterfaceImpl*> parameterInterfaces;
    double msPerSample = 1000.0 / 44100.0;
    DispatchContext* dispatchContext = nullptr;
    bool notifyImmediately = false;
    MidiEventList* midiOutput = nullptr;
    ScheduleCallback scheduleCallback;
    std::vector<EventVariant> audioThreadEvents;
    std::atomic<std::uint64_t> droppedEvents{0};
    PatcherStateReader presetReader;
};

} // namespace ORVA
