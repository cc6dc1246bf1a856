#include "plugin/RiseLog.h"

namespace PatchParameters
{

bool RiseLog::holdsAtOrAfter(std::uint64_t slot, std::uint64_t counted, std::uint64_t n) noexcept
{
    // The rise m the slot keeps is the last one counted whose number + 1 has the slot's tag: m + 1 lies
    // within the last 2^tagBits counts. While fewer rises than that were counted, a slot not written yet
    // (tag 0) comes out as m = -1, before every rise.
    const auto tag = slot & tagMask;
    const auto m = (std::int64_t)counted - (std::int64_t)((counted - tag) & tagMask) - 1;
    return m >= 0 && (std::uint64_t)m >= n;
}

RiseLog::Rise RiseLog::count(Time setAt) noexcept
{
    // The time goes into `newest` before the count: a rise counted after this one reads it there, however
    // long this thread is held from here on.
    auto seenNewest = newest.load();
    while (seenNewest < setAt && !newest.compare_exchange_weak(seenNewest, setAt))
    {
    }

    // The number and the time it keeps in one step: the count goes up only while no rise was counted since
    // `newest` was read, so that every rise counted before this one had its time in `newest` when it was
    // read. A later number then never keeps an earlier time than a rise counted before it, and the slot that
    // it takes over from such a rise, stored or still on its way, answers for that rise a time no older than
    // its own.
    auto counted = rises.load();
    for (;;)
    {
        const auto time = newest.load();
        if (rises.compare_exchange_weak(counted, counted + 1))
            return {counted, time > setAt ? time : setAt};
    }
}

void RiseLog::store(const Rise& rise) noexcept
{
    // Only ever over an earlier rise's time: a later rise that stored first keeps its slot, so that the slot
    // never goes back to an earlier rise, however long this thread was held since it counted its rise.
    const auto n = rise.number;
    auto& slot = slots[n % kept];
    const auto stored = rise.time << tagBits | ((n + 1) & tagMask);
    auto seen = slot.load();

    while (!holdsAtOrAfter(seen, rises.load(), n) && !slot.compare_exchange_weak(seen, stored))
    {
    }
}

std::optional<RiseLog::Time> RiseLog::timeOf(std::uint64_t n) const noexcept
{
    const auto seen = slots[n % kept].load();

    if (!holdsAtOrAfter(seen, rises.load(), n))
        return std::nullopt; // n is on its way

    return seen >> tagBits; // the time n keeps, or that of a later rise that took its place
}

} // namespace PatchParameters
