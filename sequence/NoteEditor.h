#pragma once

#include "sequence/NoteEdits.h"
#include "sequence/NoteGestures.h"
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

    The notes change through `edits`; the mouse gestures are `gestures`, which the mouse overrides
    hand each event to.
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

    // Mouse editing: each gesture from press to release is one undo step.
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    /** Removes the note under the pointer or adds one grid step there; the pencil runs it too. */
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    /** Recomputes the selection from the lasso rectangle up to the event's position. */
    void updateLasso(const juce::MouseEvent& event);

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

    /** Clears the selection, the selection at press and the held notes (the content was replaced). */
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

    /** The pointer is within 5 pixels of a note's left or right edge. */
    bool edgeHover = false;

    std::set<NoteKey> selection;

    juce::Image pencilImage;

    /** The edits of the model's notes, and the next added note's length and velocity. */
    NoteEdits edits;
    /** The mouse gestures and what they keep from press to release (lasso, held notes). */
    NoteGestures gestures;

    /** The grid's mapping between pixels, beats and notes for the current view. */
    struct Mapping
    {
        double width, height, zoomX, zoomY, beats, ppb, rowHeight, offsetX, offsetY;
        int lowest, highest, rows;
    };
    Mapping mapping() const;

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
