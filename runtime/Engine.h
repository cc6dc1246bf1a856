#pragma once

#include "runtime/EngineCore.h"
#include "runtime/EventQueue.h"
#include "runtime/ExternalDataRef.h"
#include "runtime/PatcherStateRecorder.h"
#include "runtime/RuntimeString.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ORVA
{

/** A registration (1) or removal (2) of an asynchronous parameter interface. */
struct ServiceNotification
{
    enum Kind : Int
    {
        Add = 1,
        Remove = 2
    };

    Int kind = 0;
    ParameterEventInterfaceImpl* item = nullptr;
};

/** A get request's answer, taken on the audio thread when the request came due,
    in room made beforehand; busy until the thread it is handed to has made it
    into a state. */
struct RecordedPreset
{
    PatcherStateRecorder recorder;
    std::atomic<bool> busy{false};
};

/** What the audio thread hands to another thread: memory to be freed there,
    and the answers of preset get requests to deliver there. */
struct HandedBack
{
    std::shared_ptr<PatcherState> state;
    std::shared_ptr<String> text;
    PresetCallback presetCallback;
    ReleaseCallback releaseCallback;
    RecordedPreset* answer = nullptr; // a get request: the preset it gets, for presetCallback
};

/** The engine the facade runs: the core plus the guard between the audio
    thread and a patcher change, the registration queue and keep-alive list of
    the asynchronous parameter interfaces and the external data refs. */
class Engine : public EngineCore
{
public:
    Engine();
    ~Engine() override;

    /** Waits at most 10 seconds for a running process call to end. */
    bool setPatcher(UniquePatcherInterfacePtr& newPatcher) override;
    bool prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                 Index frames, const MidiEventList* midiInput, MidiEventList* midiOutput) override;
    std::unique_ptr<ParameterEventInterface> createParameterInterface(Int kind,
                                                                      EventReceiver* receiver) override;
    /** Any thread but the audio thread. Preset calls wait for one another and
        are guarded against a patcher change by a flag of their own. */
    void setPreset(std::unique_ptr<PatcherState> preset) override;
    std::shared_ptr<PatcherState> getPreset() override;

    /** Frees what the audio thread handed back and answers the preset get
        requests that came due there: each gets the patcher's preset as it was
        when the request came due, made into a state here; the callbacks run
        here. Call off the audio thread, regularly; the facade's owner does.
        What is still waiting when the engine goes is freed with it, the
        callbacks uncalled. */
    void serviceHandedBack();
    /** Whether anything waits for serviceHandedBack. Any thread; never
        blocks, so the audio thread can tell after a block that it handed
        something back. */
    bool hasHandedBack() const noexcept { return handedBack.size_approx() != 0; }
    /** Items the audio thread could not hand back because the queue was full:
        it freed them itself (and dropped such get requests). */
    std::uint64_t getNumHandBackOverflows() const
    {
        return handBackOverflows.load(std::memory_order_relaxed);
    }
    static constexpr std::size_t handBackCapacity = 512;
    /** Get requests whose answers can wait for serviceHandedBack at once; one
        more that comes due, or one whose preset does not fit its room, is
        dropped and counted with the dropped events. */
    static constexpr std::size_t recordedPresetCapacity = 8;
    void beginProcessDataRefs() override;
    void endProcessDataRefs() override;
    void retargetDueEvents(PatcherEventTarget* fromTarget, PatcherEventTarget* toTarget) override;
    void requeueDueEvents(PatcherEventTarget* target) override;

    /** Queues memory for the ref with that id; applied on the audio thread at
        the start of the next process call. Does nothing for an unknown id or
        a ref whose type kind differs, and then answers false. Post from one
        thread at a time. */
    bool setExternalData(const char* id, void* data, Index byteSize, const DataType& type,
                         ReleaseCallback releaseCallback);
    /** Queues a release of the memory attached to that id. */
    void releaseExternalData(const char* id);
    void setExternalDataHandler(ExternalDataHandler* handler) { externalDataHandler = handler; }

    // Used by the asynchronous parameter interfaces
    void postServiceNotification(ServiceNotification notification);
    void keepAlive(std::shared_ptr<ParameterEventInterfaceImpl> item);

    // Inspection
    std::size_t getNumExternalDataRefs() const { return externalDataRefList.size(); }
    ExternalDataRef* findExternalDataRef(const char* id) const;
    std::size_t getNumKeptAlive();
    bool isSwapInProgress() const { return swapInProgress.load(); }
    bool isProcessInProgress() const { return processInProgress.load(); }
    bool isPresetCallInProgress() const { return presetCallsInProgress.load() > 0; }
    int getNumPresetCallsInProgress() const { return presetCallsInProgress.load(); }
    /** Whether the last process call ran its block (false when a patcher
        change made it skip); for the thread that calls process. */
    bool didProcessLastCall() const { return lastCallProcessed; }

protected:
    void handBack(PresetEvent&& event, bool answer) override;

private:
    void handBack(HandedBack&& item);
    /** The patcher's preset, recorded into a free room; null when none is free or it does not fit. */
    RecordedPreset* recordPreset();
    void drainServiceNotifications();
    void updateExternalDataRefs();
    void scheduleDataRefUpdate(const ExternalDataRef& record);

    std::mutex keepAliveLock;
    std::vector<std::shared_ptr<ParameterEventInterfaceImpl>> keepAliveList;
    std::unordered_map<String, std::shared_ptr<ExternalDataRef>, StringHash> externalDataRefs;
    std::vector<ExternalDataRef*> externalDataRefList;
    std::unique_ptr<SingleProducerEventQueue<ExternalDataEvent>> externalDataEventQueue;
    ExternalDataHandler* externalDataHandler = nullptr;
    std::mutex notificationLock;
    std::unique_ptr<SingleProducerEventQueue<ServiceNotification>> serviceNotificationQueue;
    std::atomic<bool> swapInProgress{false};
    std::atomic<bool> processInProgress{false};
    std::mutex presetLock;                     // one preset call at a time
    std::atomic<int> presetCallsInProgress{0}; // what a patcher change waits for, beside process
    moodycamel::ReaderWriterQueue<HandedBack> handedBack{handBackCapacity};
    std::mutex handedBackLock; // the consumer side
    std::atomic<std::uint64_t> handBackOverflows{0};
    std::unique_ptr<RecordedPreset[]> recordedPresets;
    bool lastCallProcessed = false;
};

} // namespace ORVA
