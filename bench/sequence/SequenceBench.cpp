// The note sequence's stored text and its playback routine:
// - sequenceEncode / sequenceDecode: the "midiSequence" text of 20,000 notes written and read back
//   (decode includes sorting and matching the pairs); target under 50 ms each.
// - sequencePlayback/N: one 512-sample block at 44.1 kHz and 120 bpm over 10,000 notes spread over N
//   beats, the host playing with the loop on, with the heap calls per block counted; target under 20 µs
//   and none.
//
// Run: build/bench/sequence/sequence_bench

#include "sequence/MidiState.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

namespace
{
/** Notes one after another on a rising and falling line, `spacing` beats apart, each lasting the
    spacing or half of it. */
void fillNotes(juce::MidiMessageSequence& sequence, int count, double spacing)
{
    for (int i = 0; i < count; ++i)
    {
        const auto start = i * spacing;
        const auto note = 36 + (i * 7) % 48;
        const auto end = start + (i % 2 == 0 ? spacing - 0.00025 : spacing * 0.5);
        sequence.addEvent(
            juce::MidiMessage::noteOn(1, note, (juce::uint8)(1 + i % 127)).withTimeStamp(start));
        sequence.addEvent(juce::MidiMessage::noteOff(1, note).withTimeStamp(end));
    }

    sequence.updateMatchedPairs();
}

struct Scene
{
    explicit Scene(int notes, double spacing = 0.25)
    {
        fillNotes(state.sequence, notes, spacing);
        state.publishSequence();
        state.bars = 1 << 12; // 16384 beats hold every line of notes
    }

    juce::ValueTree tree{"Parameters"};
    juce::UndoManager undo;
    Harnwick::MidiState state{"sequence1", 0, tree, &undo};
};

void sequenceEncode(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene(20000);

    for (auto _ : benchState)
        benchmark::DoNotOptimize(scene.state.encodeSequence());
}
BENCHMARK(sequenceEncode)->Unit(benchmark::kMillisecond);

void sequenceDecode(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene(20000);
    const auto text = scene.state.encodeSequence();

    for (auto _ : benchState)
    {
        scene.state.decodeSequence(text);
        benchmark::DoNotOptimize(scene.state.sequence.getNumEvents());
    }

    if (scene.state.sequence.getNumEvents() != 40000)
        benchState.SkipWithError("decoded the wrong number of events");
}
BENCHMARK(sequenceDecode)->Unit(benchmark::kMillisecond);

void sequencePlayback(benchmark::State& benchState)
{
    if (!heap_hooks::areInstalled())
    {
        benchState.SkipWithError("this build keeps its own allocator: heap calls cannot be counted");
        return;
    }

    // Argument: the beats that the 10,000 notes take (2500: a note every quarter; 64: about 3.6
    // notes per block).
    juce::ScopedJuceInitialiser_GUI gui;
    const auto length = (double)benchState.range(0);
    Scene scene(10000, length / 10000.0);
    scene.state.loopEnabled = true;
    scene.state.loopStart = 0.0;
    scene.state.loopEnd = length; // the whole line of notes, so blocks also cross the loop's end

    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    Harnwick::PlaybackTransport transport;
    transport.sampleRate = sampleRate;
    transport.numSamples = blockSize;
    transport.hostPlaying = true;
    juce::int64 position = 0;
    long events = 0;

    heap_hooks::reset();
    {
        const heap_hooks::CountOnThisThread counted;

        for (auto _ : benchState)
        {
            midi.clear();
            transport.ppqPosition = (double)position * 2.0 / sampleRate;
            scene.state.passInNextMidiBuffer(midi, juce::Optional<double>(120.0), transport);
            events += midi.getNumEvents();
            position += blockSize;
        }
    }

    benchState.counters["allocations_per_block"] =
        benchmark::Counter((double)heap_hooks::count() / (double)benchState.iterations());
    benchState.counters["events_per_block"] =
        benchmark::Counter((double)events / (double)benchState.iterations());
}
BENCHMARK(sequencePlayback)->Arg(2500)->Arg(64)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
