// Damaged layouts that are heavy to open.
// - editorWith5000PresetMenus: the shipped layout with its "PresetMenu" node copied 5,000 times; the editor
//   made (not painted). Each copy is a preset panel over the same preset folder of 162 presets. Reports the
//   time per editor and the process's CPU time per editor; target: shown within a second.
//
// Run under a display: xvfb-run -a build/bench/gui/items/gui_items_bench --benchmark_filter=editorWith5000
// For a load-independent figure, count instructions:
//   valgrind --tool=callgrind --toggle-collect='fenwood::CanvasProcessor::createEditor*' <the same>

#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasPluginEditor.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "resources/BinaryData.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec +
           1.0e-6 * (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

juce::String layoutWithCopies(const juce::Identifier& type, int copies)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource("canvas_xml", size);
    auto layout = juce::ValueTree::fromXml(juce::String::fromUTF8(data, size));

    std::vector<juce::ValueTree> open{layout};
    while (!open.empty())
    {
        auto node = open.back();
        open.pop_back();
        if (node.hasType(type))
        {
            auto parent = node.getParent();
            for (int i = 1; i < copies; ++i)
                parent.appendChild(node.createCopy(), nullptr);
            break;
        }
        for (const auto& child : node)
            open.push_back(child);
    }
    return layout.toXmlString();
}

void editorWith5000PresetMenus(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    const auto layout = layoutWithCopies("PresetMenu", 5000);
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());

    double cpu = 0.0;
    for (auto _ : state)
    {
        const auto before = processCpuSeconds();
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        cpu += processCpuSeconds() - before;
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpu / (double)state.iterations());
}
} // namespace

BENCHMARK(editorWith5000PresetMenus)->Unit(benchmark::kMillisecond)->Iterations(3);
