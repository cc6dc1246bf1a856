// The note grid's mouse editing:
// - noteGridMoveDrag: one drag event of a move of 1,000 selected notes in a sequence of 10,000 (the notes
//   moved, the selection rebuilt, the sequence sorted and stored); target under 16 ms.
//
// Run: build/bench/sequence/note_editing_bench

#include "sequence/MidiComponent.h"

#include <benchmark/benchmark.h>

namespace
{
juce::MouseEvent eventAt(juce::Component& c, juce::Point<float> position, juce::Point<float> press)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            press, now, 1, false);
}

void noteGridMoveDrag(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::ValueTree tree{"Parameters"};
    juce::UndoManager undo;
    Harnwick::MidiState state{"sequence1", 0, tree, &undo};
    state.bars = 16;

    // 100 rows of 100 notes, 0.6 beats long, 0.64 apart.
    for (int i = 0; i < 10000; ++i)
    {
        const auto start = (i / 100) * 0.64;
        const auto note = 14 + i % 100;
        state.sequence.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100).withTimeStamp(start));
        state.sequence.addEvent(juce::MidiMessage::noteOff(1, note).withTimeStamp(start + 0.6));
    }

    state.sequence.updateMatchedPairs();

    Harnwick::MidiComponent editor;
    editor.setSize(75 + 1120, 30 + 800);
    editor.setMidiState(&state);
    auto& grid = editor.getNoteEditor();
    grid.horizontalZoom = 4.0f; // 70 pixels a beat
    grid.applyViewChange();

    for (int k = 0; k < 1000; ++k)
    {
        const auto i = 100 + 9 * k;
        const auto start = (i / 100) * 0.64;
        grid.selection.insert(
            {14 + i % 100, Harnwick::beatsToTicks(start), Harnwick::beatsToTicks(start + 0.6)});
    }

    // The body of note 100 (note 14 from beat 0.64).
    const juce::Point<float> press{(float)((0.64 + 0.3) * 70.0), 113 * 6.25f + 3.0f};
    grid.mouseDown(eventAt(grid, press, press));

    if (!grid.gestures.gesture.moving || grid.gestures.dragRecords.moved.size() != 1000)
    {
        benchState.SkipWithError("the press did not start a move of 1,000 notes");
        return;
    }

    bool forth = true;

    for (auto _ : benchState)
    {
        grid.mouseDrag(eventAt(grid, press + juce::Point<float>(forth ? 70.0f : -35.0f, 0.0f), press));
        forth = !forth;
    }

    grid.mouseUp(eventAt(grid, press, press));
}
BENCHMARK(noteGridMoveDrag)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
