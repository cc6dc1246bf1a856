#pragma once

#include "sequence/DragToImportMidiComponent.h"
#include "sequence/MidiState.h"
#include "sequence/NoteEditor.h"
#include "sequence/PianoRoll.h"
#include "sequence/Ruler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace Harnwick
{
class MidiComponent;

/** The velocity lane: kept by the editor, not shown. */
class VelocityEditor : public juce::Component
{
public:
    explicit VelocityEditor(MidiComponent& owner) : container(owner) {}

private:
    MidiComponent& container;
};

/** The piano-roll editor of one note sequence: the note grid on the lower right, the piano roll
    on the left and the ruler along the top, all drawing one view of the sequence.

    The container owns the display settings and the colours of its parts, mirrors the grid's
    view for them, draws the play position over them and repaints as it moves (at the display's
    refresh, only when the old or new position is in view), refits the view when the model's
    content is replaced, toggles the grid's pencil mode with B and takes MIDI file drops.

    The model is not owned; setMidiState attaches it. Without one every part draws an empty grid
    and editing gestures change nothing.
*/
class MidiComponent : public juce::Component,
                      public MidiState::MidiStateListener,
                      public juce::ChangeListener,
                      public juce::SettableTooltipClient,
                      public DragToImportMidiComponent
{
public:
    enum ColourIds
    {
        textColourId = 0,
        noteTextColourId = 1,
        backgroundColourId = 2,
        noteColourId = 3,
        mutedNoteColourId = 4,
        selectedNoteColourId = 5,
        gridWhiteNoteColourId = 6,
        gridBlackNoteColourId = 7,
        gridWhiteNoteHighlightedColourId = 8,
        gridBlackNoteHighlightedColourId = 9,
        gridLineColour1Id = 10,
        gridLineColour2Id = 11,
        rulerTickColourId = 12,
        diffLineColourId = 13,
        lassoColourId = 14,
        lassoFillColourId = 15,
        whiteNoteColourId = 16,
        blackNoteColourId = 17,
        whiteNoteHighlightedColourId = 18,
        blackNoteHighlightedColourId = 19,
        hoveredNoteColourId = 20,
        playheadColourId = 21,
        playheadHoverColourId = 22,
        loopEnabledColourId = 23,
        loopDisabledColourId = 24,
        loopOutlineColourId = 25,
        dragAndDropColourId = 26
    };

    /** One colour of the editor: its id, default and the layout attribute that sets it (empty
        for the two that have none). */
    struct ColourEntry
    {
        int id;
        juce::uint32 argb;
        const char* layoutName;
    };
    /** Every colour, in the order the container sets them. */
    static const std::array<ColourEntry, 27> colourTable;

    /** The scales, as semitones above the root. */
    static const std::array<std::vector<int>, 7> scaleTable;

    MidiComponent();
    ~MidiComponent() override;

    /** Attaches the model (or none): the drop target's too; registers as its listener and change
        listener and fits the view to its notes. */
    void setMidiState(MidiState* state);
    MidiState* getMidiState() const noexcept { return model; }

    void stateChanged() override {}
    void playbackChanged() override {}
    void playbackStopped() override {}

    void resized() override;
    void paintOverChildren(juce::Graphics& g) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& event, float scale) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void dragStateChanged() override;

    /** Fits the view to the model's notes (or keeps it when the model asks so). */
    void syncFromState();
    void setKeyAndScale(int newKey, int newScale);
    /** Repaints the container and its three parts. */
    void refresh();
    bool isInScale(int note) const;

    /** Repaints when the play position moved in view; run at every display refresh. */
    void checkPlayPosition();

    /** The model's bars, 4 without a model. */
    int getSequenceBars() const;
    /** The grid step in beats: 4 / division with snap, 4 / 960 without. */
    double getGridStep() const;

    /** The bars a strip of the given width shows, for painting: from first to last (exclusive) in steps
        that keep drawn bars at least minimumSpacing pixels apart, so a stored sequence of a billion bars
        paints as quickly as one of four. Empty when nothing can be drawn. */
    struct BarSpan
    {
        int first = 0, last = 0, step = 1;
    };
    static BarSpan visibleBars(int bars, float barWidth, float offset, float width, float minimumSpacing);
    /** Rounds beats to the grid, halves away from zero. */
    double roundToGrid(double beats) const;
    /** The corner radius of the drop highlight. */
    float getDropCorner() const;

    NoteEditor& getNoteEditor() noexcept { return noteEditor; }
    PianoRoll& getPianoRoll() noexcept { return pianoRoll; }
    Ruler& getRuler() noexcept { return ruler; }

    // The view as the grid last reported it; scrolls are fractions.
    float viewScrollX = 0.0f;
    float viewScrollY = 0.0f;
    float viewZoomX = 1.0f;
    float viewZoomY = 1.0f;

    bool scaleHighlighting = false;
    int lowestNote = 0;
    int highestNote = 127;
    /** Bars that place the play position; the grid uses the model's. */
    std::atomic<int> bars{4};
    std::atomic<int> gridDivision{16};
    int pianoRollWidth = 75;
    int rulerHeight = 30;
    double lastDrawnPlayPosition = -1.0;
    bool snap = true;
    bool pianoRollHidden = false;
    juce::Path playheadShape;
    int key = 0;
    int scale = 1;
    /** A number of pixels, or a number and "%" of the height. */
    juce::String dropCornerText;

private:
    juce::VBlankAttachment attachment;
    MidiState* model = nullptr;
    NoteEditor noteEditor;
    PianoRoll pianoRoll;
    Ruler ruler;
    VelocityEditor velocityEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiComponent)
};

} // namespace Harnwick
