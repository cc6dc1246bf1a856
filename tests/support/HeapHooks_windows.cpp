#include "HeapHooks.h"

// The heap hooks on Windows. A program and the DLLs it loads each call the C library's allocator (msvcrt's
// malloc family, which every form of operator new of a MinGW module calls too) and Windows' heap through
// their import tables, which the hooks rewrite: each entry of those functions then leads to a hook that
// counts the call on a counting thread and hands it on. Covered are the test program and every module it has
// loaded from outside the Windows folder, such as a plug-in's DLL, by the time a thread starts counting;
// what Windows' own DLLs allocate inside themselves is not seen.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// (after windows.h, whose types it uses)
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

namespace
{
// A slot of Windows' own thread-local storage: reading it never allocates (MinGW's thread_local would, on a
// thread's first access, through the very allocator hooked here). Bit 0: counting; bit 1: inside a hook.
const DWORD stateSlot = TlsAlloc();
constexpr std::uintptr_t countingBit = 1;
constexpr std::uintptr_t insideBit = 2;

std::uintptr_t threadState()
{
    const auto error = GetLastError();
    const auto state = (std::uintptr_t)TlsGetValue(stateSlot);
    SetLastError(error);
    return state;
}

void setThreadState(std::uintptr_t state)
{
    const auto error = GetLastError();
    TlsSetValue(stateSlot, (void*)state);
    SetLastError(error);
}

std::atomic<long> counted{0};
std::atomic<long> postsCounted{0};
std::atomic<heap_hooks::CallFilter> filter{nullptr};

constexpr int maxRecorded = 8;
constexpr int maxFrames = 32;
void* recordedFrames[maxRecorded][maxFrames];
int recordedDepth[maxRecorded];
std::atomic<int> recordedCount{0};

/** Counts one heap call of the hook that called it, which its caller called. */
__attribute__((noinline)) void countOne()
{
    const auto state = threadState();
    if ((state & countingBit) == 0 || (state & insideBit) != 0)
        return;

    setThreadState(state | insideBit);
    void* frames[maxFrames];
    // Leaves out this function's frame and the hook's.
    const int depth = (int)RtlCaptureStackBackTrace(2, maxFrames, frames, nullptr);
    const auto accept = filter.load();

    if (accept == nullptr || accept(frames, depth))
    {
        counted.fetch_add(1);
        const int slot = recordedCount.fetch_add(1);
        if (slot < maxRecorded)
        {
            std::memcpy(recordedFrames[slot], frames, sizeof(frames));
            recordedDepth[slot] = depth;
        }
    }
    setThreadState(state);
}

void countPost()
{
    const auto state = threadState();
    if ((state & countingBit) != 0 && (state & insideBit) == 0)
        postsCounted.fetch_add(1);
}

/** The functions that the hooks hand the calls on to. */
template <typename Function>
Function original(const wchar_t* dll, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(dll), name)));
}

using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using Recalloc = void*(__cdecl*)(void*, size_t, size_t);
using Free = void(__cdecl*)(void*);
using AlignedMalloc = void*(__cdecl*)(size_t, size_t);
using AlignedOffsetMalloc = void*(__cdecl*)(size_t, size_t, size_t);
using AlignedRealloc = void*(__cdecl*)(void*, size_t, size_t);
using StrDup = char*(__cdecl*)(const char*);
using WcsDup = wchar_t*(__cdecl*)(const wchar_t*);
using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using PostMessageFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using PostThreadMessageFunction = BOOL(WINAPI*)(DWORD, UINT, WPARAM, LPARAM);

const Malloc realMalloc = original<Malloc>(L"msvcrt.dll", "malloc");
const Calloc realCalloc = original<Calloc>(L"msvcrt.dll", "calloc");
const Realloc realRealloc = original<Realloc>(L"msvcrt.dll", "realloc");
const Recalloc realRecalloc = original<Recalloc>(L"msvcrt.dll", "_recalloc");
const Free realFree = original<Free>(L"msvcrt.dll", "free");
const AlignedMalloc realAlignedMalloc = original<AlignedMalloc>(L"msvcrt.dll", "_aligned_malloc");
const AlignedOffsetMalloc realAlignedOffsetMalloc =
    original<AlignedOffsetMalloc>(L"msvcrt.dll", "_aligned_offset_malloc");
const AlignedRealloc realAlignedRealloc = original<AlignedRealloc>(L"msvcrt.dll", "_aligned_realloc");
const Free realAlignedFree = original<Free>(L"msvcrt.dll", "_aligned_free");
const StrDup realStrDup = original<StrDup>(L"msvcrt.dll", "_strdup");
const WcsDup realWcsDup = original<WcsDup>(L"msvcrt.dll", "_wcsdup");
const HeapAllocFunction realHeapAlloc = original<HeapAllocFunction>(L"kernel32.dll", "HeapAlloc");
const HeapReAllocFunction realHeapReAlloc = original<HeapReAllocFunction>(L"kernel32.dll", "HeapReAlloc");
const HeapFreeFunction realHeapFree = original<HeapFreeFunction>(L"kernel32.dll", "HeapFree");
const PostMessageFunction realPostMessageW = original<PostMessageFunction>(L"user32.dll", "PostMessageW");
const PostMessageFunction realPostMessageA = original<PostMessageFunction>(L"user32.dll", "PostMessageA");
const PostThreadMessageFunction realPostThreadMessageW =
    original<PostThreadMessageFunction>(L"user32.dll", "PostThreadMessageW");
const PostThreadMessageFunction realPostThreadMessageA =
    original<PostThreadMessageFunction>(L"user32.dll", "PostThreadMessageA");

// The hooks: each calls countOne itself, so that the call stack it records starts at the hook's caller.
__attribute__((noinline)) void* __cdecl hookMalloc(size_t size)
{
    countOne();
    return realMalloc(size);
}
__attribute__((noinline)) void* __cdecl hookCalloc(size_t count, size_t size)
{
    countOne();
    return realCalloc(count, size);
}
__attribute__((noinline)) void* __cdecl hookRealloc(void* p, size_t size)
{
    countOne();
    return realRealloc(p, size);
}
__attribute__((noinline)) void* __cdecl hookRecalloc(void* p, size_t count, size_t size)
{
    countOne();
    return realRecalloc(p, count, size);
}
__attribute__((noinline)) void __cdecl hookFree(void* p)
{
    if (p != nullptr)
        countOne();
    realFree(p);
}
__attribute__((noinline)) void* __cdecl hookAlignedMalloc(size_t size, size_t alignment)
{
    countOne();
    return realAlignedMalloc(size, alignment);
}
__attribute__((noinline)) void* __cdecl hookAlignedOffsetMalloc(size_t size, size_t alignment, size_t offset)
{
    countOne();
    return realAlignedOffsetMalloc(size, alignment, offset);
}
__attribute__((noinline)) void* __cdecl hookAlignedRealloc(void* p, size_t size, size_t alignment)
{
    countOne();
    return realAlignedRealloc(p, size, alignment);
}
__attribute__((noinline)) void __cdecl hookAlignedFree(void* p)
{
    if (p != nullptr)
        countOne();
    realAlignedFree(p);
}
__attribute__((noinline)) char* __cdecl hookStrDup(const char* text)
{
    countOne();
    return realStrDup(text);
}
__attribute__((noinline)) wchar_t* __cdecl hookWcsDup(const wchar_t* text)
{
    countOne();
    return realWcsDup(text);
}
__attribute__((noinline)) LPVOID WINAPI hookHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    countOne();
    return realHeapAlloc(heap, flags, size);
}
__attribute__((noinline)) LPVOID WINAPI hookHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T size)
{
    countOne();
    return realHeapReAlloc(heap, flags, p, size);
}
__attribute__((noinline)) BOOL WINAPI hookHeapFree(HANDLE heap, DWORD flags, LPVOID p)
{
    if (p != nullptr)
        countOne();
    return realHeapFree(heap, flags, p);
}
BOOL WINAPI hookPostMessageW(HWND window, UINT message, WPARAM w, LPARAM l)
{
    countPost();
    return realPostMessageW(window, message, w, l);
}
BOOL WINAPI hookPostMessageA(HWND window, UINT message, WPARAM w, LPARAM l)
{
    countPost();
    return realPostMessageA(window, message, w, l);
}
BOOL WINAPI hookPostThreadMessageW(DWORD thread, UINT message, WPARAM w, LPARAM l)
{
    countPost();
    return realPostThreadMessageW(thread, message, w, l);
}
BOOL WINAPI hookPostThreadMessageA(DWORD thread, UINT message, WPARAM w, LPARAM l)
{
    countPost();
    return realPostThreadMessageA(thread, message, w, l);
}

struct Hook
{
    const char* dll;
    const char* name;
    void* hook;
};

const Hook hooks[] = {
    {"msvcrt.dll", "malloc", (void*)&hookMalloc},
    {"msvcrt.dll", "calloc", (void*)&hookCalloc},
    {"msvcrt.dll", "realloc", (void*)&hookRealloc},
    {"msvcrt.dll", "_recalloc", (void*)&hookRecalloc},
    {"msvcrt.dll", "free", (void*)&hookFree},
    {"msvcrt.dll", "_aligned_malloc", (void*)&hookAlignedMalloc},
    {"msvcrt.dll", "_aligned_offset_malloc", (void*)&hookAlignedOffsetMalloc},
    {"msvcrt.dll", "_aligned_realloc", (void*)&hookAlignedRealloc},
    {"msvcrt.dll", "_aligned_free", (void*)&hookAlignedFree},
    {"msvcrt.dll", "_strdup", (void*)&hookStrDup},
    {"msvcrt.dll", "_wcsdup", (void*)&hookWcsDup},
    {"kernel32.dll", "HeapAlloc", (void*)&hookHeapAlloc},
    {"kernel32.dll", "HeapReAlloc", (void*)&hookHeapReAlloc},
    {"kernel32.dll", "HeapFree", (void*)&hookHeapFree},
    {"user32.dll", "PostMessageW", (void*)&hookPostMessageW},
    {"user32.dll", "PostMessageA", (void*)&hookPostMessageA},
    {"user32.dll", "PostThreadMessageW", (void*)&hookPostThreadMessageW},
    {"user32.dll", "PostThreadMessageA", (void*)&hookPostThreadMessageA},
};

/** Leads the module's imports of the hooked functions to the hooks. */
void hookImports(HMODULE module)
{
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;

    for (auto* imported = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         imported->Name != 0; ++imported)
    {
        const auto* dll = reinterpret_cast<const char*>(base + imported->Name);
        if (imported->OriginalFirstThunk == 0)
            continue; // no names to go by
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imported->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imported->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const auto& hook : hooks)
            {
                if (_stricmp(dll, hook.dll) != 0 || std::strcmp((const char*)name->Name, hook.name) != 0)
                    continue;
                DWORD protection = 0;
                VirtualProtect(&addresses->u1.Function, sizeof(void*), PAGE_READWRITE, &protection);
                // One aligned store: a thread calling through the entry meanwhile takes the old or the new.
                reinterpret_cast<std::atomic<ULONG_PTR>*>(&addresses->u1.Function)
                    ->store((ULONG_PTR)hook.hook);
                VirtualProtect(&addresses->u1.Function, sizeof(void*), protection, &protection);
            }
        }
    }
}

/** Hooks the imports of every module loaded from outside the Windows folder that is not hooked yet. */
void hookLoadedModules()
{
    static std::mutex hooking;
    static std::vector<HMODULE> hooked;
    const std::lock_guard<std::mutex> hold(hooking);

    wchar_t windowsFolder[MAX_PATH];
    const auto folderLength = GetWindowsDirectoryW(windowsFolder, MAX_PATH);

    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(), (DWORD)(modules.size() * sizeof(HMODULE)),
                            &needed))
        return;
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));

    for (const auto module : modules)
    {
        if (std::find(hooked.begin(), hooked.end(), module) != hooked.end())
            continue;
        hooked.push_back(module);
        wchar_t path[MAX_PATH];
        const auto length = GetModuleFileNameW(module, path, MAX_PATH);
        if (length == 0 || (folderLength > 0 && _wcsnicmp(path, windowsFolder, folderLength) == 0))
            continue;
        hookImports(module);
    }
}
} // namespace

namespace heap_hooks
{

bool areInstalled()
{
    return true;
}

CountOnThisThread::CountOnThisThread()
{
    // The first call stack taken loads what the unwinder needs: done once before anything is counted.
    static const bool unwinderLoaded = []
    {
        void* frames[2];
        return RtlCaptureStackBackTrace(0, 2, frames, nullptr) >= 0;
    }();
    (void)unwinderLoaded;
    hookLoadedModules();
    setThreadState(countingBit);
}

CountOnThisThread::~CountOnThisThread()
{
    setThreadState(0);
}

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
    return postsCounted.load();
}

void reset()
{
    counted.store(0);
    postsCounted.store(0);
    recordedCount.store(0);
}

void printFirstCalls()
{
    const int n = recordedCount.load() < maxRecorded ? recordedCount.load() : maxRecorded;

    for (int i = 0; i < n; ++i)
    {
        std::fprintf(stderr, "--- heap call %d:\n", i + 1);
        for (int f = 0; f < recordedDepth[i]; ++f)
        {
            HMODULE module = nullptr;
            char path[MAX_PATH] = "?";
            if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(recordedFrames[i][f]), &module))
                GetModuleFileNameA(module, path, MAX_PATH);
            std::fprintf(stderr, "  %s+0x%llx\n", path,
                         (unsigned long long)((char*)recordedFrames[i][f] - (char*)module));
        }
    }
    std::fflush(stderr);
}

} // namespace heap_hooks
