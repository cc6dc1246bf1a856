/*
 * Edits the notes of a component's MidiState sequence: single cells, sets of selected notes and
 * notes under a drag. Times in the sequence are beats, while a NoteKey names a note by number and
 * by start and end in ticks, 960 to a beat, so a selection does not depend on event pointers. The
 * editing methods change event holders in place under the state's lock, and the drag methods work
 * from positions saved in DragRecords. Finished edits are sorted, paired again and stored by
 * commit, whereas drag and resize steps go through storeStep, which leaves the note pairs as they
 * are.
 */
#include "sequence/NoteEdits.h"

#include "sequence/MidiComponent.h"
#include "sequence/MidiState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Harnwick
{
namespace
{
using Holder = NoteEdits::Holder;

/** How far a stored end lies before the grid line it belongs to. */
constexpr double endGap = 0.00025;
/** Rounding slack for comparisons of beat sums. */
constexpr double slack = 1.0e-9;

/** Beats within what ticks in an int can count: a stored time of 1e300 beats is finite, yet no tick. */
double countableBeats(double beats)
{
    // One beat is held back from the limit so that rounding in the callers cannot pass the largest
    // int. NaN and infinities count as beat 0.
    constexpr double largest = (double)std::numeric_limits<int>::max() / 960.0 - 1.0;
    return std::isfinite(beats) ? juce::jlimit(-largest, largest, beats) : 0.0;
}

/** Beats to ticks, halves away from zero. */
int roundedTicks(double beats)
{
    return (int)std::lround(countableBeats(beats) * 960.0);
}

/** The length of a cell: a grid step with snap, an eighth beat without. */
double cellLength(const MidiComponent& container)
{
    // A gridDivision of 16 gives 0.25 beats. The lower bound of 1 keeps a division of 0 from
    // dividing by zero.
    return container.snap ? 4.0 / juce::jmax(1, container.gridDivision.load()) : 0.125;
}

/** Removes the note-ons and their note-offs, each event once, from the highest index down. */
void removeEvents(juce::MidiMessageSequence& sequence, const std::vector<Holder*>& notes)
{
    // Indices are collected before anything is deleted, because each deletion shifts the events
    // behind it and frees a holder. The pointers passed in must not be used afterwards.
    std::vector<int> indices;

    for (auto* holder : notes)
    {
        indices.push_back(sequence.getIndexOf(holder));

        if (holder->noteOffObject != nullptr)
            indices.push_back(sequence.getIndexOf(holder->noteOffObject));
    }

    std::sort(indices.begin(), indices.end());
    // Two note-ons may point at the same note-off; without this its index would be deleted twice
    // and the second deletion would hit a neighbour.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    // An event not found in the sequence has index -1 and is skipped. The false argument leaves
    // the matching note-off alone, since it has its own entry in the list.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        if (*it >= 0 && *it < sequence.getNumEvents())
            sequence.deleteEvent(*it, false);
}
} // namespace

int beatsToTicks(double beats)
{
    // Adding a half and truncating rounds to the nearest tick from beat 0 up. A stored end of
    // 0.99975 beats is 959.76 ticks and becomes 960, the tick of its grid line.
    return (int)(countableBeats(beats) * 960.0 + 0.5);
}

// Several of these lists are read with one shared index, so they have to be emptied together. The
// notes themselves stay in the sequence.
void DragRecords::clear()
{
    moved.clear();
    resized.clear();
    notes.clear();
    velocities.clear();
    starts.clear();
    ends.clear();
    currentNotes.clear();
}

NoteEdits::NoteEdits(MidiComponent& owner) : container(owner) {}

// Looked up on every call instead of being kept. Methods that test the result treat null as
// nothing to edit; the others need a model to be present.
MidiState* NoteEdits::model() const
{
    return container.getMidiState();
}

// The guard for endOf, which follows noteOffObject without testing it. JUCE does not count a
// note-on with velocity 0 as a note-on here.
bool NoteEdits::isNote(const Holder& holder)
{
    return holder.message.isNoteOn() && holder.noteOffObject != nullptr;
}

double NoteEdits::startOf(const Holder& noteOn)
{
    return noteOn.message.getTimeStamp();
}

double NoteEdits::endOf(const Holder& noteOn)
{
    return noteOn.noteOffObject->message.getTimeStamp();
}

// Two notes that differ by less than a tick can share a key, so a key does not always single out
// one event.
NoteKey NoteEdits::keyOf(const Holder& noteOn)
{
    return {noteOn.message.getNoteNumber(), beatsToTicks(startOf(noteOn)), beatsToTicks(endOf(noteOn))};
}

int NoteEdits::gridStepTicks() const
{
    return roundedTicks(container.getGridStep());
}

double NoteEdits::cellStart(double beat) const
{
    const auto s = cellLength(container);
    // With cells of 0.25 beats, beat 1.3 is 5.2 cells, floors to 5 and gives 1.25.
    return std::floor(beat / s) * s;
}

// Compares in ticks, as keyOf does, so a key finds its note despite the gap at the stored end. The
// first match wins. The pointer outlives the lock taken here, but only stays valid until that
// event is deleted.
Holder* NoteEdits::findNote(int note, int startTick, int endTick) const
{
    auto* state = model();

    if (state == nullptr)
        return nullptr;

    const juce::ScopedLock hold(state->lock);

    for (auto* holder : state->sequence)
        if (isNote(*holder) && holder->message.getNoteNumber() == note &&
            beatsToTicks(startOf(*holder)) == startTick && beatsToTicks(endOf(*holder)) == endTick)
            return holder;

    return nullptr;
}

std::set<NoteKey> NoteEdits::allNotes() const
{
    std::set<NoteKey> keys;

    if (auto* state = model())
    {
        const juce::ScopedLock hold(state->lock);

        // Note-ons without a note-off have no end and get no key; notes with equal keys appear
        // once.
        for (const auto* holder : state->sequence)
            if (isNote(*holder))
                keys.insert(keyOf(*holder));
    }

    return keys;
}

bool NoteEdits::cellHoldsNote(int note, double beat) const
{
    auto* state = model();
    const juce::ScopedLock hold(state->lock);

    // The end is exclusive, so a note ending at a beat does not hold it. Only the beat itself is
    // tested, not the whole cell, and only on channel 1.
    for (const auto* holder : state->sequence)
        if (isNote(*holder) && holder->message.getNoteNumber() == note && holder->message.getChannel() == 1 &&
            startOf(*holder) <= beat && beat < endOf(*holder))
            return true;

    return false;
}

void NoteEdits::requestNoteOn(int note, int velocity)
{
    auto& state = *model();
    // Number and velocity go into two lists at matching positions, so both are pushed under one
    // lock to keep a reader from seeing one without the other.
    const juce::ScopedLock hold(state.lock);
    state.noteOnRequests.push_back(note);
    state.noteOnVelocities.push_back(velocity);
}

void NoteEdits::requestNoteOff(int note)
{
    auto& state = *model();
    const juce::ScopedLock hold(state.lock);
    state.noteOffRequests.push_back(note);
}

// Takes no lock itself; the callers here already hold it. Sorting comes first because
// updateMatchedPairs looks for each note-off behind its note-on in list order.
void NoteEdits::commit(bool endsStep)
{
    auto& state = *model();
    state.sequence.sort();
    state.sequence.updateMatchedPairs();
    state.storeInState();

    // Beginning a transaction after the store closes the undo step around this edit. Without it,
    // later edits join the same step.
    if (endsStep && state.undoManager != nullptr)
        state.undoManager->beginNewTransaction();
}

// Used while notes are being dragged or resized, when notes of one number may overlap for a
// moment. Pairing by list order could then join a note-on to another note's note-off, so the
// existing links are kept and no undo step is closed.
void NoteEdits::storeStep()
{
    auto& state = *model();
    state.sequence.sort();
    state.storeInState();
}

//==============================================================================
void NoteEdits::removeNotes(const std::set<NoteKey>& keys)
{
    auto* state = model();

    if (state == nullptr)
        return;

    {
        const juce::ScopedLock hold(state->lock);
        auto& sequence = state->sequence;
        const bool sounding = state->isPlaying.load() || state->isPreviewing.load();
        const auto p = state->playPosition.load();
        std::set<int> taken; // note-ons already found
        std::set<int> doomed;

        for (const auto& key : keys)
        {
            // Two keys may share note and start: each must take its own note-on, the one with its own
            // end first, so that no event is removed twice (which would take an unrelated one).
            int found = -1;

            // The first pass insists on the end tick as well; the second accepts any untaken
            // note-on with the right number and start, including one without a note-off.
            for (int pass = 0; pass < 2 && found < 0; ++pass)
            {
                for (int i = 0; i < sequence.getNumEvents(); ++i)
                {
                    const auto* holder = sequence.getEventPointer(i);
                    const auto& message = holder->message;

                    if (!message.isNoteOn() || message.getNoteNumber() != key.note ||
                        beatsToTicks(message.getTimeStamp()) != key.startTick || taken.count(i) > 0)
                        continue;

                    if (pass == 0 &&
                        (holder->noteOffObject == nullptr ||
                         beatsToTicks(holder->noteOffObject->message.getTimeStamp()) != key.endTick))
                        continue;

                    found = i;
                    break;
                }
            }

            if (found < 0)
                continue;

            taken.insert(found);
            doomed.insert(found);
            const auto* holder = sequence.getEventPointer(found);

            if (holder->noteOffObject != nullptr)
            {
                const auto offIndex = sequence.getIndexOf(holder->noteOffObject);

                if (offIndex >= 0)
                    doomed.insert(offIndex);

                const auto start = holder->message.getTimeStamp();
                const auto end = holder->noteOffObject->message.getTimeStamp();

                // A note under the playhead loses its note-off event here, so the off is requested
                // directly or the note would keep sounding.
                if (sounding && start <= p && p < end)
                    state->noteOffRequests.push_back(key.note);
            }
        }

        // From the highest index down, so the indices still waiting stay correct.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            if (*it >= 0 && *it < sequence.getNumEvents())
                sequence.deleteEvent(*it, false);

        sequence.updateMatchedPairs();
        sequence.sort();
    }

    // Reached even when no key matched: the sequence is stored and a new undo step begins all the
    // same.
    state->storeInState();

    if (state->undoManager != nullptr)
        state->undoManager->beginNewTransaction();
}

std::optional<std::set<NoteKey>> NoteEdits::nudgeNotes(const std::set<NoteKey>& keys, int semitones,
                                                       int stepTicks)
{
    auto* state = model();

    if (state == nullptr || keys.empty())
        return std::nullopt;

    const juce::ScopedLock hold(state->lock);
    // A bar counts as four beats, 3840 ticks. The 64-bit type keeps the product, and the sums
    // below, from overflowing an int.
    const auto lastTick = (juce::int64)state->bars.load() * 3840;

    // All or nothing: every key is checked before any event changes. With 4 bars the last tick is
    // 15360, so one note ending there makes a nudge of +240 fail for the whole selection.
    for (const auto& k : keys)
    {
        const auto note = k.note + semitones;
        const auto start = (juce::int64)k.startTick + stepTicks;
        const auto end = (juce::int64)k.endTick + stepTicks;

        if (note < container.lowestNote || note > container.highestNote || start < 0 || end <= start ||
            end > lastTick)
            return std::nullopt;
    }

    auto& sequence = state->sequence;
    const auto p = state->playPosition.load() * 960.0;

    // The requests carry the number each note had before the nudge, because the events take the
    // new number below.
    for (const auto& k : keys)
        if (k.startTick <= p && p < k.endTick)
            state->noteOffRequests.push_back(k.note);

    std::vector<Holder*> moved;
    std::set<NoteKey> moves;

    for (const auto& k : keys)
    {
        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            auto* holder = sequence.getEventPointer(i);

            // Notes already moved are skipped. Nudging 60 and 61 up by one with equal times turns
            // the first into 61, and without this test key 61 could match it again and move it
            // twice.
            if (!isNote(*holder) || holder->message.getNoteNumber() != k.note ||
                roundedTicks(startOf(*holder)) != k.startTick || roundedTicks(endOf(*holder)) != k.endTick ||
                std::find(moved.begin(), moved.end(), holder) != moved.end())
                continue;

            const auto note = k.note + semitones;
            holder->message.setNoteNumber(note);
            // Times are rebuilt from the key's whole ticks, so fractions of a tick are dropped: an
            // end stored at 0.99975 has tick 960, and a step of 240 puts it at exactly 1.25.
            holder->message.setTimeStamp((k.startTick + stepTicks) / 960.0);
            holder->noteOffObject->message.setNoteNumber(note);
            holder->noteOffObject->message.setTimeStamp((k.endTick + stepTicks) / 960.0);
            moved.push_back(holder);
            moves.insert({note, k.startTick + stepTicks, k.endTick + stepTicks});
            break;
        }
    }

    // Notes that the moved ones now cover are removed (with their note-offs).
    std::set<int> doomed;

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        auto* other = sequence.getEventPointer(i);

        if (!other->message.isNoteOn() || std::find(moved.begin(), moved.end(), other) != moved.end())
            continue;

        const auto otherStart = other->message.getTimeStamp();
        // A note-on without a note-off counts as having no length, so it is covered only when it
        // lies strictly inside a moved note.
        const auto otherEnd =
            other->noteOffObject != nullptr ? other->noteOffObject->message.getTimeStamp() : otherStart;

        for (const auto* m : moved)
        {
            if (m->message.getNoteNumber() != other->message.getNoteNumber() ||
                m->message.getChannel() != other->message.getChannel())
                continue;

            const auto start = startOf(*m);
            const auto end = endOf(*m);

            // Both comparisons are strict, so notes that merely touch are kept.
            if (otherStart < end && start < otherEnd)
            {
                doomed.insert(i);

                if (other->noteOffObject != nullptr)
                {
                    const auto offIndex = sequence.getIndexOf(other->noteOffObject);

                    if (offIndex >= 0)
                        doomed.insert(offIndex);
                }
                break;
            }
        }
    }

    // The list has not been sorted since these indices were taken, so they still fit; commit sorts
    // it afterwards.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        sequence.deleteEvent(*it, false);

    commit(true);
    return moves;
}

bool NoteEdits::removeOrAddNoteAt(int note, double beat, bool endsStep)
{
    auto* state = model();

    if (state == nullptr)
        return false;

    // JUCE's critical section can be entered again by the same thread, which lets requestNoteOff
    // below take the lock a second time.
    const juce::ScopedLock hold(state->lock);
    auto& sequence = state->sequence;
    bool removed = false;

    for (int i = 0; i < sequence.getNumEvents() && !removed; ++i)
    {
        const auto& on = sequence.getEventPointer(i)->message;

        if (!on.isNoteOn() || on.getNoteNumber() != note || on.getChannel() != 1)
            continue;

        // Pairs the note-on with the next note-off of its number in list order, without using
        // noteOffObject. Only that one is considered, whether or not the note holds the beat.
        for (int j = i + 1; j < sequence.getNumEvents(); ++j)
        {
            const auto& off = sequence.getEventPointer(j)->message;

            if (!off.isNoteOff() || off.getNoteNumber() != note || off.getChannel() != 1)
                continue;

            const auto start = on.getTimeStamp();
            const auto end = off.getTimeStamp();

            if (start <= beat && beat < end)
            {
                const auto p = state->playPosition.load();

                if ((state->isPlaying.load() || state->isPreviewing.load()) && start <= p && p < end)
                    requestNoteOff(note);

                // The later index goes first so that i stays correct. Both references, on and off,
                // are invalid from here, and the loops end without touching them.
                sequence.deleteEvent(j, false);
                sequence.deleteEvent(i, false);
                removed = true;
            }
            break;
        }
    }

    if (!removed)
    {
        const auto s = cellLength(container);
        const auto h = cellStart(beat);
        // The new note takes the length of the last resize, or one cell if there is none. With
        // cells of 0.25 and no last length, beat 1.3 gives a span from 1.25 to 1.5.
        const auto o = h + (lastNoteLength > 0.0 ? lastNoteLength : s);
        // A neighbour cut back by the new note survives only if at least an eighth of a cell is
        // left, 0.03125 beats for a cell of 0.25.
        const auto rest = s * 0.125;
        std::vector<Holder*> doomed;

        for (auto* other : sequence)
        {
            if (!isNote(*other) || other->message.getNoteNumber() != note || other->message.getChannel() != 1)
                continue;

            const auto start = startOf(*other);
            const auto end = endOf(*other);

            if (!(start < o && end > h))
                continue;

            // A note that begins before the span keeps its front part and ends just short of the
            // new start.
            if (start < h)
            {
                if (h - start >= rest)
                    other->noteOffObject->message.setTimeStamp(h - endGap);
                else
                    doomed.push_back(other);
            }
            else if (end > o)
            {
                // A note that runs past the span keeps its back part, now starting where the span
                // ends.
                if (end - o >= rest)
                    other->message.setTimeStamp(o);
                else
                    doomed.push_back(other);
            }
            else
            {
                doomed.push_back(other);
            }
        }

        removeEvents(sequence, doomed);
        // A fresh message has time 0, so the second argument becomes its time in beats. The two
        // events are linked later, by updateMatchedPairs in commit.
        sequence.addEvent(juce::MidiMessage::noteOn(1, note, lastVelocity), h);
        sequence.addEvent(juce::MidiMessage::noteOff(1, note), o - endGap);
    }

    // The edit is stored first and then closes its undo step.
    commit(endsStep);
    // False means that a note was added, or that there was no model to edit.
    return removed;
}

//==============================================================================
bool NoteEdits::canMove(const DragRecords& records, double delta, double sequenceBeats) const
{
    for (size_t i = 0; i < records.moved.size(); ++i)
    {
        const auto* holder = records.moved[i];
        const auto s = records.starts[i];

        // Measured from the recorded start plus the current length. The slack accepts sums such as
        // 0.1 + 0.2, which come out slightly above 0.3.
        if (s + delta < 0.0 || s + delta + (endOf(*holder) - startOf(*holder)) > sequenceBeats + slack)
            return false;
    }

    return true;
}

std::set<NoteKey> NoteEdits::moveNotes(DragRecords& records, double delta, double sequenceBeats, bool copying)
{
    auto& state = *model();
    const juce::ScopedLock hold(state.lock);
    std::set<NoteKey> moved;

    for (size_t i = 0; i < records.moved.size(); ++i)
    {
        auto* holder = records.moved[i];
        const auto newNote = records.currentNotes[i];
        const auto s = records.starts[i];
        const auto length = records.ends[i] - s;
        // The target is worked out from the recorded start, so repeated calls in one drag do not
        // add up. The note stops at either edge with its length intact: start 2, length 1 and
        // delta 2.5 in 4 beats gives 3, not 4.5.
        const auto newStart = s + delta < 0.0 ? 0.0 : std::min(s + delta, sequenceBeats - length);
        const auto newEnd = newStart + length;

        if (!copying)
        {
            holder->message.setTimeStamp(newStart);
            holder->message.setNoteNumber(newNote);
            holder->noteOffObject->message.setTimeStamp(newEnd);
            holder->noteOffObject->message.setNoteNumber(newNote);
        }
        else
        {
            const auto channel = holder->message.getChannel();
            auto* on = state.sequence.addEvent(
                juce::MidiMessage::noteOn(channel, newNote, (juce::uint8)records.velocities[i]), 0.0);
            on->message.setTimeStamp(newStart);
            auto* off = state.sequence.addEvent(juce::MidiMessage::noteOff(channel, newNote), 0.0);
            off->message.setTimeStamp(newEnd);
            // storeStep does not pair events, so the copy's link is set by hand; endOf and later
            // moves rely on it.
            on->noteOffObject = off;
            // The record now points at the copy and the original stays where it was. Further calls
            // without copying move the copy, while another call with copying would add one more.
            records.moved[i] = on;
        }

        moved.insert({newNote, beatsToTicks(newStart), beatsToTicks(newEnd)});
    }

    storeStep();
    return moved;
}

void NoteEdits::changeVelocities(DragRecords& records, int change)
{
    const juce::ScopedLock hold(model()->lock);

    for (size_t i = 0; i < records.moved.size(); ++i)
    {
        // The change applies to the recorded velocity, so it does not build up over a drag. The
        // floor is 1 because a note-on with velocity 0 means note-off in MIDI.
        const auto velocity = juce::jlimit(1, 127, records.velocities[i] + change);
        records.moved[i]->message.setVelocity((float)velocity / 127.0f);
        // The last note in the records decides the velocity of notes added afterwards.
        lastVelocity = (juce::uint8)velocity;
    }

    commit(false);
}

NoteKey NoteEdits::resizeNote(Holder& grabbed, bool atStart, double snapped, double step)
{
    const juce::ScopedLock hold(model()->lock);
    const auto g = step;
    const auto note = grabbed.message.getNoteNumber();
    auto start = startOf(grabbed);
    auto end = endOf(grabbed);
    NoteKey key;

    if (atStart)
    {
        // The start stops one step before the end. With step 0.25 and end 0.99975 the limit is
        // 0.7495, which is 719.52 ticks and still rounds to 720, the tick of 0.75.
        start = container.snap ? std::min(snapped, end - g - endGap) : std::min(snapped, end - 0.06275);
        grabbed.message.setTimeStamp(start);
        key = {note, beatsToTicks(start), beatsToTicks(end)};
    }
    else
    {
        // Here e is the end before the gap is taken off. Without snap its minimum leaves a stored
        // length of 0.062 beats, the same floor that resizeNotes applies.
        const auto e =
            container.snap ? std::max(snapped, start + g - endGap) : std::max(snapped, start + 0.06225);
        end = e - endGap;
        grabbed.noteOffObject->message.setTimeStamp(end);
        key = {note, beatsToTicks(start), beatsToTicks(e)};
    }

    // Keeps the note-on from lying after its note-off when a tiny step lets the limit cross: with
    // snap and step 0, an end drag can land 0.0005 beats before the start.
    if (start > end)
    {
        grabbed.message.setTimeStamp(end);
        grabbed.noteOffObject->message.setTimeStamp(start);
        std::swap(start, end);
    }

    // Remembered as the length of the next note that removeOrAddNoteAt adds.
    lastNoteLength = end - start;
    storeStep();
    return key;
}

std::optional<std::set<NoteKey>> NoteEdits::resizeNotes(const std::set<NoteKey>& keys, const Holder& grabbed,
                                                        bool atStart, double snapped, double step)
{
    const juce::ScopedLock hold(model()->lock);
    const auto g = step;
    const auto grabbedStart = startOf(grabbed);
    const auto grabbedEnd = endOf(grabbed);
    // The shift of the grabbed note is applied to the whole selection. If its end goes from
    // 1.99975 to a snapped 2.5, deltaEnd is 0.5 and every selected note grows by half a beat.
    const auto deltaStart = atStart ? std::min(grabbedEnd - g - endGap, snapped) - grabbedStart : 0.0;
    const auto deltaEnd = atStart ? 0.0 : snapped - endGap - grabbedEnd;

    struct Change
    {
        Holder* holder;
        int note;
        double start;
        double end;
    };
    std::vector<Change> changes;

    // The allowance of 0.0005 covers two end gaps, so a note one step long is not refused for the
    // gap in its stored end: step 0.25 accepts lengths from 0.2495.
    const auto tooShort = [g](double start, double end)
    { return end - start < 0.062 - slack || end - start < g - 0.0005 - slack; };

    for (const auto& k : keys)
    {
        // Keys that no longer match a note are passed over and do not make the step fail.
        auto* holder = findNote(k.note, k.startTick, k.endTick);

        if (holder == nullptr || holder->noteOffObject == nullptr)
            continue;

        const Change c{holder, k.note, startOf(*holder) + deltaStart, endOf(*holder) + deltaEnd};

        if (tooShort(c.start, c.end) || c.start < 0.0)
            return std::nullopt;

        changes.push_back(c);
    }

    // Two resized notes of one number that would overlap refuse the step. Past this check, notes
    // of one number have different starts, so each has a clear next one.
    for (size_t i = 0; i < changes.size(); ++i)
        for (size_t j = i + 1; j < changes.size(); ++j)
            if (changes[i].note == changes[j].note && changes[i].start < changes[j].end &&
                changes[j].start < changes[i].end)
                return std::nullopt;

    // A note that would run into the next one of its number ends just before it; the whole step is refused,
    // before anything changes, when that leaves any note shorter than a grid step.
    for (auto& c : changes)
    {
        const Change* next = nullptr;

        for (const auto& other : changes)
            if (&other != &c && other.note == c.note && other.start > c.start &&
                (next == nullptr || other.start < next->start))
                next = &other;

        // Only notes of this selection are compared. An end at 2.0 before a start at 2.0 is pulled
        // back to 1.99975.
        if (next != nullptr && next->start - c.end < endGap)
        {
            c.end = next->start - endGap;

            if (c.end - c.start < g - slack)
                return std::nullopt;
        }
    }

    std::set<NoteKey> newKeys;

    // First write to the sequence; every refusal above returns with the events untouched.
    for (const auto& c : changes)
    {
        c.holder->message.setTimeStamp(c.start);
        c.holder->noteOffObject->message.setTimeStamp(c.end);
        newKeys.insert({c.note, beatsToTicks(c.start), beatsToTicks(c.end)});
    }

    storeStep();
    return newKeys;
}

// Deletes channel 1 notes that overlap a kept note of the same number. Kept notes are spared even
// where they overlap each other, and each must have a note-off. Sorting, storing and sending
// note-offs are left to the caller.
std::vector<int> NoteEdits::removeOverlapped(const std::vector<Holder*>& kept)
{
    auto& state = *model();
    const juce::ScopedLock hold(state.lock);
    const auto p = state.playPosition.load();
    std::vector<Holder*> doomed;
    std::vector<int> sounding;

    for (const auto* holder : kept)
    {
        const auto note = holder->message.getNoteNumber();
        const auto start = startOf(*holder);
        const auto end = endOf(*holder);

        for (auto* other : state.sequence)
        {
            if (!isNote(*other) || other->message.getNoteNumber() != note ||
                other->message.getChannel() != 1 ||
                std::find(kept.begin(), kept.end(), other) != kept.end() ||
                std::find(doomed.begin(), doomed.end(), other) != doomed.end())
                continue;

            if (startOf(*other) < end && start < endOf(*other))
            {
                doomed.push_back(other);

                // Collects the numbers of deleted notes under the playhead without checking
                // whether playback runs. A number appears twice if two such notes are deleted.
                if (startOf(*other) <= p && p < endOf(*other))
                    sounding.push_back(note);
            }
        }
    }

    removeEvents(state.sequence, doomed);
    return sounding;
}

} // namespace Harnwick
