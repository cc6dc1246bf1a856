/*
 * Moves parameter changes and events between callers and the engine in two ways. The synchronous
 * classes call the engine directly and report changes to the receiver on the same thread. The
 * asynchronous implementation queues events towards the engine, collects at most one change per
 * parameter between flushes, and queues outgoing events until deliverEvents hands them to the
 * receiver. Shadow values let it answer reads without asking the engine and help it recognise the
 * echo of a caller's own change. The handle builds the implementation, fills its shadows and then
 * announces it to the engine, in that order.
 */
#include "runtime/ParameterInterfaces.h"

#include "runtime/Engine.h"

#include <limits>
#include <variant>

namespace ORVA
{

namespace
{
// Marks a slot of pendingChanges as empty. A real index is below the parameter count, which itself
// fits the type, so none can equal the maximum.
constexpr ParameterIndex noParameter = std::numeric_limits<ParameterIndex>::max();

// Rejects a variant that lost its value through an exception. Both scheduleEvent paths call it
// before they pass the event on, so the throw reaches the caller who supplied the event.
void checkHoldsValue(const EventVariant& event)
{
    if (event.valueless_by_exception())
        throw std::bad_variant_access();
}

/** Hands an outgoing event to a receiver by kind; parameter events are the
    caller's business. */
void receiveByKind(EventReceiver& receiver, const EventVariant& event)
{
    // Kinds without a branch, such as clock, outlet and data-ref events, fall through and are
    // dropped without a call.
    if (const auto* midi = std::get_if<MidiEvent>(&event))
        receiver.receiveMidiEvent(*midi);
    else if (const auto* message = std::get_if<MessageEvent>(&event))
        receiver.receiveMessageEvent(*message);
    else if (const auto* preset = std::get_if<PresetEvent>(&event))
        receiver.receivePresetEvent(*preset);
    else if (const auto* tempo = std::get_if<TempoEvent>(&event))
        receiver.receiveTempoEvent(*tempo);
    else if (const auto* transport = std::get_if<TransportEvent>(&event))
        receiver.receiveTransportEvent(TransportRecord{transport->time, transport->state});
    else if (const auto* beat = std::get_if<BeatTimeEvent>(&event))
        receiver.receiveBeatTimeEvent(*beat);
    else if (const auto* signature = std::get_if<TimeSignatureEvent>(&event))
        receiver.receiveTimeSignatureEvent(*signature);
    else if (const auto* startup = std::get_if<StartupEvent>(&event))
        receiver.receiveStartupEvent(*startup);
}
} // namespace

// ---------------------------------------------------------------------------
// Synchronous interface

ParameterInterfaceSync::ParameterInterfaceSync(EngineCore* e, EventReceiver* r) : engine(e), receiver(r) {}

// Deregisters from the engine, so the engine must outlive this object. The constructor only stores
// its two pointers, which leaves registration to whoever creates the interface.
ParameterInterfaceSync::~ParameterInterfaceSync()
{
    engine->removeParameterInterface(this);
}

ParameterIndex ParameterInterfaceSync::getNumParameters() const
{
    return engine->getNumParameters();
}
const char* ParameterInterfaceSync::getParameterName(ParameterIndex index) const
{
    return engine->getParameterName(index);
}
const char* ParameterInterfaceSync::getParameterId(ParameterIndex index) const
{
    return engine->getParameterId(index);
}
void ParameterInterfaceSync::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    engine->getParameterInfo(index, info);
}
// Asks the engine for the live value. The shadow values of this class serve to filter echoes and
// are not consulted here.
ParameterValue ParameterInterfaceSync::getParameterValue(ParameterIndex index)
{
    return engine->getParameterValue(index);
}
void ParameterInterfaceSync::setParameterValue(ParameterIndex index, ParameterValue value,
                                               MillisecondTime time)
{
    // Goes through the virtual scheduleEvent, so the trigger class processes the change at once.
    // Naming this interface as the source is what lets recordParameterChange recognise the echo
    // later.
    scheduleEvent(ParameterEvent{index, time, value, this, nullptr});
}
ParameterValue ParameterInterfaceSync::getParameterNormalized(ParameterIndex index)
{
    return convertToNormalizedParameterValue(index, getParameterValue(index));
}
void ParameterInterfaceSync::setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                                         MillisecondTime time)
{
    setParameterValue(index, convertFromNormalizedParameterValue(index, normalized), time);
}
ParameterValue ParameterInterfaceSync::convertToNormalizedParameterValue(ParameterIndex index,
                                                                         ParameterValue value) const
{
    return engine->convertToNormalizedParameterValue(index, value);
}
ParameterValue ParameterInterfaceSync::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                           ParameterValue value) const
{
    return engine->convertFromNormalizedParameterValue(index, value);
}
ParameterValue ParameterInterfaceSync::constrainParameterValue(ParameterIndex index,
                                                               ParameterValue value) const
{
    return engine->constrainParameterValue(index, value);
}

// Brings the event's time up to the engine's present and schedules it. With now at 50, an event
// for 30 moves to 50 and one for 80 keeps its time.
void ParameterInterfaceSync::scheduleEvent(EventVariant event)
{
    const MillisecondTime now = engine->getCurrentTime();
    checkHoldsValue(event);
    // Written as a negated >= because each comparison with NaN is false: a plain < would let a NaN
    // time through unchanged.
    if (!(getEventTime(event) >= now)) // earlier, or no number at all
        setEventTime(event, now);
    // A request to read a preset is answered on the calling thread before this method returns and
    // never enters the engine's schedule. The other preset kinds are scheduled like ordinary
    // events.
    if (const auto* preset = std::get_if<PresetEvent>(&event);
        preset != nullptr && preset->kind == PresetEvent::Get)
    {
        engine->handlePresetEvent(*preset);
        return;
    }
    engine->scheduleEvent(event);
}

// Takes the engine's present values as the baseline for echo filtering. assign also sets the size,
// which the bounds checks elsewhere rely on.
void ParameterInterfaceSync::refreshShadowValues()
{
    const ParameterIndex n = engine->getNumParameters();
    shadowValues.assign(n, 0.0);
    for (ParameterIndex i = 0; i < n; ++i)
        shadowValues[i] = engine->getParameterValue(i);
}

// Reports a change to the receiver unless it merely repeats what this interface asked for and the
// shadow already holds. If this interface sends 0.5 while the shadow is 0.2, the change is
// reported and the shadow becomes 0.5; sending 0.5 again is then silent. If it asks for 2.0 and
// the recorded value is 1.0, the two differ and the change is reported.
void ParameterInterfaceSync::recordParameterChange(const ParameterEvent& context, ParameterIndex index,
                                                   ParameterValue value)
{
    // A change without a source is attributed to this interface in the outgoing event, yet it is
    // never an echo, because the test below looks at context.source itself.
    ParameterEventInterface* source = context.source != nullptr ? context.source : this;
    const bool ownEcho = context.source == this && context.parameterIndex == index &&
                         context.value == value && context.target == nullptr && index < shadowValues.size() &&
                         shadowValues[index] == value;
    if (ownEcho)
        return;
    deliverOutgoingEvent(ParameterEvent{index, context.time, value, source, nullptr});
}

void ParameterInterfaceSync::deliverOutgoingEvent(EventVariant event)
{
    // Without a receiver the event is dropped and the shadow stays as it was.
    if (receiver == nullptr)
        return;
    if (const auto* parameter = std::get_if<ParameterEvent>(&event))
    {
        // Stored before the call, so a receiver that reads getShadowValue from inside its callback
        // sees the new value.
        if (parameter->parameterIndex < shadowValues.size())
            shadowValues[parameter->parameterIndex] = parameter->value;
        receiver->receiveParameterEvent(*parameter);
        return;
    }
    receiveByKind(*receiver, event);
}

void ParameterInterfaceTrigger::scheduleEvent(EventVariant event)
{
    const MillisecondTime time = getEventTime(event);
    ParameterInterfaceSync::scheduleEvent(event);
    // The begin and end calls form a pair around the processing, which runs on the calling thread;
    // a return added between them would skip the end.
    engine->beginProcessDataRefs();
    engine->processEventsUntil(time);
    engine->endProcessDataRefs();
}

// Passes the callback on to the engine; the other interface classes here override this with an
// empty body.
void ParameterInterfaceTrigger::setScheduleCallback(ScheduleCallback callback)
{
    engine->setScheduleCallback(std::move(callback));
}

// ---------------------------------------------------------------------------
// Asynchronous implementation

template <typename V>
ParameterInterfaceAsyncImpl<V>::ParameterInterfaceAsyncImpl(
    Engine* e, std::unique_ptr<EventQueueBase<EventVariant>> to,
    std::unique_ptr<EventQueueBase<EventVariant>> from, EventReceiver* r)
    : engine(e), toEngine(std::move(to)), fromEngine(std::move(from)), receiver(r), lastSource(this)
{
}

template <typename V>
ParameterIndex ParameterInterfaceAsyncImpl<V>::getNumParameters() const
{
    return engine->getNumParameters();
}
template <typename V>
const char* ParameterInterfaceAsyncImpl<V>::getParameterName(ParameterIndex index) const
{
    return engine->getParameterName(index);
}
template <typename V>
const char* ParameterInterfaceAsyncImpl<V>::getParameterId(ParameterIndex index) const
{
    return engine->getParameterId(index);
}
template <typename V>
void ParameterInterfaceAsyncImpl<V>::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    engine->getParameterInfo(index, info);
}
// May run ahead of the engine: a value just set shows here while its event still waits in the
// queue.
template <typename V>
ParameterValue ParameterInterfaceAsyncImpl<V>::getParameterValue(ParameterIndex index)
{
    return index < shadowValues.size() ? shadowValues[index].load() : 0.0;
}
template <typename V>
void ParameterInterfaceAsyncImpl<V>::setParameterValue(ParameterIndex index, ParameterValue value,
                                                       MillisecondTime time)
{
    // Constrained before use, so the shadow and the queued event carry the same number. For a
    // parameter limited to 0..1, a request for 1.7 stores 1 and queues 1.
    const ParameterValue constrained = constrainParameterValue(index, value);
    // The shadow is written first, so the caller reads back the new value at once, however late
    // the engine drains the queue.
    storeShadow(index, constrained);
    toEngine->enqueue(ParameterEvent{index, time, constrained, this, nullptr});
}
template <typename V>
ParameterValue ParameterInterfaceAsyncImpl<V>::getParameterNormalized(ParameterIndex index)
{
    return convertToNormalizedParameterValue(index, getParameterValue(index));
}
template <typename V>
void ParameterInterfaceAsyncImpl<V>::setParameterValueNormalized(ParameterIndex index,
                                                                 ParameterValue normalized,
                                                                 MillisecondTime time)
{
    setParameterValue(index, convertFromNormalizedParameterValue(index, normalized), time);
}
template <typename V>
ParameterValue ParameterInterfaceAsyncImpl<V>::convertToNormalizedParameterValue(ParameterIndex index,
                                                                                 ParameterValue value) const
{
    return engine->convertToNormalizedParameterValue(index, value);
}
template <typename V>
ParameterValue ParameterInterfaceAsyncImpl<V>::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                                   ParameterValue value) const
{
    return engine->convertFromNormalizedParameterValue(index, value);
}
template <typename V>
ParameterValue ParameterInterfaceAsyncImpl<V>::constrainParameterValue(ParameterIndex index,
                                                                       ParameterValue value) const
{
    return engine->constrainParameterValue(index, value);
}

// Checks the event on the caller's thread, mirrors a parameter event's value in the shadow as
// given, and queues it. Times are left alone here; takeQueuedEvents adjusts them when the engine
// collects the event.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::scheduleEvent(EventVariant event)
{
    checkHoldsValue(event);
    // Must come before the move below, which gives the event's contents away.
    if (const auto* parameter = std::get_if<ParameterEvent>(&event))
        storeShadow(parameter->parameterIndex, parameter->value);
    toEngine->enqueue(std::move(event));
}

// Sizes the shadow and pending arrays to the parameter count and loads the engine's present
// values. Changes collected but not yet flushed are discarded. It can reallocate both arrays; the
// handle's constructor therefore calls it before the engine hears of this object.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::refreshShadowValues()
{
    const ParameterIndex n = engine->getNumParameters();
    shadowValues.resize(n);
    pendingChanges.resize(n);
    for (auto& pending : pendingChanges)
        pending.parameterIndex = noParameter;
    for (ParameterIndex i = 0; i < n; ++i)
        shadowValues[i].store(engine->getParameterValue(i));
    // A negative time switches off the interval test, so the next flush goes through without
    // waiting.
    lastFlushTime = -1.0;
}

// Keeps one slot per parameter and overwrites it. Changes to 0.1, 0.2 and 0.3 between two flushes
// leave only 0.3, with the time and source of the last one. Unlike the synchronous class it keeps
// a null source as it is, which deliverEvents then treats as foreign. An index past the count is
// ignored.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::recordParameterChange(const ParameterEvent& context,
                                                           ParameterIndex index, ParameterValue value)
{
    if (index < pendingChanges.size())
        pendingChanges[index] = ParameterEvent{index, context.time, value, context.source, nullptr};
}

// Drains the incoming queue into the engine's list, keeping that list ordered by time. Events that
// are late, or whose time is NaN, move to now.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::takeQueuedEvents(std::vector<EventVariant>& scheduledEvents,
                                                      MillisecondTime now)
{
    EventVariant event;
    while (toEngine->tryDequeue(event))
    {
        if (!(getEventTime(event) >= now)) // earlier, or no number at all
            setEventTime(event, now);
        // A false result means that the event was not inserted; it is counted and the loop goes on
        // with the next one.
        if (!insertByTimeWithinCapacity(scheduledEvents, std::move(event)))
            engine->countDroppedEvents();
    }
}

// Sends the collected changes on, at most once per flushInterval. After a flush at 100 with an
// interval of 15, a call at 110 returns early and one at 115 sends.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::flushParameterChanges(MillisecondTime now)
{
    if (lastFlushTime >= 0 && now < lastFlushTime + flushInterval)
        return;
    for (auto& pending : pendingChanges)
    {
        if (pending.parameterIndex == noParameter)
            continue;
        deliverOutgoingEvent(pending);
        // Empties the slot; otherwise the same change would go out again at the next flush.
        pending.parameterIndex = noParameter;
    }
    // Set even if no slot was filled, so the interval counts from the last pass and not from the
    // last change.
    lastFlushTime = now;
}

// With a receiver the event is queued, and the shadow waits until deliverEvents takes the event
// out. Without one, deliverEvents does nothing, so a parameter value goes straight into the shadow
// here and other kinds are dropped.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::deliverOutgoingEvent(EventVariant event)
{
    if (receiver != nullptr)
    {
        fromEngine->enqueue(std::move(event));
        eventsPending = true;
        return;
    }
    if (const auto* parameter = std::get_if<ParameterEvent>(&event))
        storeShadow(parameter->parameterIndex, parameter->value);
}

// Tells the receiver once that events are waiting, however many were queued since the last signal.
// Events queued after this call wait for the next one. The receiver's eventsAvailable runs on the
// thread that calls this method; the events themselves come through deliverEvents.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::signalEventsAvailable()
{
    if (eventsPending && receiver != nullptr)
        receiver->eventsAvailable();
    eventsPending = false;
}

// Empties the outgoing queue into the receiver, on the thread of the caller. Changes from other
// sources always update the shadow and are reported. The interface's own changes are mostly
// echoes: after setting 0.4 and then 0.5, the returning 0.4 must not pull the shadow back, so it
// is skipped.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::deliverEvents()
{
    if (receiver == nullptr)
        return;
    EventVariant event;
    while (fromEngine->tryDequeue(event))
    {
        // Points into event, so it holds only until the next tryDequeue overwrites that variable.
        const auto* parameter = std::get_if<ParameterEvent>(&event);
        if (parameter == nullptr)
        {
            receiveByKind(*receiver, event);
            continue;
        }
        const ParameterIndex index = parameter->parameterIndex;
        if (parameter->source != this)
        {
            storeShadow(index, parameter->value);
            receiver->receiveParameterEvent(*parameter);
        }
        else if (parameter->value != getParameterValue(index) && lastSource != this)
        {
            // Reached for the first own change after a foreign one. Say the caller set 0.3 and a
            // foreign 0.8 delivered later overwrote the shadow: when the own 0.3 comes back, the
            // shadow is set to 0.3 again and the receiver is told.
            storeShadow(index, parameter->value);
            receiver->receiveParameterEvent(*parameter);
        }
        // Only parameter events get this far, so events of other kinds leave the remembered source
        // unchanged.
        lastSource = parameter->source;
    }
}

// Posts a notice to the engine instead of detaching at once, so this object must stay alive until
// the engine has dealt with it.
template <typename V>
void ParameterInterfaceAsyncImpl<V>::requestRemoval()
{
    engine->postServiceNotification(ServiceNotification{ServiceNotification::Remove, this});
}

// The member bodies live in this source file, so each shadow type in use needs an instantiation
// here; a new one without it would fail to link.
template class ParameterInterfaceAsyncImpl<ShadowValue>;
template class ParameterInterfaceAsyncImpl<AtomicShadowValue>;

// ---------------------------------------------------------------------------
// The handle

ParameterInterfaceAsync::ParameterInterfaceAsync(Engine* engine, EventReceiver* receiver, Int kind)
{
    // The receiver is linked to the handle, not to the implementation, so it can call
    // deliverEvents on the object that callers hold.
    if (receiver != nullptr)
        receiver->linkedInterface = this;

    // Kind 0 assumes a single producer for each queue, so calls that enqueue must not come from
    // several threads at once.
    if (kind == 0)
    {
        auto to = std::make_unique<SingleProducerEventQueue<EventVariant>>();
        auto from = std::make_unique<SingleProducerEventQueue<EventVariant>>();
        // The shadow type depends on the receiver. Without one, the engine side writes shadows
        // directly in deliverOutgoingEvent while the caller writes them too, so the type made for
        // any number of writers is chosen.
        if (receiver != nullptr)
            impl = std::make_shared<ParameterInterfaceAsyncImpl<ShadowValue>>(engine, std::move(to),
                                                                              std::move(from), receiver);
        else
            impl = std::make_shared<ParameterInterfaceAsyncImpl<AtomicShadowValue>>(
                engine, std::move(to), std::move(from), receiver);
    }
    else
    {
        // Kind 1, and any kind outside the known ones: any number of producers.
        auto to = std::make_unique<MultiProducerEventQueue<EventVariant>>();
        auto from = std::make_unique<MultiProducerEventQueue<EventVariant>>();
        impl = std::make_shared<ParameterInterfaceAsyncImpl<AtomicShadowValue>>(engine, std::move(to),
                                                                                std::move(from), receiver);
    }

    // Sizes the arrays before the engine learns of the object; with empty arrays, changes would be
    // ignored and reads would give 0.
    impl->refreshShadowValues();
    engine->postServiceNotification(ServiceNotification{ServiceNotification::Add, impl.get()});
    // Passes on the shared pointer, not a bare one, so that ownership can be shared: the
    // implementation may still be needed after the handle is destroyed.
    engine->keepAlive(impl);
}

// Asks for removal only while the implementation is active. Once it has been deactivated, no
// further notice is posted.
ParameterInterfaceAsync::~ParameterInterfaceAsync()
{
    if (impl->isActive())
        impl->requestRemoval();
}

} // namespace ORVA
