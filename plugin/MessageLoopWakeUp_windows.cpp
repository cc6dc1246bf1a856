#include "plugin/MessageLoopWakeUp.h"

#include <windows.h>

namespace velkor
{
namespace
{
constexpr UINT wakeMessage = WM_APP + 1;
constexpr wchar_t className[] = L"VelkorGorvanthMessageLoopWakeUp";

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == wakeMessage)
    {
        // Signals that came together wake the loop once.
        MSG queued;
        while (::PeekMessageW(&queued, window, wakeMessage, wakeMessage, PM_REMOVE))
        {
        }

        if (auto* callback =
                reinterpret_cast<std::function<void()>*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
            (*callback)();

        return 0;
    }

    return ::DefWindowProcW(window, message, wParam, lParam);
}

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&windowProcedure), &module);
    return module;
}
} // namespace

MessageLoopWakeUp::MessageLoopWakeUp() : handle(0) {}

MessageLoopWakeUp::~MessageLoopWakeUp()
{
    unwatch();
}

bool MessageLoopWakeUp::isAvailable() const noexcept
{
    return true;
}

void MessageLoopWakeUp::watch(std::function<void()> onWake)
{
    callback = std::move(onWake);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = thisModule();
    windowClass.lpszClassName = className;
    ::RegisterClassExW(&windowClass); // one object per process: the class is not registered yet

    const auto window = ::CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          windowClass.hInstance, nullptr);

    if (window == nullptr)
        return;

    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&callback));
    handle.store(reinterpret_cast<std::intptr_t>(window));

    // Signals sent before the window was made found none: they are answered now.
    ::PostMessageW(window, wakeMessage, 0, 0);
}

void MessageLoopWakeUp::unwatch()
{
    const auto window = reinterpret_cast<HWND>(handle.exchange(0));

    if (window == nullptr)
        return;

    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    ::DestroyWindow(window);

    // The class names this module's procedure: a module loaded again later registers it anew.
    ::UnregisterClassW(className, thisModule());
}

void MessageLoopWakeUp::signal() noexcept
{
    // PostMessage queues in the system: nothing is locked or allocated on this side.
    if (const auto window = reinterpret_cast<HWND>(handle.load()))
        ::PostMessageW(window, wakeMessage, 0, 0);
}

void MessageLoopWakeUp::takeSignals() noexcept
{
    // The window's procedure took every signal queued before it called back.
}

} // namespace velkor
