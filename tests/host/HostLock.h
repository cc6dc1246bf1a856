#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace host_test
{

/** A lock of the host's own (L) that its component handler takes inside each edit the plug-in reports, as a
    host guards its lanes; the plug-in's message thread then waits for it. A report that waited longer than
   the limit found the host hung on the plug-in (a host thread held the lock while it waited for that message
    thread): it goes on without the lock and counts a hang, so that the case ends and tells. Once the host
    hung, no edit waits any more until reset. (A condition, not a timed mutex: a thread build does not see a
    timed mutex taken with a time limit, and would report its release.) */
class HostLock
{
public:
    explicit HostLock(std::chrono::milliseconds waitLimit) : limit(waitLimit) {}

    void lock()
    {
        std::unique_lock<std::mutex> hold(mutex);
        freed.wait(hold, [this] { return !held; });
        held = true;
    }

    void unlock()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            held = false;
        }
        freed.notify_all();
    }

    /** Inside an edit: waits for the lock, at most the limit, and notes that a report waits meanwhile. */
    void takeInsideEdit()
    {
        if (hangs.load() > 0)
            return;
        waiting = true;
        {
            std::unique_lock<std::mutex> hold(mutex);
            if (!freed.wait_for(hold, limit, [this] { return !held; }))
                ++hangs;
        }
        waiting = false;
    }

    /** Returns once a report waits inside an edit for the lock. */
    void untilAReportWaits() const
    {
        while (!waiting.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    /** Edits wait again (a new case or round). */
    void reset()
    {
        hangs = 0;
        waiting = false;
    }

    std::atomic<bool> waiting{false};
    std::atomic<int> hangs{0};

private:
    const std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable freed;
    bool held = false;
};

} // namespace host_test
