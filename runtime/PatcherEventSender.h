/*
 * Turns a stored event into a direct call on the patcher that should handle it. A sender is built
 * with two fallback targets and the current time; sendEvent visits the variant, and the matching
 * branch of send picks a target, raises a late time to now and makes the call. Branches are chosen
 * at compile time by exact type, so a new event kind without a branch compiles and is silently
 * ignored.
 */
#pragma once

#include "runtime/EventTarget.h"
#include "runtime/Events.h"

#include <type_traits>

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
    // Either target may be null; events that would fall back to it are then dropped. The targets
    // are not owned. The time is fixed here, so a sender fits one moment of processing.
    PatcherEventSender(EventTarget* midi, PatcherEventTarget* fallback, MillisecondTime currentTime)
        : midiTarget(midi), defaultTarget(fallback), now(currentTime)
    {
    }

    void sendEvent(const EventVariant& event) const override;

    /** Sends one alternative: the per-kind part of sendEvent. */
    template <typename E>
    void send(const E& e) const
    {
        if constexpr (std::is_same_v<E, ClockEvent>)
        {
            // The event's own target wins over the fallback, a rule shared by all kinds that carry
            // a target.
            EventTarget* t = e.target != nullptr ? e.target : midiTarget;
            if (t != nullptr)
                t->processClockEvent(clampTime(e.time), e.clockIndex, e.hasValue, e.value);
        }
        else if constexpr (std::is_same_v<E, DataRefEvent>)
        {
            PatcherEventTarget* t = e.target != nullptr ? e.target : defaultTarget;
            // Only the updated notice is passed on; other data-ref kinds end here.
            if (t != nullptr && e.kind == DataRefEvent::DataRefUpdated)
                t->processDataViewUpdate(e.dataRefIndex, clampTime(e.time));
        }
        else if constexpr (std::is_same_v<E, MidiEvent>)
        {
            EventTarget* t = e.target != nullptr ? e.target : midiTarget;
            if (t != nullptr)
                t->processMidiEvent(clampTime(e.time), e.port, e.data, e.length);
        }
        else if constexpr (std::is_same_v<E, OutletEvent>)
        {
            PatcherEventTarget* t = e.target != nullptr ? e.target : defaultTarget;
            if (t != nullptr)
                t->processOutletEvent(e.sender, e.outletIndex, e.value, clampTime(e.time));
        }
        else if constexpr (std::is_same_v<E, ParameterEvent>)
        {
            PatcherEventTarget* t = e.target != nullptr ? e.target : defaultTarget;
            if (t != nullptr)
                t->processParameterEvent(e.parameterIndex, e.value, clampTime(e.time));
        }
        else if constexpr (std::is_same_v<E, MessageEvent>)
        {
            PatcherEventTarget* t = e.target != nullptr ? e.target : defaultTarget;
            // Tested once up front, because the three message types below all use the same target.
            if (t == nullptr)
                return;
            switch (e.type)
            {
            case MessageEvent::Number:
                t->processNumMessage(e.tag, e.objectId, clampTime(e.time), e.number);
                break;
            case MessageEvent::List:
                t->processListMessage(e.tag, e.objectId, clampTime(e.time), e.numbers);
                break;
            case MessageEvent::Bang:
                t->processBangMessage(e.tag, e.objectId, clampTime(e.time));
                break;
            // A message of another type is ignored.
            default:
                break;
            }
        }
        else if constexpr (std::is_same_v<E, TempoEvent>)
        {
            // Tempo, like transport, beat time and time signature, goes to defaultTarget without
            // looking for a target in the event.
            if (defaultTarget != nullptr)
                defaultTarget->processTempoEvent(clampTime(e.time), e.tempo);
        }
        else if constexpr (std::is_same_v<E, TransportEvent>)
        {
            if (defaultTarget != nullptr)
                defaultTarget->processTransportEvent(clampTime(e.time), e.state);
        }
        else if constexpr (std::is_same_v<E, BeatTimeEvent>)
        {
            if (defaultTarget != nullptr)
                defaultTarget->processBeatTimeEvent(clampTime(e.time), e.beatTime);
        }
        else if constexpr (std::is_same_v<E, TimeSignatureEvent>)
        {
            if (defaultTarget != nullptr)
                defaultTarget->processTimeSignatureEvent(clampTime(e.time), e.numerator, e.denominator);
        }
        else if constexpr (std::is_same_v<E, ParameterBangEvent>)
        {
            PatcherEventTarget* t = e.target != nullptr ? e.target : defaultTarget;
            if (t != nullptr)
                t->processParameterBangEvent(e.parameterIndex, clampTime(e.time));
        }
        // Empty, reserved, preset and start-up events never reach a patcher here.
    }
    // Raises a late time to now and leaves later ones alone: with now at 100, 80 becomes 100 and
    // 130 stays 130.
    MillisecondTime clampTime(MillisecondTime time) const { return time < now ? now : time; }

    // The plain EventTarget type is enough here, since it receives only clock and MIDI calls.
    EventTarget* midiTarget;
    PatcherEventTarget* defaultTarget;
    MillisecondTime now;
};

} // namespace ORVA
