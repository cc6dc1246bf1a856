/*
 * Asks VirtualQuery for the region around the address and answers true only for committed pages
 * with a writable protection.
 */
#include "support/MemoryProtection.h"

#include <windows.h>

namespace test_support
{
bool isWritableMemory(const void* address)
{
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof(region)) != sizeof(region) || region.State != MEM_COMMIT)
        return false;

    constexpr DWORD writable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // A guard page raises an exception at the first access, whatever its protection allows.
    return (region.Protect & writable) != 0 && (region.Protect & PAGE_GUARD) == 0;
}
} // namespace test_support
