#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace test_support
{
/** How often the kernel has switched to each thread of this process so far (voluntary and involuntary
    context switches, read from /proc/self/task), by thread id. Threads that a step starts are the ids
    that appear across it. */
inline std::map<long, long> wakeUpsByThread()
{
    std::map<long, long> threads;

    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return threads;

    while (const dirent* task = ::readdir(tasks))
    {
        if (task->d_name[0] == '.')
            continue;

        const std::string status = std::string("/proc/self/task/") + task->d_name + "/status";
        auto* f = std::fopen(status.c_str(), "r");

        if (f == nullptr)
            continue; // ended meanwhile

        char line[256];
        long count = 0, wakeUps = 0;

        while (std::fgets(line, sizeof(line), f) != nullptr)
            if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &count) == 1)
                wakeUps += count;

        std::fclose(f);
        threads[std::strtol(task->d_name, nullptr, 10)] = wakeUps;
    }

    ::closedir(tasks);
    return threads;
}

/** The threads of after that before lacks, with their counts in after. */
inline std::map<long, long> threadsStartedBetween(const std::map<long, long>& before,
                                                  const std::map<long, long>& after)
{
    std::map<long, long> started;

    for (const auto& [thread, wakeUps] : after)
        if (before.count(thread) == 0)
            started[thread] = wakeUps;

    return started;
}

/** The sum of the counts of the given threads now; ended threads count nothing. */
inline long wakeUpsNowOf(const std::map<long, long>& threads)
{
    const auto now = wakeUpsByThread();
    long sum = 0;

    for (const auto& entry : threads)
        if (const auto found = now.find(entry.first); found != now.end())
            sum += found->second;

    return sum;
}

/** How many of the given threads are still running. */
inline int runningOf(const std::map<long, long>& threads)
{
    const auto now = wakeUpsByThread();
    int running = 0;

    for (const auto& entry : threads)
        running += now.count(entry.first) != 0 ? 1 : 0;

    return running;
}
} // namespace test_support
