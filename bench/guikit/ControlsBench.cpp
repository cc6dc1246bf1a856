// The control items' hot paths.
//   filmstripKnobs21: 21 filmstrip knobs (128 frames of 64 x 64, a strip made here) painted as components
//     into one software image, each at its own value that moves every frame; target: under 3 ms a frame.
//   drumpadNotes1000: 1000 note messages (on and off, over the 16 pads of a 4 x 4 grid) in one block through
//     the processor state's MIDI handling, which calls every pad's note handlers, on a thread of its own as
//     the audio thread would; every heap call on that thread is counted by the heap hooks; target: none.
//
// Run: build/bench/guikit/guikit_bench --benchmark_filter='filmstripKnobs21|drumpadNotes1000'

#include "guikit/CanvasProcessor.h"
#include "guikit/items/DrumpadItem.h"
#include "guikit/items/SliderItem.h"
#include "support/HeapHooks.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

juce::Image makeKnobStrip()
{
    juce::Image strip(juce::Image::ARGB, 64, 64 * 128, true, juce::SoftwareImageType());
    juce::Graphics g(strip);

    for (int i = 0; i < 128; ++i)
    {
        const auto centre = juce::Point<float>(32.0f, 32.0f + 64.0f * (float)i);
        const float angle = juce::degreesToRadians(-135.0f + 270.0f * (float)i / 127.0f);
        g.setColour(juce::Colour(0xff202428));
        g.fillEllipse(juce::Rectangle<float>(56.0f, 56.0f).withCentre(centre));
        g.setColour(juce::Colours::white);
        g.drawLine(juce::Line<float>(centre, centre.getPointOnCircumference(24.0f, angle)), 4.0f);
    }

    return strip;
}

void filmstripKnobs21(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto strip = makeKnobStrip();
    juce::Component page;
    page.setSize(7 * 64, 3 * 64);
    std::vector<std::unique_ptr<fenwood::AutoOrientationSlider>> knobs;

    for (int i = 0; i < 21; ++i)
    {
        auto knob = std::make_unique<fenwood::AutoOrientationSlider>();
        knob->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        knob->setRange(0.0, 1.0);
        knob->filmstripImage = strip;
        knob->frameCount = 128;
        knob->setBounds((i % 7) * 64, (i / 7) * 64, 64, 64);
        page.addAndMakeVisible(*knob);
        knobs.push_back(std::move(knob));
    }

    juce::Image frame(juce::Image::ARGB, page.getWidth(), page.getHeight(), true, juce::SoftwareImageType());
    double total = 0.0;
    int frames = 0;

    for (auto _ : state)
    {
        for (size_t i = 0; i < knobs.size(); ++i)
            knobs[i]->setValue(std::fmod(0.013 * frames + 0.047 * (double)i, 1.0),
                               juce::dontSendNotification);

        const auto start = Clock::now();
        {
            juce::Graphics g(frame);
            page.paintEntireComponent(g, true);
        }
        const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++frames;
    }

    state.counters["frame_ms"] = 1e3 * total / frames;
}
BENCHMARK(filmstripKnobs21)->UseManualTime()->Unit(benchmark::kMillisecond);

/** The kit's processor base with no parameters, for its processor state. */
class QuietProcessor : public fenwood::CanvasProcessor
{
public:
    QuietProcessor()
        : fenwood::CanvasProcessor(
              BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
};

void drumpadNotes1000(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    QuietProcessor processor;
    auto& canvasState = processor.canvasState;
    fenwood::MidiDrumpadComponent drumpad(canvasState.getKeyboardState());
    drumpad.setGrid(4, 4);
    drumpad.setSize(200, 200);

    juce::MidiBuffer notes;
    for (int i = 0; i < 500; ++i)
    {
        const int note = 60 + i % 16;
        notes.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), i);
        notes.addEvent(juce::MidiMessage::noteOff(1, note), i);
    }

    // Room for the block is made once, before counting.
    juce::MidiBuffer block;
    block.ensureSize(static_cast<size_t>(notes.data.size()) + 4096);

    // The hooks must count: heap calls on a counting thread.
    heap_hooks::reset();
    std::thread check(
        []
        {
            const heap_hooks::CountOnThisThread counted;
            void* volatile block = std::malloc(16); // volatile: the pair may not be optimised away
            std::free(block);
        });
    check.join();

    if (heap_hooks::count() < 1)
    {
        state.SkipWithError("the heap hooks count nothing");
        return;
    }

    heap_hooks::reset();


    for (auto _ : state)
    {
        double seconds = 0.0;
        std::thread audio(
            [&]
            {
                block.clear();
                block.addEvents(notes, 0, -1, 0);
                const heap_hooks::CountOnThisThread counted;
                const auto start = Clock::now();
                canvasState.processMidiBuffer(block, 512, true);
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
            });
        audio.join();
        state.SetIterationTime(seconds);
    }

    state.counters["heap_calls"] = static_cast<double>(heap_hooks::count());
    state.counters["pads_down"] = drumpad.getPad(0).isDown() ? 1.0 : 0.0;
}
BENCHMARK(drumpadNotes1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace
