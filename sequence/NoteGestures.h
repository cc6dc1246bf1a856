#pragma once

#include "sequence/NoteEdits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <set>

namespace Harnwick
{
class MidiComponent;
class NoteEditor;

/** The note grid's mouse gestures, from press to release: select by click, shift-click and lasso; move
    the selection, copy it with alt, change its velocity with control; resize notes at either edge; add
    and remove notes by double-click, and paint or erase them cell by cell with the pencil.

    It turns pointer positions into notes and beats by the grid's mapping and keeps what a gesture needs
    from its press to its release; the notes change through the grid's edits. A drag changes and stores
    the sequence at every step; the release commits the gesture (overlap removal, store, new undo
    transaction), so that each gesture is one undo step. While a note is moved or resized it is sounded
    through note requests. The grid's selection is the one gestures change.
*/
class NoteGestures
{
public:
    NoteGestures(NoteEditor& grid, MidiComponent& container, NoteEdits& edits);

    void press(const juce::MouseEvent& event);
    void drag(const juce::MouseEvent& event);
    void release(const juce::MouseEvent& event);
    /** Removes the note under the pointer or adds one grid step there; the pencil runs it too. */
    void doubleClick(const juce::MouseEvent& event);
    /** Recomputes the selection from the lasso rectangle up to the event's position. */
    void updateLasso(const juce::MouseEvent& event);

    /** Forgets the selection at press and the held notes (the content was replaced). */
    void forgetNotes();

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

    /** The selection as it was when a shift-press began a gesture. */
    std::set<NoteKey> selectionAtPress;
    /** Filled at a press on a selected note, one entry per note. */
    DragRecords dragRecords;

    bool lassoActive = false;
    juce::Point<int> lassoStart{-1, -1}; // content pixels
    /** The pointer of the last drag, relative to the grid: the lasso's other corner. */
    juce::Point<float> lassoPointer;

    int lastClickedNote = -1;

private:
    /** A note row and a beat under the pointer. */
    struct Cell
    {
        int note;
        double beat;
    };
    /** The row and beat under the point as the pencil and double-click count them; nothing above the
        first row, below the lowest note or before beat 0. */
    std::optional<Cell> cellAt(juce::Point<float> position) const;

    void pencilPress(const juce::MouseEvent& event);
    void pencilDrag(const juce::MouseEvent& event);
    void dragMove(const juce::MouseEvent& event);
    void dragResize(const juce::MouseEvent& event);

    NoteEditor& grid;
    MidiComponent& container;
    NoteEdits& edits;

    JUCE_DECLARE_NON_COPYABLE(NoteGestures)
};

} // namespace Harnwick
