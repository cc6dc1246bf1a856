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

void RiseLog::store(std::uint64_t n, Time setAt) noexcept
{
    // Only ever over an earlier rise's time: a later rise that stored first keeps its slot, so that the slot
    // never goes back to an earlier rise, however long this thread was held since it counted n.
    auto& slot = slots[n % kept];
    const auto stored = setAt << tagBits | ((n + 1) & tagMask);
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

    return seen >> tagBits; // n's own time, or a later rise's that took its place
}

} // namespace PatchParameters
