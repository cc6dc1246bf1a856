// The filmstrip meter and the MIDI-learn drag source on the instrument's processor, ticked as their timers
// tick. One iteration is one tick; counted per tick:
// - repaints: ticks that asked for a repaint; target 0 while the value is steady.
// - allocations: heap calls on the message thread; target none.
// - meterTicksSteady: the "meters" float holds still; the meter refreshes and the item publishes.
// - meterTicksMoving: the float changes every tick: one repaint per tick, and one publication.
// - learnTicksSteadyOn / learnTicksOff: MIDI learn on with no new controller, and off.
// - dropShadowPaint/<radius>: one paint of a 300 x 200 shadow, radius 10 and 100000 (kept to the
//   smaller side, 200), what a repaint of the buffered shadow costs.
//
// Run: build/bench/gui/items/gui_items_bench --benchmark_filter='meter|learn|dropShadow'

#include "gui/items/DropShadowItem.h"
#include "gui/items/GuiItemRegistration.h"
#include "gui/items/ImageMeterItem.h"
#include "gui/items/NewMidiLearnItem.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
/** The processor as the plug-in entry makes it, and a builder that made the layout's items. */
struct Scene
{
    explicit Scene(const juce::String& children, int width = 200, int height = 40)
    {
        const auto layout = R"(<canvas><View id="root" class="nomargin">)" + children + "</View></canvas>";
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
        processor.initialiseBuilder(*builder);
        parent.setSize(width, height);
        builder->setParentComponent(&parent);
        builder->createGUI();
    }

    template <typename Item>
    Item& item(const juce::String& id)
    {
        return *dynamic_cast<Item*>(builder->getRootItem()->findGuiItemWithId(id));
    }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

/** Runs the ticks with the heap counted; tick answers whether it repainted. */
template <typename Tick>
void countTicks(benchmark::State& state, Tick&& tick)
{
    long repaints = 0;
    long tickIndex = 0;

    heap_hooks::reset();
    {
        const heap_hooks::CountOnThisThread counted;

        for (auto _ : state)
            repaints += tick(tickIndex++) ? 1 : 0;
    }

    const auto ticks = (double)state.iterations();
    state.counters["repaints"] = benchmark::Counter((double)repaints / ticks);
    state.counters["allocations"] = benchmark::Counter((double)heap_hooks::count() / ticks);
}

template <typename Levels>
void meterTicks(benchmark::State& state, Levels&& setLevel)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene(R"(<ImageMeter id="meter" class="nomargin" ORVA-buffer="meters" parameter-index="1")"
                R"( filmstrip="Tab_Normal_png" num-filmstrip-images="10" output-value="meter:out"/>)");
    auto& meterItem = scene.item<velkor::imageMeterItem>("meter");
    auto* meters = scene.processor.sharedState->findDataRef("meters")->data;
    setLevel(meters, -1);
    meterItem.getMeter().refresh();
    meterItem.publish();

    countTicks(state,
               [&](long tick)
               {
                   setLevel(meters, tick);
                   const auto repainted = meterItem.getMeter().refresh();
                   meterItem.publish();
                   return repainted;
               });
}

void meterTicksSteady(benchmark::State& state)
{
    meterTicks(state, [](float* meters, long) { meters[1] = 0.4f; });
}
BENCHMARK(meterTicksSteady);

void meterTicksMoving(benchmark::State& state)
{
    meterTicks(state, [](float* meters, long tick) { meters[1] = (tick & 1) != 0 ? 0.75f : 0.25f; });
}
BENCHMARK(meterTicksMoving);

void learnTicks(benchmark::State& state, bool learning)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Scene scene(R"(<NewMidiLearn id="learn" class="nomargin" image="Drag_And_Drop_Icon_png"/>)");
    auto& component = scene.item<velkor::NewMidiLearnItem>("learn").getComponent();

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 64), 0);
    scene.processor.canvasState.processMidiBuffer(midi, 64, false);
    scene.processor.sharedState->midiLearnEnabled = learning;
    component.refresh();

    countTicks(state, [&](long) { return component.refresh(); });
}

void learnTicksSteadyOn(benchmark::State& state)
{
    learnTicks(state, true);
}
BENCHMARK(learnTicksSteadyOn);

void learnTicksOff(benchmark::State& state)
{
    learnTicks(state, false);
}
BENCHMARK(learnTicksOff);

void dropShadowPaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    velkor::DropShadowComponent shadow;
    shadow.setSize(300, 200);
    shadow.setShadowRadius(juce::String(state.range(0)));
    juce::Image image(juce::Image::ARGB, 300, 200, true);

    for (auto _ : state)
    {
        juce::Graphics g(image);
        shadow.paint(g);
    }

    state.counters["blur_radius"] = shadow.getBlurRadius();
}
BENCHMARK(dropShadowPaint)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace
