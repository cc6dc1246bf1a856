#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <optional>

namespace Harnwick
{
class MidiState;

/** A file-drop mix-in that imports a dropped standard MIDI file into a MidiState.

    One file whose extension is in `extensions` (".mid" by default, compared in lower case) is
    accepted; the owner shows the hover state in dragStateChanged. A drop reads the file first
    and replaces the notes only when it gave a sequence, so a broken file leaves the notes as
    they were.

    Reading takes track 0: note-ons and note-offs (a note-on with velocity 0 counts as note-off)
    at (tick - first tick) / ticks per quarter beats, note-offs without a sounding note dropped,
    pairs matched. With a model attached each note-off is placed 0.00025 beats earlier, never
    before its note-on. The bar count is the smallest power of two that holds the last note-off.
    Past maximumImportedEvents events no note starts; the notes that sound then still end.
*/
class DragToImportMidiComponent : public juce::FileDragAndDropTarget
{
public:
    ~DragToImportMidiComponent() override = default;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    /** The hover state changed: the owner repaints. */
    virtual void dragStateChanged() = 0;
    virtual void setCaptionOffset(int offset);

    /** Reads the file; empty when it is not a readable standard MIDI file with metrical timing.
        With a model attached its bar count is set, stored and announced (the notes are the
        caller's to place). Sets the import members on success. */
    std::optional<juce::MidiMessageSequence> loadMidiFile(const juce::File& file);

    /** What a drop does: reads the file and, when that gave a sequence, clears the model, puts the
        new notes and bar count in, stores it and announces it. False, with nothing changed, when
        no model is attached or the file gave nothing. */
    bool importMidiFile(const juce::File& file);

    /** Whether an import succeeded since the last call. */
    bool consumeImportedFlag();

    /** The most note events an import takes. */
    static constexpr int maximumImportedEvents = 1 << 16;

    /** The notes and bar count that a file gives; empty when it gives none. */
    struct ReadResult
    {
        juce::MidiMessageSequence sequence;
        int bars = 1;
    };
    static std::optional<ReadResult> readMidiFile(const juce::File& file, bool endNotesEarly);

    /** The bar count for notes whose last note-off lies at the given beat. */
    static int barsForLength(double lastNoteOff);

    bool acceptFolders = false;
    std::atomic<bool> midiFileHovering{false};
    std::atomic<bool> folderHovering{false};
    bool showCaption = true;
    std::atomic<int> captionOffset{0};
    juce::Colour captionColour{0xffffffff};
    juce::String midiFileCaption;
    juce::String folderCaption;
    juce::StringArray extensions;
    MidiState* midiState = nullptr;
    bool sequenceImported = false;
    int importedBars = 2;
};

} // namespace Harnwick
