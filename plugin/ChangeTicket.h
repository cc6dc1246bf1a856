#pragma once

#include <cstdint>

namespace velkor
{

/** What a load, a restore or a command played on MIDI takes where it is asked for: the number of the host's
    restores counted by then, and the time of the instance's change clock. A restore counted later overtakes
    it; a value set from outside later is newer than it. */
struct ChangeTicket
{
    std::uint32_t restores = 0;
    std::uint64_t changes = 0;
};

} // namespace velkor
