#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace test_support
{

/** Threads that keep the processors busy for as long as they live, so that a race runs beside them as on a
    loaded machine: its threads are stopped at any point for a while. */
class BusyLoops
{
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back(
                [this]
                {
                    while (running.load(std::memory_order_relaxed))
                    {
                    }
                });
    }

    ~BusyLoops()
    {
        running = false;
        for (auto& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
};

} // namespace test_support
