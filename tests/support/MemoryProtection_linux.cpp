/*
 * Walks the lines of /proc/self/maps until one range holds the address and answers by its write
 * permission; an address in no range, or a map that cannot be opened, gives false.
 */
#include "support/MemoryProtection.h"

#include <cstdint>
#include <cstdio>

namespace test_support
{
bool isWritableMemory(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool writable = false;

    if (auto* maps = std::fopen("/proc/self/maps", "r"))
    {
        unsigned long begin = 0, end = 0;
        char permissions[5] = {};
        char line[512];

        while (std::fgets(line, sizeof(line), maps) != nullptr)
        {
            if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, permissions) != 3)
                continue;

            // The end is exclusive: for 1000-2000, 1fff is inside and 2000 belongs to the next
            // mapping.
            if (at >= begin && at < end)
            {
                writable = permissions[1] == 'w';
                break;
            }
        }

        std::fclose(maps);
    }

    return writable;
}
} // namespace test_support
