#pragma once

#include "runtime/EventTarget.h"
#include "runtime/Events.h"

namespace ORVA
{

class EventSender
{
public:
    virtual ~EventSender() = default;
    virtual void sendEvent(const EventVariant& event) const = 0;
};

/** Maps each event kind to one operation of a patcher's event side. Events
    without a target of their own go to midiTarget (clock, MIDI) or to
    defaultTarget (the others); no event reaches a target earlier than now. */
class PatcherEventSender : public EventSender
{
public:
    PatcherEventSender(EventTarget* midi, PatcherEventTarget* fallback, MillisecondTime currentTime)
        : midiTarget(midi), defaultTarget(fallback), now(currentTime)
    {
    }

    void sendEvent(const EventVariant& event) const override;
    MillisecondTime clampTime(MillisecondTime time) const { return time < now ? now : time; }

    EventTarget* midiTarget;
    PatcherEventTarget* defaultTarget;
    MillisecondTime now;
};

} // namespace ORVA
