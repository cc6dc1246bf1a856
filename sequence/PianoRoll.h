#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Harnwick
{
class MidiComponent;

/** The keyboard beside the note grid's rows. A click on a key auditions the note until the
    release; a drag on the label half (left) scrolls the rows vertically or zooms them
    horizontally about the drag start. Wheel and pinch events go up to the container. */
class PianoRoll : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit PianoRoll(MidiComponent& owner);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    /** The key under a y of this strip, or -1 outside the note range. */
    int noteAt(float y) const;
    /** Sets the hovered key (-1 for none), repainting when it changed. */
    void setHoveredKey(int note);

    int hoveredKey = -1;
    int soundingKey = -1;
    bool dragging = false;
    bool auditioning = false;
    juce::Point<float> dragStart;
    float dragAnchor = 0.0f; // fraction of the vertical content
    juce::Point<float> lastPointer;

private:
    float rowHeight() const;
    float rowTop(int note) const;

    MidiComponent& container;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PianoRoll)
};

} // namespace Harnwick
