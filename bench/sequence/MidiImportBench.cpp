// Reading a dropped MIDI file into a sequence:
// - midiImportRepeatedNoteOns/KB: a file of KB kilobytes holding one note-on after another of the same
//   note without note-offs (about 350,000 events per megabyte), the worst case for pairing the notes.
//   Reported: the events the sequence holds afterwards.
//
// Run: build/bench/sequence/midi_import_bench

#include "sequence/DragToImportMidiComponent.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File writeRepeatedNoteOns(int kilobytes)
{
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("midi-import-bench-" + juce::String(kilobytes) + ".mid");

    if (file.getSize() > 0)
        return file;

    // Running status: one byte of delta time and two data bytes per note-on.
    juce::MidiMessageSequence track;
    const int events = kilobytes * 1024 / 3;

    for (int i = 0; i < events; ++i)
        track.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), (double)i);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(96);
    midi.addTrack(track);
    juce::FileOutputStream out(file);
    out.setPosition(0);
    out.truncate();
    midi.writeTo(out);
    return file;
}

void midiImportRepeatedNoteOns(benchmark::State& state)
{
    const auto file = writeRepeatedNoteOns((int)state.range(0));
    int events = 0;

    for (auto _ : state)
    {
        auto result = Harnwick::DragToImportMidiComponent::readMidiFile(file, true);
        events = result ? result->sequence.getNumEvents() : -1;
        benchmark::DoNotOptimize(events);
    }

    state.counters["events"] = events;
}
BENCHMARK(midiImportRepeatedNoteOns)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
