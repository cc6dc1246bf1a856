#pragma once

#include <cstddef>

/** Whole pages of memory of their own, which are filled and then made read-only: the system's part of
    SharedBufferCache, one form per platform (ReadOnlyPages_linux.cpp: mmap and mprotect;
    ReadOnlyPages_windows.cpp: VirtualAlloc and VirtualProtect). */
namespace ReadOnlyPages
{
/** Zeroed, writable pages holding at least `bytes` bytes; `pageBytes` receives their size, whole pages.
    Null when the system has none to give. */
void* allocate(std::size_t bytes, std::size_t& pageBytes);

/** Makes the pages read-only from now on. */
void protect(void* pages, std::size_t pageBytes);

/** Gives the pages back. */
void release(void* pages, std::size_t pageBytes);
} // namespace ReadOnlyPages
