#include "runtime/Events.h"

#include <algorithm>

namespace ORVA
{

namespace
{
template <typename E>
constexpr bool hasTime = !std::is_same_v<E, EmptyEvent>;

template <typename E>
constexpr bool hasTarget =
    std::is_same_v<E, EmptyEvent> || std::is_same_v<E, ClockEvent> || std::is_same_v<E, DataRefEvent> ||
    std::is_same_v<E, MidiEvent> || std::is_same_v<E, OutletEvent> || std::is_same_v<E, ParameterEvent> ||
    std::is_same_v<E, ReservedEvent> || std::is_same_v<E, MessageEvent> ||
    std::is_same_v<E, ParameterBangEvent>;
} // namespace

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
    auto pos = std::upper_bound(events.begin(), events.end(), t,
                                [](MillisecondTime value, const EventVariant& e)
                                { return value < getEventTime(e); });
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

} // namespace ORVA
