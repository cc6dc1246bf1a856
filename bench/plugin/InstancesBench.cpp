// Twenty instances of the processor in one process, made, kept at rest, streamed and destroyed as a host
// does it (see InstanceFigures.h for the figures). The first instance is the first the process makes, so the
// program runs this one benchmark alone.
//
// Run: build/bench/plugin/instances_bench
//
// Goal: create and prepare the first instance in at most 100 ms and every further one in at most 30 ms,
// destroy one in at most 20 ms; at most 64 MB of resident memory for the first and 8 MB for every further
// one; at rest at most 10 wake-ups per instance per second and 1 % of one core for all twenty.
//
// Figures (RelWithDebInfo; wall times taken while five other builds kept the 8 cores at a load of 8 to 16,
// so the CPU times and the kernel's counts are the steadier ones; ranges over repeated runs). Times are
// wall / CPU milliseconds; "further" and "destroy" are means; resident memory is first / further in MB;
// wake-ups are per instance and second, at rest; CPU is all twenty at rest, in % of one core.
//
// | after           | create first    | create further  | destroy     | resident    | wake-ups | CPU   |
// |-----------------|-----------------|-----------------|-------------|-------------|----------|-------|
// | nothing changed | 220-421/218-361 | 212-292/275-384 | 46-61/80-85 | 62.8 / 30.5 | 895-921  | 30-46 |
// | shared buffers  | 56-104/58-81    | 40-56/55-79     | 43-49/50-72 | 8.6 / 3.3   | 883-936  | 34-36 |
// | envelope worker | 48-50/50-58     | 34-69/41-50     | 28-44/14-29 | 8.5 / 3.3   | 81-96    | 5-6   |
// | woken requests  | 45-80/50-83     | 30-60/34-46     | 36-47/21-29 | 8.5 / 3.3   | 57-65    | 3.8-4.7 |
// | editor timers   | 84-119/76-83    | 109-126/55-56   | 38-82/24-42 | 8.7 / 3.3   | 3.8-4.8  | 0.7-0.9 |
// | presets once    | 165-176/109-152 | 130-191/69-70   | 84-86/39-43 | 8.6 / 3.3   | 2.4-5.4  | 0.5-1.1 |
//
// Eight threads per instance throughout.
//
// The bundle in JUCE's VST 3 host (host_instances_bench; its first instance follows the host's scan, which
// has loaded the bundle and made one instance already):
//
// | after           | create further | resident further | wake-ups |
// |-----------------|----------------|------------------|----------|
// | nothing changed | 212-358 ms     | 34.0 MB          | 927      |
// | shared buffers  | 100 ms         | 7.1 MB           | 950      |

#include "InstanceFigures.h"

#include "plugin/VelkorPluginAudioProcessor.h"

#include <cstdlib>

namespace
{
constexpr int instanceCount = 20;
}

static void twentyInstances(benchmark::State& state)
{
    instance_figures::Host host;
    host.create = [] { return std::make_unique<VelkorPluginAudioProcessor>(); };
    instance_figures::measure(state, host, instanceCount);
}
BENCHMARK(twentyInstances)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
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
