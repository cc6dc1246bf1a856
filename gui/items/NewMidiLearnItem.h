#pragma once

#include "guikit/GuiItem.h"

class ProcessorSharedState;

namespace fenwood
{

class CanvasProcessorState;

/** While MIDI learn is on, shows the number of the last controller the plug-in received (or "---") in
    its left half and an icon in its right half; dragging it onto a control maps that controller to the
    control's parameter. Every number is drawn whole and in one size: the component's height, or less where
    the widest text it can show would not fit the half at that height. It looks four times a second and
    repaints only when the number or the switch changed, clearing itself within a quarter second after
    learning ends. Inert until it has a processor state and the shared record. */
class NewMidiLearnComponent : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr int refreshHz = 4;

    /** White text in the embedded bold font. */
    explicit NewMidiLearnComponent(const juce::String& componentName);
    ~NewMidiLearnComponent() override;

    void setSharedState(ProcessorSharedState* record) noexcept { sharedState = record; }

    /** Stores the state and starts looking. */
    void setProcessorState(CanvasProcessorState* state);

    void setImage(const juce::Image& icon);

    /** Repaints when the switch is on and the number changed, or the switch changed; answers whether it
        repainted. The timer's work. */
    bool refresh();

    /** The number as it shows: "---" for no controller (0 or less). */
    static juce::String controllerText(int controller);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void colourChanged() override { repaint(); }

private:
    void timerCallback() override { refresh(); }

    ProcessorSharedState* sharedState = nullptr;
    CanvasProcessorState* processorState = nullptr;
    bool wasOn = true;
    int shownController = -1;
    juce::Image image;
    juce::Typeface::Ptr typeface;
    juce::Font font;
    juce::Font numberFont;

    JUCE_DECLARE_NON_COPYABLE(NewMidiLearnComponent)
};

} // namespace fenwood

namespace velkor
{

/** The "NewMidiLearn" layout node: the MIDI-learn drag source with its icon ("image"). */
class NewMidiLearnItem : public fenwood::GuiItem
{
public:
    NewMidiLearnItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &component; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    fenwood::NewMidiLearnComponent& getComponent() noexcept { return component; }

private:
    fenwood::NewMidiLearnComponent component{{}};

    JUCE_DECLARE_NON_COPYABLE(NewMidiLearnItem)
};

} // namespace velkor
