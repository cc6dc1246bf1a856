/*
 * Runs the patch on the audio thread while other threads change patches, presets and buffers
 * around it. Processing and a patch change exclude each other through two atomic flags: each side
 * raises its own, then reads the other's, and a block that meets a change is skipped. Requests for
 * parameter interfaces and external memory are queued and take effect later, not in the call that
 * makes them. What the audio thread should not free or answer itself goes into handedBack, which
 * serviceHandedBack has to empty regularly on another thread. External buffers are tracked by
 * name, so a record survives a patch change if the new patch has a buffer of that name.
 */
#include "runtime/Engine.h"

#include "runtime/NullPatcher.h"
#include "runtime/ParameterInterfaces.h"
#include "runtime/PatcherState.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ORVA
{

namespace
{
/** Points an event's target from one patcher event side to another; answers
    whether the event named the first. */
bool retarget(EventVariant& event, PatcherEventTarget* from, PatcherEventTarget* to)
{
    return std::visit(
        [from, to](auto& e) -> bool
        {
            using E = std::decay_t<decltype(e)>;
            // These two event types hold their target as the base EventTarget, so the patcher side
            // is cast to it before the pointers are compared. The types in the next branch compare
            // directly, and any other event answers false.
            if constexpr (std::is_same_v<E, ClockEvent> || std::is_same_v<E, MidiEvent>)
            {
                if (e.target != nullptr && e.target == static_cast<EventTarget*>(from))
                {
                    e.target = to;
                    return true;
                }
                return false;
            }
            else if constexpr (std::is_same_v<E, DataRefEvent> || std::is_same_v<E, OutletEvent> ||
                               std::is_same_v<E, ParameterEvent> || std::is_same_v<E, ReservedEvent> ||
                               std::is_same_v<E, MessageEvent> || std::is_same_v<E, ParameterBangEvent> ||
                               std::is_same_v<E, EmptyEvent>)
            {
                if (e.target != nullptr && e.target == from)
                {
                    e.target = to;
                    return true;
                }
                return false;
            }
            else
            {
                return false;
            }
        },
        event);
}

} // namespace

Engine::Engine()
    : externalDataEventQueue(std::make_unique<SingleProducerEventQueue<ExternalDataEvent>>()),
      serviceNotificationQueue(std::make_unique<SingleProducerEventQueue<ServiceNotification>>()),
      recordedPresets(std::make_unique<RecordedPreset[]>(recordedPresetCapacity))
{
}

Engine::~Engine()
{
    {
        std::lock_guard<std::mutex> lock(keepAliveLock);
        for (auto& item : keepAliveList)
        {
            // The copied share keeps the interface alive for the length of the call.
            auto share = item;
            share->deactivate();
        }
    }
    // Pending requests are dropped and their callbacks destroyed uncalled; the
    // table goes the same way: teardown hands no memory back.
    serviceNotificationQueue.reset();
    externalDataEventQueue.reset();
    // The list holds plain pointers to the records that the map owns, so it is emptied before the
    // map.
    externalDataRefList.clear();
    externalDataRefs.clear();
    {
        std::lock_guard<std::mutex> lock(keepAliveLock);
        keepAliveList.clear();
    }
    parameterInterfaces.clear();
}

// The lock turns any number of posting threads into the single producer that the queue allows.
void Engine::postServiceNotification(ServiceNotification notification)
{
    std::lock_guard<std::mutex> lock(notificationLock);
    serviceNotificationQueue->enqueue(std::move(notification));
}

// Adding an item also prunes those no longer active, so the shares are given up here, on the
// caller's thread, and not where an interface is deactivated.
void Engine::keepAlive(std::shared_ptr<ParameterEventInterfaceImpl> item)
{
    std::lock_guard<std::mutex> lock(keepAliveLock);
    keepAliveList.erase(std::remove_if(keepAliveList.begin(), keepAliveList.end(),
                                       [](const auto& kept) { return !kept->isActive(); }),
                        keepAliveList.end());
    keepAliveList.push_back(std::move(item));
}

std::size_t Engine::getNumKeptAlive()
{
    std::lock_guard<std::mutex> lock(keepAliveLock);
    return keepAliveList.size();
}

// Called by process and by setPatcher, which the two flags keep apart, so parameterInterfaces
// changes on one thread at a time and never during a block.
void Engine::drainServiceNotifications()
{
    ServiceNotification notification;
    while (serviceNotificationQueue->tryDequeue(notification))
    {
        if (notification.kind == ServiceNotification::Add)
        {
            parameterInterfaces.push_back(notification.item);
        }
        else if (notification.kind == ServiceNotification::Remove)
        {
            // Leaves the list before it is deactivated, so no listed interface is an inactive one
            // on account of this request. Its share in keepAliveList goes with a later keepAlive
            // call.
            removeParameterInterface(notification.item);
            notification.item->deactivate();
        }
    }
}

// Replaces the patch and carries state, sample rate and block size over to the new one. A null
// pointer installs a NullPatcher and answers false, so false does not by itself mean that the old
// patch stayed. The caller's pointer is empty on return in every case.
bool Engine::setPatcher(UniquePatcherInterfacePtr& newPatcher)
{
    const bool offered = newPatcher != nullptr;
    if (!offered)
        newPatcher.reset(new NullPatcher());

    const auto start = std::chrono::steady_clock::now();
    // Raised before the wait, so that no new block or preset call gets past its own check while
    // the running ones finish.
    swapInProgress.exchange(true);

    bool result = false;
    try
    {
        bool timedOut = false;
        while (processInProgress.load() || presetCallsInProgress.load() > 0)
        {
            // After 10 seconds the change is given up: the old patch stays, the offered one is
            // destroyed below and the answer is false.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
            {
                timedOut = true;
                break;
            }
            std::this_thread::yield();
        }

        if (!timedOut)
        {
            // Brings parameterInterfaces up to date first, so that the refresh below reaches
            // interfaces whose Add is still queued and skips removed ones.
            drainServiceNotifications();

            // State, rate and block size have to be read while the old patch still exists.
            PatcherState state;
            patcher->getState(state);
            const double oldRate = patcher->getSampleRate();
            const Index oldBlock = patcher->getMaxBlockSize();

            // Events with a target point into the outgoing patch and would dangle once it is
            // destroyed; those without one stay scheduled.
            scheduledEvents.erase(std::remove_if(scheduledEvents.begin(), scheduledEvents.end(),
                                                 [](const EventVariant& e)
                                                 { return getEventTarget(e) != nullptr; }),
                                  scheduledEvents.end());

            UniquePatcherInterfacePtr old = std::move(patcher);
            installPatcher(std::move(newPatcher));
            old.reset();

            scheduleEvent(StartupEvent{getCurrentTime(), StartupEvent::Begin});
            patcher->initializeWithState(state);
            scheduleEvent(StartupEvent{getCurrentTime(), StartupEvent::End});

            // Links the records to the new patch's refs; until then they point to those of the
            // destroyed one.
            updateExternalDataRefs();

            // Comes after the state is restored, so the interfaces take up the new patch's values
            // and not its initial ones.
            for (auto* item : parameterInterfaces)
                item->refreshShadowValues();

            if (oldRate != 0 || oldBlock != 0)
            {
                // At 48000 Hz this gives 1000 / 48000, about 0.0208 ms per sample. A rate of 0
                // keeps the former value and avoids the division.
                if (oldRate > 0)
                    msPerSample = 1000.0 / oldRate;
                // Goes straight to the patch, because Engine::prepareToProcess refuses while
                // swapInProgress is set.
                patcher->prepareToProcess(oldRate, oldBlock, false);
            }
            result = offered;
        }
    }
    catch (...)
    {
        // Without this, an exception would leave the flag set and every later block would be
        // skipped.
        swapInProgress.exchange(false);
        newPatcher.reset();
        throw;
    }

    swapInProgress.exchange(false);
    // Destroys a patch that was refused by the timeout; after a completed change there is nothing
    // left to free.
    newPatcher.reset();
    return result;
}

// Answers false during a patch change, which prepares the new patch itself with the old rate and
// block size; a caller with new settings has to ask again.
bool Engine::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    if (swapInProgress.load())
        return false;
    return EngineCore::prepareToProcess(sampleRate, maxBlockSize, force);
}

// On a skipped block the outputs are not written, and lastCallProcessed stays false so that the
// caller can tell.
void Engine::process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                     Index frames, const MidiEventList* midiInput, MidiEventList* midiOut)
{
    lastCallProcessed = false;
    if (swapInProgress.load())
        return;

    // From here on setPatcher waits for this block. The Release object clears the flag on every
    // way out, including an exception.
    processInProgress.exchange(true);
    struct Release
    {
        std::atomic<bool>& flag;
        ~Release() { flag.exchange(false); }
    } release{processInProgress};

    // The second check closes a gap: setPatcher may have raised its flag after the first check and
    // found processInProgress still false. Since each side writes before it reads, at least one of
    // them sees the other.
    if (swapInProgress.load())
        return;

    drainServiceNotifications();
    EngineCore::process(inputs, numInputs, outputs, numOutputs, frames, midiInput, midiOut);
    lastCallProcessed = true;
}

std::unique_ptr<ParameterEventInterface> Engine::createParameterInterface(Int kind, EventReceiver* receiver)
{
    if (kind == 2 || kind == 3)
        return EngineCore::createParameterInterface(kind, receiver);
    return std::make_unique<ParameterInterfaceAsync>(this, receiver, kind);
}

namespace
{
/** Counts a preset call for the patcher change to wait for, for its whole scope. */
class PresetCallGuard
{
public:
    explicit PresetCallGuard(std::atomic<int>& counter) : calls(counter) { calls.fetch_add(1); }
    ~PresetCallGuard() { calls.fetch_sub(1); }
    PresetCallGuard(const PresetCallGuard&) = delete;
    PresetCallGuard& operator=(const PresetCallGuard&) = delete;

private:
    std::atomic<int>& calls;
};
} // namespace

// A preset that meets a patch change is dropped. The call is counted first and the flag checked
// again, as in process, so setPatcher either waits for it or turns it away.
void Engine::setPreset(std::unique_ptr<PatcherState> preset)
{
    if (swapInProgress.load())
        return;
    const PresetCallGuard guard(presetCallsInProgress);
    // Taken after the count, so a call still waiting for its turn holds off the patch change too.
    std::lock_guard<std::mutex> one(presetLock);
    if (!swapInProgress.load())
        EngineCore::setPreset(std::move(preset));
}

// Never answers null: during a patch change, or when the core has no state to give, the caller
// gets an empty state.
std::shared_ptr<PatcherState> Engine::getPreset()
{
    if (swapInProgress.load())
        return std::make_shared<PatcherState>();
    std::shared_ptr<PatcherState> state;
    {
        const PresetCallGuard guard(presetCallsInProgress);
        std::lock_guard<std::mutex> one(presetLock);
        if (!swapInProgress.load())
            state = EngineCore::getPreset();
    }
    return state != nullptr ? state : std::make_shared<PatcherState>();
}

// ---------------------------------------------------------------------------
// What the audio thread hands back

void Engine::handBack(PresetEvent&& event, bool answer)
{
    // A get request gets the preset as it is now, before the events after it in the block change it. A
    // request that is answered to no one asks nothing of the patcher.
    RecordedPreset* recorded = nullptr;
    // When no room is free the request still travels on, but without an answer, so its callback is
    // freed uncalled and the loss is counted.
    if (answer && event.callback)
    {
        recorded = recordPreset();
        if (recorded == nullptr)
            countDroppedEvents();
    }
    handBack(HandedBack{std::move(event.state), nullptr, std::move(event.callback), {}, recorded});
}

// Records the patch's preset into the first free room and reserves that room until
// serviceHandedBack has read it. Null means that all rooms are taken or that the recording was
// incomplete.
RecordedPreset* Engine::recordPreset()
{
    for (std::size_t i = 0; i < recordedPresetCapacity; ++i)
    {
        RecordedPreset& room = recordedPresets[i];
        // The acquire pairs with the release store that frees a room, so the servicing thread has
        // finished reading before the room is overwritten.
        if (room.busy.load(std::memory_order_acquire))
            continue;
        patcher->getPreset(room.recorder.record());
        // The room was not marked busy yet, so the next request can use it again.
        if (!room.recorder.isComplete())
            return nullptr;
        // Relaxed is enough: this store only reserves the room against later recordings, and the
        // queue passes the contents to the other thread.
        room.busy.store(true, std::memory_order_relaxed);
        return &room;
    }
    return nullptr;
}

void Engine::handBack(HandedBack&& item)
{
    // A full queue means the servicing thread has stalled: the item is freed
    // here, the one case in which the audio thread frees.
    if (!handedBack.try_enqueue(std::move(item)))
    {
        handBackOverflows.fetch_add(1, std::memory_order_relaxed);
        // Reading the item here relies on a failed try_enqueue leaving it unmoved. The room has to
        // be freed, or it would stay busy with nobody left to answer the request.
        if (item.answer != nullptr)
        {
            item.answer->busy.store(false, std::memory_order_release);
            countDroppedEvents();
        }
    }
}

void Engine::serviceHandedBack()
{
    // Lets one thread at a time take from the queue. It is held while callbacks run, so a preset
    // callback must not call serviceHandedBack.
    std::lock_guard<std::mutex> consumer(handedBackLock);
    HandedBack item;
    while (handedBack.try_dequeue(item))
    {
        if (item.answer != nullptr)
        {
            std::shared_ptr<PatcherState> preset = item.answer->recorder.makeState();
            // Freed only after makeState has copied the recording out, but before the callback, so
            // a slow callback does not hold the room.
            item.answer->busy.store(false, std::memory_order_release);
            item.presetCallback(std::move(preset));
        }
        // Frees the state, id text and callbacks now, on this thread, rather than at the next
        // dequeue.
        item = HandedBack{};
    }
}

// ---------------------------------------------------------------------------
// Due-event services of the full engine

void Engine::retargetDueEvents(PatcherEventTarget* fromTarget, PatcherEventTarget* toTarget)
{
    // The due event is changed in place and a copy goes into the scheduled list, so both name the
    // new target. A copy that finds no room there is counted as dropped.
    for (std::size_t i = 0; i < dueEvents.size(); ++i)
        if (retarget(dueEvents[i], fromTarget, toTarget) &&
            !insertByTimeWithinCapacity(scheduledEvents, EventVariant(dueEvents[i])))
            countDroppedEvents();
}

void Engine::requeueDueEvents(PatcherEventTarget* target)
{
    // With the same target on both sides, retarget changes nothing and only tells whether the
    // event names it.
    for (std::size_t i = 0; i < dueEvents.size(); ++i)
        if (retarget(dueEvents[i], target, target) &&
            !insertByTimeWithinCapacity(scheduledEvents, EventVariant(dueEvents[i])))
            countDroppedEvents();
}

// ---------------------------------------------------------------------------
// External data

ExternalDataRef* Engine::findExternalDataRef(const char* id) const
{
    auto it = externalDataRefs.find(String(id));
    return it != externalDataRefs.end() ? it->second.get() : nullptr;
}

// Checks id and type kind now but attaches nothing yet; true means that the request is queued. A
// ref that is still untyped accepts no memory.
bool Engine::setExternalData(const char* id, void* data, Index byteSize, const DataType& type,
                             ReleaseCallback releaseCallback)
{
    ExternalDataRef* record = findExternalDataRef(id);
    if (record == nullptr || record->dataRef == nullptr)
        return false;
    const DataType::Kind kind = record->dataRef->type.kind;
    if (kind == DataType::Untyped || kind != type.kind)
        return false;
    externalDataEventQueue->enqueue(ExternalDataEvent{std::make_shared<String>(id), data, byteSize, type,
                                                      ExternalDataEvent::Attach, std::move(releaseCallback)});
    return true;
}

void Engine::releaseExternalData(const char* id)
{
    if (findExternalDataRef(id) == nullptr)
        return;
    externalDataEventQueue->enqueue(ExternalDataEvent{
        std::make_shared<String>(id), nullptr, 0, DataType{}, ExternalDataEvent::Release, {}});
}

// Tells the patch through the scheduled events, using the ref's index in the patch and not its
// position in externalDataRefList.
void Engine::scheduleDataRefUpdate(const ExternalDataRef& record)
{
    scheduleEvent(
        DataRefEvent{record.index, getCurrentTime(), DataRefEvent::DataRefUpdated, getPatcherParentTarget()});
}

// The handler goes first and the queued requests second, so a request for the same buffer has the
// last word in this block.
void Engine::beginProcessDataRefs()
{
    if (externalDataHandler != nullptr && !externalDataRefList.empty())
    {
        const ExternalDataHandler::UpdateFunction update =
            [this](Index position, void* data, Index byteSize, const DataType& type)
        {
            // Each listed record has a dataRef, since updateExternalDataRefs lists only records it
            // has just linked.
            ExternalDataRef* record = externalDataRefList[position];
            const DataType::Kind kind = record->dataRef->type.kind;
            // Memory of another kind is not attached; the buffer gives up what it held instead,
            // and the patch is told in both cases.
            if (kind != DataType::Untyped && kind == type.kind)
                record->updateData(data, byteSize, type);
            else
                record->releaseData(record->releaseCallback);
            scheduleDataRefUpdate(*record);
        };
        const ExternalDataHandler::ReleaseFunction releaseAt = [this](Index position)
        {
            ExternalDataRef* record = externalDataRefList[position];
            record->releaseData(record->releaseCallback);
            scheduleDataRefUpdate(*record);
        };
        externalDataHandler->onBeginProcess(externalDataRefList.size(), externalDataRefList.data(), update,
                                            releaseAt);
    }

    ExternalDataEvent request;
    while (externalDataEventQueue->tryDequeue(request))
    {
        // Looked up again by id, because a patch change may have removed the record since the
        // request was queued.
        auto it = request.id != nullptr ? externalDataRefs.find(*request.id) : externalDataRefs.end();
        if (it != externalDataRefs.end())
        {
            ExternalDataRef& record = *it->second;
            if (request.action == ExternalDataEvent::Attach)
                record.attach(request.data, request.byteSize, request.type,
                              std::move(request.releaseCallback));
            else if (request.action == ExternalDataEvent::Release)
                record.releaseData({});
            scheduleDataRefUpdate(record);
        }
        // An id that vanished drops the request, its callback never called. The
        // id's text and the callback go back to be freed off this thread.
        if (request.id != nullptr || request.releaseCallback)
            handBack(
                HandedBack{nullptr, std::move(request.id), {}, std::move(request.releaseCallback), nullptr});
    }
}

void Engine::endProcessDataRefs()
{
    if (externalDataHandler == nullptr || externalDataRefList.empty())
        return;
    // The handler runs before touched is cleared, so it can still see which buffers were touched.
    externalDataHandler->onEndProcess(externalDataRefList.size(), externalDataRefList.data());
    for (auto* record : externalDataRefList)
        if (record->dataRef != nullptr)
            record->dataRef->touched = false;
}

// Marks and sweeps: unlinks every record, links again those whose name the patch still has, then
// erases the rest.
void Engine::updateExternalDataRefs()
{
    const Index count = patcher->getNumDataRefs();
    for (auto& entry : externalDataRefs)
        entry.second->dataRef = nullptr;
    externalDataRefList.clear();
    externalDataRefList.reserve(count);

    for (Index i = 0; i < count; ++i)
    {
        DataRef* ref = patcher->getDataRef(i);
        // Skipped refs make position and index differ: if ref 0 is internal and ref 1 is not, ref
        // 1 sits at position 0 with record index 1.
        if (ref == nullptr || ref->internal || ref->getName() == nullptr)
            continue;
        String key(ref->getName());
        auto it = externalDataRefs.find(key);
        if (it == externalDataRefs.end())
            it = externalDataRefs.emplace(std::move(key), std::make_shared<ExternalDataRef>(i, ref)).first;
        else
            it->second->relink(i, ref);
        externalDataRefList.push_back(it->second.get());
    }

    for (auto it = externalDataRefs.begin(); it != externalDataRefs.end();)
    {
        ExternalDataRef& record = *it->second;
        if (record.dataRef == nullptr)
        {
            // The owner gets the memory back only if it gave a callback and memory is attached.
            // This happens before the erase, while the record's name still exists.
            if (record.releaseCallback && record.lastData != nullptr)
                record.releaseCallback(record.getName(), record.lastData);
            it = externalDataRefs.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

} // namespace ORVA
