// The editor's eight envelope tabs on the instrument's processor, glowing from the "meters" buffer at 60 Hz.
// One iteration is one timer tick of all eight tabs; counted per tick:
// - alpha_changes: tabs whose 8-bit opacity changed, the only ticks that repaint a tab;
// - allocations: heap calls on the message thread; target none.
// - glowTicksSteady: the envelopes hold their levels; target 0 alpha changes.
// - glowTicksCreeping: every level creeps by far less than one step of the 8-bit opacity; target about
//   one change per tab every few hundred ticks.
// - glowTicksMoving: every level jumps each tick; 8 changes.
// - glowRepaintEightTabs: painting the eight tabs once, what a tick with changes costs the screen.
//
// Run: build/bench/gui/items/gui_items_bench

#include "gui/items/GuiItemRegistration.h"
#include "gui/items/ImageRadioButtonItem.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

namespace
{
/** The processor as the plug-in entry makes it, and a builder that made the eight tabs. */
struct Tabs
{
    Tabs()
    {
        juce::String layout = R"(<canvas><View id="root" class="nomargin">)";
        for (int k = 0; k < 8; ++k)
            layout
                << R"(<GlowingRadioButton class="nomargin" id="tab)" << k
                << R"(" ORVA-buffer="meters" parameter-index=")" << (k + 1)
                << R"(" property="tab-selected:value-1" button-radio-group="1" button-radio-value=")" << k
                << R"(" trigger-on-mouse-down="1" normal-image="Tab_Normal_png" down-image="Tab_Down_png"/>)";
        layout << "</View></canvas>";

        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
        processor.initialiseBuilder(*builder);
        parent.setSize(8 * 92, 30);
        builder->setParentComponent(&parent);
        builder->createGUI();

        for (int k = 0; k < 8; ++k)
            tabs[(size_t)k] = dynamic_cast<velkor::GlowingRadioButtonItem*>(
                builder->getRootItem()->findGuiItemWithId("tab" + juce::String(k)));

        meters = processor.sharedState->findDataRef("meters")->data;
    }

    /** One timer tick of every tab; answers how many changed their opacity. */
    int tick()
    {
        int changed = 0;

        for (auto* tab : tabs)
        {
            const auto before = tab->getButton().getAlpha();
            tab->updateGlow();
            changed += tab->getButton().getAlpha() != before ? 1 : 0;
        }

        return changed;
    }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
    std::array<velkor::GlowingRadioButtonItem*, 8> tabs{};
    float* meters = nullptr;
};

template <typename Levels>
void runTicks(benchmark::State& state, Levels&& setLevels)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Tabs scene;
    long changes = 0;
    long tickIndex = 0;

    heap_hooks::reset();
    {
        const heap_hooks::CountOnThisThread counted;

        for (auto _ : state)
        {
            setLevels(scene.meters, tickIndex++);
            changes += scene.tick();
        }
    }

    const auto ticks = (double)state.iterations();
    state.counters["alpha_changes"] = benchmark::Counter((double)changes / ticks);
    state.counters["allocations"] = benchmark::Counter((double)heap_hooks::count() / ticks);
}

void glowTicksSteady(benchmark::State& state)
{
    runTicks(state,
             [](float* meters, long)
             {
                 for (int k = 1; k <= 8; ++k)
                     meters[k] = 0.1f * (float)k;
             });
}
BENCHMARK(glowTicksSteady);

void glowTicksCreeping(benchmark::State& state)
{
    // A slow release: 1 / 100000 of the range per tick, about 0.2 % of an opacity step.
    runTicks(state,
             [](float* meters, long tick)
             {
                 for (int k = 1; k <= 8; ++k)
                     meters[k] = 1.0f - (float)(tick % 100000) * 1.0e-5f;
             });
}
BENCHMARK(glowTicksCreeping);

void glowTicksMoving(benchmark::State& state)
{
    runTicks(state,
             [](float* meters, long tick)
             {
                 for (int k = 1; k <= 8; ++k)
                     meters[k] = (tick & 1) != 0 ? 1.0f : 0.0f;
             });
}
BENCHMARK(glowTicksMoving);

void glowRepaintEightTabs(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Tabs scene;
    juce::Image image(juce::Image::ARGB, scene.parent.getWidth(), scene.parent.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g(image);
        for (auto* tab : scene.tabs)
        {
            const juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(tab->getPosition());
            tab->paintEntireComponent(g, false);
        }
    }
}
BENCHMARK(glowRepaintEightTabs)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
