#pragma once

#include <atomic>

// Every allocation of the benchmark binary, operator new included, passes through malloc, calloc or
// realloc, which HeapCount.cpp replaces to count them while counting is on.
namespace bench_heap
{
extern std::atomic<long> allocationCount;
extern std::atomic<bool> countAllocations;
} // namespace bench_heap
