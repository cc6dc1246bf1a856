// The note grid's mouse gestures: select, lasso, move, copy, velocity drag, resize, add and remove by
// double-click, and the pencil. A drag changes the sequence and stores it at every step; the release
// commits the gesture (overlap removal, store) and begins a new undo transaction, so that each gesture
// is one undo step.

#include "sequence/MidiComponent.h"
#include "sequence/MidiState.h"
#include "sequence/NoteEditor.h"

#include <algorithm>
#include <cmath>

namespace Harnwick
{
namespace
{
using Holder = juce::MidiMessageSequence::MidiEventHolder;

/** Distance in pixels from a note's edge within which a press resizes. */
constexpr float edgeGrab = 5.0f;
/** How far a stored end lies before the grid line it belongs to. */
constexpr double endGap = 0.00025;
/** Rounding slack for comparisons of beat sums. */
constexpr double slack = 1.0e-9;

// The link test lets callers read the end through noteOffObject without a further check. isNoteOn
// is false for a note-on with velocity 0, so such events do not count as notes.
bool isNote(const Holder& holder)
{
    return holder.message.isNoteOn() && holder.noteOffObject != nullptr;
}

// The two lists run in parallel: entry i of one belongs to entry i of the other, so they must grow
// together. Call with the model's lock held, as it guards the request lists.
void requestNoteOn(MidiState& state, int note, int velocity)
{
    state.noteOnRequests.push_back(note);
    state.noteOnVelocities.push_back(velocity);
}

void requestNoteOff(MidiState& state, int note)
{
    state.noteOffRequests.push_back(note);
}

double startOf(const Holder& holder)
{
    return holder.message.getTimeStamp();
}

// Expects a holder that passed isNote, since the note-off link is followed without a test.
double endOf(const Holder& holder)
{
    return holder.noteOffObject->message.getTimeStamp();
}

/** Removes the note-ons and their note-offs, each event once, from the highest index down. */
void removeNotes(juce::MidiMessageSequence& sequence, const std::vector<Holder*>& notes)
{
    // Indices are collected before anything is deleted, because each deletion shifts the events
    // after it. The holders belong to the sequence, so the pointers in `notes` must not be used
    // afterwards.
    std::vector<int> indices;

    for (auto* holder : notes)
    {
        indices.push_back(sequence.getIndexOf(holder));

        if (holder->noteOffObject != nullptr)
            indices.push_back(sequence.getIndexOf(holder->noteOffObject));
    }

    std::sort(indices.begin(), indices.end());
    // A note-off could be listed twice, and deleting the same index again would remove a different
    // event.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    // Going from the top down keeps the remaining indices right: after deleting 5, index 2 still
    // means the same event. Passing false leaves the matching note-off alone, since it has its own
    // entry in the list.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        if (*it >= 0 && *it < sequence.getNumEvents())
            sequence.deleteEvent(*it, false);
}

// The order matters: matching looks for each note-off after its note-on, so the events must be
// sorted first, and the store then takes the finished sequence. The new transaction begins after
// the store, so that the edit belongs to the step being closed.
void commit(MidiState& state, bool newTransaction)
{
    state.sequence.sort();
    state.sequence.updateMatchedPairs();
    state.storeInState();

    if (newTransaction && state.undoManager != nullptr)
        state.undoManager->beginNewTransaction();
}
} // namespace

// Rows are counted from the top, so pixel y lies in row (y + offsetY) / rowHeight and the note is
// `highest` minus that row. A height of 640 at zoom 2 with 128 rows gives rows of 10 pixels; with
// no scroll, y = 25 is row 2.
NoteEditor::Mapping NoteEditor::mapping() const
{
    Mapping m{};
    m.width = (double)getWidth();
    m.height = (double)getHeight();
    m.zoomX = (double)container.viewZoomX;
    m.zoomY = (double)container.viewZoomY;
    m.beats = 4.0 * container.getSequenceBars();
    m.lowest = container.lowestNote;
    m.highest = container.highestNote;
    m.rows = m.highest - m.lowest + 1;
    m.ppb = m.width * m.zoomX / m.beats;
    m.rowHeight = m.height * m.zoomY / m.rows;
    m.offsetX = m.width * m.zoomX * (double)container.viewScrollX;
    m.offsetY = m.height * m.zoomY * (double)container.viewScrollY;
    return m;
}

double NoteEditor::pencilCell(double beat) const
{
    const auto s = container.snap ? 4.0 / juce::jmax(1, container.gridDivision.load()) : 0.125;
    return std::floor(beat / s) * s;
}

// The end is excluded, so a note ending exactly at the beat does not fill that cell. Expects a
// model; taking the lock again is fine for callers that hold it, as it is re-entrant.
bool NoteEditor::cellHoldsNote(int note, double beat) const
{
    auto* state = model();
    const juce::ScopedLock hold(state->lock);

    for (const auto* holder : state->sequence)
        if (isNote(*holder) && holder->message.getNoteNumber() == note && startOf(*holder) <= beat &&
            beat < endOf(*holder))
            return true;

    return false;
}

//==============================================================================
void NoteEditor::mouseDown(const juce::MouseEvent& event)
{
    // In pencil mode a press on a note's edge passes on to the code below, so notes can be resized
    // without leaving the pencil.
    if (pencilMode && !edgeHover)
    {
        pencilPress(event);
        return;
    }

    if (isShowing())
        grabKeyboardFocus();

    gesture.scrollXAtPress = container.viewScrollX;
    // dragMove compares this with the current scroll, so the notes keep following the pointer if
    // the view scrolls vertically during the drag.
    gesture.scrollYAtPress = container.viewScrollY;

    auto* state = model();

    if (state == nullptr)
        return;

    const bool shift = event.mods.isShiftDown();
    // The copy is only noted here. dragMove makes it on its first step, so a click with Alt and no
    // drag adds no notes.
    gesture.copyRequested = event.mods.isAltDown();
    gesture.copyMade = false;
    gesture.shiftAtPress = shift;

    // updateLasso toggles notes against this snapshot while Shift is used, so it must be taken
    // before the press changes the selection.
    if (shift)
        selectionAtPress = selection;
    else
        selectionAtPress.clear();

    const auto m = mapping();
    const auto x = (double)event.position.x;
    const auto y = (double)event.position.y;
    const auto row = (int)((y + m.offsetY) / m.rowHeight);
    const auto note = m.highest - row;

    if (row < 0 || note < m.lowest)
        return;

    const auto beat = (x + m.offsetX) / m.ppb;

    if (beat < 0.0)
        return;

    // Held to the end of the press, since both the sequence and the request lists are used below.
    const juce::ScopedLock hold(state->lock);
    gesture.shiftAtNotePress = false;

    const auto top = row * m.rowHeight - m.offsetY;
    Holder* pressed = nullptr;
    double left = 0.0;
    double right = 0.0;

    // The search stops at the first hit in sequence order, so of two overlapping notes the earlier
    // one is taken.
    for (auto* holder : state->sequence)
    {
        if (!isNote(*holder) || holder->message.getNoteNumber() != note)
            continue;

        left = startOf(*holder) * m.ppb - m.offsetX;
        right = left + (endOf(*holder) - startOf(*holder)) * m.ppb;

        if (left <= x && x < right && top <= y && y < top + m.rowHeight)
        {
            pressed = holder;
            break;
        }
    }

    if (pressed == nullptr)
    {
        // A press on empty grid deselects. With Shift the selection stays, so that a lasso can add
        // to it or take from it.
        if (!shift)
        {
            selection.clear();
            repaint();
        }
        return;
    }

    gesture.shiftAtNotePress = shift;
    const auto key = keyOf(*pressed);
    // On a short note both tests can hold: pressing an 8-pixel note at its middle is within 5
    // pixels of each edge. The left edge wins below, so the start is resized.
    const bool nearLeft = x - left <= edgeGrab;
    const bool nearRight = right - x <= edgeGrab;

    // Kept only for a press on the body with at most one note selected; mouseUp asks for a
    // note-off for it after a move.
    if (selection.size() <= 1 && !nearLeft && !nearRight)
        lastClickedNote = note;

    if (shift)
    {
        // Toggles the note: erase returns 0 when it was not selected, and then it is inserted. The
        // return below means that a press with Shift starts neither a move nor a resize.
        if (selection.erase(key) == 0)
            selection.insert(key);

        repaint();
        return;
    }

    // Pressing an unselected note makes it the whole selection, while pressing a selected one
    // keeps the group, so that several notes can be dragged together.
    if (selection.count(key) == 0)
        selection = {key};

    if (nearLeft || nearRight)
    {
        gesture.resizingStart = nearLeft;
        gesture.resizingEnd = !nearLeft;
        gesture.grabbedNote = pressed;
        gesture.grabbedStart = startOf(*pressed);
        gesture.grabbedEnd = endOf(*pressed);
        gesture.pressBeat = beat;
    }
    else if (!selection.empty())
    {
        gesture.moving = true;
        gesture.pressPoint = event.position;
        gesture.pressBeat = beat;
        gesture.velocityDrag = event.mods.isCtrlDown();
        dragRecords.clear();
    }

    if (gesture.moving || gesture.resizingStart || gesture.resizingEnd)
    {
        auto& records = dragRecords;
        // The record lists share their index: entry i of each belongs to the same note. They hold
        // the values at the press, from which dragMove computes each step.
        records.clear();

        for (const auto& k : selection)
        {
            for (auto* holder : state->sequence)
            {
                if (!isNote(*holder) || holder->message.getNoteNumber() != k.note ||
                    beatsToTicks(startOf(*holder)) != k.startTick)
                    continue;

                // Two keys with the same note and start take two different notes.
                auto& list = gesture.moving ? records.moved : records.resized;

                if (std::find(list.begin(), list.end(), holder) != list.end())
                    continue;

                list.push_back(holder);
                records.notes.push_back(k.note);
                records.currentNotes.push_back(k.note);
                records.velocities.push_back(holder->message.getVelocity());
                records.starts.push_back(startOf(*holder));
                records.ends.push_back(endOf(*holder));
                break;
            }
        }

        if (gesture.moving)
        {
            // Makes the held notes audible at the press. mouseUp asks for the matching note-offs.
            for (size_t i = 0; i < records.moved.size(); ++i)
                requestNoteOn(*state, records.notes[i], records.velocities[i]);
        }
        else
        {
            for (size_t i = 0; i < records.resized.size(); ++i)
            {
                requestNoteOff(*state, records.notes[i]);
                requestNoteOn(*state, records.notes[i], records.velocities[i]);
            }

            container.getPianoRoll().setHoveredKey(note);
        }
    }

    repaint();
}

void NoteEditor::pencilPress(const juce::MouseEvent& event)
{
    auto* state = model();

    if (state == nullptr)
        return;

    const auto m = mapping();
    // floor instead of a plain cast sends a point just above the grid to row -1, which is rejected
    // below; a cast would round it to row 0.
    const auto row = (int)std::floor(((double)event.position.y + m.offsetY) * m.rows / (m.zoomY * m.height));
    const auto note = m.highest - row;
    const auto beat = m.beats * ((double)event.position.x + m.offsetX) / (m.zoomX * m.width);

    if (row < 0 || note < m.lowest || beat < 0.0)
        return;

    const juce::ScopedLock hold(state->lock);
    // 2 removes and 1 adds. The choice is made once, at the press, and pencilDrag keeps to it, so
    // one stroke does not mix adding and removing.
    gesture.pencilAction = cellHoldsNote(note, pencilCell(beat)) ? 2 : 1;
    // Must be set before the call below, because mouseDoubleClick leaves the undo step open while
    // a stroke is active.
    gesture.pencilActive = true;
    mouseDoubleClick(event);
}

//==============================================================================
void NoteEditor::mouseDrag(const juce::MouseEvent& event)
{
    auto* state = model();

    if (state == nullptr)
        return;

    // Held for the whole drag step. The helpers change the sequence and the request lists without
    // locking for themselves.
    const juce::ScopedLock hold(state->lock);

    if (pencilMode && !edgeHover)
    {
        pencilDrag(event);
        return;
    }

    const bool resizing = gesture.resizingStart || gesture.resizingEnd;

    if (gesture.moving)
        dragMove(event);

    if (resizing && gesture.grabbedNote != nullptr)
        dragResize(event);

    lassoPointer = event.position;

    // The lasso starts at the first drag event, stored in grid pixels including the scroll, so
    // later scrolling does not shift it. It must be set before updateLasso reads it.
    if (!lassoActive && !resizing)
    {
        const auto m = mapping();
        lassoStart = {(int)(event.position.x + m.offsetX), (int)(event.position.y + m.offsetY)};
        lassoActive = true;
    }

    // A press with Shift on a note has already toggled it, and while Shift stays down the lasso
    // must not recompute the selection over that.
    if (!resizing && !gesture.moving && !(gesture.shiftAtNotePress && event.mods.isShiftDown()))
        updateLasso(event);
}

void NoteEditor::pencilDrag(const juce::MouseEvent& event)
{
    if (!gesture.pencilActive)
        return;

    const auto m = mapping();
    const auto row = (int)std::floor(((double)event.position.y + m.offsetY) * m.rows / (m.zoomY * m.height));
    const auto note = m.highest - row;
    const auto beat = m.beats * ((double)event.position.x + m.offsetX) / (m.zoomX * m.width);

    if (row < 0 || note < m.lowest || beat < 0.0)
        return;

    const auto cell = pencilCell(beat);

    // Skips repeated events within the cell handled last. The first test matters because the
    // stored note and cell have no meaning until a drag step has set them. Cell starts are
    // compared with a tolerance, as they are floating-point values.
    if (gesture.pencilMoved && note == gesture.lastPencilNote &&
        std::abs(cell - gesture.lastPencilBeat) < endGap)
        return;

    const auto action = cellHoldsNote(note, cell) ? 2 : 1;

    // Leaves cells alone that would need the other action. This also covers the cell changed by
    // the press: after adding, it holds a note, asks for 2 and is skipped.
    if (action != gesture.pencilAction)
        return;

    // With two or more notes selected, mouseDoubleClick would delete the selection instead of
    // editing this cell.
    selection.clear();
    mouseDoubleClick(event);
    gesture.lastPencilNote = note;
    gesture.lastPencilBeat = cell;
    gesture.pencilMoved = true;
}

// Works from the values recorded at the press and the total pointer distance, not from the
// previous step, so rounding does not add up over a long drag. Expects a model and the lock, both
// provided by mouseDrag.
void NoteEditor::dragMove(const juce::MouseEvent& event)
{
    auto& state = *model();
    auto& records = dragRecords;
    const auto m = mapping();
    const auto scrollCorrection =
        ((double)container.viewScrollY - gesture.scrollYAtPress) * m.zoomY * m.height;
    const auto d = ((double)event.position.y - gesture.pressPoint.y) + scrollCorrection;
    auto delta = ((double)event.position.x + m.offsetX) * m.beats / (m.zoomX * m.width) - gesture.pressBeat;

    if (container.snap)
    {
        const auto g = 4.0 / juce::jmax(1, container.gridDivision.load());
        // Rounds the distance, not the position, so notes off the grid keep their offset from it.
        // At division 16 the step is 0.25: a delta of 0.4 gives floor(1.6 + 0.5) = 2 steps, or 0.5
        // beats.
        delta = std::floor(delta / g + 0.5) * g;
    }

    // `f` is the vertical distance limited so that no note leaves the range. The same value serves
    // the whole group, which keeps the intervals between its notes.
    auto f = d;
    const auto lo = m.lowest;
    const auto hi = m.highest;
    const auto rh = m.rowHeight;

    for (size_t i = 0; i < records.moved.size(); ++i)
    {
        const auto* holder = records.moved[i];
        const auto s = records.starts[i];

        // One note leaving the sequence at either end refuses the whole step, so the notes keep
        // their spacing in time. The slack lets a note that ends exactly at the last beat pass
        // despite rounding.
        if (s + delta < 0.0 || s + delta + (endOf(*holder) - startOf(*holder)) > m.beats + slack)
            return;

        const auto k = records.notes[i];
        const auto shift = std::floor((hi - k) + d / rh + 0.5);

        // With the top note 127, a note at 125 and rows of 10 pixels, the upward limit is -20: a
        // drag of -35 is cut to -20. Across several notes the tightest limit remains.
        if (shift <= 0.0 && d < (k - hi) * rh)
            f = std::max(f, (k - hi) * rh);

        if (hi - shift < lo && (k - lo) * rh < d)
            f = std::min(f, (k - lo) * rh);
    }

    if (gesture.velocityDrag)
    {
        // Dragging up raises the velocity: 100 pixels up give 63.5, cut to 63 steps added to each
        // recorded velocity.
        const auto dv = (int)(((double)event.position.y - event.mouseDownPosition.y) * -0.635);

        for (size_t i = 0; i < records.moved.size(); ++i)
        {
            // The lower limit is 1 because a note-on with velocity 0 counts as a note-off, and the
            // note would then be lost to isNote.
            const auto velocity = juce::jlimit(1, 127, records.velocities[i] + dv);
            records.moved[i]->message.setVelocity((float)velocity / 127.0f);
            lastVelocity = (juce::uint8)velocity;
        }

        // Leaves the undo transaction open, so the further steps of this drag join it; mouseUp
        // closes it.
        commit(state, false);
        repaint();
        return;
    }

    const bool copying = gesture.copyRequested && !gesture.copyMade;
    std::vector<int> arrived; // notes that moved notes went to in this event
    std::set<NoteKey> moved;

    for (size_t i = 0; i < records.moved.size(); ++i)
    {
        auto* holder = records.moved[i];
        // Rounds to the nearest row. With the top note 127, note 60, rows of 10 pixels and f =
        // -12, the row is 67 - 1.2 + 0.5, cut to 66, which gives note 61.
        const auto newNote = juce::jlimit(lo, hi, hi - (int)((hi - records.notes[i]) + f / rh + 0.5));

        // Sounds a note only when its number changes, and each target number once per event, even
        // if several moved notes arrive there.
        if (newNote != records.currentNotes[i] &&
            std::find(arrived.begin(), arrived.end(), newNote) == arrived.end())
        {
            requestNoteOff(state, records.currentNotes[i]);
            requestNoteOff(state, newNote);
            requestNoteOn(state, newNote, records.velocities[i]);
            arrived.push_back(newNote);
        }

        records.currentNotes[i] = newNote;

        const auto s = records.starts[i];
        const auto length = records.ends[i] - s;
        // The range check above lets a note pass the end by the rounding slack; this brings it
        // back exactly to the end.
        const auto newStart = s + delta < 0.0 ? 0.0 : std::min(s + delta, m.beats - length);
        const auto newEnd = newStart + length;

        if (!copying)
        {
            // Changing both events in place keeps the link between them, so the record's pointer
            // goes on naming the same note.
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
            // The pair is linked by hand, because this path does not run updateMatchedPairs and
            // the note would otherwise not pass isNote.
            on->noteOffObject = off;
            // From here on the drag moves the copy. The original stays where it was, since this
            // step has not touched it.
            records.moved[i] = on;
        }

        moved.insert({newNote, beatsToTicks(newStart), beatsToTicks(newEnd)});
    }

    if (copying)
        gesture.copyMade = true;

    selection = moved;
    // Sorting reorders the holders without replacing them, so the recorded pointers stay good.
    // Pairs are not matched again here: moved notes may overlap others of the same number, and
    // matching by order could join the wrong ends. mouseUp removes overlaps before it matches.
    state.sequence.sort();
    state.storeInState();
    repaint();
}

// With one note selected, it moves the grabbed edge and keeps the note to a minimum length; with
// two or more, resizeSeveral applies the change to the group. The caller has checked that a note
// is grabbed.
void NoteEditor::dragResize(const juce::MouseEvent& event)
{
    auto& state = *model();
    auto* grabbed = gesture.grabbedNote;

    if (grabbed->noteOffObject == nullptr)
        return;

    const auto m = mapping();
    const auto g = container.snap ? 4.0 / juce::jmax(1, container.gridDivision.load()) : 4.0 / 960.0;
    container.getPianoRoll().setHoveredKey(grabbed->message.getNoteNumber());

    const auto pointer =
        juce::jlimit(0.0, m.beats, ((double)event.position.x + m.offsetX) * m.beats / (m.width * m.zoomX));
    const auto snapped = std::round(pointer / g) * g;

    if (selection.size() >= 2)
    {
        resizeSeveral(snapped, g);
        return;
    }

    const auto note = grabbed->message.getNoteNumber();
    auto start = startOf(*grabbed);
    auto end = endOf(*grabbed);

    if (gesture.resizingStart)
    {
        // The start stops short of the end: by a grid step plus the gap with snap on, by 0.06275
        // beats with it off.
        start = container.snap ? std::min(snapped, end - g - endGap) : std::min(snapped, end - 0.06275);
        grabbed->message.setTimeStamp(start);

        if (selection.size() == 1)
            selection = {{note, beatsToTicks(start), beatsToTicks(end)}};
    }
    else
    {
        const auto e =
            container.snap ? std::max(snapped, start + g - endGap) : std::max(snapped, start + 0.06225);
        // The end is stored slightly before the grid line, so the note does not touch one starting
        // there: a pointer at 2.1 with a step of 0.25 snaps to 2.0 and stores 1.99975.
        end = e - endGap;
        grabbed->noteOffObject->message.setTimeStamp(end);

        if (selection.size() == 1)
            selection = {{note, beatsToTicks(start), beatsToTicks(e)}};
    }

    if (start > end)
    {
        grabbed->message.setTimeStamp(end);
        grabbed->noteOffObject->message.setTimeStamp(start);
        std::swap(start, end);
    }

    // mouseDoubleClick gives the next added note this length.
    lastNoteLength = end - start;
    // Tells mouseUp that the edge really moved; after a mere click on an edge it removes no
    // overlapped notes.
    gesture.resized = true;
    state.sequence.sort();
    state.storeInState();
    repaint();
}

// Turns the grabbed note's movement into one offset and applies it to each selected note. Refusals
// happen before the first write, so a refused step leaves the notes as they were.
void NoteEditor::resizeSeveral(double snapped, double g)
{
    auto& state = *model();
    const auto grabbedStart = startOf(*gesture.grabbedNote);
    const auto grabbedEnd = endOf(*gesture.grabbedNote);
    const auto deltaStart =
        gesture.resizingStart ? std::min(grabbedEnd - g - endGap, snapped) - grabbedStart : 0.0;
    // For a grabbed end at 1.99975 and a snapped pointer at 3, the offset is 3 - 0.00025 - 1.99975
    // = 1 beat, added to the end of each selected note.
    const auto deltaEnd = gesture.resizingEnd ? snapped - endGap - grabbedEnd : 0.0;

    struct Change
    {
        Holder* holder;
        int note;
        double start;
        double end;
    };
    std::vector<Change> changes;

    // Both minimums apply: 0.062 beats, and a grid step less 0.0005. At a step of 0.25 the second
    // is 0.2495, so a one-step note stored as 0.24975 passes.
    const auto tooShort = [g](double start, double end)
    { return end - start < 0.062 - slack || end - start < g - 0.0005 - slack; };

    for (const auto& k : selection)
    {
        auto* holder = findNote(k.note, k.startTick, k.endTick);

        if (holder == nullptr || holder->noteOffObject == nullptr)
            continue;

        const Change c{holder, k.note, startOf(*holder) + deltaStart, endOf(*holder) + deltaEnd};

        if (tooShort(c.start, c.end) || c.start < 0.0)
            return;

        changes.push_back(c);
    }

    // Refuses the step when two resized notes of the same number would overlap. Notes outside the
    // selection are not compared here; removeOverlapped deals with those at the release.
    for (size_t i = 0; i < changes.size(); ++i)
        for (size_t j = i + 1; j < changes.size(); ++j)
            if (changes[i].note == changes[j].note && changes[i].start < changes[j].end &&
                changes[j].start < changes[i].end)
                return;

    // A note that would run into the next one of its number ends just before it; the whole step is refused,
    // before anything changes, when that leaves any note shorter than a grid step.
    for (auto& c : changes)
    {
        const Change* next = nullptr;

        for (const auto& other : changes)
            if (&other != &c && other.note == c.note && other.start > c.start &&
                (next == nullptr || other.start < next->start))
                next = &other;

        if (next != nullptr && next->start - c.end < endGap)
        {
            c.end = next->start - endGap;

            if (c.end - c.start < g - slack)
                return;
        }
    }

    // The keys are rebuilt from the new times, or the next drag step would not find these notes
    // through findNote.
    std::set<NoteKey> keys;

    for (const auto& c : changes)
    {
        c.holder->message.setTimeStamp(c.start);
        c.holder->noteOffObject->message.setTimeStamp(c.end);
        keys.insert({c.note, beatsToTicks(c.start), beatsToTicks(c.end)});
    }

    selection = keys;
    gesture.resized = true;
    state.sequence.sort();
    state.storeInState();
    repaint();
}

void NoteEditor::updateLasso(const juce::MouseEvent& event)
{
    auto* state = model();

    if (state == nullptr)
        return;

    const bool toggle = gesture.shiftAtPress;
    // Each update starts again from the state at the press, so notes drop out of the choice when
    // the rectangle shrinks away from them.
    auto chosen = toggle ? selectionAtPress : std::set<NoteKey>{};
    const auto m = mapping();
    const auto px = (double)event.position.x + m.offsetX;
    const auto py = (double)event.position.y + m.offsetY;
    // Taking the smaller and larger of each pair lets the lasso be drawn in any direction from its
    // start.
    const auto lowX = std::min((double)lassoStart.x, px);
    const auto highX = std::max((double)lassoStart.x, px);
    const auto lowY = std::min((double)lassoStart.y, py);
    const auto highY = std::max((double)lassoStart.y, py);

    {
        const juce::ScopedLock hold(state->lock);

        for (const auto* holder : state->sequence)
        {
            if (!isNote(*holder))
                continue;

            const auto start = startOf(*holder);
            const auto x = (int)(start * m.ppb);
            const auto y = (int)((m.highest - holder->message.getNoteNumber()) * m.rowHeight);
            const auto w = (int)((endOf(*holder) - start) * m.ppb);
            const auto h = (int)m.rowHeight;

            // Touching is enough: a note does not have to lie inside the rectangle, and equal
            // pixel positions count.
            if (x <= highX && y <= highY && x + w >= lowX && y + h >= lowY)
            {
                const auto key = keyOf(*holder);

                // With Shift, notes that were selected at the press are deselected by the lasso,
                // and the others are added.
                if (toggle && selectionAtPress.count(key) > 0)
                    chosen.erase(key);
                else
                    chosen.insert(key);
            }
        }
    }

    selection = chosen;
    repaint();
}

//==============================================================================
std::vector<int> NoteEditor::removeOverlapped(const std::vector<Holder*>& kept)
{
    auto& state = *model();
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
            // Kept notes do not remove each other, and the last test lists a note once even if it
            // overlaps several kept ones.
            if (!isNote(*other) || other->message.getNoteNumber() != note ||
                other->message.getChannel() != 1 ||
                std::find(kept.begin(), kept.end(), other) != kept.end() ||
                std::find(doomed.begin(), doomed.end(), other) != doomed.end())
                continue;

            // Notes that merely meet do not overlap: one ending at beat 2 and one starting at beat
            // 2 both stay.
            if (startOf(*other) < end && start < endOf(*other))
            {
                doomed.push_back(other);

                if (startOf(*other) <= p && p < endOf(*other))
                    sounding.push_back(note);
            }
        }
    }

    // Deletion waits until the loops are done, because they still walk the sequence and read its
    // holders.
    removeNotes(state.sequence, doomed);
    return sounding;
}

void NoteEditor::mouseUp(const juce::MouseEvent&)
{
    auto* state = model();

    if (state == nullptr)
        return;

    const juce::ScopedLock hold(state->lock);

    // A velocity drag is a move too: the move's commit below closes the one undo step of the gesture.
    if (gesture.velocityDrag)
        commit(*state, false);

    // A pencil stroke stores as it paints; its notes become one undo step here.
    const bool pencilStroke = gesture.pencilActive;

    // The stroke flag was copied above because these resets clear it, while the undo step is
    // closed further down.
    gesture.copyRequested = false;
    gesture.copyMade = false;
    gesture.velocityDrag = false;
    selectionAtPress.clear();
    gesture.shiftAtPress = false;
    gesture.pencilMoved = false;
    gesture.pencilActive = false;
    gesture.pencilAction = 0;

    for (const auto& k : selection)
        requestNoteOff(*state, k.note);

    if (gesture.moving)
    {
        // Reads the number from the note itself, which after a move can differ from the one at the
        // press.
        for (const auto* holder : dragRecords.moved)
            requestNoteOff(*state, holder->message.getNoteNumber());

        // Overlaps must go before the commit, so that matching pairs finds one clear note-off for
        // each note.
        for (auto note : removeOverlapped(dragRecords.moved))
            requestNoteOff(*state, note);

        // "No note" is never sent as a note number.
        if (lastClickedNote >= 0)
            requestNoteOff(*state, lastClickedNote);

        commit(*state, true);
        gesture.moving = false;
        dragRecords.clear();
        repaint();
    }

    if (gesture.resizingStart || gesture.resizingEnd)
    {
        if (!dragRecords.resized.empty() && gesture.resized)
        {
            for (const auto* holder : dragRecords.resized)
                requestNoteOff(*state, holder->message.getNoteNumber());

            // The removed notes share their numbers with the resized ones, for which note-offs
            // were just requested, so the result is not needed.
            removeOverlapped(dragRecords.resized);
        }

        commit(*state, true);
        lastClickedNote = -1;
        dragRecords.clear();
        gesture.resizingStart = false;
        gesture.resizingEnd = false;
        gesture.resized = false;
        // A later edit may delete this event, so the pointer must not outlive the gesture.
        gesture.grabbedNote = nullptr;
    }

    if (pencilStroke && state->undoManager != nullptr)
        state->undoManager->beginNewTransaction();

    auto& pianoRoll = container.getPianoRoll();

    if (pianoRoll.hoveredKey >= 0)
        pianoRoll.setHoveredKey(-1);

    lassoActive = false;
    repaint();
}

//==============================================================================
void NoteEditor::mouseDoubleClick(const juce::MouseEvent& event)
{
    // The pencil calls this directly for single presses and drags. The double-click event that
    // follows a quick second press must be ignored, or it would edit the cell again.
    if (pencilMode && event.getNumberOfClicks() != 1)
        return;

    auto* state = model();

    if (state == nullptr)
        return;

    // With several notes selected, the double-click deletes the selection wherever the pointer is,
    // and adds nothing.
    if (selection.size() >= 2)
    {
        deleteSelectedNotes();
        return;
    }

    const auto m = mapping();
    const auto row = (int)std::floor(((double)event.position.y + m.offsetY) * m.rows / (m.zoomY * m.height));
    const auto note = m.highest - row;
    const auto beat = m.beats * ((double)event.position.x + m.offsetX) / (m.zoomX * m.width);

    if (row < 0 || note < m.lowest || beat < 0.0)
        return;

    {
        const juce::ScopedLock hold(state->lock);
        auto& sequence = state->sequence;
        bool removed = false;

        // Looks for the note under the pointer by position in the list: each note-on on channel 1
        // is paired with the first later note-off of its number, and only that one is tested.
        for (int i = 0; i < sequence.getNumEvents() && !removed; ++i)
        {
            const auto& on = sequence.getEventPointer(i)->message;

            if (!on.isNoteOn() || on.getNoteNumber() != note || on.getChannel() != 1)
                continue;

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

                    // The deletion also removes the note-off that would have ended the sound, so a
                    // note being heard needs a request of its own.
                    if ((state->isPlaying.load() || state->isPreviewing.load()) && start <= p && p < end)
                        requestNoteOff(*state, note);

                    // The note-off has the higher index and goes first; deleting the note-on first
                    // would shift it down by one.
                    sequence.deleteEvent(j, false);
                    sequence.deleteEvent(i, false);
                    selection.clear();
                    removed = true;
                }
                break;
            }
        }

        if (!removed)
        {
            const auto s = container.snap ? 4.0 / juce::jmax(1, container.gridDivision.load()) : 0.125;
            const auto h = std::floor(beat / s) * s;
            // The new note runs from `h` to `o`: the length of the last resized note if there is
            // one, otherwise one step. At beat 1.4 with a step of 0.25, that is 1.25 to 1.5,
            // stored as ending at 1.49975.
            const auto o = h + (lastNoteLength > 0.0 ? lastNoteLength : s);
            // The shortest piece of a trimmed note worth keeping, an eighth of a step: 0.03125
            // beats at a step of 0.25.
            const auto rest = s * 0.125;
            std::vector<Holder*> doomed;

            for (auto* other : sequence)
            {
                if (!isNote(*other) || other->message.getNoteNumber() != note ||
                    other->message.getChannel() != 1)
                    continue;

                const auto start = startOf(*other);
                const auto end = endOf(*other);

                if (!(start < o && end > h))
                    continue;

                if (start < h)
                {
                    // An earlier note is cut back to make room: one from 1 to 2 with h = 1.25 now
                    // ends at 1.24975, and any part beyond the new note is dropped as well. If too
                    // little would remain before `h`, the note is removed.
                    if (h - start >= rest)
                        other->noteOffObject->message.setTimeStamp(h - endGap);
                    else
                        doomed.push_back(other);
                }
                else if (end > o)
                {
                    // A note that starts inside the new one and outlasts it keeps its tail,
                    // starting at `o`, if the tail is long enough.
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

            // Removal waits until the loop has finished walking the sequence. It comes before the
            // insertion so that the new pair finds the space free when commit matches note-ons
            // with note-offs.
            removeNotes(sequence, doomed);
            sequence.addEvent(juce::MidiMessage::noteOn(1, note, lastVelocity), h);
            sequence.addEvent(juce::MidiMessage::noteOff(1, note), o - endGap);
        }

        // The edit is stored first and then closes its undo step; a pencil stroke closes its step at the
        // release.
        commit(*state, !gesture.pencilActive);
    }

    repaint();
}

} // namespace Harnwick
