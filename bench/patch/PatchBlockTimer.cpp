// The patch's block rendering as BM_FullPatchHeldNote measures it (the same
// rig, FullPatchRig.h), timed by the program itself: the Windows build has
// no Google Benchmark, and bench/windows-against-linux.sh runs this program
// of both builds side by side, the Windows one under wine.
//
//   patch_block_timer [--block N] [--rounds R] [--seconds S] [--copy C]
//
// Renders blocks of N samples (512) for R rounds (5) of about S seconds
// (1.0) each, after a warm-up round, and prints the copy of the block routine
// that runs (the one the patch chose for this processor, or copy C where this
// build has it and the processor runs it: "vector" (Linux), "avx512", "avx2",
// "avx" (Windows) or "baseline"), each round's figure and their median:
//   copy: AVX-512
//   round 1: 41.2 x real time, 505.3 ns per sample
//   median: 41.0 x real time, 508.1 ns per sample
// "x real time": seconds of audio per second of the thread's CPU time.

#include "FullPatchRig.h"
#include "patch/SoundPatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace
{

using namespace ORVA;

struct Options
{
    std::size_t block = 512;
    int rounds = 5;
    double seconds = 1.0;
    const char* copy = nullptr;
};

const std::pair<const char*, simd::Copy> copyNames[] = {{"vector", simd::Copy::vectorExtensions},
                                                        {"avx512", simd::Copy::avx512},
                                                        {"avx2", simd::Copy::avx2},
                                                        {"avx", simd::Copy::avx},
                                                        {"baseline", simd::Copy::baseline}};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (name == "--block")
            options.block = static_cast<std::size_t>(std::strtoul(value, nullptr, 10));
        else if (name == "--rounds")
            options.rounds = std::atoi(value);
        else if (name == "--seconds")
            options.seconds = std::atof(value);
        else if (name == "--copy")
            options.copy = value;
        else
            return false;
    }
    return options.block > 0 && options.block <= 4096 && options.rounds > 0 && options.seconds > 0.0;
}

// The CPU time this thread has taken, in seconds: the machine is shared, so
// wall-clock time would count the other programs' turns.
double threadSeconds()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// Nanoseconds per sample of one round: blocks until the round's CPU time is
// up.
double timeRound(bench::FullPatchRig& rig, double seconds)
{
    const double start = threadSeconds();
    long blocks = 0;
    double now;
    do
    {
        for (int i = 0; i < 16; ++i)
            rig.processBlock();
        blocks += 16;
        now = threadSeconds();
    } while (now - start < seconds);
    return (now - start) * 1e9 / (static_cast<double>(blocks) * static_cast<double>(rig.blockSize));
}

void print(const char* label, double nsPerSample, double rate)
{
    std::printf("%s: %.1f x real time, %.1f ns per sample\n", label, 1e9 / (nsPerSample * rate), nsPerSample);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::fprintf(stderr, "usage: patch_block_timer [--block N] [--rounds R] [--seconds S] [--copy C]\n");
        return 2;
    }
    bench::FullPatchRig rig(options.block);
    if (options.copy != nullptr)
    {
        const auto* named =
            std::find_if(std::begin(copyNames), std::end(copyNames),
                         [&](const auto& c) { return std::strcmp(c.first, options.copy) == 0; });
        if (named == std::end(copyNames) || !SoundPatch::copyRuns(named->second))
        {
            std::fprintf(stderr, "copy %s: not in this build, or not run by this processor\n", options.copy);
            return 2;
        }
        rig.patch.body().runCopy(named->second);
    }
    std::printf("copy: %s\n", SoundPatch::instructionSetOf(rig.patch.body().copyRun()));
    timeRound(rig, options.seconds / 2.0);
    std::vector<double> rounds;
    for (int r = 0; r < options.rounds; ++r)
    {
        rounds.push_back(timeRound(rig, options.seconds));
        print(("round " + std::to_string(r + 1)).c_str(), rounds.back(), rig.rate);
    }
    std::sort(rounds.begin(), rounds.end());
    print("median", rounds[rounds.size() / 2], rig.rate);
    std::fflush(stdout);
    return 0;
}
