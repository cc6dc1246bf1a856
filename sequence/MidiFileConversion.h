#pragma once

#include "guikit/CanvasGUIState.h"
#include "sequence/DragToImportMidiComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace velkor
{

/** Turns a folder of MIDI files into sequence presets: every "*.mid" file (case ignored) in "MIDI Files"
    and its sub-folders becomes the file of the same relative path in "Sequences", with the extension
    "sequence", its folder created when missing.

    The files go one after the other through the sequence of one index, paced on the message thread: the
    k-th file is imported after k * 400 ms into the sequence (as a drop would), and 200 ms later the
    sequence's preset manager saves it. A file that does not import is skipped: nothing is saved for it.
    The scheduled steps act only while the component that started them exists. */
class MidiFileConversion
{
public:
    static constexpr int importSpacingMs = 400;
    static constexpr int saveDelayMs = 200;

    /** "MIDI Files" in the settings folder. */
    static juce::File getSourceFolder();

    /** The files to convert, in natural order of their full paths (the shared folder walk's rules). */
    static juce::Array<juce::File> listSourceFiles(const juce::File& source);

    /** Where the preset of a source file goes: the same relative path below the target folder, the
        extension "sequence". */
    static juce::File targetFor(const juce::File& midiFile, const juce::File& source,
                                const juce::File& target);

    /** The delays after the start of the import and the save of the k-th file. */
    struct Step
    {
        int importAfterMs = 0;
        int saveAfterMs = 0;
    };
    static Step stepFor(int k);

    /** Schedules the conversion of the source folder into the target folder (default: the preset
        manager's library) through the drop target, which lives as long as owner; the sequence and preset
        manager of the index are looked up in the GUI state when each step runs. Returns the number of
        files scheduled. */
    static int start(juce::Component& owner, Harnwick::DragToImportMidiComponent& dropTarget,
                     fenwood::CanvasGUIState& state, int index, const juce::File& source = getSourceFolder(),
                     const juce::File& target = {});
};

} // namespace velkor
