#pragma once

#include "sequence/ZoomableComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <set>
#include <vector>

namespace Harnwick
{
class MidiComponent;
class MidiState;

/** A note of the sequence by its content, not its place: survives edits that reorder events.
    Ticks are 1/960 beat. Ordered by note, then start, then end. */
struct NoteKey
{
    int note = 0;
    int startTick = 0;
    int endTick = 0;

    bool operator<(const NoteKey& other) const
    {
        if (note != other.note)
            return note < other.note;
        if (startTick != other.startTick)
            return startTick < other.startTick;
        return endTick < other.endTick;
    }
    bool operator==(const NoteKey& other) const
    {
        return note == other.note && startTick == other.startTick && endTick == other.endTick;
    }
};

/** Beats to the grid's ticks (960 a beat), as keys take them. */
int beatsToTicks(double beats);

/** "C", "C#", ... "B" for the note's pitch class. */
juce::String getNoteName(int note);
/** The octave number: note 60 is in octave 3, note 0 in octave -2. */
int getNoteOctave(int note);
/** Name and octave joined: "C3" for 60. */
juce::String getNoteNameWithOctave(int note);

/** The note grid of the piano-roll editor: one row per note number, time to the right, the notes
    of the container's sequence as rounded bars, a selection of notes and the key commands on it.

    The grid owns the four view values of its zoomable base; every view change is mirrored into
    the container, which the piano roll and the ruler draw from. Colours and display settings are
    the container's. Without a model it draws rows and grid lines and every command does nothing.
*/
class NoteEditor : public ZoomableComponent, public juce::SettableTooltipClient
{
public:
    explicit NoteEditor(MidiComponent& owner);
    ~NoteEditor() override;

    void viewRangeChanged(float zoomX, float scrollFractionX, float zoomY, float scrollFractionY) override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

    void selectAllNotes();
    /** Removes the selected notes; a note sounding at the play position gets a note-off request. */
    void deleteSelectedNotes();
    /** Moves the selection by the arrow key: a semitone or an octave, one or four grid steps.
        Nothing moves when any selected note would leave the note range or the sequence. */
    void nudgeSelectedNotes(const juce::KeyPress& key);

    /** The first note-on (velocity above 0) with this note, start and end; null when none. */
    juce::MidiMessageSequence::MidiEventHolder* findNote(int note, int startTick, int endTick) const;

    void showPencilCursor();

    /** Width of the text on one line in the font. */
    static float textWidth(const juce::Font& font, const juce::String& text);

    /** The note's key; the event must be a note-on with a matched note-off. */
    static NoteKey keyOf(const juce::MidiMessageSequence::MidiEventHolder& noteOn);

    /** Clears the selection, the selection at press and the drag records (the content was replaced). */
    void clearSelectionAndDrags();

    // The view values of the zoomable base.
    std::atomic<float> horizontalScroll{0.0f}; // percent
    std::atomic<float> horizontalZoom{1.0f};
    std::atomic<float> verticalScroll{0.0f}; // percent
    std::atomic<float> verticalZoom{1.0f};

    /** A note's corner radius is this times half the row height. */
    float noteCornerFactor = 0.0f;
    /** Light and dark rows alternate by note number instead of following the keys. */
    bool alternatingRows = false;
    bool pencilMode = false;

    bool lassoActive = false;
    juce::Point<int> lassoStart{-1, -1}; // content pixels

    int lastClickedNote = -1;
    /** The pointer is within 5 pixels of a note's left or right edge. */
    bool edgeHover = false;

    /** What a mouse gesture on the grid keeps from its press to its release. */
    struct Gesture
    {
        bool resizingStart = false;
        bool resizingEnd = false;
        juce::MidiMessageSequence::MidiEventHolder* grabbedNote = nullptr;
        double grabbedStart = 0.0; // beats
        double grabbedEnd = 0.0;   // beats
        double pressBeat = 0.0;
        bool resized = false;
        bool copyRequested = false;
        bool copyMade = false;
        bool velocityDrag = false;
        bool moving = false;
        bool shiftAtNotePress = false;
        bool shiftAtPress = false;
        float scrollXAtPress = 0.0f; // fractions
        float scrollYAtPress = 0.0f;
        juce::Point<float> pressPoint;
        int lastPencilNote = -1;
        double lastPencilBeat = -1.0;
        bool pencilMoved = false;
        int pencilAction = 0; // 0 none, 1 add, 2 erase
        bool pencilActive = false;
    };
    Gesture gesture;

    /** Length in beats of the next drawn note; 0 means one grid step. */
    double lastNoteLength = 0.0;
    juce::uint8 lastVelocity = 127;

    std::set<NoteKey> selection;
    /** The selection as it was when a shift-press began a gesture. */
    std::set<NoteKey> selectionAtPress;

    /** Filled at a press on a selected note, one entry per note. */
    struct DragRecords
    {
        std::vector<juce::MidiMessageSequence::MidiEventHolder*> moved;
        std::vector<juce::MidiMessageSequence::MidiEventHolder*> resized;
        std::vector<int> notes;
        std::vector<int> velocities;
        std::vector<double> starts;
        std::vector<double> ends;
        std::vector<int> currentNotes;

        void clear();
    };
    DragRecords dragRecords;

    juce::Image pencilImage;

private:
    /** A note as painting needs it, copied from the sequence under the model's lock. */
    struct PaintedNote
    {
        double start;
        double end;
        int note;
        int velocity;
        bool selected;
    };

    MidiState* model() const;
    juce::Rectangle<float> noteBounds(int note, double start, double end) const;
    void paintRows(juce::Graphics& g);
    void paintGridLines(juce::Graphics& g);
    void paintNotes(juce::Graphics& g);
    void paintLasso(juce::Graphics& g);

    MidiComponent& container;
    std::vector<PaintedNote> paintedNotes;
    juce::Font labelFont{12.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoteEditor)
};

} // namespace Harnwick
