#pragma once

#include "runtime/List.h"
#include "runtime/Types.h"

#include <memory>

namespace ORVA
{

class EngineLink;

/** The event side of a patcher: what the engine's event sender calls. Every
    time is at least the start of the block that delivers the event. */
class EventTarget
{
public:
    virtual ~EventTarget() = default;

    virtual void processMidiEvent(MillisecondTime time, Int port, const MidiByte* data, Index length) = 0;
    virtual void processClockEvent(MillisecondTime time, ClockIndex index, bool hasValue,
                                   ParameterValue value) = 0;
};

class PatcherEventTarget : public EventTarget
{
public:
    virtual void processNormalizedParameterEvent(ParameterIndex index, ParameterValue value,
                                                 MillisecondTime time) = 0;
    virtual void processParameterEvent(ParameterIndex index, ParameterValue value, MillisecondTime time) = 0;
    virtual void processOutletEvent(EngineLink* sender, OutletIndex index, ParameterValue value,
                                    MillisecondTime time) = 0;
    /** The fourth argument is a sample offset when the engine calls it and an
        event time when a patcher forwards an outlet event. */
    virtual void processOutletValue(EngineLink* sender, OutletIndex index, ParameterValue value,
                                    MillisecondTime timeOrOffset) = 0;
    virtual void processDataViewUpdate(DataRefIndex index, MillisecondTime time) = 0;
    virtual void processNumMessage(MessageTag tag, ObjectId objectId, MillisecondTime time,
                                   double number) = 0;
    virtual void processListMessage(MessageTag tag, ObjectId objectId, MillisecondTime time,
                                    const std::shared_ptr<list>& payload) = 0;
    virtual void processBangMessage(MessageTag tag, ObjectId objectId, MillisecondTime time) = 0;
    virtual void processTempoEvent(MillisecondTime time, double tempo) = 0;
    virtual void processTransportEvent(MillisecondTime time, Int state) = 0;
    virtual void processBeatTimeEvent(MillisecondTime time, double beatTime) = 0;
    virtual void processTimeSignatureEvent(MillisecondTime time, Int numerator, Int denominator) = 0;
    virtual void processParameterBangEvent(ParameterIndex index, MillisecondTime time) = 0;
};

} // namespace ORVA
