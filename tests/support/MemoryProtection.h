#pragma once

namespace test_support
{
/** Whether the process may write the byte at the address, as the system's map of its memory says: false for
    read-only memory (such as a library's constant data or pages made read-only) and for addresses that hold
    nothing. MemoryProtection_linux.cpp reads /proc/self/maps, MemoryProtection_windows.cpp asks
    VirtualQuery. */
bool isWritableMemory(const void* address);
} // namespace test_support
