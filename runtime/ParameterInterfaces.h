/*
 * Declares the ways a caller can reach the engine's parameters. The synchronous class and its
 * trigger variant hold an engine pointer and act on the calling thread, so much of the
 * queue-related interface is empty for them. The asynchronous side is split in two: a handle for
 * callers and a shared implementation that the engine calls. Callers write shadows and the
 * incoming queue; the engine side drains that queue, gathers changes, flushes them to the outgoing
 * queue and signals the receiver, which collects them through deliverEvents. The shadow type is a
 * template parameter, so each kind gets the atomic access it needs.
 */
#pragma once

#include "runtime/EventQueue.h"
#include "runtime/ParameterEventInterface.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ORVA
{

// Only pointers to these are needed here, so the engine header stays out. The synchronous classes
// work with EngineCore, the asynchronous ones with Engine.
class EngineCore;
class Engine;

/** The shadow value of an interface with one producing thread: written by that thread and by the
    thread that delivers outgoing events, read from any thread. Loads and stores are relaxed atomic
    accesses, so a reader always sees a whole value, at the cost of a plain one. */
struct ShadowValue
{
    ShadowValue() = default;
    // std::atomic cannot be copied, yet a vector needs to copy or move its elements when it grows;
    // this copies the value by a load. The copy as a whole is not one atomic step.
    ShadowValue(const ShadowValue& other) : value(other.load()) {}
    ShadowValue& operator=(const ShadowValue& other)
    {
        store(other.load());
        return *this;
    }

    // Relaxed order promises nothing about other memory: seeing a new value here does not mean
    // that other writes by the same thread are visible yet.
    ParameterValue load() const { return value.load(std::memory_order_relaxed); }
    void store(ParameterValue v) { value.store(v, std::memory_order_relaxed); }

    std::atomic<ParameterValue> value{0.0};
};

/** A shadow value that any number of threads may read and write: every
    store is a sequentially consistent exchange. */
struct AtomicShadowValue
{
    AtomicShadowValue() = default;
    // Needed for the same reason as in ShadowValue: resizing the vector of shadows must be able to
    // copy elements.
    AtomicShadowValue(const AtomicShadowValue& other) : value(other.value.load()) {}
    AtomicShadowValue& operator=(const AtomicShadowValue& other)
    {
        value.exchange(other.value.load());
        return *this;
    }

    ParameterValue load() const { return value.load(); }
    // The previous value that exchange returns is not needed and is discarded.
    void store(ParameterValue v) { value.exchange(v); }

    std::atomic<ParameterValue> value{0.0};
};

/** Kind 2: acts on the engine directly, on the calling thread. */
class ParameterInterfaceSync : public ParameterEventInterfaceImpl
{
public:
    ParameterInterfaceSync(EngineCore* engine, EventReceiver* receiver);
    ~ParameterInterfaceSync() override;

    ParameterIndex getNumParameters() const override;
    const char* getParameterName(ParameterIndex index) const override;
    const char* getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    ParameterValue getParameterNormalized(ParameterIndex index) override;
    void setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                     MillisecondTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                     ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                       ParameterValue value) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;

    void scheduleEvent(EventVariant event) override;
    // Ignored for this kind; the trigger class overrides it.
    void setScheduleCallback(ScheduleCallback) override {}
    // Nothing to deliver: deliverOutgoingEvent calls the receiver directly, so no events wait
    // here.
    void deliverEvents() override {}

    void refreshShadowValues() override;
    void recordParameterChange(const ParameterEvent& context, ParameterIndex index,
                               ParameterValue value) override;
    // Events go to the engine as they are scheduled and changes are reported as they are recorded,
    // so this and the flush below have no queue or pending slot to empty.
    void takeQueuedEvents(std::vector<EventVariant>&, MillisecondTime) override {}
    void flushParameterChanges(MillisecondTime) override {}
    void deliverOutgoingEvent(EventVariant event) override;
    void signalEventsAvailable() override {}
    // Constant, since deactivate does nothing here; the interface leaves the engine through its
    // destructor.
    bool isActive() override { return true; }
    void deactivate() override {}
    void requestRemoval() override {}

    // The value last reported to the receiver or loaded by refreshShadowValues, which can differ
    // from the engine's live value. An index past the count gives 0.
    ParameterValue getShadowValue(ParameterIndex index) const
    {
        return index < shadowValues.size() ? shadowValues[index] : 0.0;
    }

protected:
    // Not owned, and used in the destructor, so it has to stay valid for the whole life of the
    // interface.
    EngineCore* engine;
    // May be null, in which case outgoing events are dropped.
    EventReceiver* receiver;
    // Plain numbers, in contrast to the atomic shadows of the asynchronous implementation.
    std::vector<ParameterValue> shadowValues;
};

/** Kind 3: as kind 2, and every scheduled event is processed at once. */
class ParameterInterfaceTrigger : public ParameterInterfaceSync
{
public:
    using ParameterInterfaceSync::ParameterInterfaceSync;

    // Schedules as the base class does, then has the engine process events before returning.
    // setParameterValue reaches this override too, through the virtual call.
    void scheduleEvent(EventVariant event) override;
    void setScheduleCallback(ScheduleCallback callback) override;
};

/** The audio-side implementation of an asynchronous parameter interface
    (kinds 0 and 1): lock-free queues to and from the engine and a shadow copy
    of every parameter value that callers read without waiting. */
template <typename V>
class ParameterInterfaceAsyncImpl : public ParameterEventInterfaceImpl
{
public:
    // Takes ownership of both queues, whose type decides how many threads may produce. The
    // receiver may be null and is not owned.
    ParameterInterfaceAsyncImpl(Engine* engine, std::unique_ptr<EventQueueBase<EventVariant>> toEngine,
                                std::unique_ptr<EventQueueBase<EventVariant>> fromEngine,
                                EventReceiver* receiver);
    ~ParameterInterfaceAsyncImpl() override = default;

    ParameterIndex getNumParameters() const override;
    const char* getParameterName(ParameterIndex index) const override;
    const char* getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfo* info) const override;
    /** The shadow value, read at once; 0 for an index past the count. */
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    // Converts the shadow value, so it reflects a change that the engine has yet to process.
    ParameterValue getParameterNormalized(ParameterIndex index) override;
    void setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                     MillisecondTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                     ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                       ParameterValue value) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;

    void scheduleEvent(EventVariant event) override;
    // Has no effect for this kind; the callback is discarded.
    void setScheduleCallback(ScheduleCallback) override {}
    void deliverEvents() override;

    void refreshShadowValues() override;
    void recordParameterChange(const ParameterEvent& context, ParameterIndex index,
                               ParameterValue value) override;
    void takeQueuedEvents(std::vector<EventVariant>& scheduledEvents, MillisecondTime now) override;
    void flushParameterChanges(MillisecondTime now) override;
    void deliverOutgoingEvent(EventVariant event) override;
    void signalEventsAvailable() override;
    // Atomic, so the handle can test it while another thread deactivates the implementation.
    bool isActive() override { return active.load(); }
    // One-way: nothing in this class sets the flag back to true.
    void deactivate() override { active.exchange(false); }
    void requestRemoval() override;

private:
    // Ignores an index past the count. The array is not grown here, since a reallocation would
    // pull the storage from under concurrent readers.
    void storeShadow(ParameterIndex index, ParameterValue value)
    {
        if (index < shadowValues.size())
            shadowValues[index].store(value);
    }
    void dispatchToReceiver(const EventVariant& event);

    // Set when an event enters the outgoing queue and cleared by signalEventsAvailable, so a round
    // without events causes no call to the receiver.
    bool eventsPending = false;
    Engine* engine;
    // Filled by setParameterValue and scheduleEvent, emptied by takeQueuedEvents.
    std::unique_ptr<EventQueueBase<EventVariant>> toEngine;
    // Filled by deliverOutgoingEvent, emptied by deliverEvents; stays unused if there is no
    // receiver.
    std::unique_ptr<EventQueueBase<EventVariant>> fromEngine;
    EventReceiver* receiver;
    std::atomic<bool> active{true};
    // Indexed by parameter; its size, set in refreshShadowValues, is the bound for reads and
    // writes.
    std::vector<V> shadowValues;
    // Slot i holds the latest unflushed change of parameter i, or an index marked as empty.
    std::vector<ParameterEvent> pendingChanges;
    // Least time between two flushes, in milliseconds.
    MillisecondTime flushInterval = 15.0;
    // Negative as long as no flush has happened since the last refresh.
    MillisecondTime lastFlushTime = -1.0;
    // Source of the last parameter event that deliverEvents took out. It is compared by address
    // and never dereferenced, and it starts as this object, so own changes count as echoes until a
    // foreign one arrives.
    ParameterEventInterface* lastSource;
};

/** The handle that callers of an asynchronous interface hold. */
class ParameterInterfaceAsync : public ParameterEventInterface
{
public:
    // Kind 0 selects single-producer queues and every other value multi-producer ones. The engine
    // must be valid, as it is called during construction.
    ParameterInterfaceAsync(Engine* engine, EventReceiver* receiver, Int kind);
    ~ParameterInterfaceAsync() override;

    ParameterIndex getNumParameters() const override { return impl->getNumParameters(); }
    const char* getParameterName(ParameterIndex index) const override
    {
        return impl->getParameterName(index);
    }
    const char* getParameterId(ParameterIndex index) const override { return impl->getParameterId(index); }
    void getParameterInfo(ParameterIndex index, ParameterInfo* info) const override
    {
        impl->getParameterInfo(index, info);
    }
    ParameterValue getParameterValue(ParameterIndex index) override { return impl->getParameterValue(index); }
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time) override
    {
        impl->setParameterValue(index, value, time);
    }
    // Built from the handle's own calls, which gives the same result as the implementation's
    // version: shadow value first, then conversion.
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
        return impl->convertToNormalizedParameterValue(index, value);
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                       ParameterValue value) const override
    {
        return impl->convertFromNormalizedParameterValue(index, value);
    }
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override
    {
        return impl->constrainParameterValue(index, value);
    }
    // The event is received by value and moved on, so the handle adds no further copy.
    void scheduleEvent(EventVariant event) override { impl->scheduleEvent(std::move(event)); }
    void setScheduleCallback(ScheduleCallback) override {}
    void deliverEvents() override { impl->deliverEvents(); }

    // Events set through the handle carry the implementation as their source, not the handle. Code
    // that wants to recognise them must compare with this pointer, which stays owned by the shared
    // pointer.
    ParameterEventInterfaceImpl* getImplementation() const { return impl.get(); }

private:
    // Shared so that the implementation can outlast the handle; the destructor only requests
    // removal and then lets go of its reference.
    std::shared_ptr<ParameterEventInterfaceImpl> impl;
};

} // namespace ORVA
