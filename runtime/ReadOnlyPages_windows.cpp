/*
 * Takes page memory from VirtualAlloc, reserved and committed in one call.
 */
#include "runtime/ReadOnlyPages.h"

#include <windows.h>

namespace ReadOnlyPages
{
void* allocate(std::size_t bytes, std::size_t& pageBytes)
{
    SYSTEM_INFO system = {};
    ::GetSystemInfo(&system);
    const auto pageSize = (std::size_t)system.dwPageSize;
    pageBytes = (bytes + pageSize - 1) / pageSize * pageSize;
    return ::VirtualAlloc(nullptr, pageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void protect(void* pages, std::size_t pageBytes)
{
    // VirtualProtect fails without a place for the old protection, though it is not used
    // afterwards.
    DWORD previous = 0;
    ::VirtualProtect(pages, pageBytes, PAGE_READONLY, &previous);
}

// MEM_RELEASE frees the whole reservation and demands a size of 0.
void release(void* pages, std::size_t)
{
    ::VirtualFree(pages, 0, MEM_RELEASE);
}
} // namespace ReadOnlyPages
