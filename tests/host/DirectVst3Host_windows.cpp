// The direct host on Windows: the bundle's DLL loaded with LoadLibraryW and entered through InitDll, editors
// in top-level windows of the desktop. Windows has no VST 3 run loop: the plug-in's message thread is the
// thread that made its first instance, whose window messages the UI thread's loop dispatches.

#include "DirectVst3Host.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace host_test
{
namespace
{
// Converts in two passes: the first call, given no buffer, only answers the length in UTF-16
// units, and the second fills a string of that size. The byte count is passed explicitly, so no
// terminator is counted. Empty input yields an empty string.
std::wstring wide(const std::string& utf8)
{
    std::wstring text((size_t)MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), nullptr, 0),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), text.data(), (int)text.size());
    return text;
}

// Reads the calling thread's last error code, so it must run before another Windows call replaces
// that code.
std::string lastError()
{
    return "Windows error " + std::to_string(GetLastError());
}
} // namespace

//======================================================================================================
std::unique_ptr<Vst3Module> Vst3Module::enter(const std::string& binaryPath, std::string& error)
{
    std::unique_ptr<Vst3Module> module(new Vst3Module());
    const auto library = LoadLibraryW(wide(binaryPath).c_str());
    if (library == nullptr)
    {
        error = "the DLL does not load: " + lastError();
        return nullptr;
    }
    // Stored before the entry points are checked, so that the early return below still unloads the
    // DLL through the destructor.
    module->handle = library;

    using InitDll = bool(PLUGIN_API*)();
    const auto entry = reinterpret_cast<InitDll>(reinterpret_cast<void*>(GetProcAddress(library, "InitDll")));
    module->getFactory = reinterpret_cast<IPluginFactory*(PLUGIN_API*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetPluginFactory")));
    // The null checks come first: a DLL that lacks either export is never entered.
    if (entry == nullptr || module->getFactory == nullptr || !entry())
    {
        error = "the DLL has no InitDll or factory, or its entry failed";
        return nullptr;
    }
    module->entered = true;
    return module;
}

// ExitDll runs only if InitDll succeeded, and before FreeLibrary, which may unmap its code.
// Objects obtained from the factory must be released before this.
Vst3Module::~Vst3Module()
{
    const auto library = static_cast<HMODULE>(handle);
    if (entered)
        if (const auto leave = reinterpret_cast<bool(PLUGIN_API*)()>(
                reinterpret_cast<void*>(GetProcAddress(library, "ExitDll"))))
            leave();
    if (library != nullptr)
        FreeLibrary(library);
}

IPluginFactory* Vst3Module::factory() const
{
    return getFactory();
}

// The half-open address range of a module already loaded in this process; an empty name means the
// executable itself. It takes no reference, so the range holds only while the module stays loaded.
// With base 0x10000 and an image size of 0x5000, the range ends at 0x15000.
ModuleRange loadedModule(const std::string& fileName)
{
    const auto module = GetModuleHandleW(fileName.empty() ? nullptr : wide(fileName).c_str());
    if (module == nullptr)
        return {};
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {(std::uintptr_t)base, (std::uintptr_t)base + headers->OptionalHeader.SizeOfImage};
}

//======================================================================================================
struct HostScreen::Native
{
};

HostScreen::HostScreen() : native(std::make_unique<Native>()) {}

HostScreen::~HostScreen() = default;

bool HostScreen::isOpen() const
{
    return true;
}

void keepRunningThroughDisplayErrors() {}

//======================================================================================================
struct HostRunLoop::Native
{
    // An auto-reset event, initially unset: the wait that it ends also clears it.
    Native() : wakeUp(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Native() { CloseHandle(wakeUp); }

    std::mutex lock;
    std::vector<std::function<void()>> tasks;
    HANDLE wakeUp; // set by a posted task
};

// The constructing thread is recorded as the UI thread.
HostRunLoop::HostRunLoop() : uiThread(std::this_thread::get_id()), native(std::make_unique<Native>()) {}

HostRunLoop::~HostRunLoop() = default;

void HostRunLoop::post(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> hold(native->lock);
        native->tasks.push_back(std::move(task));
    }
    // Set after the lock is released, so the woken thread does not run straight into it.
    SetEvent(native->wakeUp);
}

// Waits for a message, a posted task or the timeout, then dispatches messages before running
// tasks. A task posted between the check and the wait is not missed, because the event stays set
// until a wait consumes it. One posted after the wait may run now and still leave the event set,
// so the next call can return early.
void HostRunLoop::runOnce(std::chrono::milliseconds longest)
{
    auto& n = *native;
    bool tasksWait = false;
    {
        const std::lock_guard<std::mutex> hold(n.lock);
        tasksWait = !n.tasks.empty();
    }
    // MWMO_INPUTAVAILABLE also ends the wait for messages already seen but still queued.
    MsgWaitForMultipleObjectsEx(1, &n.wakeUp, tasksWait ? 0 : (DWORD)longest.count(), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);

    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    // Swapped out so that tasks run without the lock and may post again; what they post runs in
    // the next call.
    std::vector<std::function<void()>> toRun;
    {
        const std::lock_guard<std::mutex> hold(n.lock);
        toRun.swap(n.tasks);
    }
    for (auto& task : toRun)
        task();
}

tresult HostRunLoop::queryInterface(const TUID, void** object)
{
    *object = nullptr;
    return kNoInterface;
}

//======================================================================================================
namespace
{
const wchar_t* editorWindowClass()
{
    // The static initialiser registers the class once per process, on first use.
    static const wchar_t* const name = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = L"GorvanthTestHostEditor";
        RegisterClassExW(&windowClass);
        return windowClass.lpszClassName;
    }();
    return name;
}
} // namespace

struct Vst3Instance::Window::Native
{
    HWND window = nullptr;
};

Vst3Instance::Window::Window(HostScreen&, int width, int height) : native(std::make_unique<Native>())
{
    // A popup has no frame, so the client area gets the full width and height. WS_CLIPCHILDREN
    // keeps the window from painting over the plug-in's child window.
    native->window = CreateWindowExW(0, editorWindowClass(), L"Gorvanth", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                     width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(native->window, SW_SHOWNOACTIVATE);
    UpdateWindow(native->window);
}

// Must run on the thread that created the window, since DestroyWindow fails on another. It
// destroys any child windows too.
Vst3Instance::Window::~Window()
{
    if (native->window != nullptr)
        DestroyWindow(native->window);
}

FIDString Vst3Instance::Window::platformType()
{
    return kPlatformTypeHWND;
}

void* Vst3Instance::Window::handle() const
{
    return native->window;
}

void Vst3Instance::Window::resize(int width, int height)
{
    // SWP_NOMOVE makes the two zeros for the position ignored.
    SetWindowPos(native->window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
} // namespace host_test
