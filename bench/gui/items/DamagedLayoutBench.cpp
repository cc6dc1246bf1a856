// Damaged layouts that are heavy to open.
// - editorWith5000PresetMenus: the shipped layout with its "PresetMenu" node copied 5,000 times (in piles of
//   1,000 over the node's parent, since a layout may give one node at most 1,024). Each copy is a preset
//   panel over the same preset folder of 162 presets. Reports the time per editor made (not painted), and
//   the process's CPU time per editor to make it (cpu_ms), to make it, size it to 1120 x 800 and paint it
//   once in full (open_cpu_ms), and to close it (close_cpu_ms); target: shown within a second.
//
// Run under a display: xvfb-run -a build/bench/gui/items/gui_items_bench --benchmark_filter=editorWith5000
// For a load-independent figure, count instructions of the open or of the close:
//   valgrind --tool=callgrind --toggle-collect='*measuredOpen*' <the same>
//   valgrind --tool=callgrind --toggle-collect='*measuredClose*' <the same>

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
            // A layout may give one node no more than a container's most children: the copies lie in piles
            // of 1,000, bare "contents" views over the whole parent, so that each lies where the node does.
            auto parent = node.getParent();
            juce::ValueTree pile;
            for (int i = 1; i < copies; ++i)
            {
                if (!pile.isValid() || pile.getNumChildren() == 1000)
                {
                    pile = juce::ValueTree(
                        "View", {{"display", "contents"}, {"margin", 0}, {"padding", 0}, {"border", 0}});
                    parent.appendChild(pile, nullptr);
                }
                pile.appendChild(node.createCopy(), nullptr);
            }
            break;
        }
        for (const auto& child : node)
            open.push_back(child);
    }
    return layout.toXmlString();
}

// Out of line, so that a run under callgrind can count them alone.
[[gnu::noinline]] std::unique_ptr<juce::AudioProcessorEditor>
measuredOpen(VelkorPluginAudioProcessor& processor)
{
    return std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditor());
}

[[gnu::noinline]] juce::Image measuredFirstPaint(juce::Component& editor)
{
    editor.setSize(1120, 800);
    return editor.createComponentSnapshot(editor.getLocalBounds());
}

[[gnu::noinline]] void measuredClose(std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    editor.reset();
}

void editorWith5000PresetMenus(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    const auto layout = layoutWithCopies("PresetMenu", 5000);
    if (!processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8()))
    {
        state.SkipWithError("the layout was refused");
        return;
    }

    double made = 0.0, open = 0.0, close = 0.0;
    for (auto _ : state)
    {
        const auto before = processCpuSeconds();
        auto editor = measuredOpen(processor);
        const auto afterMaking = processCpuSeconds();
        state.PauseTiming();
        benchmark::DoNotOptimize(measuredFirstPaint(*editor));
        const auto afterPainting = processCpuSeconds();
        measuredClose(editor);
        const auto afterClosing = processCpuSeconds();
        state.ResumeTiming();
        made += afterMaking - before;
        open += afterPainting - before;
        close += afterClosing - afterPainting;
    }
    const auto perEditor = [&](double seconds) { return 1000.0 * seconds / (double)state.iterations(); };
    state.counters["cpu_ms"] = perEditor(made);
    state.counters["open_cpu_ms"] = perEditor(open);
    state.counters["close_cpu_ms"] = perEditor(close);
}
} // namespace

BENCHMARK(editorWith5000PresetMenus)->Unit(benchmark::kMillisecond)->Iterations(3);
