// Style lookups as every item makes them for every property on each restyle: a node five levels below the
// root view, each level listing three classes (recursive, one of them bound to an "active" state
// property), with the heap allocations made per lookup counted by a malloc hook; the target is under
// 2 microseconds and no allocation.
//
// Run: build/bench/guikit/guikit_bench --benchmark_filter=styleLookup

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasGUIState.h"

#include "HeapCount.h"

#include <benchmark/benchmark.h>

namespace
{
using bench_heap::allocationCount;
using bench_heap::countAllocations;
} // namespace

namespace
{
juce::String makeLayout()
{
    juce::String classes, view;

    for (int level = 0; level < 5; ++level)
        for (int k = 0; k < 3; ++k)
        {
            const auto name = "c" + juce::String(level) + juce::String(k);
            classes << "<" << name << " recursive=\"1\" border-color=\"silver\"";

            if (k == 1)
                classes << " active=\"looks:on-" << level << "\"";

            if (level == 0 && k == 2)
                classes << " font-size=\"14\"";

            classes << "/>";
        }

    const char* types[] = {"View", "View", "View", "View", "Label"};

    for (int level = 0; level < 5; ++level)
        view << "<" << types[level] << " id=\"n" << level << "\" class=\"c" << level << "0 c" << level
             << "1 c" << level << "2\">";

    for (int level = 5; --level >= 0;)
        view << "</" << types[level] << ">";

    return "<canvas><Styles><Style name=\"s\"><Nodes><n0 margin=\"2\"/><n2 margin=\"3\"/></Nodes><Classes>" +
           classes + "</Classes><Types><Slider border=\"1\"/></Types></Style></Styles><View>" + view +
           "</View></canvas>";
}

struct StyledState
{
    StyledState()
    {
        const auto layout = makeLayout().toStdString();
        state.setGuiValueTree(layout.data(), layout.size());
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);

        for (int level = 0; level < 5; ++level)
            state.getPropertyAsValue("looks:on-" + juce::String(level)) = true;

        node = state.getGuiTree().getChildWithName("View");

        while (node.getNumChildren() > 0)
            node = node.getChild(0);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    fenwood::CanvasGUIState state;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
    juce::ValueTree node;
};

void lookup(benchmark::State& benchState, const juce::Identifier& property)
{
    StyledState styled;
    auto& sheet = styled.builder->getStylesheet();
    sheet.setCurrentSize(1120, 800);

    // The hook must see allocations, or a zero below would mean nothing.
    allocationCount = 0;
    countAllocations = true;
    {
        auto text = juce::String::repeatedString("style", 40); // one heap block
        benchmark::DoNotOptimize(text);
    }
    countAllocations = false;

    if (allocationCount.load() != 1)
    {
        benchState.SkipWithError("the malloc hook counts nothing");
        return;
    }

    allocationCount = 0;
    countAllocations = true;

    for (auto _ : benchState)
        benchmark::DoNotOptimize(sheet.getStyleProperty(property, styled.node));

    countAllocations = false;
    benchState.counters["allocations per lookup"] =
        benchmark::Counter((double)allocationCount.load() / (double)benchState.iterations());
}

// Found in the outermost ancestor's last class: every level's classes are read.
void styleLookupInheritedFromTop(benchmark::State& state)
{
    lookup(state, "font-size");
}
BENCHMARK(styleLookupInheritedFromTop);

// Defined nowhere: the walk ends at the built-in default.
void styleLookupBuiltIn(benchmark::State& state)
{
    lookup(state, "flex-grow");
}
BENCHMARK(styleLookupBuiltIn);

// Defined nowhere and without a built-in value: a void result.
void styleLookupUndefined(benchmark::State& state)
{
    lookup(state, "slider-textbox");
}
BENCHMARK(styleLookupUndefined);

// In the node's own first class.
void styleLookupOwnClass(benchmark::State& state)
{
    lookup(state, "border-color");
}
BENCHMARK(styleLookupOwnClass);
} // namespace
