#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fenwood
{

class CanvasProcessorState;

/** Shows the number of the last MIDI controller seen ("CC: 7", or "CC: unknown") and lets the user drag
    it onto an item, which binds that controller to the item's parameter. */
class MidiLearnComponent : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    /** Without a processor state the component draws nothing and starts no drag. */
    explicit MidiLearnComponent(CanvasProcessorState* state = nullptr);

    /** Repaints four times a second. */
    void startRefreshing() { startTimerHz(4); }

    int getRefreshInterval() const noexcept { return getTimerInterval(); }

    /** "CC: " and the last controller number, or "CC: unknown" for none (0 or less). */
    juce::String getDisplayText() const;

    void mouseDrag(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override { repaint(); }

    CanvasProcessorState* processorState;
};

/** "MidiLearn": a MIDI learn component as a layout item. */
class MidiLearnItem : public GuiItem
{
public:
    MidiLearnItem(CanvasGUIBuilder& builder, juce::ValueTree node);

    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &component; }
    void update() override {}

    MidiLearnComponent component;
};

} // namespace fenwood
