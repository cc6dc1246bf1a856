/*
 * Takes page memory from mmap, private to the process and backed by no file.
 */
#include "runtime/ReadOnlyPages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace ReadOnlyPages
{
void* allocate(std::size_t bytes, std::size_t& pageBytes)
{
    const auto pageSize = (std::size_t)::sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
    pageBytes = (bytes + pageSize - 1) / pageSize * pageSize;
    void* pages = ::mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void protect(void* pages, std::size_t pageBytes)
{
    ::mprotect(pages, pageBytes, PROT_READ);
}

void release(void* pages, std::size_t pageBytes)
{
    ::munmap(pages, pageBytes);
}
} // namespace ReadOnlyPages
