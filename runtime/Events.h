#pragma once

#include "runtime/EventTarget.h"
#include "runtime/List.h"
#include "runtime/Types.h"

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace ORVA
{

class PatcherState;
class ParameterEventInterface;

struct EmptyEvent
{
    PatcherEventTarget* target = nullptr;
};

struct ClockEvent
{
    ClockIndex clockIndex = 0;
    MillisecondTime time = 0;
    ParameterValue value = 0;
    bool hasValue = false;
    EventTarget* target = nullptr;
};

struct DataRefEvent
{
    enum Kind : Int
    {
        DataRefUpdated = 1
    };

    DataRefIndex dataRefIndex = 0;
    MillisecondTime time = 0;
    Int kind = DataRefUpdated;
    PatcherEventTarget* target = nullptr;
};

struct MidiEvent
{
    MillisecondTime time = 0;
    Int port = 0;
    Index length = 0; // valid data bytes, 1 to 3
    MidiByte data[3] = {0, 0, 0};
    EventTarget* target = nullptr;
};

struct OutletEvent
{
    MillisecondTime time = 0;
    EngineLink* sender = nullptr;
    OutletIndex outletIndex = 0;
    ParameterValue value = 0;
    PatcherEventTarget* target = nullptr;
};

struct ParameterEvent
{
    ParameterIndex parameterIndex = 0;
    MillisecondTime time = 0;
    ParameterValue value = 0;
    ParameterEventInterface* source = nullptr;
    PatcherEventTarget* target = nullptr;
};

/** Alternative 6: reserved; nothing creates one and the sender ignores it. */
struct ReservedEvent
{
    MillisecondTime time = 0;
    std::uint64_t word1 = 0;
    std::uint64_t word2 = 0;
    PatcherEventTarget* target = nullptr;
};

struct MessageEvent
{
    enum Type : Int
    {
        Number = 0,
        List = 1,
        Bang = 2
    };

    MessageTag tag = 0;
    ObjectId objectId = 0;
    MillisecondTime time = 0;
    Int type = Number;
    double number = 0;
    std::shared_ptr<list> numbers;
    PatcherEventTarget* target = nullptr;
};

using PresetCallback = std::function<void(std::shared_ptr<PatcherState>)>;

struct PresetEvent
{
    enum Kind : Int
    {
        Set = 0,
        Touched = 1,
        Get = 2,
        SettingBegin = 3,
        SettingEnd = 4
    };

    MillisecondTime time = 0;
    Int kind = Set;
    std::shared_ptr<PatcherState> state;
    PresetCallback callback;
};

struct TempoEvent
{
    MillisecondTime time = 0;
    double tempo = 0; // beats per minute
};

struct TransportEvent
{
    MillisecondTime time = 0;
    Int state = 0; // 1 running, 0 stopped
};

struct BeatTimeEvent
{
    MillisecondTime time = 0;
    double beatTime = 0; // quarter notes
};

struct TimeSignatureEvent
{
    MillisecondTime time = 0;
    Int numerator = 4;
    Int denominator = 4;
};

struct StartupEvent
{
    enum Kind : Int
    {
        Begin = 0, // before the new patcher's state is restored
        End = 1    // after it
    };

    MillisecondTime time = 0;
    Int kind = Begin;
};

struct ParameterBangEvent
{
    ParameterIndex parameterIndex = 0;
    MillisecondTime time = 0;
    PatcherEventTarget* target = nullptr;
};

/** Every runtime event in one tagged value; the alternative's index is the
    event kind (0 empty ... 14 parameter bang). */
using EventVariant =
    std::variant<EmptyEvent, ClockEvent, DataRefEvent, MidiEvent, OutletEvent, ParameterEvent, ReservedEvent,
                 MessageEvent, PresetEvent, TempoEvent, TransportEvent, BeatTimeEvent, TimeSignatureEvent,
                 StartupEvent, ParameterBangEvent>;

enum EventKind : std::size_t
{
    EmptyEventKind = 0,
    ClockEventKind = 1,
    DataRefEventKind = 2,
    MidiEventKind = 3,
    OutletEventKind = 4,
    ParameterEventKind = 5,
    ReservedEventKind = 6,
    MessageEventKind = 7,
    PresetEventKind = 8,
    TempoEventKind = 9,
    TransportEventKind = 10,
    BeatTimeEventKind = 11,
    TimeSignatureEventKind = 12,
    StartupEventKind = 13,
    ParameterBangEventKind = 14
};

/** The event's absolute time in milliseconds (0 for an empty event). A
    valueless variant throws std::bad_variant_access. */
inline MillisecondTime getEventTime(const EventVariant& event)
{
    // A switch rather than std::visit: this runs for every comparison of the
    // schedulers' bisections.
    switch (event.index())
    {
    case EmptyEventKind:
        return 0.0;
    case ClockEventKind:
        return std::get_if<ClockEvent>(&event)->time;
    case DataRefEventKind:
        return std::get_if<DataRefEvent>(&event)->time;
    case MidiEventKind:
        return std::get_if<MidiEvent>(&event)->time;
    case OutletEventKind:
        return std::get_if<OutletEvent>(&event)->time;
    case ParameterEventKind:
        return std::get_if<ParameterEvent>(&event)->time;
    case ReservedEventKind:
        return std::get_if<ReservedEvent>(&event)->time;
    case MessageEventKind:
        return std::get_if<MessageEvent>(&event)->time;
    case PresetEventKind:
        return std::get_if<PresetEvent>(&event)->time;
    case TempoEventKind:
        return std::get_if<TempoEvent>(&event)->time;
    case TransportEventKind:
        return std::get_if<TransportEvent>(&event)->time;
    case BeatTimeEventKind:
        return std::get_if<BeatTimeEvent>(&event)->time;
    case TimeSignatureEventKind:
        return std::get_if<TimeSignatureEvent>(&event)->time;
    case StartupEventKind:
        return std::get_if<StartupEvent>(&event)->time;
    case ParameterBangEventKind:
        return std::get_if<ParameterBangEvent>(&event)->time;
    default:
        throw std::bad_variant_access();
    }
}
void setEventTime(EventVariant& event, MillisecondTime time);

/** The event's target pointer, or null for the kinds that carry none. */
const void* getEventTarget(const EventVariant& event);

/** The ordered list of MIDI records that the caller of process passes in and out. */
using MidiEventList = std::vector<MidiEvent>;

/** Inserts before the first element whose time is greater (bisection), so
    events of equal time keep their insertion order. Answers the position. */
std::size_t insertByTime(std::vector<EventVariant>& events, EventVariant event);
std::size_t insertByTime(MidiEventList& events, const MidiEvent& event);

/** As insertByTime, but the list never grows past the room it has: a full list
    is left as it is and the event is dropped. Answers whether it went in. The
    audio thread's lists use this form, so that they never allocate. */
bool insertByTimeWithinCapacity(std::vector<EventVariant>& events, EventVariant&& event);
bool insertByTimeWithinCapacity(MidiEventList& events, const MidiEvent& event);

/** Merges MIDI records that are already in time order into a time-ordered
    list, each after the list's events of equal or earlier time, in one pass
    from the back. Only as many records as the list has room for go in (the
    earliest ones); answers how many were dropped. */
std::size_t mergeByTimeWithinCapacity(std::vector<EventVariant>& events, const MidiEvent* records,
                                      std::size_t count);

/** Whether the records are in time order (equal times allowed). */
bool isInTimeOrder(const MidiEventList& records);

} // namespace ORVA
