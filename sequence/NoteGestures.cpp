/*
 * Turns mouse events on the note grid into selection changes and edits of the sequence. A press
 * chooses what the gesture does: toggle a note, move or resize the selected notes, start a pencil
 * stroke, or leave the way open for a lasso. It resolves the selected keys to event pointers and
 * records their press values; drag events then pass the pointer's distance or position to
 * NoteEdits, which changes the notes. Flags in the gesture carry the choice from one event to the
 * next, so a release must follow to close the undo step and reset them. Code that walks the
 * sequence holds the model's lock.
 */
#include "sequence/NoteGestures.h"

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
/** Two pencil cells closer than this are the same cell. */
constexpr double sameCell = 0.00025;
} // namespace

NoteGestures::NoteGestures(NoteEditor& owner, MidiComponent& editorContainer, NoteEdits& noteEdits)
    : grid(owner), container(editorContainer), edits(noteEdits)
{
}

// The records and grabbedNote point at events the sequence owns, so they have to be dropped before
// those events are deleted or replaced. The moving and resizing flags stay as they are; drag tests
// grabbedNote for null before it resizes.
void NoteGestures::forgetNotes()
{
    selectionAtPress.clear();
    dragRecords.clear();
    gesture.grabbedNote = nullptr;
}

std::optional<NoteGestures::Cell> NoteGestures::cellAt(juce::Point<float> position) const
{
    const auto m = grid.mapping();
    // Floor, not a cast, so that a point just above the top row gives -1 and is refused; a cast
    // would give row 0. With 128 rows, zoomY 1, height 1280 and no offset, y = 25 gives row 2,
    // which is note 125 when the highest is 127.
    const auto row = (int)std::floor(((double)position.y + m.offsetY) * m.rows / (m.zoomY * m.height));
    const auto note = m.highest - row;
    const auto beat = m.beats * ((double)position.x + m.offsetX) / (m.zoomX * m.width);

    if (row < 0 || note < m.lowest || beat < 0.0)
        return std::nullopt;

    return Cell{note, beat};
}

//==============================================================================
void NoteGestures::press(const juce::MouseEvent& event)
{
    // Over a note's edge the pencil gives way to the ordinary press, so notes can be resized in
    // pencil mode too. drag makes the same test.
    if (grid.pencilMode && !grid.edgeHover)
    {
        pencilPress(event);
        return;
    }

    if (grid.isShowing())
        grid.grabKeyboardFocus();

    gesture.scrollXAtPress = container.viewScrollX;
    gesture.scrollYAtPress = container.viewScrollY;

    auto* state = edits.model();

    if (state == nullptr)
        return;

    auto& selection = grid.selection;
    const bool shift = event.mods.isShiftDown();
    gesture.copyRequested = event.mods.isAltDown();
    gesture.copyMade = false;
    gesture.shiftAtPress = shift;

    // The lasso toggles against this copy, not against the live selection, which it rewrites on
    // each event.
    if (shift)
        selectionAtPress = selection;
    else
        selectionAtPress.clear();

    const auto m = grid.mapping();
    const auto x = (double)event.position.x;
    const auto y = (double)event.position.y;
    const auto row = (int)((y + m.offsetY) / m.rowHeight);
    const auto note = m.highest - row;

    if (row < 0 || note < m.lowest)
        return;

    const auto beat = (x + m.offsetX) / m.ppb;

    if (beat < 0.0)
        return;

    const juce::ScopedLock hold(state->lock);
    gesture.shiftAtNotePress = false;

    const auto top = row * m.rowHeight - m.offsetY;
    Holder* pressed = nullptr;
    double left = 0.0;
    double right = 0.0;

    for (auto* holder : state->sequence)
    {
        if (!NoteEdits::isNote(*holder) || holder->message.getNoteNumber() != note ||
            holder->message.getChannel() != 1)
            continue;

        left = NoteEdits::startOf(*holder) * m.ppb - m.offsetX;
        right = left + (NoteEdits::endOf(*holder) - NoteEdits::startOf(*holder)) * m.ppb;

        // The right and bottom edges are excluded, so where two notes touch, the shared pixel
        // belongs to the later one. Of overlapping notes, the first in sequence order is taken.
        if (left <= x && x < right && top <= y && y < top + m.rowHeight)
        {
            pressed = holder;
            break;
        }
    }

    if (pressed == nullptr)
    {
        // With shift the selection is kept, as the lasso that may follow adds to it or takes from
        // it.
        if (!shift)
        {
            selection.clear();
            grid.repaint();
        }
        return;
    }

    gesture.shiftAtNotePress = shift;
    const auto key = NoteEdits::keyOf(*pressed);
    const bool nearLeft = x - left <= edgeGrab;
    const bool nearRight = right - x <= edgeGrab;

    if (selection.size() <= 1 && !nearLeft && !nearRight)
        lastClickedNote = note;

    // A shift press only toggles the note. It returns before any move or resize flag is set, so
    // dragging on does not move the selection.
    if (shift)
    {
        if (selection.erase(key) == 0)
            selection.insert(key);

        grid.repaint();
        return;
    }

    // A press on a note that is already selected keeps the whole selection, which lets a group be
    // dragged by any of its notes.
    if (selection.count(key) == 0)
        selection = {key};

    if (nearLeft || nearRight)
    {
        // On a narrow note both edges can be in reach, and the start wins: in a note 8 pixels
        // wide, a press 4 pixels in is within 5 of both.
        gesture.resizingStart = nearLeft;
        gesture.resizingEnd = !nearLeft;
        gesture.grabbedNote = pressed;
        gesture.grabbedStart = NoteEdits::startOf(*pressed);
        gesture.grabbedEnd = NoteEdits::endOf(*pressed);
        gesture.pressBeat = beat;
    }
    else if (!selection.empty())
    {
        gesture.moving = true;
        gesture.pressPoint = event.position;
        gesture.pressBeat = beat;
        // A velocity drag also has moving set, so it fills the same records and ends through the
        // move's branch in release.
        gesture.velocityDrag = event.mods.isCtrlDown();
        dragRecords.clear();
    }

    if (gesture.moving || gesture.resizingStart || gesture.resizingEnd)
    {
        auto& records = dragRecords;
        records.clear();

        // Keys are matched to events by note and start tick; the end is not compared. Each match
        // appends to all the lists in use, so one index means the same note in each of them.
        for (const auto& k : selection)
        {
            for (auto* holder : state->sequence)
            {
                if (!NoteEdits::isNote(*holder) || holder->message.getNoteNumber() != k.note ||
                    beatsToTicks(NoteEdits::startOf(*holder)) != k.startTick)
                    continue;

                // Two keys with the same note and start take two different notes.
                auto& list = gesture.moving ? records.moved : records.resized;

                if (std::find(list.begin(), list.end(), holder) != list.end())
                    continue;

                list.push_back(holder);
                records.notes.push_back(k.note);
                records.currentNotes.push_back(k.note);
                records.velocities.push_back(holder->message.getVelocity());
                records.starts.push_back(NoteEdits::startOf(*holder));
                records.ends.push_back(NoteEdits::endOf(*holder));
                break;
            }
        }

        if (gesture.moving)
        {
            for (size_t i = 0; i < records.moved.size(); ++i)
                edits.requestNoteOn(records.notes[i], records.velocities[i]);
        }
        else
        {
            // The note-off goes first so that a note already sounding is struck again.
            for (size_t i = 0; i < records.resized.size(); ++i)
            {
                edits.requestNoteOff(records.notes[i]);
                edits.requestNoteOn(records.notes[i], records.velocities[i]);
            }

            container.getPianoRoll().setHoveredKey(note);
        }
    }

    grid.repaint();
}

void NoteGestures::pencilPress(const juce::MouseEvent& event)
{
    auto* state = edits.model();

    if (state == nullptr)
        return;

    const auto cell = cellAt(event.position);

    if (!cell)
        return;

    const juce::ScopedLock hold(state->lock);
    gesture.pencilAction = edits.cellHoldsNote(cell->note, edits.cellStart(cell->beat)) ? 2 : 1;
    // Must be set before doubleClick, which reads it to decide whether its edit ends the undo
    // step.
    gesture.pencilActive = true;
    doubleClick(event);
}

//==============================================================================
void NoteGestures::drag(const juce::MouseEvent& event)
{
    auto* state = edits.model();

    if (state == nullptr)
        return;

    const juce::ScopedLock hold(state->lock);

    if (grid.pencilMode && !grid.edgeHover)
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

    // The corner is kept in content pixels, with the scroll offset added, so it stays over the
    // same notes when the view scrolls during the drag.
    if (!lassoActive && !resizing)
    {
        const auto m = grid.mapping();
        lassoStart = {(int)(event.position.x + m.offsetX), (int)(event.position.y + m.offsetY)};
        lassoActive = true;
    }

    // After a shift press on a note the lasso waits until shift is let go; otherwise it would
    // rebuild the selection from the state before the press and lose the toggle.
    if (!resizing && !gesture.moving && !(gesture.shiftAtNotePress && event.mods.isShiftDown()))
        updateLasso(event);
}

void NoteGestures::pencilDrag(const juce::MouseEvent& event)
{
    if (!gesture.pencilActive)
        return;

    const auto cell = cellAt(event.position);

    if (!cell)
        return;

    const auto start = edits.cellStart(cell->beat);

    // pencilMoved guards against a cell remembered from an earlier stroke: until this stroke has
    // painted by dragging, the last cell means nothing.
    if (gesture.pencilMoved && cell->note == gesture.lastPencilNote &&
        std::abs(start - gesture.lastPencilBeat) < sameCell)
        return;

    const auto action = edits.cellHoldsNote(cell->note, start) ? 2 : 1;

    // A stroke keeps to the action its press chose. One that began by adding passes over cells
    // that hold a note, including the cell it has just filled, so it does not undo its own work.
    if (action != gesture.pencilAction)
        return;

    // With two or more notes selected, doubleClick would delete them instead of painting the cell.
    grid.selection.clear();
    doubleClick(event);
    gesture.lastPencilNote = cell->note;
    gesture.lastPencilBeat = start;
    gesture.pencilMoved = true;
}

void NoteGestures::dragMove(const juce::MouseEvent& event)
{
    auto& records = dragRecords;
    const auto m = grid.mapping();
    // The press point is in view pixels, so vertical scrolling since then has to be added. A
    // scroll from 0.25 to 0.30 at zoomY 2 and height 400 adds 40 pixels. Horizontally pressBeat is
    // already a content position and needs no such term.
    const auto scrollCorrection =
        ((double)container.viewScrollY - gesture.scrollYAtPress) * m.zoomY * m.height;
    const auto d = ((double)event.position.y - gesture.pressPoint.y) + scrollCorrection;
    auto delta = ((double)event.position.x + m.offsetX) * m.beats / (m.zoomX * m.width) - gesture.pressBeat;

    if (container.snap)
    {
        // The distance is snapped, not the resulting start, so notes off the grid keep their
        // offset. With division 16 the step is 0.25, and a delta of 0.4 becomes 0.5: a note at 0.1
        // goes to 0.6.
        const auto g = 4.0 / juce::jmax(1, container.gridDivision.load());
        delta = std::floor(delta / g + 0.5) * g;
    }

    // A refused delta drops the whole event, its vertical part included; the notes stay where the
    // last accepted event put them.
    if (!edits.canMove(records, delta, m.beats))
        return;

    // The vertical offset, limited so that no moved note leaves the note range.
    auto f = d;
    const auto lo = m.lowest;
    const auto hi = m.highest;
    const auto rh = m.rowHeight;

    for (const auto k : records.notes)
    {
        const auto shift = std::floor((hi - k) + d / rh + 0.5);

        // The note nearest the limit restrains all the others, which keeps a chord's shape. With
        // hi 127, rows of 10 pixels and d = -50, note 125 limits f to -20, so a held 120 also
        // rises by just 2, to 122.
        if (shift <= 0.0 && d < (k - hi) * rh)
            f = std::max(f, (k - hi) * rh);

        if (hi - shift < lo && (k - lo) * rh < d)
            f = std::min(f, (k - lo) * rh);
    }

    if (gesture.velocityDrag)
    {
        // The change is measured from the press, matching the press velocities it is added to, so
        // it does not build up over events. Dragging up 100 pixels gives 63.
        edits.changeVelocities(records,
                               (int)(((double)event.position.y - event.mouseDownPosition.y) * -0.635));
        grid.repaint();
        return;
    }

    // Each moved note is sounded at the number it arrives at, once per number in this event.
    std::vector<int> arrived;

    for (size_t i = 0; i < records.moved.size(); ++i)
    {
        // Counted from the number at the press, so rounding does not accumulate. With hi 127 and
        // rows of 10 pixels, note 60 at f = -26 gives row 64, which is note 63.
        const auto newNote = juce::jlimit(lo, hi, hi - (int)((hi - records.notes[i]) + f / rh + 0.5));

        if (newNote != records.currentNotes[i] &&
            std::find(arrived.begin(), arrived.end(), newNote) == arrived.end())
        {
            edits.requestNoteOff(records.currentNotes[i]);
            edits.requestNoteOff(newNote);
            edits.requestNoteOn(newNote, records.velocities[i]);
            arrived.push_back(newNote);
        }

        // moveNotes reads the new numbers from here, so this has to be done before the call below.
        records.currentNotes[i] = newNote;
    }

    const bool copying = gesture.copyRequested && !gesture.copyMade;
    grid.selection = edits.moveNotes(records, delta, m.beats, copying);

    // The records now hold the copies. Without this flag each further drag event would leave
    // another set behind.
    if (copying)
        gesture.copyMade = true;

    grid.repaint();
}

void NoteGestures::dragResize(const juce::MouseEvent& event)
{
    auto* grabbed = gesture.grabbedNote;

    if (grabbed->noteOffObject == nullptr)
        return;

    const auto m = grid.mapping();
    const auto g = container.getGridStep();
    container.getPianoRoll().setHoveredKey(grabbed->message.getNoteNumber());

    const auto pointer =
        juce::jlimit(0.0, m.beats, ((double)event.position.x + m.offsetX) * m.beats / (m.width * m.zoomX));
    // Here the pointer's position is snapped, not the distance dragged: with a step of 0.25, a
    // pointer at 1.4 gives 1.5.
    const auto snapped = std::round(pointer / g) * g;
    auto& selection = grid.selection;

    if (selection.size() >= 2)
    {
        const auto keys = edits.resizeNotes(selection, *grabbed, gesture.resizingStart, snapped, g);

        if (!keys)
            return;

        // Keys contain the start and end, so the old ones no longer name the resized notes.
        selection = *keys;
    }
    else
    {
        const auto key = edits.resizeNote(*grabbed, gesture.resizingStart, snapped, g);

        if (selection.size() == 1)
            selection = {key};
    }

    gesture.resized = true;
    grid.repaint();
}

void NoteGestures::updateLasso(const juce::MouseEvent& event)
{
    auto* state = edits.model();

    if (state == nullptr)
        return;

    const bool toggle = gesture.shiftAtPress;
    // The choice is built afresh on each event, so a note the rectangle has left returns to its
    // state at the press. With A and B selected, a shift lasso over B and C leaves A and C.
    auto chosen = toggle ? selectionAtPress : std::set<NoteKey>{};
    const auto m = grid.mapping();
    const auto px = (double)event.position.x + m.offsetX;
    const auto py = (double)event.position.y + m.offsetY;
    const auto lowX = std::min((double)lassoStart.x, px);
    const auto highX = std::max((double)lassoStart.x, px);
    const auto lowY = std::min((double)lassoStart.y, py);
    const auto highY = std::max((double)lassoStart.y, py);

    {
        const juce::ScopedLock hold(state->lock);

        for (const auto* holder : state->sequence)
        {
            if (!NoteEdits::isNote(*holder))
                continue;

            const auto start = NoteEdits::startOf(*holder);
            const auto x = (int)(start * m.ppb);
            const auto y = (int)((m.highest - holder->message.getNoteNumber()) * m.rowHeight);
            const auto w = (int)((NoteEdits::endOf(*holder) - start) * m.ppb);
            const auto h = (int)m.rowHeight;

            if (x <= highX && y <= highY && x + w >= lowX && y + h >= lowY)
            {
                const auto key = NoteEdits::keyOf(*holder);

                if (toggle && selectionAtPress.count(key) > 0)
                    chosen.erase(key);
                else
                    chosen.insert(key);
            }
        }
    }

    grid.selection = chosen;
    grid.repaint();
}

//==============================================================================
void NoteGestures::release(const juce::MouseEvent&)
{
    auto* state = edits.model();

    if (state == nullptr)
        return;

    const juce::ScopedLock hold(state->lock);

    // A velocity drag is a move too: the move's commit below closes the one undo step of the gesture.
    if (gesture.velocityDrag)
        edits.commit(false);

    // A pencil stroke stores as it paints; its notes become one undo step here.
    const bool pencilStroke = gesture.pencilActive;

    gesture.copyRequested = false;
    gesture.copyMade = false;
    gesture.velocityDrag = false;
    selectionAtPress.clear();
    gesture.shiftAtPress = false;
    gesture.pencilMoved = false;
    gesture.pencilActive = false;
    gesture.pencilAction = 0;

    for (const auto& k : grid.selection)
        edits.requestNoteOff(k.note);

    if (gesture.moving)
    {
        for (const auto* holder : dragRecords.moved)
            edits.requestNoteOff(holder->message.getNoteNumber());

        // Done before the commit, so that removing the covered notes falls into the same undo step
        // as the move, and before the records are cleared, as it needs their pointers.
        for (auto note : edits.removeOverlapped(dragRecords.moved))
            edits.requestNoteOff(note);

        // "No note" is never sent as a note number.
        if (lastClickedNote >= 0)
            edits.requestNoteOff(lastClickedNote);

        edits.commit(true);
        gesture.moving = false;
        dragRecords.clear();
        grid.repaint();
    }

    if (gesture.resizingStart || gesture.resizingEnd)
    {
        // A click on an edge without an accepted resize removes no overlapped notes.
        if (!dragRecords.resized.empty() && gesture.resized)
        {
            for (const auto* holder : dragRecords.resized)
                edits.requestNoteOff(holder->message.getNoteNumber());

            edits.removeOverlapped(dragRecords.resized);
        }

        edits.commit(true);
        lastClickedNote = -1;
        dragRecords.clear();
        gesture.resizingStart = false;
        gesture.resizingEnd = false;
        gesture.resized = false;
        gesture.grabbedNote = nullptr;
    }

    if (pencilStroke && state->undoManager != nullptr)
        state->undoManager->beginNewTransaction();

    auto& pianoRoll = container.getPianoRoll();

    if (pianoRoll.hoveredKey >= 0)
        pianoRoll.setHoveredKey(-1);

    lassoActive = false;
    grid.repaint();
}

//==============================================================================
void NoteGestures::doubleClick(const juce::MouseEvent& event)
{
    // In pencil mode the press has already edited the cell; acting on the second click as well
    // would take away the note the first one added.
    if (grid.pencilMode && event.getNumberOfClicks() != 1)
        return;

    if (edits.model() == nullptr)
        return;

    if (grid.selection.size() >= 2)
    {
        grid.deleteSelectedNotes();
        return;
    }

    const auto cell = cellAt(event.position);

    if (!cell)
        return;

    // A pencil stroke closes its undo step at the release.
    if (edits.removeOrAddNoteAt(cell->note, cell->beat, !gesture.pencilActive))
        grid.selection.clear();

    grid.repaint();
}

} // namespace Harnwick
