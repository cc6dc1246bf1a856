// Painting a 25-entry menu with the popup menus' look: the panel, then every entry (plain, ticked, with a
// sub-menu, inactive, separators), as a menu window paints itself. The entries' pictures are decoded when
// the look is made and its typeface is made on the first entry; after that an entry only draws.
// Counted per menu:
// - first_item_us: the first entry, which makes the typeface on a new look;
// - later_item_us: the mean of the other 24 entries;
// - later_item_allocations: heap calls per later entry (a typeface or a decoded picture costs hundreds);
// - typefaces_after_first: how often the look's typeface changed after the first entry; target 0.
// - menuPaintWarmLook: the look lives across menus, as it does for an open editor.
// - menuPaintNewLook: a new look for every menu, as after reopening the editor.
// - menuPaintJuceLookForReference: JUCE's own version-4 look painting the same menu.
//
// Run: build/bench/gui/look/gui_look_bench

#include "gui/look/MenuLookAndFeel.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int entries = 25, itemHeight = 24, menuWidth = 240;

struct Totals
{
    double firstTicks = 0.0, laterTicks = 0.0;
    long laterAllocations = 0, typefaceChanges = 0;
};

const juce::Typeface* typefaceOf(juce::LookAndFeel_V4& look)
{
    auto* menuLook = dynamic_cast<velkor::MenuLookAndFeel*>(&look);
    return menuLook != nullptr ? menuLook->itemTypeface.get() : nullptr;
}

void paintMenu(juce::LookAndFeel_V4& look, juce::Image& image, Totals& totals)
{
    juce::Graphics g(image);
    look.drawPopupMenuBackgroundWithOptions(g, image.getWidth(), image.getHeight(),
                                            juce::PopupMenu::Options());

    const juce::Typeface* firstTypeface = nullptr;

    for (int i = 0; i < entries; ++i)
    {
        const bool separator = i % 6 == 5;
        const auto start = juce::Time::getHighResolutionTicks();
        heap_hooks::reset();
        {
            const heap_hooks::CountOnThisThread counted;
            look.drawPopupMenuItem(g, {0, i * itemHeight, menuWidth, itemHeight}, separator, i % 7 != 3,
                                   i == 4, i % 3 == 0, i % 5 == 1,
                                   separator ? juce::String() : "Preset number " + juce::String(i), {},
                                   nullptr, nullptr);
        }
        const auto ticks = (double)(juce::Time::getHighResolutionTicks() - start);

        if (i == 0)
        {
            totals.firstTicks += ticks;
            firstTypeface = typefaceOf(look);
        }
        else
        {
            totals.laterTicks += ticks;
            totals.laterAllocations += heap_hooks::count();
            totals.typefaceChanges += typefaceOf(look) != firstTypeface ? 1 : 0;
        }
    }
}

void report(benchmark::State& state, const Totals& totals)
{
    const auto menus = (double)state.iterations();
    const auto tickMicros = 1.0e6 / (double)juce::Time::getHighResolutionTicksPerSecond();
    state.counters["first_item_us"] = totals.firstTicks * tickMicros / menus;
    state.counters["later_item_us"] = totals.laterTicks * tickMicros / (menus * (entries - 1));
    state.counters["later_item_allocations"] = (double)totals.laterAllocations / (menus * (entries - 1));
    state.counters["typefaces_after_first"] = (double)totals.typefaceChanges / menus;
}

void menuPaintWarmLook(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    velkor::PopupMenuLookAndFeel look;
    juce::Image image(juce::Image::ARGB, menuWidth, entries * itemHeight, true);
    Totals warmUp, totals;
    paintMenu(look, image, warmUp);

    for (auto _ : state)
        paintMenu(look, image, totals);

    report(state, totals);
}
BENCHMARK(menuPaintWarmLook)->Unit(benchmark::kMicrosecond);

void menuPaintNewLook(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image image(juce::Image::ARGB, menuWidth, entries * itemHeight, true);
    Totals totals;

    for (auto _ : state)
    {
        auto look = std::make_unique<velkor::PopupMenuLookAndFeel>();
        paintMenu(*look, image, totals);
    }

    report(state, totals);
}
BENCHMARK(menuPaintNewLook)->Unit(benchmark::kMicrosecond);

void menuPaintJuceLookForReference(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::LookAndFeel_V4 look;
    juce::Image image(juce::Image::ARGB, menuWidth, entries * itemHeight, true);
    Totals warmUp, totals;
    paintMenu(look, image, warmUp);

    for (auto _ : state)
        paintMenu(look, image, totals);

    report(state, totals);
}
BENCHMARK(menuPaintJuceLookForReference)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
