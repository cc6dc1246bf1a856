#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace testsupport
{
/** Runs job(0) .. job(count - 1) on up to four threads (jobs independent of one another, such as
    renders). */
inline void forEachInParallel(std::size_t count, const std::function<void(std::size_t)>& job)
{
    const std::size_t threads = std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back(
            [&]
            {
                for (std::size_t i = next++; i < count; i = next++)
                    job(i);
            });
    for (auto& w : workers)
        w.join();
}
} // namespace testsupport
