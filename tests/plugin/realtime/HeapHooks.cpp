/*
 * Puts counting versions in place of the C allocator's entry points and the global operators new
 * and delete, so that a test can show that a stretch of code leaves the heap alone. A call counts
 * only on a thread where a CountOnThisThread is alive; it adds to shared atomic totals, stores a
 * stack trace if it is among the first eight, and goes on to glibc's __libc_ functions. Call
 * reset() before the stretch and count() after it.
 */
#include "HeapHooks.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <new>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_HOOKS_INSTALLED 0
#else
#define HEAP_HOOKS_INSTALLED 1
#endif

namespace
{
// The executable's own thread-local storage sits in the static block of every thread: reading it never
// allocates, not even on a thread's first access.
thread_local bool countingHere = false;
// True while countOne runs: should backtrace itself allocate, that call comes back in through
// malloc and must not be counted or traced in turn.
thread_local bool insideHook = false;

std::atomic<long> counted{0};

constexpr int maxRecorded = 8;
constexpr int maxFrames = 32;
void* recordedFrames[maxRecorded][maxFrames];
int recordedDepth[maxRecorded];
std::atomic<int> recordedCount{0};

void countOne()
{
    if (!countingHere || insideHook)
        return;

    insideHook = true;
    counted.fetch_add(1);
    // The number goes on rising past the table's size, so with 13 calls counted, slots 8 to 12
    // store no trace and printFirstCalls stops at 8.
    const int slot = recordedCount.fetch_add(1);

    if (slot < maxRecorded)
        recordedDepth[slot] = ::backtrace(recordedFrames[slot], maxFrames);

    insideHook = false;
}
} // namespace

#if HEAP_HOOKS_INSTALLED
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        countOne();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        countOne();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        countOne();
        return __libc_realloc(p, size);
    }

    void free(void* p)
    {
        // Freeing null leaves the heap alone, so it does not count; release() keeps the same rule
        // for delete.
        if (p != nullptr)
            countOne();
        __libc_free(p);
    }

    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        countOne();
        // Alignment must be a power of two no smaller than a pointer: 64 & 63 is 0 and passes, 24
        // & 23 is 16 and gives EINVAL.
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign(alignment, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign(alignment, size);
    }

    void* valloc(std::size_t size)
    {
        countOne();
        return __libc_memalign((std::size_t)::sysconf(_SC_PAGESIZE), size);
    }
}

namespace
{
// Calls __libc_malloc directly: going through the malloc above would count one new twice.
void* allocate(std::size_t size)
{
    countOne();
    // A request for 0 bytes may be answered with null, which would pass for a failure here, so it
    // becomes 1 byte.
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    countOne();
    if (void* p = __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    countOne();
    __libc_free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// The nothrow forms report failure by returning null, so they cannot share allocate(), whose
// exception would end the program here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size);
}

// Plain and aligned blocks alike come from glibc's heap, so one release() serves them and the size
// and alignment go unused.
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
#endif

namespace heap_hooks
{

bool areInstalled()
{
    return HEAP_HOOKS_INSTALLED != 0;
}

CountOnThisThread::CountOnThisThread()
{
    // The first backtrace loads the unwinder, which allocates: done once before anything is counted.
    static const bool unwinderLoaded = []
    {
        void* frames[2];
        return ::backtrace(frames, 2) >= 0;
    }();
    (void)unwinderLoaded;
    countingHere = true;
}

CountOnThisThread::~CountOnThisThread()
{
    countingHere = false;
}

long count()
{
    return counted.load();
}

// Call this while no thread is counting, since the two totals are cleared one after the other. Old
// traces stay in the table, but recordedCount keeps them from being printed.
void reset()
{
    counted.store(0);
    recordedCount.store(0);
}

void printFirstCalls()
{
    const int n = recordedCount.load() < maxRecorded ? recordedCount.load() : maxRecorded;

    for (int i = 0; i < n; ++i)
    {
        std::fprintf(stderr, "--- heap call %d:\n", i + 1);
        // The trace goes straight to descriptor 2, past stdio, so the heading must be flushed
        // first to stay above it.
        std::fflush(stderr);
        ::backtrace_symbols_fd(recordedFrames[i], recordedDepth[i], 2);
    }
}

} // namespace heap_hooks
