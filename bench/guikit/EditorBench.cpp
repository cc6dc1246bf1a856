// Opening the editor: createEditor, the first layout and the first paint into an image, for a layout of
// 100 stock items (combo boxes, text and toggle buttons, labels and MIDI learn items, each bound to a
// parameter where it can be) in five views. Target: under 150 ms.
// And the editor's 40 Hz tick while nothing asks for a resize: heap calls per tick (target: none).
//
// Run: build/bench/guikit/editor_bench

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/CanvasProcessor.h"

#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

namespace
{
// Stands in for a real plug-in: the constructor registers 60 parameters and hands over a layout
// naming them by ID, while the audio callbacks stay empty because only the editor is measured.
class BenchProcessor : public fenwood::CanvasProcessor
{
public:
    BenchProcessor()
        : fenwood::CanvasProcessor(
              BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        // Twenty of each kind, one for every group of items below (5 views x 4 groups). The ID
        // stems and the 0 to 19 range must match the strings written into the layout.
        for (int i = 0; i < 20; ++i)
        {
            addParameter(new juce::AudioParameterChoice({"choice" + juce::String(i), 1},
                                                        "Choice " + juce::String(i),
                                                        {"One", "Two", "Three", "Four"}, 0));
            addParameter(new juce::AudioParameterBool({"switch" + juce::String(i), 1},
                                                      "Switch " + juce::String(i), false));
            addParameter(new juce::AudioParameterFloat({"level" + juce::String(i), 1},
                                                       "Level " + juce::String(i), 0.0f, 1.0f, 0.5f));
        }

        juce::String xml = R"(<canvas><View id="root" flex-direction="column">)";

        for (int v = 0; v < 5; ++v)
        {
            xml << R"(<View class="group" flex-direction="row" flex-wrap="wrap">)";

            for (int i = 0; i < 4; ++i)
            {
                // Numbers the groups across the views, so v = 2 and i = 3 give 11, which binds to
                // choice11, switch11 and level11.
                const auto n = juce::String(v * 4 + i);
                // Five items a pass, so 5 x 4 x 5 = 100. Both buttons share one switch parameter.
                xml << "<ComboBox parameter=\"choice" << n << "\"/>"
                    << "<TextButton parameter=\"switch" << n << "\" text=\"On\"/>"
                    << "<ToggleButton parameter=\"switch" << n << "\"/>"
                    << "<Label parameter=\"level" << n << "\"/>"
                    << "<MidiLearn/>";
            }

            xml << "</View>";
        }

        xml << "</View></canvas>";
        // The length is in UTF-8 bytes and leaves out the terminating null.
        canvasState.setGuiValueTree(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
};

void editorOpenLayoutAndFirstPaint(benchmark::State& run)
{
    // Declared first so that it is destroyed last, after the processor and every editor.
    juce::ScopedJuceInitialiser_GUI gui;
    BenchProcessor processor;

    for (auto _ : run)
    {
        // The editor dies at the end of each pass, so its destruction is timed too; the processor
        // is built once, outside the timing.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        benchmark::DoNotOptimize(image.getPixelAt(1, 1));
    }
}

void editorIdleTickHeapCalls(benchmark::State& run)
{
    juce::ScopedJuceInitialiser_GUI gui;
    BenchProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    // Casting to a reference throws if the editor is no Timer. The callback is then called
    // directly, without waiting for a message loop.
    auto& timer = dynamic_cast<juce::Timer&>(*editor);
    long heapCalls = 0;
    long ticks = 0;

    for (auto _ : run)
    {
        heap_hooks::reset();
        {
            // Lives in its own block so that counting has ended before the total is read.
            heap_hooks::CountOnThisThread counting;
            timer.timerCallback();
        }
        heapCalls += heap_hooks::count();
        ++ticks;
    }

    run.counters["heapCallsPerTick"] =
        ticks > 0 ? static_cast<double>(heapCalls) / static_cast<double>(ticks) : 0.0;
    // Reported beside the count because zero heap calls mean something only with the hooks in
    // place.
    run.counters["hooksInstalled"] = heap_hooks::areInstalled() ? 1.0 : 0.0;
}
} // namespace

BENCHMARK(editorOpenLayoutAndFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(editorIdleTickHeapCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
