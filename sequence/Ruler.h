#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Harnwick
{
class MidiComponent;

/** The strip above the note grid: bar numbers and ticks, the model's loop region with its end
    markers. A click in the loop toggles looping; dragging it moves it, dragging its edges moves
    them (on the grid, the loop kept at least a beat long and inside the sequence); a drag from
    the play position marker moves the play position; other drags scroll (horizontally) or zoom
    (vertically) time; a double-click starts or stops the preview. */
class Ruler : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Ruler(MidiComponent& owner);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    juce::Rectangle<float> loopRectangle; // as last painted
    bool viewDragging = false;
    bool playheadHover = false;
    bool pressInLoop = false;
    bool loopMoved = false;
    bool startEdgeHover = false;
    bool endEdgeHover = false;
    bool draggingStartEdge = false;
    bool draggingEndEdge = false;
    juce::Point<float> dragStart;
    float dragAnchor = 0.0f;       // fraction of the horizontal content
    float loopStartAtPress = 0.0f; // beats
    float loopEndAtPress = 0.0f;
    juce::Point<float> lastPointer;

private:
    bool isOverLoopBand(juce::Point<float> p) const;
    /** Beats under x of the strip, as a share of the sequence clamped to it and rounded to the grid. */
    double beatAt(float x) const;
    void placePointer(const juce::MouseEvent& event, juce::Point<float> local);

    MidiComponent& container;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Ruler)
};

} // namespace Harnwick
