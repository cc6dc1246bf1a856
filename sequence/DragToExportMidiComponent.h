#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Harnwick
{
class MidiState;

/** A green box from which the attached sequence is dragged out as a MIDI file.

    Each drag gesture writes the sequence once into "Midi Exports" in the settings folder, as a
    type 1 file with 960 ticks per quarter (track 1: tempo and time signature; track 2: the
    notes), named after the current local time, and hands the file to an external drag. A file
    of the same name (an export within the same second) is replaced. Without an attached
    sequence, or when the file could not be written, nothing is dragged.
*/
class DragToExportMidiComponent : public juce::Component,
                                  public juce::SettableTooltipClient,
                                  public juce::DragAndDropContainer
{
public:
    DragToExportMidiComponent() = default;
    ~DragToExportMidiComponent() override = default;

    MidiState* midiState = nullptr;

    /** "Midi Exports" in the settings folder. */
    static juce::File getExportFolder();

    /** The export file name for the current local time. */
    static juce::String makeExportFileName();
    /** The export file name for the given time, read in local time, e.g.
        "Gorvanth Midi Export 2024 Mar 05 at 3.07.09 PM.mid". */
    static juce::String makeExportFileName(juce::Time time);

    /** The MIDI file for the sequence (times in beats), with the attached model's tempo and time
        signature (120 bpm in 4/4 without one). */
    juce::MidiFile writeMidiFile(const juce::MidiMessageSequence& sequence) const;

    /** Writes the attached sequence into the export folder; the written file, or a default
        File when there is no sequence or the file could not be written completely. */
    juce::File exportSequence();

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

protected:
    /** Starts the external drag of the written file; true when the system took it. */
    virtual bool startExternalDrag(const juce::StringArray& files);

private:
    bool exportedThisGesture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DragToExportMidiComponent)
};

} // namespace Harnwick
