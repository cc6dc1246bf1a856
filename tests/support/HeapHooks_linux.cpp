/*
 * Defines the C allocator functions, write() and operator new and delete on top of the C library's
 * own entries. Each heap hook passes through countOne(), which counts only on a thread that a
 * CountOnThisThread has marked, and then hands the call on. The marks are per thread, while the
 * totals, the filter and the recorded stacks are shared by all threads. A test calls reset(),
 * holds a CountOnThisThread around the code, then reads count() and can print the stacks.
 */
#include "HeapHooks.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Without the hooks the counts stay at 0, so ask areInstalled() before reading anything into a 0.
#define HEAP_HOOKS_INSTALLED 0
#else
#define HEAP_HOOKS_INSTALLED 1
#endif

// Every function of the hooks lives in a section of its own, so that the call stack of a counted call can be
// told from the hooks' own frames.
#define HEAP_HOOK __attribute__((section("heap_hooks_text")))

// The linker supplies these two symbols as the bounds of the section of that name.
extern "C" char __start_heap_hooks_text[];
extern "C" char __stop_heap_hooks_text[];

namespace
{
// The executable's own thread-local storage sits in the static block of every thread: reading it never
// allocates, not even on a thread's first access.
thread_local bool countingHere = false;
// Set while countOne() works, so that heap calls and writes made by backtrace() or the filter pass
// uncounted instead of recursing.
thread_local bool insideHook = false;

std::atomic<long> counted{0};
std::atomic<long> writesCounted{0};
std::atomic<heap_hooks::CallFilter> filter{nullptr};

constexpr int maxRecorded = 8;
constexpr int maxFrames = 32;
void* recordedFrames[maxRecorded][maxFrames];
int recordedDepth[maxRecorded];
// Goes up with every counted call, so it can exceed maxRecorded.
std::atomic<int> recordedCount{0};

HEAP_HOOK void countOne()
{
    if (!countingHere || insideHook)
        return;

    insideHook = true;
    void* frames[maxFrames];
    const int depth = ::backtrace(frames, maxFrames);
    int own = 0;
    // Skips countOne() and the hooks that led to it, however many were inlined, so that the filter
    // sees the calling code first.
    while (own < depth && (char*)frames[own] >= __start_heap_hooks_text &&
           (char*)frames[own] < __stop_heap_hooks_text)
        ++own;
    const auto accept = filter.load();

    if (accept == nullptr || accept(frames + own, depth - own))
    {
        counted.fetch_add(1);
        // Each call draws its own slot, so threads never share one between resets. The ninth call
        // draws slot 8: it is counted but not recorded.
        const int slot = recordedCount.fetch_add(1);

        if (slot < maxRecorded)
        {
            std::memcpy(recordedFrames[slot], frames, sizeof(frames));
            recordedDepth[slot] = depth;
        }
    }

    insideHook = false;
}
} // namespace

#if HEAP_HOOKS_INSTALLED
extern "C"
{
    // Not an allocator entry, but the other call an audio thread must not make: JUCE posts a message to
    // the message thread on Linux by writing a byte to the message queue's socket.
    HEAP_HOOK ssize_t write(int fd, const void* data, std::size_t size)
    {
        if (countingHere && !insideHook)
            writesCounted.fetch_add(1);
        // Goes straight to the kernel, as calling write() here would enter this hook again. On
        // failure syscall() also returns -1 and sets errno.
        return ::syscall(SYS_write, fd, data, size);
    }

    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    HEAP_HOOK void* malloc(std::size_t size)
    {
        countOne();
        return __libc_malloc(size);
    }

    HEAP_HOOK void* calloc(std::size_t count, std::size_t size)
    {
        countOne();
        return __libc_calloc(count, size);
    }

    HEAP_HOOK void* realloc(void* p, std::size_t size)
    {
        // Counts as one call, whether the block stays, moves or is new (null p).
        countOne();
        return __libc_realloc(p, size);
    }

    HEAP_HOOK void free(void* p)
    {
        if (p != nullptr)
            countOne();
        __libc_free(p);
    }

    HEAP_HOOK int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        countOne();
        // The alignment must be a power of two: 24 & 23 is 16, so 24 is refused, while 32 & 31 is
        // 0. Errors are returned and leave *out alone.
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    HEAP_HOOK void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign(alignment, size);
    }

    HEAP_HOOK void* memalign(std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign(alignment, size);
    }

    HEAP_HOOK void* valloc(std::size_t size)
    {
        countOne();
        return __libc_memalign((std::size_t)::sysconf(_SC_PAGESIZE), size);
    }
}

namespace
{
HEAP_HOOK void* allocate(std::size_t size)
{
    countOne();
    // operator new must not return null for size 0, which malloc may do, so 0 asks for 1 byte.
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

HEAP_HOOK void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    countOne();
    if (void* p = __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Serves every form of operator delete, the aligned ones too, since __libc_free takes blocks from
// __libc_malloc and __libc_memalign alike.
HEAP_HOOK void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    countOne();
    __libc_free(p);
}
} // namespace

HEAP_HOOK void* operator new(std::size_t size)
{
    return allocate(size);
}
HEAP_HOOK void* operator new[](std::size_t size)
{
    return allocate(size);
}
HEAP_HOOK void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Does not go through allocate(), which throws on failure: this form has to return null.
    countOne();
    return __libc_malloc(size == 0 ? 1 : size);
}
HEAP_HOOK void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_malloc(size == 0 ? 1 : size);
}
HEAP_HOOK void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
HEAP_HOOK void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
HEAP_HOOK void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size);
}
HEAP_HOOK void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size);
}

HEAP_HOOK void operator delete(void* p) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete[](void* p) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
HEAP_HOOK void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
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
    // A flag, not a depth: the end of a nested counter stops the outer one's counting too.
    countingHere = false;
}

// Null brings back counting every call. The filter runs on the counting thread, in the middle of
// its heap call.
void setFilter(CallFilter accept)
{
    filter.store(accept);
}

long count()
{
    return counted.load();
}

long writeCount()
{
    return writesCounted.load();
}

// Three separate stores, not one step: call it while no thread is counting. The old stacks stay in
// memory until their slots are drawn again.
void reset()
{
    counted.store(0);
    writesCounted.store(0);
    recordedCount.store(0);
}

void printFirstCalls()
{
    // After 20 counted calls this gives 8, the number of stacks kept.
    const int n = recordedCount.load() < maxRecorded ? recordedCount.load() : maxRecorded;

    for (int i = 0; i < n; ++i)
    {
        std::fprintf(stderr, "--- heap call %d:\n", i + 1);
        // backtrace_symbols_fd writes to descriptor 2 directly, past stdio's buffer; the flush
        // keeps each heading above its frames.
        std::fflush(stderr);
        ::backtrace_symbols_fd(recordedFrames[i], recordedDepth[i], 2);
    }
}

} // namespace heap_hooks
