// The piano-roll editor's painting, with the software renderer:
// - pianoRollPaintNotes: the note grid of 1120 x 800 painting 10,000 notes spread over 16 bars, all in view;
//   target under 16 ms.
// - pianoRollPlayheadRepaint: the whole editor painted again after the play position moved, its three parts
//   coming from their buffered images (the container alone repaints); target under 2 ms.
// - rulerPaint/<bars>: the ruler of 1120 pixels painting a sequence of that many bars, all in view (every
//   bar's tick and number, one bar per pixel once bars are narrower than that).
//
// Run: build/bench/sequence/piano_roll_bench

#include "sequence/MidiComponent.h"

#include <benchmark/benchmark.h>

namespace
{
struct Scene
{
    Scene()
    {
        state.bars = 16;

        for (int i = 0; i < 10000; ++i)
        {
            const auto start = (i * 64.0) / 10000.0;
            const auto note = 36 + (i * 7) % 48;
            state.sequence.addEvent(
                juce::MidiMessage::noteOn(1, note, (juce::uint8)(1 + i % 127)).withTimeStamp(start));
            state.sequence.addEvent(juce::MidiMessage::noteOff(1, note).withTimeStamp(start + 0.2));
        }

        state.sequence.updateMatchedPairs();
        editor.setSize(75 + 1120, 30 + 800);
        editor.setMidiState(&state);
    }

    juce::ValueTree tree{"Parameters"};
    juce::UndoManager undo;
    Harnwick::MidiState state{"sequence1", 0, tree, &undo};
    Harnwick::MidiComponent editor;
};

void pianoRollPaintNotes(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    auto& grid = scene.editor.getNoteEditor();
    juce::Image image(juce::Image::ARGB, grid.getWidth(), grid.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : benchState)
    {
        juce::Graphics g(image);
        grid.paint(g);
    }
}
BENCHMARK(pianoRollPaintNotes)->Unit(benchmark::kMillisecond);

void pianoRollPlayheadRepaint(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    auto& editor = scene.editor;
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true,
                      juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, false); // fills the parts' buffered images
    }
    double position = 0.0;

    for (auto _ : benchState)
    {
        position = position > 60.0 ? 0.0 : position + 0.05;
        scene.state.playPosition = position;
        editor.checkPlayPosition();
        juce::Graphics g(image);
        editor.paintEntireComponent(g, false);
    }
}
BENCHMARK(pianoRollPlayheadRepaint)->Unit(benchmark::kMicrosecond);

void rulerPaint(benchmark::State& benchState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene;
    scene.state.bars = (int)benchState.range(0);
    auto& grid = scene.editor.getNoteEditor();
    grid.horizontalZoom = 1.0f;
    grid.horizontalScroll = 0.0f;
    grid.applyViewChange();
    auto& ruler = scene.editor.getRuler();
    juce::Image image(juce::Image::ARGB, ruler.getWidth(), ruler.getHeight(), true,
                      juce::SoftwareImageType());

    for (auto _ : benchState)
    {
        juce::Graphics g(image);
        ruler.paint(g);
    }
}
BENCHMARK(rulerPaint)->Arg(16)->Arg(128)->Arg(1024)->Arg(1 << 30)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
