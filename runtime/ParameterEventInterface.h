#pragma once

#include "runtime/Events.h"
#include "runtime/PatcherInterface.h"
#include "runtime/Types.h"

#include <functional>
#include <vector>

namespace ORVA
{

/** Told the time of every clock event that the patch schedules. */
using ScheduleCallback = std::function<void(MillisecondTime)>;

/** The door through which code outside the engine reads and sets the patch's
    parameters and hands events to the engine. */
class ParameterEventInterface : public ParameterInterface
{
public:
    ~ParameterEventInterface() override = default;

    virtual void scheduleEvent(EventVariant event) = 0;
    virtual void setScheduleCallback(ScheduleCallback callback) = 0;
    virtual void deliverEvents() = 0;
};

/** What the engine calls on a registered parameter interface. */
class ParameterEventInterfaceImpl : public ParameterEventInterface
{
public:
    virtual void refreshShadowValues() = 0;
    virtual void recordParameterChange(const ParameterEvent& context, ParameterIndex index,
                                       ParameterValue value) = 0;
    virtual void takeQueuedEvents(std::vector<EventVariant>& scheduledEvents, MillisecondTime now) = 0;
    virtual void flushParameterChanges(MillisecondTime now) = 0;
    virtual void deliverOutgoingEvent(EventVariant event) = 0;
    virtual void signalEventsAvailable() = 0;
    virtual bool isActive() = 0;
    virtual void deactivate() = 0;
    virtual void requestRemoval() = 0;
};

struct TransportRecord
{
    MillisecondTime time = 0;
    Int state = 0;
};

/** Receives the events that leave the engine through a parameter interface. */
class EventReceiver
{
public:
    virtual ~EventReceiver() = default;

    /** Reserved: the runtime never calls it. */
    virtual void reservedOperation() {}
    virtual void eventsAvailable() = 0;
    virtual void receiveParameterEvent(const ParameterEvent& event) = 0;
    virtual void receiveMidiEvent(const MidiEvent& event) = 0;
    virtual void receiveMessageEvent(const MessageEvent& event) = 0;
    virtual void receivePresetEvent(const PresetEvent& event) = 0;
    virtual void receiveTempoEvent(const TempoEvent& event) = 0;
    virtual void receiveTransportEvent(const TransportRecord& event) = 0;
    virtual void receiveBeatTimeEvent(const BeatTimeEvent& event) = 0;
    virtual void receiveTimeSignatureEvent(const TimeSignatureEvent& event) = 0;
    virtual void receiveStartupEvent(const StartupEvent& event) = 0;

    /** The interface this receiver is linked to (set by the interface). */
    ParameterEventInterface* linkedInterface = nullptr;
};

} // namespace ORVA
