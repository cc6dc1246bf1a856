/*
 * Reads and changes the common fields of the event variant and keeps event lists sorted by time.
 * Single events are placed by bisection and sorted MIDI batches by one merge pass; both put a
 * newcomer after events of equal time. Both rely on the list being sorted already. The
 * capacity-bound forms refuse what does not fit instead of reallocating.
 */
#include "runtime/Events.h"

#include <algorithm>

namespace ORVA
{

namespace
{
template <typename E>
constexpr bool hasTime = !std::is_same_v<E, EmptyEvent>;

// Kinds are listed by hand: a new alternative with a target that is left out here still compiles,
// but getEventTarget answers null for it.
template <typename E>
constexpr bool hasTarget =
    std::is_same_v<E, EmptyEvent> || std::is_same_v<E, ClockEvent> || std::is_same_v<E, DataRefEvent> ||
    std::is_same_v<E, MidiEvent> || std::is_same_v<E, OutletEvent> || std::is_same_v<E, ParameterEvent> ||
    std::is_same_v<E, ReservedEvent> || std::is_same_v<E, MessageEvent> ||
    std::is_same_v<E, ParameterBangEvent>;
} // namespace

// An empty event is left unchanged. An event already in a sorted list does not move, so the caller
// must restore the order.
void setEventTime(EventVariant& event, MillisecondTime time)
{
    std::visit(
        [time](auto& e)
        {
            using E = std::decay_t<decltype(e)>;
            if constexpr (hasTime<E>)
                e.time = time;
        },
        event);
}

const void* getEventTarget(const EventVariant& event)
{
    return std::visit(
        [](const auto& e) -> const void*
        {
            using E = std::decay_t<decltype(e)>;
            if constexpr (hasTarget<E>)
                return e.target;
            else
                return nullptr;
        },
        event);
}

std::size_t insertByTime(std::vector<EventVariant>& events, EventVariant event)
{
    const MillisecondTime t = getEventTime(event);
    // Inserting time 5 into 0, 5, 5, 9 gives index 3, behind both equal events.
    auto pos = std::upper_bound(events.begin(), events.end(), t,
                                [](MillisecondTime value, const EventVariant& e)
                                { return value < getEventTime(e); });
    // Taken before the insertion, which may reallocate and invalidate pos.
    const auto index = static_cast<std::size_t>(pos - events.begin());
    events.insert(pos, std::move(event));
    return index;
}

std::size_t insertByTime(MidiEventList& events, const MidiEvent& event)
{
    auto pos = std::upper_bound(events.begin(), events.end(), event.time,
                                [](MillisecondTime value, const MidiEvent& e) { return value < e.time; });
    const auto index = static_cast<std::size_t>(pos - events.begin());
    events.insert(pos, event);
    return index;
}

bool insertByTimeWithinCapacity(std::vector<EventVariant>& events, EventVariant&& event)
{
    // Refusing here leaves the event unmoved, so the caller still holds its contents.
    if (events.size() >= events.capacity())
        return false;
    insertByTime(events, std::move(event));
    return true;
}

bool insertByTimeWithinCapacity(MidiEventList& events, const MidiEvent& event)
{
    if (events.size() >= events.capacity())
        return false;
    insertByTime(events, event);
    return true;
}

std::size_t mergeByTimeWithinCapacity(std::vector<EventVariant>& events, const MidiEvent* records,
                                      std::size_t count)
{
    const std::size_t room = events.capacity() - std::min(events.capacity(), events.size());
    const std::size_t taken = std::min(count, room);
    if (taken == 0)
        return count;

    // Grow into the reserved room, then fill from the back: the later of the
    // two heads goes last; on equal times the new record goes after the list's.
    std::size_t kept = events.size();
    // Stays within capacity, so nothing reallocates. The new slots hold empty events that are
    // overwritten before they are read.
    events.resize(kept + taken);
    std::size_t next = taken;
    // out always equals kept + next, so a write never hits an unread event. Merging records 4, 5
    // into 1, 4, 6 moves 6 to the end, then places 5 and the new 4 behind the old 4. Once the
    // records run out, the remaining events are already in place.
    for (std::size_t out = kept + taken; next > 0; --out)
    {
        const MidiEvent& record = records[next - 1];
        if (kept > 0 && getEventTime(events[kept - 1]) > record.time)
        {
            events[out - 1] = std::move(events[kept - 1]);
            --kept;
        }
        else
        {
            events[out - 1] = record;
            --next;
        }
    }
    return count - taken;
}

bool isInTimeOrder(const MidiEventList& records)
{
    // Starting at 1 makes an empty list or a single record count as ordered.
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].time < records[i - 1].time)
            return false;
    return true;
}

} // namespace ORVA
