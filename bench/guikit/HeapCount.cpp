/*
 * Puts counting versions of malloc, calloc and realloc in front of glibc's, each noting the call
 * before passing it on unchanged.
 */
#include "HeapCount.h"

#include <cstdlib>

extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
}

namespace bench_heap
{
std::atomic<long> allocationCount{0};
std::atomic<bool> countAllocations{false};
} // namespace bench_heap

namespace
{
// Counts calls, not successes or bytes, so a failed request or a shrinking realloc adds one too.
void noteAllocation()
{
    if (bench_heap::countAllocations.load(std::memory_order_relaxed))
        bench_heap::allocationCount.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}
