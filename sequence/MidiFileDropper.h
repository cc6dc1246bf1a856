#pragma once

#include "sequence/DragToImportMidiComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** A box that takes a dropped MIDI file for its sequence. It draws itself only while a file is dragged
    over it: a rounded box in colour id 0 (black at first) with the caption centred on it.

    Clicks pass through it to whatever lies below, but a file dragged over it still finds it: a point is
    taken as inside the box unless a mouse button is down, so hovering and drags reported by the system
    hit it while presses do not. Message thread only. */
class MidiFileDropper : public juce::Component,
                        public juce::SettableTooltipClient,
                        public Harnwick::DragToImportMidiComponent
{
public:
    enum ColourIds
    {
        boxColourId = 0,
    };

    static constexpr float defaultCorner = 4.0f;
    static constexpr float captionHeight = 15.0f;

    MidiFileDropper();
    ~MidiFileDropper() override = default;

    /** The corner size: empty for the default, "n%" for n percent of the height, else pixels. */
    juce::String cornerText;

    /** The corner size the box is drawn with at the given height. */
    float getCornerSize(float height) const;

    void paint(juce::Graphics& g) override;
    bool hitTest(int x, int y) override;
    void dragStateChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE(MidiFileDropper)
};

} // namespace velkor
