#pragma once

#include <cstddef>

// Every allocator entry of the C and C++ libraries, replaced in this test binary so that the heap calls made
// on one thread inside a marked stretch can be counted. The count covers malloc, calloc, realloc, free (of a
// real pointer), posix_memalign, aligned_alloc, memalign, valloc and every form of operator new and delete.
// write() is counted too, apart: on Linux a JUCE message posted to the message thread is one.
namespace heap_hooks
{

/** Whether this build replaces the allocator (sanitized builds keep their own). */
bool areInstalled();

/** Counts the heap calls made on the calling thread while it lives. */
class CountOnThisThread
{
public:
    CountOnThisThread();
    ~CountOnThisThread();
    CountOnThisThread(const CountOnThisThread&) = delete;
    CountOnThisThread& operator=(const CountOnThisThread&) = delete;
};

/** Which heap calls count: given the call stack of one (innermost frame first), answers whether it is
    counted. Without a filter every call on a counting thread counts. */
using CallFilter = bool (*)(void* const* frames, int depth);
void setFilter(CallFilter filter);

/** Heap calls counted since the last reset, on every thread that counted. */
long count();

/** Writes to file descriptors since the last reset, on every thread that counted. JUCE's message queue
    writes only while fewer than 128 of its wake-up bytes wait: run the message loop dry before counting. */
long writeCount();
void reset();

/** Prints the call stacks of the first counted calls (for a failing test). */
void printFirstCalls();

} // namespace heap_hooks
