#pragma once

#include <cstdint>

namespace velkor
{

/** What a load, a restore or a command takes where it is asked for or sent: the number of the host's restores
    counted by then, and the time of the instance's change clock (for a command, a new time of its own). A
    restore counted later overtakes it; a value set from outside later is newer than it. */
struct ChangeTicket
{
    std::uint32_t restores = 0;
    std::uint64_t changes = 0;
};

} // namespace velkor
