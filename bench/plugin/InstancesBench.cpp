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
// Figures: each commit's product code measured with this program as it is now, RelWithDebInfo, three runs
// each, ranges. Five other helpers' builds kept the 8 cores at a load of 19 to 34 throughout, so wall times
// and even CPU times swing with the load: the kernel's counts, resident memory and the instruction counts
// (callgrind, plugin_bench's constructAndDestroyProcessor, main and worker threads) are the steady figures.
// Times are wall / process CPU in ms; "further" and "destroy" are means; resident memory is first / further
// in MB; wake-ups are voluntary context switches per instance and second at rest; CPU is all twenty at rest
// in % of one core; instructions are millions per construction, first / further.
//
// | after              | create first      | create further    | destroy       |
// |--------------------|-------------------|-------------------|---------------|
// | nothing changed    | 461-667 / 372-505 | 433-547 / 489-579 | 18-84 / 16-33 |
// | shared buffers     | 94-255 / 79-101   | 48-78 / 70-101    | 21 / 18-22    |
// | workers sleep      | 88-173 / 75-113   | 97-149 / 57-67    | 22-38 / 11-15 |
// | requests wake      | 146-363 / 102-295 | 131-148 / 59-78   | 21-26 / 10-12 |
// | editor-only timers | 170-181 / 75-94   | 129-190 / 54-73   | 30-63 / 12-16 |
// | presets once       | 186-200 / 121-140 | 153-192 / 66-80   | 25-58 / 13-15 |
// | workers end        | 125-429 / 94-112  | 100-130 / 61-67   | 5-9 / 3-5     |
//
// | after              | resident    | wake-ups | CPU at rest | instructions  |
// |--------------------|-------------|----------|-------------|---------------|
// | nothing changed    | 61.8 / 30.5 | 797-810  | 45-51       | 171.8 / 149.9 |
// | shared buffers     | 7.9 / 3.3   | 785-833  | 41-51       | 61.0 / 39.0   |
// | workers sleep      | 8.1 / 3.3   | 51-60    | 6.4-7.8     | 61.1 / 39.3   |
// | requests wake      | 9.5 / 3.3   | 32-36    | 5.4-5.9     | 60.8 / 38.9   |
// | editor-only timers | 7.8 / 3.3   | 4.9-5.7  | 1.1-1.6     | 60.9 / 39.0   |
// | presets once       | 8.0 / 3.3   | 3.9-7.0  | 0.9-1.4     | 60.9 / 33.5   |
// | workers end        | 8.1 / 3.2   | 4.3-7.1  | 0.9-1.2     | 61.1 / 33.7   |
//
// Then the construction of a further instance (instructions in millions, first / further, from
// plugin_bench's constructAndDestroyProcessor; CPU and wall in ms from this program, load 8 to 13):
// before 70.8 / 34.6, further 38-58 CPU, 49-82 wall, first 114-186 CPU; pitch table once 31.1; embedded
// layout parsed once 22.6; folder sort by keys 17.5; display tables rendered without worker threads 18.0
// (the 8 thread creations per instance gone: construct and destroy 19.2-22.2 -> 11.9-13.7 ms CPU); patch
// tables rendered only for a new shape 17.3; one pass per folder 66.1 / 17.0, further 39.6-45.5 CPU,
// 43-49 wall (28-31 in runs at a lower load), first 94.8-128.6 CPU, 97.6-139 wall. What remains of a
// further instance's CPU is mostly the kernel's: the page faults of the patch's fresh internal buffers
// (three delay lines and the pitch table, about 2 MB written at construction) in this virtual machine.
// The bundle in the host after these, two runs: create further 79-109 ms wall (76-121 CPU), first 193-230,
// destroy 34-83 ms, resident further 7.3 MB.
// Every instance again writing back the factory presets the user deleted (each of the 162 files looked
// for, where and what to write worked out once per process): further 17.0 -> 18.4 million instructions;
// this program, three runs each, alternating, under a load of 22 to 30: further 35.8-49.8 -> 28.3-38.7 ms
// CPU, 59.9-86.4 -> 32.5-58.0 wall, first 293-401 -> 252-366 CPU (the load swings more than the change).
//
// Threads per instance at rest: 8 until the workers end, then none. What woke at rest then was JUCE's own:
// each instance's parameter-state timer (2 Hz once the parameters rest, each firing waking the timer thread
// and the message thread twice), 10.1-11.2 wake-ups per instance and second, CPU at rest 1.2-1.7 % (load 1-8).
// With that timer parked while the parameters rest: 0.48-0.50 wake-ups per instance and second (the timer
// thread's own 100 ms tick, shared by the process), CPU at rest 0.1-0.3 % for all twenty (load 7-9).
//
// The bundle in JUCE's VST 3 host (host_instances_bench; its first instance follows the host's scan), at
// first / in the end: create further 479-597 / 153-168 ms wall, resident further 34.0 / 7.0 MB, destroy
// 131-143 / 117-122 ms, wake-ups 815-844 / 51-56 per instance and second, CPU at rest 48-55 / 11.3-11.4 %.
// What remains there is JUCE's: its VST 3 wrapper's message thread polls every millisecond while the host
// has attached no run loop (about 1,000 wake-ups and 9 % of a core per process, whatever the instances
// do), and host and wrapper make and destroy a parameter object for each of the 2,000 and more MIDI
// controller parameters of every instance.
//
// A parameter state made off the message thread starting no timer (patch 01 of
// cmake/juce-patches/juce_audio_processors/), before / after, three runs each, alternating, load 10 to 23:
// this program, whose instances are made on the message thread, where the state starts its timer as before,
// create further 25.0-32.1 / 22.7-36.2 ms wall, first 74-94 / 66-122, resident first 9.0-9.3 / 9.0-9.2 MB,
// further 3.55 / 3.55 MB; the bundle in JUCE's host, whose instances are made on the host's thread, where the
// state now starts none, create further 56.7-78.8 / 57.1-63.2 ms wall (50.6-68.6 / 49.6-63.9 CPU), first
// 68-142 / 71-115, destroy 37-51 / 49-56, resident first 7.3-7.5 / 7.4-7.5 MB, further 7.40 / 7.40 MB,
// wake-ups at rest 52-55 / 50-56 per instance and second: no change beyond the swing of the load (the
// processor stopped the state's timer right after the state was made before, and its flush starts it at the
// first change either way).

#include "InstanceFigures.h"

#include "plugin/VelkorPluginAudioProcessor.h"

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
    return instance_figures::runBenchmarks(argc, argv);
}
