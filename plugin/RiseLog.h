#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace PatchParameters
{

/** The rises of one parameter from 0, counted where they are stored, with the times they were set: each rise
    presses a momentary button bound to the parameter once, and the button's command counts as sent when its
    rise was set, however late the message thread comes round.

    A rise takes two steps on the thread that sets it, once that thread has its time: it is counted (count,
    which numbers it and gives the time it keeps), then that time is stored (store). Any number of threads may
    rise at once, and a thread may be held anywhere from taking its time to storing it, for as long as it
    likes: no read waits for it, and no read answers a time older than its rise's own. A rise keeps its own
    time, or a later one where rises counted before it were set after it (its thread was held before its
    count, or it was set as of an earlier time): the newest time of a rise when it was counted. So a later
    number never keeps an earlier time than any rise counted before it, and the log keeps the times of the
    last `kept` rises, rise n in slot n % kept, each stored only over an earlier rise's; an older rise
    answers the time of the later rise kept in its place.

    A slot holds its rise's time with the low tagBits bits of the rise's number + 1 below it. The tag is read
    against the count, never against the rise asked about: the rise a slot keeps is the one with that tag
    within the last 2^tagBits rises counted. It always is, unless 2^tagBits / kept threads are held between
    their two steps on one parameter at once; a rise held longer than that, however long, finds a later rise
    in its slot and leaves it there.

    Any thread, the audio thread included: atomics only, never locks, allocates or waits. */
class RiseLog
{
public:
    using Time = std::uint64_t;
    static constexpr std::uint64_t kept = 8;
    /** Times are stored in the bits above the tag: they stay far below 2^(64 - tagBits). */
    static constexpr int tagBits = 16;

    /** A rise counted: its number, counted from 0, and the time it keeps. */
    struct Rise
    {
        std::uint64_t number;
        Time time;
    };

    /** Counts a rise set at setAt, the first of its two steps: its number, and the time it keeps, taken with
        the number in one step: setAt, or the newest time of a rise counted before it (or on its way to its
        count) when that is later. */
    Rise count(Time setAt) noexcept;

    /** Stores the time a rise keeps, unless a later rise keeps its slot already. The second step. */
    void store(const Rise& rise) noexcept;

    /** How many rises were counted so far. */
    std::uint64_t size() const noexcept { return rises.load(); }

    /** The time rise n (below size()) keeps: the time it was set or a later one, its own or that of a later
        rise that took its slot; none while n is counted but its time not stored yet (its thread is between
        its two steps, and asks again once it is done). Never waits. */
    std::optional<Time> timeOf(std::uint64_t n) const noexcept;

private:
    static constexpr std::uint64_t tagMask = (std::uint64_t(1) << tagBits) - 1;

    /** Whether the slot holds the time of rise n or of a later one, read against a count taken after the
        slot (every rise a slot holds was counted before it was stored). A slot not written yet holds none. */
    static bool holdsAtOrAfter(std::uint64_t slot, std::uint64_t counted, std::uint64_t n) noexcept;

    std::atomic<std::uint64_t> rises{0};
    /** The newest time a rise was set at, of those counted and those on their way to their count. */
    std::atomic<Time> newest{0};
    std::atomic<std::uint64_t> slots[kept] = {};
};

} // namespace PatchParameters
