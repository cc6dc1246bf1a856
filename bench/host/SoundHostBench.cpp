// The built bundle's sound through a stand-in host (JUCE's own VST 3 hosting, as tests/host uses it): the
// note pattern of plugin_bench's wholeProcessorNotePattern (a note every 501 ms, held for half of it, 48 kHz)
// and the same instance four seconds after its last note, in blocks of 64 and 512 samples, with no editor.
// x_realtime is seconds of audio per second of processing time on one core; it depends on the machine's
// load, so run it when the machine is quiet, and more than once.
// The figures include the stand-in host's own work per block: JUCE's VST 3 hosting looks at a flag of every
// parameter on every block (about 13,500 instructions a block under callgrind), which weighs most on silent
// 64-sample blocks. plugin_bench measures the instance alone.
//
// Run: build/bench/host/host_sound_bench

#include "NotePattern.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** A private HOME, JUCE's message side and the bundle's one instance. */
struct Host
{
    explicit Host(int blockSize)
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, juce::File(GORVANTH_VST3_BUNDLE).getFullPathName());
        if (types.size() != 1)
            return;
        juce::String error;
        instance = format.createInstanceFromDescription(*types[0], NotePattern::rate, blockSize, error);
    }

    ~Host()
    {
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        home.deleteRecursively();
    }

    juce::File home{juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getNonexistentChildFile("gorvanth-sound-bench", "")};
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** The bundle's instance, prepared for the benchmark's block size; null (and the benchmark skipped) if the
    bundle did not load. */
std::unique_ptr<NotePattern> patternOf(Host& host, benchmark::State& state)
{
    if (host.instance == nullptr)
    {
        state.SkipWithError("the bundle did not load");
        return nullptr;
    }
    return std::make_unique<NotePattern>(*host.instance, (int)state.range(0));
}

void bundleNotePattern(benchmark::State& state)
{
    Host host((int)state.range(0));
    const auto played = patternOf(host, state);
    if (played == nullptr)
        return;

    auto& pattern = *played;
    pattern.playSeconds(2.0, true);
    pattern.playToTheNextNote();
    long blocks = 0;

    for (auto _ : state)
        for (int b = 0; b < NotePattern::period / pattern.blockSize; ++b, ++blocks)
            pattern.playBlock(true);

    reportRealTime(state, blocks, pattern.blockSize);
}
BENCHMARK(bundleNotePattern)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

void bundleSilent(benchmark::State& state)
{
    Host host((int)state.range(0));
    const auto played = patternOf(host, state);
    if (played == nullptr)
        return;

    auto& pattern = *played;
    pattern.playSeconds(0.5, true);
    pattern.playSeconds(4.0, false);
    long blocks = 0;

    for (auto _ : state)
    {
        pattern.playBlock(false);
        ++blocks;
    }

    reportRealTime(state, blocks, pattern.blockSize);
}
BENCHMARK(bundleSilent)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
