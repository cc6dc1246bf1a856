#pragma once

namespace test_support
{
/** Whether the process may write the byte at the address, as its memory map says: false for read-only
    mappings (such as a library's constant data or pages made read-only) and for unmapped addresses. Linux's
    /proc/self/maps, Windows' VirtualQuery. */
bool isWritableMemory(const void* address);
} // namespace test_support
