// The direct host on Linux: the bundle's shared object loaded with dlopen and entered through ModuleEntry,
// the UI thread's run loop offered to the plug-in's editor as VST 3's IRunLoop, editors in windows of the X
// display.

#include "DirectVst3Host.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace Steinberg;

namespace host_test
{
//======================================================================================================
std::unique_ptr<Vst3Module> Vst3Module::enter(const std::string& binaryPath, std::string& error)
{
    // The pointer owns the half-made module from here on, so each early return below runs the
    // destructor, which closes whatever handle was obtained.
    std::unique_ptr<Vst3Module> module(new Vst3Module());
    // RTLD_NOW resolves the binary's symbols here, so an unresolved function fails the load rather
    // than a later call; RTLD_LOCAL keeps its symbols from resolving those of libraries loaded
    // afterwards.
    module->handle = ::dlopen(binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr)
    {
        error = ::dlerror();
        return nullptr;
    }

    using ModuleEntry = bool (*)(void*);
    const auto entry = reinterpret_cast<ModuleEntry>(::dlsym(module->handle, "ModuleEntry"));
    module->getFactory =
        reinterpret_cast<IPluginFactory*(PLUGIN_API*)()>(::dlsym(module->handle, "GetPluginFactory"));
    // The tests run left to right, so the entry is called only once both exports are found. It
    // receives the dlopen handle as its argument.
    if (entry == nullptr || module->getFactory == nullptr || !entry(module->handle))
    {
        error = "the library has no module entry or factory, or its entry failed";
        return nullptr;
    }
    // Set only after the entry succeeded: the destructor pairs ModuleExit with this flag, so a
    // module whose entry failed is unloaded without being left.
    module->entered = true;
    return module;
}

Vst3Module::~Vst3Module()
{
    // ModuleExit is code of the library itself, so it has to run before dlclose can unmap it. A
    // binary without that export is just closed.
    if (entered)
        if (const auto leave = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit")))
            leave();
    if (handle != nullptr)
        ::dlclose(handle);
}

IPluginFactory* Vst3Module::factory() const
{
    return getFactory();
}

ModuleRange loadedModule(const std::string& fileName)
{
    // The leading slash makes the match cover a whole file name: "/Gorvanth.so" fits a path ending
    // in "/lib/Gorvanth.so" but not one ending in "/MyGorvanth.so".
    struct Search
    {
        std::string nameEnd;
        ModuleRange found;
    } search{fileName.empty() ? std::string() : "/" + fileName, {}};

    // The callback is a plain C function pointer, so the lambda captures nothing and reaches the
    // search through the data pointer. Returning 0 moves on to the next module; returning 1 ends
    // the walk at the first match.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<Search*>(data);
            const std::string name(info->dlpi_name != nullptr ? info->dlpi_name : "");
            // The program itself is the one module without a name.
            const bool wanted = s.nameEnd.empty() ? name.empty()
                                                  : name.size() >= s.nameEnd.size() &&
                                                        name.compare(name.size() - s.nameEnd.size(),
                                                                     s.nameEnd.size(), s.nameEnd) == 0;
            if (!wanted)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                if (info->dlpi_phdr[i].p_type != PT_LOAD)
                    continue;
                // Segment addresses are relative to where the module was loaded: a load address of
                // 0x70000000 and a p_vaddr of 0x1000 give 0x70001000. The memory size is used
                // rather than the file size, so zero-initialised data counts too.
                const auto start = (std::uintptr_t)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const auto stop = start + info->dlpi_phdr[i].p_memsz;
                // A begin of 0 means that no segment has been seen yet. Segments 0x1000 to 0x1800
                // and 0x3000 to 0x3400 give 0x1000 to 0x3400, so addresses in the gap between them
                // count as contained.
                s.found.begin = s.found.begin == 0 ? start : std::min(s.found.begin, start);
                s.found.end = std::max(s.found.end, stop);
            }
            return 1;
        },
        &search);
    return search.found;
}

//======================================================================================================
struct HostScreen::Native
{
    Display* display = nullptr;
};

HostScreen::HostScreen() : native(std::make_unique<Native>())
{
    // The plug-in's windows live on another connection, served by another thread.
    XInitThreads();
    // A null name means the display named by the DISPLAY variable. On failure the pointer stays
    // null, which isOpen reports and the destructor checks before closing.
    native->display = XOpenDisplay(nullptr);
    keepRunningThroughDisplayErrors();
}

HostScreen::~HostScreen()
{
    if (native->display != nullptr)
        XCloseDisplay(native->display);
}

bool HostScreen::isOpen() const
{
    return native->display != nullptr;
}

void keepRunningThroughDisplayErrors()
{
    // The handler is one per process, not per connection, so it also covers displays opened
    // elsewhere in the program. Xlib ignores its return value.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

//======================================================================================================
/** Calls the plug-in's descriptor handlers and timers, which it may register from any thread, and wakes for
    posted tasks. */
struct HostRunLoop::Native final : public Linux::IRunLoop
{
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        // Kept on the steady clock, so that a change of the system's time neither delays the timer
        // nor sets it off early.
        std::chrono::steady_clock::time_point due;
    };

    // Non-blocking, so that the read in runOnce cannot stall the UI thread when the counter is
    // already zero.
    Native() : wakeUp(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Native()
    {
        if (wakeUp >= 0)
            ::close(wakeUp);
    }

    void wake()
    {
        // An event descriptor takes writes of eight bytes and adds them to its counter, so several
        // wakes before the next pass merge into one readable event.
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeUp, &one, sizeof(one));
    }

    // Takes the lock itself, so the caller must not hold it: the mutex is not recursive.
    bool isRegistered(const Handler& handler)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return std::any_of(handlers.begin(), handlers.end(),
                           [&](const Handler& h)
                           { return h.handler == handler.handler && h.fd == handler.fd; });
    }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        {
            const std::lock_guard<std::mutex> hold(lock);
            handlers.push_back({handler, fd});
        }
        wake(); // the next wait watches the new descriptor
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        // Removes the handler from every descriptor it was registered for, and succeeds as well
        // when it was not registered.
        const std::lock_guard<std::mutex> hold(lock);
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                      [&](const Handler& h) { return h.handler == handler; }),
                       handlers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler,
                                     Linux::TimerInterval milliseconds) override
    {
        // An interval of zero would leave the timer due at each pass, and runOnce would never
        // wait.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        const std::chrono::milliseconds interval((long)milliseconds);
        {
            const std::lock_guard<std::mutex> hold(lock);
            timers.push_back({handler, interval, std::chrono::steady_clock::now() + interval});
        }
        // A wait already under way was computed without this timer; waking it lets the next pass
        // take the new due time into account.
        wake();
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [&](const Timer& t) { return t.handler == handler; }),
                     timers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        if (std::memcmp(iid, FUnknown_iid, sizeof(TUID)) == 0 ||
            std::memcmp(iid, Linux::IRunLoop_iid, sizeof(TUID)) == 0)
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The counts are constant because HostRunLoop owns this object: references taken by the
    // plug-in do not prolong its life, and must not be used after the run loop is gone.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Guards the handlers, timers and tasks. It is released before any handler, timer or task is
    // called, so those may register, unregister or post without deadlock.
    std::mutex lock;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    std::vector<std::function<void()>> tasks;
    int wakeUp = -1; // an event descriptor that a posted task makes readable
};

HostRunLoop::HostRunLoop() : uiThread(std::this_thread::get_id()), native(std::make_unique<Native>()) {}

HostRunLoop::~HostRunLoop() = default;

void HostRunLoop::post(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> hold(native->lock);
        native->tasks.push_back(std::move(task));
    }
    // Woken after the task is queued, so the pass that this ends or starts finds the task in the
    // list.
    native->wake();
}

void HostRunLoop::runOnce(std::chrono::milliseconds longest)
{
    using Clock = std::chrono::steady_clock;
    using Handler = Native::Handler;
    auto& n = *native;
    std::vector<Handler> watched;
    std::vector<pollfd> descriptors;
    auto wait = longest;
    {
        // The handlers are copied so that the poll runs without the lock; other threads can
        // register and post while the UI thread sleeps.
        const std::lock_guard<std::mutex> hold(n.lock);
        watched = n.handlers;
        const auto now = Clock::now();
        // The wait shrinks to the nearest timer: with 50 ms allowed and a timer due in 12.7 ms it
        // becomes 12 ms, as the cast cuts fractions off. An overdue timer counts as zero, since
        // poll takes a negative time as waiting without limit.
        for (const auto& timer : n.timers)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::max(Clock::duration::zero(), timer.due - now)));
        if (!n.tasks.empty())
            wait = std::chrono::milliseconds(0);
    }

    // A descriptor shared by several handlers is polled once; the loop after the poll then calls
    // each handler registered for it.
    for (const auto& h : watched)
        if (std::none_of(descriptors.begin(), descriptors.end(),
                         [&](const pollfd& p) { return p.fd == h.fd; }))
            descriptors.push_back({h.fd, POLLIN, 0});
    descriptors.push_back({n.wakeUp, POLLIN, 0});

    ::poll(descriptors.data(), (nfds_t)descriptors.size(), (int)wait.count());

    for (const auto& descriptor : descriptors)
    {
        // Any reported event counts, including the errors and hang-ups that poll reports unasked.
        // After a timeout or an interrupted poll these fields are zero and nothing is called.
        if (descriptor.revents == 0)
            continue;
        if (descriptor.fd == n.wakeUp)
        {
            // Reading resets the counter to zero. Otherwise the descriptor would stay readable and
            // each later poll would return at once.
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(n.wakeUp, &count, sizeof(count));
            continue;
        }
        // A handler that another thread unregistered meanwhile is not called any more.
        for (const auto& h : watched)
            if (h.fd == descriptor.fd && n.isRegistered(h))
                h.handler->onFDIsSet(h.fd);
    }

    // Due handlers are gathered first and called after the lock is released, because onTimer may
    // itself change the timer list.
    std::vector<Linux::ITimerHandler*> due;
    {
        const std::lock_guard<std::mutex> hold(n.lock);
        const auto now = Clock::now();
        for (auto& timer : n.timers)
        {
            if (timer.due <= now)
            {
                due.push_back(timer.handler);
                // Counted from now rather than from the missed time: a 10 ms timer due at 100 and
                // served at 135 fires once and is next due at 145, with no burst to catch up.
                timer.due = now + timer.interval;
            }
        }
    }
    for (auto* handler : due)
    {
        // Looked up again right before the call, since a handler called earlier in this pass may
        // have unregistered this one.
        bool stillThere = false;
        {
            const std::lock_guard<std::mutex> hold(n.lock);
            stillThere = std::any_of(n.timers.begin(), n.timers.end(),
                                     [&](const Native::Timer& t) { return t.handler == handler; });
        }
        if (stillThere)
            handler->onTimer();
    }

    std::vector<std::function<void()>> toRun;
    {
        const std::lock_guard<std::mutex> hold(n.lock);
        // Swapping empties the queue in one step. A task posted by a running task lands in the
        // emptied list and runs in the next pass, which then does not wait, so a task that reposts
        // itself cannot hold this pass forever.
        toRun.swap(n.tasks);
    }
    for (auto& task : toRun)
        task();
}

tresult HostRunLoop::queryInterface(const TUID iid, void** object)
{
    // Only IRunLoop is answered here; the interface handed out is the native object, which lives
    // as long as this run loop.
    if (std::memcmp(iid, Linux::IRunLoop_iid, sizeof(TUID)) == 0)
        return native->queryInterface(iid, object);
    *object = nullptr;
    return kNoInterface;
}

//======================================================================================================
struct Vst3Instance::Window::Native
{
    Display* display = nullptr;
    ::Window window = 0;
};

Vst3Instance::Window::Window(HostScreen& screen, int width, int height) : native(std::make_unique<Native>())
{
    auto* display = screen.native->display;
    // Borrowed from the screen, which must outlive the window because the destructor still uses
    // the connection.
    native->display = display;
    native->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, (unsigned)width,
                                         (unsigned)height, 0, 0, 0);
    XMapWindow(display, native->window);
    // Waits until the server has handled the requests, so the window exists there before a plug-in
    // on a connection of its own is given its id.
    XSync(display, False);
}

Vst3Instance::Window::~Window()
{
    XDestroyWindow(native->display, native->window);
    XSync(native->display, False);
}

FIDString Vst3Instance::Window::platformType()
{
    return kPlatformTypeX11EmbedWindowID;
}

void* Vst3Instance::Window::handle() const
{
    // An X window is a numeric id, not an address; the pointer merely carries the number and must
    // not be dereferenced.
    return reinterpret_cast<void*>(native->window);
}

void Vst3Instance::Window::resize(int width, int height)
{
    XResizeWindow(native->display, native->window, (unsigned)width, (unsigned)height);
    // Sends the request without waiting for the server to carry it out, unlike the XSync used when
    // the window is made and destroyed.
    XFlush(native->display);
}
} // namespace host_test
