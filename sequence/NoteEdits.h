#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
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

/** The notes a move or resize holds from its press on, one entry per note in parallel lists: the
    events, and their numbers, velocities and times as they were at the press. */
struct DragRecords
{
    std::vector<juce::MidiMessageSequence::MidiEventHolder*> moved;
    std::vector<juce::MidiMessageSequence::MidiEventHolder*> resized;
    std::vector<int> notes;
    std::vector<int> velocities;
    std::vector<double> starts;
    std::vector<double> ends;
    /** The note number each moved note has now. */
    std::vector<int> currentNotes;

    void clear();
};

/** The note grid's edits of the container's sequence model, in beats and note numbers: find, add,
    remove, move, copy, resize and change the velocity of notes, and remove the notes they cover.

    Each edit holds the model's lock while it changes the sequence and stores the model into the
    plug-in state. An edit that is whole in one call (remove, nudge, add or remove at a cell) ends
    with a new undo transaction, so that it is one undo step; the steps of a drag are stored as they
    go, and `commit` with a new transaction closes the drag's one undo step. Notes that sound while
    they are removed or moved get a note-off request. Without a model every edit does nothing.
*/
class NoteEdits
{
public:
    using Holder = juce::MidiMessageSequence::MidiEventHolder;

    explicit NoteEdits(MidiComponent& owner);

    MidiState* model() const;

    /** A note-on with its note-off: what the grid shows and edits as a note. */
    static bool isNote(const Holder& holder);
    static double startOf(const Holder& noteOn);
    /** The time of the note-off; the event must have one. */
    static double endOf(const Holder& noteOn);
    /** The note's key; the event must be a note-on with a matched note-off. */
    static NoteKey keyOf(const Holder& noteOn);
    /** One grid step in ticks: 4 / division beats with snap, 4 / 960 without. */
    int gridStepTicks() const;
    /** The start of the cell that holds the beat, where double-click and the pencil add a note: cells
        are grid steps with snap, eighth beats without. */
    double cellStart(double beat) const;

    /** The first note-on (velocity above 0) with this note, start and end; null when none. */
    Holder* findNote(int note, int startTick, int endTick) const;
    /** The keys of every note (a note-on with its note-off). */
    std::set<NoteKey> allNotes() const;
    /** A note of this number on channel 1 starts at or before the beat and ends after it. */
    bool cellHoldsNote(int note, double beat) const;

    /** Asks playback to sound a note, or to stop it. */
    void requestNoteOn(int note, int velocity);
    void requestNoteOff(int note);

    /** Removes the notes of the keys, each note once; a note sounding at the play position gets a
        note-off request. One undo step. */
    void removeNotes(const std::set<NoteKey>& keys);
    /** Moves the notes of the keys by semitones and ticks, removing the notes they then cover, and
        returns their new keys; nothing moves (and nothing is returned) when any note would leave the
        note range or the sequence. One undo step. */
    std::optional<std::set<NoteKey>> nudgeNotes(const std::set<NoteKey>& keys, int semitones, int stepTicks);
    /** Removes the note of this number (channel 1) that holds the beat, or, when there is none, adds
        one at the beat's cell with the last length and velocity, cutting or removing what it covers.
        Returns true when a note was removed. `endsStep` begins a new undo transaction after it. */
    bool removeOrAddNoteAt(int note, double beat, bool endsStep);

    /** Whether every held note moved by the beats stays within 0 and the sequence's end. */
    bool canMove(const DragRecords& records, double delta, double sequenceBeats) const;
    /** Places every held note at its press start plus delta (kept within the sequence) with the
        number in currentNotes; with `copying` leaves the held notes and moves new copies, which the
        records then hold. Returns the keys of the moved notes. */
    std::set<NoteKey> moveNotes(DragRecords& records, double delta, double sequenceBeats, bool copying);
    /** Sets every held note's velocity to its press velocity plus change (1 to 127), which the next
        added note takes. */
    void changeVelocities(DragRecords& records, int change);
    /** Moves the start or the end of one note towards the snapped beat, keeping it a grid step long
        (a minimum length without snap), and returns its key (for a moved end, the key of the end
        before its gap). Its length is the length of the next added note. */
    NoteKey resizeNote(Holder& grabbed, bool atStart, double snapped, double step);
    /** Moves the starts or the ends of the notes of the keys by the amount that brings the grabbed
        note's edge to the snapped beat; a note that runs into the next one of its number ends just
        before it. Returns the new keys, or nothing (and changes nothing) when any note would become
        shorter than a grid step or start before 0, or two of them would overlap. */
    std::optional<std::set<NoteKey>> resizeNotes(const std::set<NoteKey>& keys, const Holder& grabbed,
                                                 bool atStart, double snapped, double step);
    /** Removes the notes of the same number (channel 1) that overlap the holders; returns the numbers of
        the removed notes that sound at the play position. */
    std::vector<int> removeOverlapped(const std::vector<Holder*>& kept);

    /** Sorts the sequence, matches its pairs and stores the model; `endsStep` begins a new undo
        transaction after it. */
    void commit(bool endsStep);
    /** Sorts the sequence and stores the model, within a drag. */
    void storeStep();

    /** Length in beats of the next added note; 0 means one grid step. */
    double lastNoteLength = 0.0;
    juce::uint8 lastVelocity = 127;

private:
    MidiComponent& container;

    JUCE_DECLARE_NON_COPYABLE(NoteEdits)
};

} // namespace Harnwick
