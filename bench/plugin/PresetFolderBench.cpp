// Creating a further instance (construct and destroy, after a first one installed the factory presets) with
// unusual preset folders: the factory presets alone; 20,000 presets more in 40 folders; a link to "/" in the
// preset folder; a link to "/usr". The folder walk of the constructor lists them all. And the first instance
// of a fresh account, which writes the factory presets.
//
// Run: build/bench/plugin/preset_folder_bench
//
// Goal: under one second each, whatever the preset folder holds.
//
// Figures (RelWithDebInfo, wall ms per further instance, mean of 3; the machine shared with seven other
// builds at a load of 18 to 30, so times swing by a factor of two):
//
// | folder                 | walk following every link | links above the root not followed, bounded |
// |------------------------|---------------------------|--------------------------------------------|
// | factory presets (162)  | 18.6                      | 9.0-16.4                                   |
// | 20,000 presets more    | 244                       | 85-197                                     |
// | a link to "/"          | 33,183 (1,969 presets)    | 9.9-11.4 (162)                             |
// | a link to "/usr"       | 8,881 (164 presets)       | 366-367 (164: the walk stops after         |
// |                        |                           | maximumEntries entries)                    |
//
// Factory presets written through the checked writer, each file that is there looked at for being cut short
// (three runs each, load of 40 on 8 cores, wall ms):
//
// | instance                      | unchecked writes, any file kept | checked writes, cut files written again |
// |-------------------------------|---------------------------------|-----------------------------------------|
// | further (factory presets)     | 9.6, 9.6, 23.8                  | 9.7, 12.7, 31.9                         |
// | first (writes 162 presets)    | 50.2, 62.8, 65.8                | 40.3, 59.5, 60.7                        |

#include "PrivateHome.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
enum Folder
{
    factoryOnly,
    manyPresets,
    linkToRoot,
    linkToUsr,
};

void prepare(Folder kind)
{
    const auto root = velkor::PresetManager::getPresetRootFolder();
    root.createDirectory();

    if (kind == manyPresets)
    {
        const auto text = root.getSiblingFile("x").getFullPathName(); // any small text
        for (int folder = 0; folder < 40; ++folder)
        {
            const auto sub = root.getChildFile("Many " + juce::String(folder));
            sub.createDirectory();
            for (int i = 0; i < 500; ++i)
                sub.getChildFile("Preset " + juce::String(i) + ".preset").replaceWithText(text);
        }
    }
    else if (kind == linkToRoot)
        juce::File("/").createSymbolicLink(root.getChildFile("System"), true);
    else if (kind == linkToUsr)
        juce::File("/usr").createSymbolicLink(root.getChildFile("Usr"), true);
}
} // namespace

static void furtherInstance(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const PrivateHome home("preset-folder-bench"); // made afresh for each kind of folder
    prepare(static_cast<Folder>(state.range(0)));
    {
        VelkorPluginAudioProcessor first; // installs the factory presets
    }

    for (auto _ : state)
    {
        auto instance = std::make_unique<VelkorPluginAudioProcessor>();
        benchmark::DoNotOptimize(instance->presetManager->getNumPresets());
        state.counters["presets"] = instance->presetManager->getNumPresets();
        instance.reset();
    }
}
BENCHMARK(furtherInstance)
    ->Arg(factoryOnly)
    ->Arg(manyPresets)
    ->Arg(linkToRoot)
    ->Arg(linkToUsr)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The first instance of a fresh account, which writes the 162 factory presets into an empty preset folder.
static void firstInstance(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const PrivateHome home("preset-folder-bench");

    for (auto _ : state)
    {
        state.PauseTiming();
        velkor::PresetManager::getPresetRootFolder().deleteRecursively();
        state.ResumeTiming();
        auto instance = std::make_unique<VelkorPluginAudioProcessor>();
        benchmark::DoNotOptimize(instance->presetManager->getNumPresets());
        state.counters["presets"] = instance->presetManager->getNumPresets();
        instance.reset();
    }
}
BENCHMARK(firstInstance)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
