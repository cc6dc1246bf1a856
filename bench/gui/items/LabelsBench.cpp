// The editor's texts on the instrument's processor: 25 parameter labels (knob names, value formats, the
// detune label list and 11 invisible typing overlays) and the three information labels (preset name, OSC
// port, version). One iteration is one 20 Hz refresh of the information labels plus the tick of every
// parameter label whose hold timer runs. Counted per tick:
// - label_changes: labels whose text, font, text colour or opacity changed, the only ticks that repaint;
// - hold_timers: parameter labels with a running hold timer;
// - allocations: heap calls on the message thread.
// - labelTicksAtRest: nothing changes; target 0 changes, 0 hold timers, 0 allocations.
// - labelTicksPresetRenamed: the preset name changes every tick; 1 change, what a text change costs.
// - parameterLabelShowValue: one knob turned: its label shows the value text; per change.
//
// Run: build/bench/gui/items/gui_items_bench --benchmark_filter=label

#include "gui/items/GuiItemRegistration.h"
#include "gui/items/ParameterLabelItem.h"
#include "gui/items/SystemInfoLabelItem.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
/** The processor as the plug-in entry makes it, and a builder that made the 28 labels. */
struct Labels
{
    Labels()
    {
        const char* const knobs[] = {
            "attack_time", "decay_time", "decay_crosspoint", "smooth",       "velocity_depth",
            "p1_punch",    "t1_pitch",   "stereo_width",     "master_pitch", "master_volume",
            "glide",       "p3_drive",   "l1_detune"};
        juce::String layout = R"(<canvas><View id="root" class="nomargin">)";
        int id = 0;

        for (const auto* knob : knobs)
        {
            layout << R"(<ParameterLabel class="nomargin" id="p)" << id << R"(" parameter=")" << knob
                   << R"(" justification="centred" upper-case-label="1" custom-label=")" << ((id + 1) % 2)
                   << R"(" decimal-places="1" postfix=" %"/>)";
            ++id;
        }

        layout
            << R"(<ParameterLabel class="nomargin" id="p)" << id++
            << R"(" parameter="l1_detune" label-file="Detune_Knob_Labels_txt" label-parameter="layer_mode"/>)";

        while (id < 25)
        {
            layout << R"(<ParameterLabel class="nomargin" id="p)" << id << R"(" parameter=")"
                   << knobs[(id + 1) % 13]
                   << R"(" text=" " custom-label="1" hide-label="1" hide-value="1" editable="1"/>)";
            ++id;
        }

        layout << R"(<SystemInfoLabel class="nomargin" id="preset" value-source="current-preset")"
               << R"( upper-case-label="1" font="NunitoBlack_ttf" font-italic="NunitoBlackItalic_ttf"/>)"
               << R"(<SystemInfoLabel class="nomargin" id="osc" value-source="osc-port"/>)"
               << R"(<SystemInfoLabel class="nomargin" id="version" value-source="version-number"/>)"
               << "</View></canvas>";

        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
        processor.initialiseBuilder(*builder);
        parent.setSize(1000, 700);
        builder->setParentComponent(&parent);
        builder->createGUI();

        auto* root = builder->getRootItem();
        for (int k = 0; k < 25; ++k)
            parameterLabels.push_back(
                dynamic_cast<velkor::ParameterLabelItem*>(root->findGuiItemWithId("p" + juce::String(k))));
        for (const auto* name : {"preset", "osc", "version"})
            infoLabels.push_back(dynamic_cast<velkor::SystemInfoLabelItem*>(root->findGuiItemWithId(name)));

        // The holds of the first values run out: the labels are at rest.
        for (auto* label : parameterLabels)
            label->timerCallback();

        for (auto* label : allLabels())
            looks.push_back(lookOf(*label));
    }

    std::vector<juce::Label*> allLabels()
    {
        std::vector<juce::Label*> labels;
        for (auto* item : parameterLabels)
            labels.push_back(&item->getLabel());
        for (auto* item : infoLabels)
            labels.push_back(&item->getLabel());
        return labels;
    }

    struct Look
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        float alpha = 1.0f;

        bool operator!=(const Look& other) const
        {
            return text != other.text || font != other.font || colour != other.colour || alpha != other.alpha;
        }
    };

    static Look lookOf(juce::Label& label)
    {
        return {label.getText(), label.getFont(), label.findColour(juce::Label::textColourId),
                label.getAlpha()};
    }

    /** One refresh tick; counts the running hold timers. */
    int tick()
    {
        int running = 0;

        for (auto* label : infoLabels)
            label->refreshText();

        for (auto* label : parameterLabels)
            if (label->isTimerRunning())
            {
                ++running;
                label->timerCallback();
            }

        return running;
    }

    /** Labels that look different since the last call (outside the counted stretch). */
    int countChanges()
    {
        int changed = 0;
        auto labels = allLabels();

        for (size_t i = 0; i < labels.size(); ++i)
        {
            auto now = lookOf(*labels[i]);
            if (now != looks[i])
            {
                ++changed;
                looks[i] = now;
            }
        }

        return changed;
    }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
    std::vector<velkor::ParameterLabelItem*> parameterLabels;
    std::vector<velkor::SystemInfoLabelItem*> infoLabels;
    std::vector<Look> looks;
};

template <typename Change>
void runTicks(benchmark::State& state, Change&& change)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Labels scene;
    long changes = 0, holdTimers = 0, allocations = 0, tickIndex = 0;

    for (auto _ : state)
    {
        change(scene, tickIndex++);
        heap_hooks::reset();
        {
            const heap_hooks::CountOnThisThread counted;
            holdTimers += scene.tick();
        }
        allocations += heap_hooks::count();

        state.PauseTiming();
        changes += scene.countChanges();
        state.ResumeTiming();
    }

    const auto ticks = (double)state.iterations();
    state.counters["label_changes"] = benchmark::Counter((double)changes / ticks);
    state.counters["hold_timers"] = benchmark::Counter((double)holdTimers / ticks);
    state.counters["allocations"] = benchmark::Counter((double)allocations / ticks);
}

void labelTicksAtRest(benchmark::State& state)
{
    runTicks(state, [](Labels&, long) {});
}
BENCHMARK(labelTicksAtRest);

void labelTicksPresetRenamed(benchmark::State& state)
{
    const juce::String names[] = {"Deep Kick", "Short Kick"};
    runTicks(state, [&](Labels& scene, long tick)
             { scene.processor.sharedState->currentPresetName = names[tick & 1]; });
}
BENCHMARK(labelTicksPresetRenamed);

void parameterLabelShowValue(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Labels scene;
    auto* glide = scene.processor.canvasState.getParameter("glide");
    long allocations = 0, tick = 0;

    for (auto _ : state)
    {
        heap_hooks::reset();
        {
            const heap_hooks::CountOnThisThread counted;
            glide->setValueNotifyingHost((tick++ & 1) != 0 ? 0.25f : 0.75f);
        }
        allocations += heap_hooks::count();
    }

    state.counters["allocations"] = benchmark::Counter((double)allocations / (double)state.iterations());
}
BENCHMARK(parameterLabelShowValue)->Unit(benchmark::kMicrosecond);
} // namespace
