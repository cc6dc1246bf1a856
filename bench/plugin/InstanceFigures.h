#pragma once

// What many instances of the instrument cost one host process: the time to create and prepare the first and
// every further instance, the resident memory each adds, the threads, the wake-ups and the CPU time of the
// instances at rest (no editor, no note, no processBlock), the CPU time of the threads other than the audio
// thread while the host streams silence, and the time to destroy each one.
//
// Times are wall-clock times and the CPU time of the whole process meanwhile (less dependent on the machine's
// load). The process's figures come from the kernel: resident memory from /proc/self/statm, threads from
// /proc/self/status, wake-ups (voluntary context switches of every thread, those that ended included: each
// is a thread going to sleep, to be woken again; preemptions, which depend on the machine's load, are left
// out) and CPU time from getrusage. The host's own figures (its message loop at rest, with no instance)
// are measured first and taken off.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// The platform's message dispatch: with false it sleeps until a message or an event arrives, as a host's
// message loop does.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace instance_figures
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** How a host makes, prepares and frees one instance. */
struct Host
{
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
};

inline double residentMegabytes()
{
    long pages = 0, resident = 0;

    if (auto* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }

    return (double)resident * (double)::sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

inline int threadCount()
{
    int threads = 0;

    if (auto* f = std::fopen("/proc/self/status", "r"))
    {
        char line[256];

        while (std::fgets(line, sizeof(line), f) != nullptr)
            if (std::sscanf(line, "Threads: %d", &threads) == 1)
                break;

        std::fclose(f);
    }

    return threads;
}

/** Wake-ups and CPU time of the whole process so far. */
struct Usage
{
    double wakeups = 0.0;
    double cpuSeconds = 0.0;

    static Usage now()
    {
        rusage r{};
        ::getrusage(RUSAGE_SELF, &r);
        auto seconds = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec * 1.0e-6; };
        return {(double)r.ru_nvcsw, seconds(r.ru_utime) + seconds(r.ru_stime)};
    }

    Usage operator-(const Usage& earlier) const
    {
        return {wakeups - earlier.wakeups, cpuSeconds - earlier.cpuSeconds};
    }
};

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/** Runs the message loop as a host does (sleeping until something arrives) for the given time. */
inline void runMessageLoopFor(int milliseconds)
{
    std::atomic<bool> done{false};
    std::thread stopper(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            juce::MessageManager::callAsync([&] { done = true; });
        });

    while (!done)
        juce::dispatchNextMessageOnSystemQueue(false);

    stopper.join();
}

/** One thread's name, voluntary context switches and CPU time (in clock ticks) so far. */
struct ThreadUsage
{
    std::string name;
    long wakeups = 0;
    long cpuTicks = 0;
};

/** Every thread's usage so far, by thread id. */
inline std::map<long, ThreadUsage> usageByThread()
{
    std::map<long, ThreadUsage> threads;

    if (DIR* tasks = ::opendir("/proc/self/task"))
    {
        while (const dirent* task = ::readdir(tasks))
        {
            if (task->d_name[0] == '.')
                continue;

            const std::string folder = std::string("/proc/self/task/") + task->d_name;
            auto& entry = threads[std::strtol(task->d_name, nullptr, 10)];

            if (auto* f = std::fopen((folder + "/status").c_str(), "r"))
            {
                char line[256], name[64];
                long count = 0;

                while (std::fgets(line, sizeof(line), f) != nullptr)
                {
                    if (std::sscanf(line, "Name: %63[^\n]", name) == 1)
                        entry.name = name;
                    else if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1)
                        entry.wakeups = count;
                }

                std::fclose(f);
            }

            // Fields 14 and 15 of stat, after the name in parentheses: user and system time.
            if (auto* f = std::fopen((folder + "/stat").c_str(), "r"))
            {
                char line[1024];

                if (std::fgets(line, sizeof(line), f) != nullptr)
                    if (const char* afterName = std::strrchr(line, ')'))
                    {
                        long user = 0, system = 0;

                        if (std::sscanf(afterName + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                                        &user, &system) == 2)
                            entry.cpuTicks = user + system;
                    }

                std::fclose(f);
            }
        }

        ::closedir(tasks);
    }

    return threads;
}

/** The message loop's wake-ups and CPU time over a stretch at rest. With INSTANCE_FIGURES_THREADS set, the
    threads that woke or ran meanwhile are listed on the standard error stream. */
inline Usage usageAtRest(int milliseconds)
{
    const bool listThreads = std::getenv("INSTANCE_FIGURES_THREADS") != nullptr;
    const auto threadsBefore = listThreads ? usageByThread() : decltype(usageByThread()){};
    const auto before = Usage::now();
    runMessageLoopFor(milliseconds);
    const auto used = Usage::now() - before;

    if (listThreads)
        for (const auto& [id, thread] : usageByThread())
        {
            const auto earlier = threadsBefore.find(id);
            const auto wakeups =
                thread.wakeups - (earlier != threadsBefore.end() ? earlier->second.wakeups : 0);
            const auto ticks =
                thread.cpuTicks - (earlier != threadsBefore.end() ? earlier->second.cpuTicks : 0);

            if (wakeups != 0 || ticks != 0)
                std::fprintf(stderr, "thread %ld \"%s\": %ld wake-ups, %.0f ms CPU\n", id,
                             thread.name.c_str(), wakeups,
                             1000.0 * (double)ticks / (double)::sysconf(_SC_CLK_TCK));
        }

    return used;
}

/** One audio thread streams silent blocks in real time through every instance; answers the CPU time of the
    other threads per second of streaming. */
inline double otherThreadsCpuWhileStreaming(std::vector<std::unique_ptr<juce::AudioProcessor>>& instances,
                                            int milliseconds, double& audioThreadCpuPercent)
{
    std::atomic<bool> done{false};
    double audioCpuSeconds = 0.0;
    const auto before = Usage::now();

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double>((double)blockSize / sampleRate);
            auto next = std::chrono::steady_clock::now();
            timespec start{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);

            while (!done)
            {
                for (auto& instance : instances)
                {
                    buffer.clear();
                    midi.clear();
                    instance->processBlock(buffer, midi);
                }

                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }

            timespec end{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            audioCpuSeconds =
                (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1.0e-9;
        });

    runMessageLoopFor(milliseconds);
    done = true;
    audio.join();

    const auto used = Usage::now() - before;
    const double seconds = milliseconds / 1000.0;
    audioThreadCpuPercent = 100.0 * audioCpuSeconds / seconds;
    return 100.0 * (used.cpuSeconds - audioCpuSeconds) / seconds;
}

/** Makes the instances one after another and measures them; the figures become the benchmark's counters.
    Must run first in its process, so that the first instance is the first the process ever made. */
inline void measure(benchmark::State& state, const Host& host, int count)
{
    constexpr int restMs = 3000;
    constexpr int settleMs = 7000;

    for (auto _ : state)
    {
        // The host alone, with its desktop (a host shows windows of its own; an instance that goes clears
        // the desktop's default look, which would otherwise set the desktop up then, at a cost of its own).
        juce::Desktop::getInstance();
        runMessageLoopFor(200);
        const auto hostAtRest = usageAtRest(restMs);
        const int hostThreads = threadCount();
        const double hostResident = residentMegabytes();

        std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
        std::vector<double> createMs, createCpuMs, residentAfter;

        for (int i = 0; i < count; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto startUsage = Usage::now();
            auto instance = host.create();
            instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
            instance->prepareToPlay(sampleRate, blockSize);
            createMs.push_back(millisecondsSince(start));
            createCpuMs.push_back(1000.0 * (Usage::now() - startUsage).cpuSeconds);
            instances.push_back(std::move(instance));

            // What a host's message loop does between two loads.
            runMessageLoopFor(20);
            residentAfter.push_back(residentMegabytes());
        }

        runMessageLoopFor(settleMs);
        const auto instancesAtRest = usageAtRest(restMs);
        const int instanceThreads = threadCount();

        double audioThreadCpu = 0.0;
        const double otherThreadsCpu = otherThreadsCpuWhileStreaming(instances, 2000, audioThreadCpu);

        std::vector<double> destroyMs, destroyCpuMs;

        while (!instances.empty())
        {
            const auto start = std::chrono::steady_clock::now();
            const auto startUsage = Usage::now();
            instances.back()->releaseResources();
            instances.pop_back();
            destroyMs.push_back(millisecondsSince(start));
            destroyCpuMs.push_back(1000.0 * (Usage::now() - startUsage).cpuSeconds);
        }

        const double seconds = restMs / 1000.0;
        auto mean = [](const std::vector<double>& v, size_t from)
        {
            double sum = 0.0;
            for (size_t i = from; i < v.size(); ++i)
                sum += v[i];
            return v.size() > from ? sum / (double)(v.size() - from) : 0.0;
        };
        auto maximum = [](const std::vector<double>& v, size_t from)
        { return v.size() > from ? *std::max_element(v.begin() + (long)from, v.end()) : 0.0; };

        state.counters["create_first_ms"] = createMs.front();
        state.counters["create_further_mean_ms"] = mean(createMs, 1);
        state.counters["create_further_max_ms"] = maximum(createMs, 1);
        state.counters["create_first_cpu_ms"] = createCpuMs.front();
        state.counters["create_further_mean_cpu_ms"] = mean(createCpuMs, 1);
        state.counters["rss_host_mb"] = hostResident;
        state.counters["rss_first_mb"] = residentAfter.front() - hostResident;
        state.counters["rss_further_mean_mb"] =
            count > 1 ? (residentAfter.back() - residentAfter.front()) / (double)(count - 1) : 0.0;
        state.counters["rss_all_mb"] = residentAfter.back() - hostResident;
        state.counters["threads_host"] = hostThreads;
        state.counters["threads_per_instance"] = (double)(instanceThreads - hostThreads) / (double)count;
        state.counters["rest_host_wakeups_per_s"] = hostAtRest.wakeups / seconds;
        state.counters["rest_wakeups_per_instance_per_s"] =
            (instancesAtRest.wakeups - hostAtRest.wakeups) / seconds / (double)count;
        state.counters["rest_cpu_percent_all"] =
            100.0 * (instancesAtRest.cpuSeconds - hostAtRest.cpuSeconds) / seconds;
        state.counters["stream_audio_thread_cpu_percent"] = audioThreadCpu;
        state.counters["stream_other_threads_cpu_percent"] = otherThreadsCpu;
        state.counters["destroy_mean_ms"] = mean(destroyMs, 0);
        state.counters["destroy_max_ms"] = maximum(destroyMs, 0);
        state.counters["destroy_mean_cpu_ms"] = mean(destroyCpuMs, 0);
    }
}

/** The program's main: HOME in a folder of its own for the settings and presets, JUCE's message side, then
    the benchmarks. */
inline int runBenchmarks(int argc, char** argv)
{
    char pattern[] = "/tmp/instances-bench-home-XXXXXX";
    const char* home = ::mkdtemp(pattern);

    if (home != nullptr)
        ::setenv("HOME", home, 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize(&argc, argv);

        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;

        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    if (home != nullptr)
        juce::File(home).deleteRecursively();

    return 0;
}
} // namespace instance_figures
