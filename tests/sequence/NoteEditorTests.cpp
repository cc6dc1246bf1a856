// The note grid: where notes and grid lines are painted, the selection and the key commands on it, and
// the note edits those commands make.

#include "PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace sequence_test;
using Editor = Harnwick::MidiComponent;

// The colour of an unselected, unmuted note at full velocity, which the pixel checks below compare
// against.
const juce::Colour red{0xffff0000};

/** The note grid painted alone. */
juce::Image gridSnapshot(EditorFixture& fixture)
{
    return snapshotOf(fixture.grid());
}

/** A note on another channel: notes of one pitch may overlap only across channels. */
void addOnChannel(EditorFixture& fixture, int channel, int note, double start, double end)
{
    // The sequence is shared state guarded by the model's lock, so both events and their pairing
    // are added in one locked step.
    const juce::ScopedLock hold(fixture.state().lock);
    auto& sequence = fixture.state().sequence;
    sequence.addEvent(juce::MidiMessage::noteOn(channel, note, (juce::uint8)127).withTimeStamp(start));
    sequence.addEvent(juce::MidiMessage::noteOff(channel, note).withTimeStamp(end));
    // addEvent() doesn't link the two events. Without this call the note-on would have no
    // note-off, and the grid doesn't count such an event as a note.
    sequence.updateMatchedPairs();
}

// Brightness is the largest colour component, so pure red has 1.0 and isn't counted; what is
// counted on a red note is its dark label.
int darkPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    return countPixels(image, area, [](juce::Colour c) { return c.getBrightness() < 0.3f; });
}

TEST(NoteGrid, PaintsANoteAtItsMappedRectangleWithALabelOnlyWhenItFits)
{
    EditorFixture fixture;
    fixture.add(60, 0.0, 1.0);
    // Four bars are 16 beats over 800 pixels, so a beat is 50 wide. 128 rows over 640 pixels are 5
    // high, and note 60 has 127 - 60 = 67 rows above it, which puts its top at 335.
    fixture.setView(1.0f, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(fixture.grid().getWidth(), 800);
    ASSERT_EQ(fixture.grid().getHeight(), 640);

    // ppb 50, row height 5: the note is (0, 335, 50, 5).
    auto image = gridSnapshot(fixture);
    // The area lies one pixel inside the note on each side, so its edge pixels don't count. The
    // checks for empty space use a wide tolerance instead, so that even a rough red would be
    // noticed.
    EXPECT_EQ(countNear(image, {1, 336, 48, 3}, red, 2), 48 * 3);
    EXPECT_EQ(countNear(image, {1, 341, 48, 3}, red, 60), 0) << "nothing below";
    EXPECT_EQ(countNear(image, {52, 336, 40, 3}, red, 60), 0) << "nothing after its end";
    EXPECT_EQ(darkPixels(image, {2, 336, 46, 3}), 0) << "no label in a 5-pixel row";

    // Vertical zoom 4: rows of 20; with the scroll at 50 % the note's top is at 1340 - 1280 = 60.
    fixture.setView(1.0f, 0.0f, 4.0f, 50.0f);
    // The scroll is a share of the full content height: 128 rows of 20 are 2560, and half of that
    // is the 1280 taken off.
    image = gridSnapshot(fixture);
    // x 45 is near the right end of the 50-pixel note, clear of the label, and the two heights lie
    // just inside its top and bottom.
    EXPECT_TRUE(isNear(image.getPixelAt(45, 62), red, 2));
    EXPECT_TRUE(isNear(image.getPixelAt(45, 77), red, 2));
    EXPECT_GT(darkPixels(image, {3, 62, 40, 16}), 10) << "the label C3 inside the note";

    writePng(image, "note-grid-label.png");
}

TEST(NoteGrid, NoteColourFollowsMuteSelectionAndVelocity)
{
    EditorFixture fixture;
    fixture.add(60, 0.0, 1.0, 127);
    // The integer division gives velocity 63, about half of the full 127.
    fixture.add(62, 0.0, 1.0, 0x7f / 2);
    fixture.setView(1.0f, 0.0f, 4.0f, 50.0f); // note 60 at y 60, note 62 at y 20

    auto image = gridSnapshot(fixture);
    EXPECT_TRUE(isNear(image.getPixelAt(45, 70), red, 2));
    // Brightness runs as 0.5 + velocity / 254. Velocity 127 gives 1.0, the plain red above, and 63
    // gives about 0.748.
    EXPECT_TRUE(isNear(image.getPixelAt(45, 30), red.withMultipliedBrightness(0.5f + 63.0f / 254.0f), 3));

    fixture.state().muted = true;
    // A key is the note, its start tick and its end tick, at 960 ticks to a beat, so a one-beat
    // note from the start is {62, 0, 960}.
    fixture.grid().selection.insert({62, 0, 960});
    fixture.editor.refresh();
    image = gridSnapshot(fixture);
    EXPECT_TRUE(isNear(image.getPixelAt(45, 70), juce::Colour(0xff808080), 2)) << "muted";
    // The selected note keeps its velocity shading, so the expected colour is white dimmed to
    // 0.748 and not pure white.
    EXPECT_TRUE(
        isNear(image.getPixelAt(45, 30), juce::Colour(0xffffffff).withMultipliedBrightness(0.748f), 3))
        << "selection wins over mute";
}

TEST(NoteGrid, SelectedNotesLieOnTopWhateverTheirOrder)
{
    EditorFixture fixture;
    fixture.add(60, 0.0, 1.0);              // selected, first in the sequence
    addOnChannel(fixture, 2, 60, 0.5, 1.5); // overlaps it, later in the sequence
    fixture.setView(1.0f, 0.0f, 4.0f, 50.0f);
    fixture.grid().selection.insert({60, 0, 960});

    const auto image = gridSnapshot(fixture);
    // The notes span x 0 to 50 and 25 to 75. At 45 they overlap and the selected one must show,
    // although the other comes later in the sequence; at 60 there is just the unselected one.
    EXPECT_TRUE(isNear(image.getPixelAt(45, 70), juce::Colour(0xffffffff), 2));
    EXPECT_TRUE(isNear(image.getPixelAt(60, 70), red, 2));
}

TEST(NoteGrid, DrawsTheGridLinesOfTheDivision)
{
    struct Case
    {
        int division;
        bool snap;
        int lines;
    };
    // The number of lines isn't always the division: with snap on, 24 draws 12 lines, and 32 and
    // 48 draw 16. With snap off, 24 draws 16.
    const Case cases[] = {{24, true, 12},  {16, true, 16}, {32, true, 16}, {48, true, 16},
                          {24, false, 16}, {12, true, 12}, {20, true, 20}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.division);
        EditorFixture fixture;
        fixture.state().bars = 1;
        fixture.setView(1.0f, 0.0f, 1.0f, 0.0f);
        fixture.editor.gridDivision = c.division;
        fixture.editor.snap = c.snap;

        // Row of note 125 (F, a light row without a line at its top) spans y 10 to 15.
        const auto image = gridSnapshot(fixture);
        const auto background = fixture.editor.findColour(Editor::gridWhiteNoteColourId);
        // An exact match at a spot between lines proves that the row's background is the given
        // colour, on which the count below relies.
        EXPECT_TRUE(isNear(image.getPixelAt(5, 12), background, 0));
        EXPECT_EQ(runsAlongRow(image, 12, 0, 800, background), c.lines);
    }
}

TEST(NoteGrid, CtrlASelectsEveryNoteAndAAloneNothing)
{
    EditorFixture fixture;
    fixture.add(60, 0.0, 1.0);
    fixture.add(64, 1.0, 1.5);
    {
        const juce::ScopedLock hold(fixture.state().lock);
        fixture.state().sequence.addEvent(
            juce::MidiMessage::noteOn(1, 70, (juce::uint8)100).withTimeStamp(2.0));
    }

    auto& grid = fixture.grid();
    // Returning false leaves the key to other components, so a plain "a" must neither select nor
    // be swallowed.
    EXPECT_FALSE(grid.keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(grid.selection.empty());

    EXPECT_TRUE(grid.keyPressed(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 0)));
    // Beats 1 to 1.5 become ticks 960 to 1440.
    EXPECT_EQ(grid.selection, (std::set<Harnwick::NoteKey>{{60, 0, 960}, {64, 960, 1440}}))
        << "a note-on without its note-off is no note";

    // A Ctrl shortcut that the grid doesn't know is passed on as well, so Ctrl+Z stays free for
    // another handler.
    EXPECT_FALSE(grid.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0)));
}

TEST(NoteGrid, DeleteRemovesTheSelectedNotesAndSilencesASoundingOne)
{
    for (const auto code : {juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey})
    {
        EditorFixture fixture;
        fixture.add(60, 0.0, 2.0);
        fixture.add(62, 1.0, 1.5);
        fixture.add(64, 3.0, 4.0);
        fixture.grid().selection = {{60, 0, 1920}, {64, 2880, 3840}};
        fixture.state().isPlaying = true;
        // Beat 1.25 lies inside note 60 (0 to 2) and note 62 (1 to 1.5), but not in 64. Only 60 is
        // both deleted and sounding, so it alone gets a note-off request.
        fixture.state().playPosition = 1.25;

        EXPECT_TRUE(fixture.grid().keyPressed(juce::KeyPress(code)));

        EXPECT_EQ(eventsOf(fixture.state().sequence),
                  (std::vector<Event>{{true, 62, 1, 1.0}, {false, 62, 1, 1.5}}));
        EXPECT_EQ(fixture.state().noteOffRequests, std::vector<int>{60});
        EXPECT_TRUE(fixture.grid().selection.empty());
        EXPECT_TRUE(fixture.model.tree.getChildWithName("seq1").isValid()) << "stored";
    }
}

TEST(NoteGrid, DeleteTakesEachNoteOnceWhenTwoShareNoteAndStart)
{
    // Two notes 60 from beat 0 (on two channels), ending at 1 and at 2, and an unrelated note.
    EditorFixture fixture;
    addOnChannel(fixture, 2, 60, 0.0, 2.0);
    fixture.add(60, 0.0, 1.0);
    fixture.add(67, 0.5, 3.0);
    // The two keys differ in nothing but the end tick, so the removal has to compare that as well.
    // If it went by note and start alone, both keys could hit the same note and leave the other
    // behind.
    fixture.grid().edits.removeNotes({{60, 0, 960}, {60, 0, 1920}});

    EXPECT_EQ(eventsOf(fixture.state().sequence),
              (std::vector<Event>{{true, 67, 1, 0.5}, {false, 67, 1, 3.0}}));
}

TEST(NoteGrid, DeleteWithoutAModelOrSelectionChangesNothing)
{
    // The false argument builds an editor with no model attached, so the commands must return
    // before they reach for a sequence.
    EditorFixture detached(false);
    detached.grid().selection = {{60, 0, 960}};
    detached.grid().deleteSelectedNotes();
    detached.grid().selectAllNotes();
    // Selecting all without a model leaves the old selection as it is instead of clearing it.
    EXPECT_EQ(detached.grid().selection.size(), 1u);

    EditorFixture fixture;
    fixture.add(60, 0.0, 1.0);
    // A key can outlive its note or never have had one; deleting it must not fall back to a
    // similar note, here 60 with the same times.
    fixture.grid().selection = {{61, 0, 960}}; // matches nothing
    fixture.grid().deleteSelectedNotes();
    EXPECT_EQ(fixture.state().sequence.getNumEvents(), 2);
}

TEST(NoteGrid, ArrowKeysNudgeTheSelection)
{
    const auto shift = juce::ModifierKeys::shiftModifier;
    // Ctrl wins over Shift: the rows with both expect the same step as with no modifier, one grid
    // step sideways or one semitone.
    const auto ctrlShift = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier;

    struct Case
    {
        const char* name;
        int key;
        int mods;
        int division;
        bool snap;
        int note;
        int startTick;
        int endTick;
    };

    // The note is 60 from beat 1 (960) to beat 2 (1920), 4 bars.
    const Case cases[] = {
        {"right, division 16", juce::KeyPress::rightKey, 0, 16, true, 60, 1200, 2160},
        {"right, division 48", juce::KeyPress::rightKey, 0, 48, true, 60, 1040, 2000},
        {"right, snap off", juce::KeyPress::rightKey, 0, 16, false, 60, 964, 1924},
        {"right with shift", juce::KeyPress::rightKey, shift, 16, true, 60, 1920, 2880},
        {"right with ctrl and shift", juce::KeyPress::rightKey, ctrlShift, 16, true, 60, 1200, 2160},
        {"left with shift", juce::KeyPress::leftKey, shift, 16, true, 60, 0, 960},
        {"left with shift, division 32", juce::KeyPress::leftKey, shift, 32, true, 60, 480, 1440},
        {"up", juce::KeyPress::upKey, 0, 16, true, 61, 960, 1920},
        {"up with shift", juce::KeyPress::upKey, shift, 16, true, 72, 960, 1920},
        {"down with ctrl and shift", juce::KeyPress::downKey, ctrlShift, 16, true, 59, 960, 1920},
        {"down with shift", juce::KeyPress::downKey, shift, 16, true, 48, 960, 1920},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorFixture fixture;
        fixture.add(60, 1.0, 2.0);
        fixture.editor.gridDivision = c.division;
        fixture.editor.snap = c.snap;
        fixture.grid().selection = {{60, 960, 1920}};

        EXPECT_TRUE(fixture.grid().keyPressed(juce::KeyPress(c.key, c.mods, 0)));

        const Harnwick::NoteKey expected{c.note, c.startTick, c.endTick};
        // The selection has to follow the note to its new key; with the old key left in place, the
        // next arrow press would find nothing to move.
        EXPECT_EQ(fixture.grid().selection, std::set<Harnwick::NoteKey>{expected});
        EXPECT_NE(fixture.grid().findNote(c.note, c.startTick, c.endTick), nullptr);
        EXPECT_EQ(fixture.state().sequence.getNumEvents(), 2);
    }
}

TEST(NoteGrid, NudgeMovesNothingWhenAnyNoteWouldLeaveTheRangeOrTheSequence)
{
    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Case
    {
        const char* name;
        int key;
        int mods;
        int highest;
    };
    // Notes: 120 from beat 0 to 1, and 50 from beat 15 to 16 (the end of 4 bars).
    const Case cases[] = {
        {"octave up past 127", juce::KeyPress::upKey, shift, 127},
        {"left before 0", juce::KeyPress::leftKey, 0, 127},
        {"right past the last bar", juce::KeyPress::rightKey, 0, 127},
        {"up past the highest note", juce::KeyPress::upKey, 0, 120},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorFixture fixture;
        fixture.add(120, 0.0, 1.0);
        fixture.add(50, 15.0, 16.0);
        fixture.editor.highestNote = c.highest;
        fixture.grid().selectAllNotes();
        const auto before = eventsOf(fixture.state().sequence);

        fixture.grid().keyPressed(juce::KeyPress(c.key, c.mods, 0));

        // The move is all or nothing. Shifting just the notes that fit would change the distances
        // between the selected notes.
        EXPECT_EQ(eventsOf(fixture.state().sequence), before);
        EXPECT_EQ(fixture.grid().selection.size(), 2u);
    }

    // With the range raised, an octave up moves 120 to 132.
    EditorFixture fixture;
    fixture.add(120, 0.0, 1.0);
    // The upper limit is the editor's highestNote and not a fixed 127, so 120 + 12 = 132 is
    // accepted here.
    fixture.editor.highestNote = 132;
    fixture.grid().selectAllNotes();
    fixture.grid().keyPressed(juce::KeyPress(juce::KeyPress::upKey, shift, 0));
    EXPECT_EQ(fixture.grid().selection, (std::set<Harnwick::NoteKey>{{132, 0, 960}}));
}

TEST(NoteGrid, NudgeOntoANoteOfTheSamePitchRemovesIt)
{
    EditorFixture fixture;
    fixture.add(60, 0.0, 1.0);
    fixture.add(61, 0.25, 0.5); // where the moved note lands
    fixture.add(61, 1.0, 2.0);  // touches its end only: stays
    fixture.state().playPosition = 0.5;

    // The last two arguments are the semitones and the ticks, so the note goes from 60 to 61 and
    // keeps beats 0 to 1. It covers the 61 at 0.25 to 0.5, which is removed, and just meets the
    // one that starts at beat 1.
    const auto moved = fixture.grid().edits.nudgeNotes({{60, 0, 960}}, 1, 0);

    EXPECT_EQ(eventsOf(fixture.state().sequence),
              (std::vector<Event>{
                  {true, 61, 1, 0.0}, {false, 61, 1, 1.0}, {true, 61, 1, 1.0}, {false, 61, 1, 2.0}}));
    // The result is an optional that holds the new keys, so it is checked before it is
    // dereferenced.
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, (std::set<Harnwick::NoteKey>{{61, 0, 960}}));
    // Beat 0.5 is inside the old note 60. The removed 61 ends exactly there and yields no request,
    // so a note's end doesn't count as sounding.
    EXPECT_EQ(fixture.state().noteOffRequests, std::vector<int>{60})
        << "the moved note sounded at the play position";
    // Looking up the new key must lead to the moved event itself, which is first in the sequence
    // because it starts at beat 0.
    EXPECT_EQ(fixture.grid().edits.findNote(61, 0, 960), fixture.state().sequence.getEventPointer(0));
}

TEST(NoteGrid, BTogglesThePencilCursorWithAnyModifier)
{
    EditorFixture fixture;
    auto& grid = fixture.grid();
    // The cursor checks below depend on this image, so the test stops here if it couldn't be
    // loaded.
    ASSERT_TRUE(grid.pencilImage.isValid());

    // The keys go to the editor, which owns the toggle; the mode and the cursor are then read from
    // the grid.
    EXPECT_TRUE(fixture.editor.keyPressed(juce::KeyPress('b')));
    EXPECT_TRUE(grid.pencilMode);
    EXPECT_FALSE(grid.getMouseCursor() == juce::MouseCursor::NormalCursor);

    EXPECT_TRUE(fixture.editor.keyPressed(juce::KeyPress('b', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(grid.pencilMode);
    EXPECT_TRUE(grid.getMouseCursor() == juce::MouseCursor::NormalCursor);

    EXPECT_TRUE(fixture.editor.keyPressed(juce::KeyPress('B', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(grid.pencilMode);
    EXPECT_FALSE(fixture.editor.keyPressed(juce::KeyPress('n')));

    // Unhandled keys of the grid reach the container.
    EXPECT_FALSE(grid.keyPressed(juce::KeyPress('b')));
}

TEST(NoteGrid, PointerNearANoteEdgeShowsTheResizeCursor)
{
    EditorFixture fixture;
    fixture.add(60, 0.0, 1.0);
    fixture.setView(1.0f, 0.0f, 4.0f, 50.0f); // the note is (0, 60, 50, 20)
    auto& grid = fixture.grid();

    // The note ends at x 50, so 47 is within reach of its edge, while 25, the middle of the note,
    // is not.
    grid.mouseMove(mouseAt(grid, {47.0f, 70.0f}));
    EXPECT_TRUE(grid.edgeHover);
    EXPECT_TRUE(grid.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);

    grid.mouseMove(mouseAt(grid, {25.0f, 70.0f}));
    EXPECT_FALSE(grid.edgeHover);
    EXPECT_TRUE(grid.getMouseCursor() == juce::MouseCursor::NormalCursor);

    // The lasso flag is set by hand to stand for a drag whose release was missed. x 51 is one
    // pixel past the end, which shows that the resize zone lies inside the note.
    grid.gestures.lassoActive = true;
    grid.mouseMove(mouseAt(grid, {51.0f, 70.0f}));
    EXPECT_FALSE(grid.gestures.lassoActive) << "a move without a button ends a lasso";
    EXPECT_FALSE(grid.edgeHover) << "past the note's end";
}

TEST(NoteGrid, NoteNames)
{
    // The octave is the note divided by 12, less 2: 60 gives 5 - 2 = 3. 127 is 10 octaves and 7
    // semitones, hence G8, and 11 is the last note before the octave changes to -1.
    EXPECT_EQ(Harnwick::getNoteNameWithOctave(60), "C3");
    EXPECT_EQ(Harnwick::getNoteNameWithOctave(0), "C-2");
    EXPECT_EQ(Harnwick::getNoteNameWithOctave(63), "D#3");
    EXPECT_EQ(Harnwick::getNoteNameWithOctave(127), "G8");
    EXPECT_EQ(Harnwick::getNoteNameWithOctave(11), "B-2");
}

} // namespace

TEST(NoteGrid, ANoteFarBeyondAnyTickIsSelectedAtTheLastCountableTick)
{
    // A stored time may be any finite number; its tick must still be a defined int.
    const double largest = (double)std::numeric_limits<int>::max() / 960.0 - 1.0;
    EXPECT_EQ(Harnwick::beatsToTicks(1.0), 960);
    // The limit is one beat below the largest int, about tick 2,147,482,687, which leaves room for
    // small additions. Converting an out-of-range double to int is undefined, so the limit has to
    // apply before the cast.
    EXPECT_EQ(Harnwick::beatsToTicks(1.0e300), Harnwick::beatsToTicks(largest));
    // NaN fails every ordered comparison and could slip past a plain range check, so it needs a
    // result of its own.
    EXPECT_EQ(Harnwick::beatsToTicks(std::nan("")), 0);

    EditorFixture fixture;
    // Beat 1e12 would be tick 9.6e14, far beyond an int. Start and end land on the same last tick,
    // and the note must still be selectable.
    fixture.add(60, 1.0e12, 1.0e12 + 1.0);
    EXPECT_TRUE(fixture.grid().keyPressed(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ(fixture.grid().selection.size(), 1u);
    // Painting has to cope with such a note too; there is nothing to compare, as the call just has
    // to complete.
    snapshotOf(fixture.editor);
}
