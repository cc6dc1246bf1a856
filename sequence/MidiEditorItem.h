#pragma once

#include "guikit/GuiItem.h"
#include "sequence/MidiComponent.h"

namespace velkor
{

/** The "MidiEditor" layout node: the piano-roll editor on the sequence of "midi-state-index".

    Watches GUI state properties named by its attributes: the bar choice (0 to 4 for 1, 2, 4, 8, 16
    bars), key, scale (0 switches the highlighting off), snapping, playback (the sequence is muted when
    it is off), panic (a value above 0 silences the sequence) and the batch conversion of "MIDI Files"
    (a value other than 0 is set back to 0 and starts it). Its timer keeps the grid division from the
    modifier keys (16, 32 with Ctrl, 48 with Ctrl and Shift) and, after a file dropped on the editor,
    sets the bar choice to the imported length. Inert without a stored sequence. */
class MidiEditorItem : public fenwood::GuiItem, private juce::Timer
{
public:
    static constexpr int pollRateHz = 20;

    MidiEditorItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~MidiEditorItem() override;

    juce::Component* getWrappedComponent() override { return &editor; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;
    void valueChanged(juce::Value& value) override;

    Harnwick::MidiComponent& getEditor() noexcept { return editor; }

    /** The grid division the modifier keys ask for. */
    static int divisionFor(juce::ModifierKeys mods);

    /** One tick with these modifier keys (the timer passes the current ones). */
    void tick(juce::ModifierKeys mods);
    void timerCallback() override;

private:
    void convertMidiFiles();
    void watch(juce::Value& value, const juce::Identifier& attribute);

    Harnwick::MidiComponent editor;
    juce::Value barsValue;
    juce::Value keyValue;
    juce::Value scaleValue;
    juce::Value snapValue;
    juce::Value playbackValue;
    juce::Value panicValue;
    juce::Value convertValue;

    JUCE_DECLARE_NON_COPYABLE(MidiEditorItem)
};

} // namespace velkor
