#pragma once

#include "guikit/GuiItem.h"
#include "sequence/MidiFileDropper.h"

namespace velkor
{

/** The "MidiFileDropper" layout node: the drop box on the sequence of "midi-state-index", its corner
    from "corner-radius" and its colour from "colour". After a drop it sets "editor-bars-value" to the bar
    choice (0 to 4 for 1, 2, 4, 8, 16 bars) of the imported file; a value other than 0 in
    "convert-midi-files-value" is set back to 0 and starts the batch conversion of "MIDI Files". Inert
    without a stored sequence. */
class MidiFileDropperItem : public fenwood::GuiItem, private juce::Timer
{
public:
    static constexpr int pollRateHz = 20;

    MidiFileDropperItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~MidiFileDropperItem() override;

    juce::Component* getWrappedComponent() override { return &dropper; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;
    void valueChanged(juce::Value& value) override;

    MidiFileDropper& getDropper() noexcept { return dropper; }

    /** The bar choice of a bar count, or -1 for a count that is not 1, 2, 4, 8 or 16. */
    static int barChoiceFor(int bars);

    /** One poll (the timer calls it). */
    void timerCallback() override;

private:
    void convertMidiFiles();

    MidiFileDropper dropper;
    juce::Value barsValue;
    juce::Value convertValue;

    JUCE_DECLARE_NON_COPYABLE(MidiFileDropperItem)
};

} // namespace velkor
