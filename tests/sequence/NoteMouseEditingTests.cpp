// The note grid's mouse gestures, sent as synthesised events to the gestures of a real grid of 800 x 640
// (the grid's own mouse handlers pass their events on to them).
// The fixture shows notes 60 to 75 (rows of 40 pixels) over 4 bars (50 pixels a beat).

#include "PianoRollTestSupport.h"

#include "guikit/GuikitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sequence_test;
using Harnwick::NoteKey;

// The range is inclusive, so 75 - 60 + 1 = 16 rows of 40 pixels fill the grid's height of 640.
// `at` counts its rows down from `highest`.
constexpr int lowest = 60;
constexpr int highest = 75;

// Start and end are in beats. A note listed without a velocity has 127, and since the comparison
// includes velocity, such an entry in an expected list also demands 127.
struct Note
{
    int note;
    double start;
    double end;
    int velocity = 127;
};

// Times pass through arithmetic on fractions of a beat, so they match within 1e-9. That is still
// far finer than the 0.00025 beat gaps the tests look for. Pitch and velocity must match exactly.
bool operator==(const Note& a, const Note& b)
{
    return a.note == b.note && std::abs(a.start - b.start) < 1.0e-9 && std::abs(a.end - b.end) < 1.0e-9 &&
           a.velocity == b.velocity;
}

// GoogleTest finds this operator through the namespace of `Note` and uses it to print the notes of
// a failed comparison.
std::ostream& operator<<(std::ostream& out, const Note& n)
{
    return out << "{" << n.note << ", " << n.start << ", " << n.end << ", v" << n.velocity << "}";
}

/** The pixel of a beat in a note's row (the middle of the row). */
juce::Point<float> at(double beat, int note)
{
    // Rows run downwards from the highest note: 75 is centred at y = 20 and 60 at 15 x 40 + 20 =
    // 620. A pitch above the range is allowed and gives a point above the grid (80 gives y =
    // -180), which is how a drag past the top row is written.
    return {(float)(beat * 50.0), (float)((highest - note) * 40 + 20)};
}

/** One mouse step of a gesture. */
struct Step
{
    enum Kind
    {
        down,
        drag,
        up,
        doubleClick
    } kind;
    juce::Point<float> position;
    // Modifiers belong to the single step, not to the gesture, so a case repeats them on its
    // drags. Several gestures let go of the key before the final `up`.
    juce::ModifierKeys mods = {};
    int clicks = 1;
};

const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
const auto alt = juce::ModifierKeys(juce::ModifierKeys::altModifier);
const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);

// Builds an editor with known notes and view, plays steps into it with `run`, and reads the
// outcome back with `notes` and `keysOf`. The last press position is carried from one step to the
// next, so the steps of a gesture have to be sent in order to the same fixture.
struct GestureFixture : EditorFixture
{
    explicit GestureFixture(const std::vector<Note>& notes, bool snap = true)
    {
        editor.lowestNote = lowest;
        editor.highestNote = highest;
        editor.snap = snap;
        // `at` has 50 pixels a beat and rows of 40 pixels built in, with beat 0 at x = 0. This
        // view and the note range above must stay in step with it, or the presses miss their
        // notes.
        setView(1.0f, 0.0f, 1.0f, 0.0f);

        for (const auto& n : notes)
            add(n.note, n.start, n.end, (juce::uint8)n.velocity);

        // The notes are stored before the history is emptied, so that setting them up is not an
        // undoable step. The first `undo` in a test can then take back nothing but the gesture.
        state().storeInState();
        model.undo.beginNewTransaction();
        model.undo.clearUndoHistory();
    }

    // The grid is both the event's component and its originator, so positions are in the grid's
    // own coordinates. The press position goes in as the mouse-down point, from which JUCE works
    // out drag distances. The press time equals the event time and the "was dragged" flag stays
    // false, even for drag steps. The const_cast is there because `grid()` is called on a
    // non-const fixture.
    juce::MouseEvent event(const Step& step) const
    {
        const auto now = juce::Time::getCurrentTime();
        auto& g = const_cast<GestureFixture*>(this)->grid();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), step.position, step.mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &g, &g, now,
                                pressPosition, now, step.clicks, false);
    }

    /** Sends the steps to the grid's gestures, or with `throughGrid` to the grid's own mouse handlers. */
    void run(const std::vector<Step>& steps, bool throughGrid = false)
    {
        for (const auto& step : steps)
        {
            // This must come before `event`, which hands the position on as the mouse-down point.
            // Later drags and the release keep it, also across separate calls of `run`, so a test
            // can stop in mid-gesture and send the `up` later. A double-click step leaves it as it
            // was.
            if (step.kind == Step::down)
                pressPosition = step.position;

            const auto e = event(step);

            auto& gestures = grid().gestures;
            auto& g = grid();

            switch (step.kind)
            {
            case Step::down:
                throughGrid ? g.mouseDown(e) : gestures.press(e);
                break;
            case Step::drag:
                throughGrid ? g.mouseDrag(e) : gestures.drag(e);
                break;
            case Step::up:
                throughGrid ? g.mouseUp(e) : gestures.release(e);
                break;
            case Step::doubleClick:
                throughGrid ? g.mouseDoubleClick(e) : gestures.doubleClick(e);
                break;
            }
        }
    }

    std::vector<Note> notes()
    {
        // The lock is held for the whole walk, because the loop follows raw pointers into the
        // sequence.
        const juce::ScopedLock hold(state().lock);
        std::vector<Note> result;

        // A note-on without a matched note-off has no end to report and is left out. Channels are
        // ignored here; the channel test brings its own listing.
        for (const auto* h : state().sequence)
            if (h->message.isNoteOn() && h->noteOffObject != nullptr)
                result.push_back({h->message.getNoteNumber(), h->message.getTimeStamp(),
                                  h->noteOffObject->message.getTimeStamp(), h->message.getVelocity()});

        // Sorting by pitch and then start makes the result independent of the order of events in
        // the sequence, so tests can compare whole lists and index into them.
        std::sort(result.begin(), result.end(),
                  [](const Note& a, const Note& b)
                  { return std::tie(a.note, a.start) < std::tie(b.note, b.start); });
        return result;
    }

    // Adds to the grid's selection directly, without a gesture and without clearing what is
    // already selected. The times must be those of the notes in the sequence, since a key consists
    // of pitch, start and end.
    void select(const std::vector<Note>& chosen)
    {
        for (const auto& n : chosen)
            grid().selection.insert({n.note, Harnwick::beatsToTicks(n.start), Harnwick::beatsToTicks(n.end)});
    }

    // Keys carry no velocity, so an expected selection can leave it out even where the gesture
    // changed it. Converting with the same `beatsToTicks` as `select` lets the sets be compared
    // directly.
    std::set<NoteKey> keysOf(const std::vector<Note>& chosen)
    {
        std::set<NoteKey> keys;

        for (const auto& n : chosen)
            keys.insert({n.note, Harnwick::beatsToTicks(n.start), Harnwick::beatsToTicks(n.end)});

        return keys;
    }

    // Where the latest `down` step happened; written by `run` and read by `event`.
    juce::Point<float> pressPosition;
};

// One row of the gesture table: the notes, selection and snap setting to start from, the steps to
// send, and the notes and selection that must result. `after` may be in any order, because the
// test sorts it before comparing.
struct GestureCase
{
    const char* name;
    std::vector<Note> before;
    std::vector<Note> selectedBefore;
    bool snap;
    std::vector<Step> steps;
    std::vector<Note> after;
    std::vector<Note> selectedAfter;
};

// The ends stop 0.00025 beat short of the next beat, the same gap that the expected results of
// snapped edits carry.
const Note a{60, 0.0, 0.99975};
const Note b{62, 2.0, 2.99975};
const Note top{75, 1.0, 1.99975};

// Where a press lands decides the gesture. Beat 0.98 is pixel 49, within a pixel of the end of `a`
// (49.9875), so it resizes the end; 0.02 is pixel 1 and resizes the start; 0.5 is the body and
// moves the note. In the two cases that shorten an end to its limit, the expected note and its
// selection key are written 0.00025 beat apart: the note is compared in beats, the key after
// conversion to ticks.
std::vector<GestureCase> gestureCases()
{
    using S = Step;
    // Some numbers traced: a drag from 0.5 to 1.6 is 1.1 beats, which snap turns into 1.0, so both
    // selected notes move by one beat and one row. A drag from row 73 to 80 asks for 7 rows, but
    // 73 has 2 left above it, so both notes rise by 2 and keep their interval. A velocity change
    // of 63 takes 40 to 103, while 100 would reach 163 and is held at 127. A double-click at 1.3
    // falls in the cell from 1.25 to 1.5.
    return {
        {"press on an unselected note selects it alone",
         {a, b},
         {b},
         true,
         {{S::down, at(0.5, 60)}, {S::up, at(0.5, 60)}},
         {a, b},
         {a}},
        {"press on a selected note keeps the selection and moves all of it",
         {a, b},
         {a, b},
         true,
         {{S::down, at(0.5, 60)}, {S::drag, at(1.6, 61)}, {S::up, at(1.6, 61)}},
         {{61, 1.0, 1.99975}, {63, 3.0, 3.99975}},
         {{61, 1.0, 1.99975}, {63, 3.0, 3.99975}}},
        {"shift-press toggles and neither moves nor resizes",
         {a, b},
         {a},
         true,
         {{S::down, at(2.5, 62), shift}, {S::drag, at(3.5, 62), shift}, {S::up, at(3.5, 62)}},
         {a, b},
         {a, b}},
        {"end resize of one note stops at one grid step less the gaps",
         {a},
         {},
         true,
         {{S::down, at(0.98, 60)}, {S::drag, at(0.1, 60)}, {S::up, at(0.1, 60)}},
         {{60, 0.0, 0.25 - 0.0005}},
         {{60, 0.0, 0.24975}}},
        {"end resize of one note without snap stops at 0.062",
         {a},
         {},
         false,
         {{S::down, at(0.98, 60)}, {S::drag, at(0.0, 60)}, {S::up, at(0.0, 60)}},
         {{60, 0.0, 0.062}},
         {{60, 0.0, 0.06225}}},
        {"start resize keeps a grid step and a gap",
         {{60, 0.0, 1.0}},
         {},
         true,
         {{S::down, at(0.02, 60)}, {S::drag, at(3.0, 60)}, {S::up, at(3.0, 60)}},
         {{60, 0.75 - 0.00025, 1.0}},
         {{60, 0.75 - 0.00025, 1.0}}},
        {"start resize without snap keeps 0.06275",
         {{60, 0.0, 1.0}},
         {},
         false,
         {{S::down, at(0.02, 60)}, {S::drag, at(3.0, 60)}, {S::up, at(3.0, 60)}},
         {{60, 1.0 - 0.06275, 1.0}},
         {{60, 1.0 - 0.06275, 1.0}}},
        {"end resize of several notes moves every end by the same amount",
         {a, {62, 0.0, 1.99975}},
         {a, {62, 0.0, 1.99975}},
         true,
         {{S::down, at(0.98, 60)}, {S::drag, at(1.5, 60)}, {S::up, at(1.5, 60)}},
         {{60, 0.0, 1.49975}, {62, 0.0, 2.49975}},
         {{60, 0.0, 1.49975}, {62, 0.0, 2.49975}}},
        {"a multi-note resize step that would cut a note below a grid step changes nothing",
         {{60, 0.0, 0.25}, {60, 0.25, 0.5}},
         {{60, 0.0, 0.25}, {60, 0.25, 0.5}},
         true,
         {{S::down, {13.0f, at(0.0, 60).y}},
          {S::drag, {12.5f, at(0.0, 60).y}},
          {S::up, {12.5f, at(0.0, 60).y}}},
         {{60, 0.0, 0.25}, {60, 0.25, 0.5}},
         {{60, 0.0, 0.25}, {60, 0.25, 0.5}}},
        {"a move with snap goes in quarter beats",
         {a},
         {},
         true,
         {{S::down, at(0.5, 60)}, {S::drag, at(0.5 + 0.3, 60)}, {S::up, at(0.8, 60)}},
         {{60, 0.25, 1.24975}},
         {{60, 0.25, 1.24975}}},
        {"a move without snap is continuous",
         {a},
         {},
         false,
         {{S::down, at(0.5, 60)}, {S::drag, at(0.5 + 0.3, 60)}, {S::up, at(0.8, 60)}},
         {{60, 0.3, 1.29975}},
         {{60, 0.3, 1.29975}}},
        {"a vertical move stops at the highest note for all moved notes",
         {{73, 0.0, 0.99975}, b},
         {{73, 0.0, 0.99975}, b},
         true,
         {{S::down, at(0.5, 73)}, {S::drag, at(0.5, 80)}, {S::up, at(0.5, 80)}},
         {{64, 2.0, 2.99975}, {75, 0.0, 0.99975}},
         {{64, 2.0, 2.99975}, {75, 0.0, 0.99975}}},
        {"alt-drag copies once and leaves the pressed note",
         {a},
         {},
         true,
         {{S::down, at(0.5, 60), alt},
          {S::drag, at(1.5, 60), alt},
          {S::drag, at(2.5, 61), alt},
          {S::up, at(2.5, 61)}},
         {a, {61, 2.0, 2.99975}},
         {{61, 2.0, 2.99975}}},
        {"ctrl-drag up 100 pixels adds 63 and stops at 127",
         {{60, 0.0, 0.99975, 40}, {62, 2.0, 2.99975, 100}},
         {{60, 0.0, 0.99975, 40}, {62, 2.0, 2.99975, 100}},
         true,
         {{S::down, at(0.5, 60), ctrl},
          {S::drag, at(0.5, 60) - juce::Point<float>(0, 100), ctrl},
          {S::up, at(0.5, 60)}},
         {{60, 0.0, 0.99975, 103}, {62, 2.0, 2.99975, 127}},
         {{60, 0.0, 0.99975}, {62, 2.0, 2.99975}}},
        {"a drop onto notes of the same pitch removes them at release",
         {a, {60, 2.0, 2.99975}, {60, 3.0, 3.99975}},
         {},
         true,
         {{S::down, at(0.5, 60)}, {S::drag, at(2.5, 60)}, {S::up, at(2.5, 60)}},
         {{60, 2.0, 2.99975}, {60, 3.0, 3.99975}},
         {{60, 2.0, 2.99975}}},
        {"double-click on an empty cell adds one grid step at 127",
         {},
         {},
         true,
         {{S::doubleClick, at(1.3, 64), {}, 2}},
         {{64, 1.25, 1.49975}},
         {}},
        {"double-click on a note removes it",
         {a, b},
         {a},
         true,
         {{S::doubleClick, at(0.5, 60), {}, 2}},
         {b},
         {}},
        {"double-click in a cell that an earlier longer note reaches into cuts that note",
         {{60, 0.0, 2.1}},
         {},
         true,
         {{S::doubleClick, at(2.2, 60), {}, 2}},
         {{60, 0.0, 1.99975}, {60, 2.0, 2.24975}},
         {}},
        {"a lasso with shift toggles what it touches and keeps the rest",
         {a, b, top},
         {a, b},
         true,
         {{S::down, at(1.8, 60), shift},
          {S::drag, at(2.2, 60), shift},
          {S::drag, at(2.2, 63), shift},
          {S::up, at(2.2, 63)}},
         {a, b, top},
         {a}},
        {"a lasso without shift selects what it touches",
         {a, b, top},
         {top},
         true,
         {{S::down, at(0.5, 66)}, {S::drag, at(0.5, 66)}, {S::drag, at(2.5, 61)}, {S::up, at(2.5, 61)}},
         {a, b, top},
         {b}},
    };
}

TEST(NoteMouseEditing, GesturesOnASmallFixture)
{
    // Each case gets a fixture of its own, so no selection, remembered length or undo history
    // leaks from one case into the next.
    for (const auto& c : gestureCases())
    {
        SCOPED_TRACE(c.name);
        GestureFixture fixture(c.before, c.snap);
        fixture.select(c.selectedBefore);
        fixture.run(c.steps);

        auto expected = c.after;
        // The same order as in `notes()`; the two must agree for the lists to be comparable.
        std::sort(expected.begin(), expected.end(),
                  [](const Note& x, const Note& y)
                  { return std::tie(x.note, x.start) < std::tie(y.note, y.start); });
        EXPECT_EQ(fixture.notes(), expected);
        EXPECT_TRUE(fixture.grid().selection == fixture.keysOf(c.selectedAfter));
        // Once the last step is done, neither a lasso nor a move may still be marked as running.
        // This holds for the double-click cases too, which send no `up`.
        EXPECT_FALSE(fixture.grid().gestures.lassoActive);
        EXPECT_FALSE(fixture.grid().gestures.gesture.moving);
    }
}

TEST(NoteMouseEditing, AddedNotesTakeTheLastLengthAndVelocity)
{
    GestureFixture fixture({{60, 0.0, 0.99975, 40}});
    // Ctrl-drag down by 20 pixels: 40 - 12 = 28.
    fixture.run({{Step::down, at(0.5, 60), ctrl},
                 {Step::drag, at(0.5, 60) + juce::Point<float>(0, 20), ctrl},
                 {Step::up, at(0.5, 60)}});
    EXPECT_EQ(fixture.grid().edits.lastVelocity, 28);
    // The end is dragged 0.52 beat, which snaps to 0.5: 0.99975 + 0.5 = 1.49975, the length
    // remembered for the next note added.
    fixture.run({{Step::down, at(0.98, 60)}, {Step::drag, at(1.5, 60)}, {Step::up, at(1.5, 60)}});
    EXPECT_NEAR(fixture.grid().edits.lastNoteLength, 1.49975, 1.0e-9);

    fixture.grid().selection.clear();
    fixture.run({{Step::doubleClick, at(2.1, 63), {}, 2}});
    const auto notes = fixture.notes();
    // An ASSERT, because the next check reads the second element. The added note is at index 1
    // since the list is sorted by pitch and 63 follows 60.
    ASSERT_EQ(notes.size(), 2u);
    // The click at 2.1 starts the note at 2.0. The remembered length is used with the gap taken
    // off once more, which puts the end at 3.4995, and the velocity is the 28 left by the
    // ctrl-drag.
    EXPECT_EQ(notes[1], (Note{63, 2.0, 2.0 + 1.49975 - 0.00025, 28}));
}

TEST(NoteMouseEditing, RequestsSoundMovedNotesAndNeverSendNoNote)
{
    GestureFixture fixture({a, b});
    auto& s = fixture.state();

    // A press on a note edge: no last clicked note; the release must not request note -1.
    fixture.run({{Step::down, at(0.98, 60)}, {Step::drag, at(1.5, 60)}, {Step::up, at(1.5, 60)}});
    EXPECT_EQ(fixture.grid().gestures.lastClickedNote, -1);
    fixture.grid().selection.clear();
    // The resize before this may have left requests of its own. Emptying the three lists makes the
    // checks below count the second gesture alone.
    s.noteOnRequests.clear();
    s.noteOnVelocities.clear();
    s.noteOffRequests.clear();

    fixture.run({{Step::down, at(2.5, 62)}, {Step::drag, at(2.5, 63)}, {Step::up, at(2.5, 63)}});
    // Note 62 sounds at the press and 63 when the drag reaches its row.
    EXPECT_EQ(s.noteOnRequests, (std::vector<int>{62, 63}));
    EXPECT_EQ(s.noteOnVelocities, (std::vector<int>{127, 127}));
    // Drag: off 62, off 63; release: the selection, the moved note, the last clicked note.
    EXPECT_EQ(s.noteOffRequests, (std::vector<int>{62, 63, 63, 63, 62}));

    // A press in the body of a note within a selection of two leaves no last clicked note: the release asks
    // for no note -1.
    GestureFixture two({a, b});
    two.select({a, b});
    two.run({{Step::down, at(0.5, 60)}, {Step::drag, at(0.5, 61)}, {Step::up, at(0.5, 61)}});
    EXPECT_EQ(two.grid().gestures.lastClickedNote, -1);
    // In the same order as above: the drag stops the old and new pitch of each note (60, 61, then
    // 62, 63), and the release stops the selection (61, 63) and the moved notes (61, 63). With no
    // last clicked note, nothing follows.
    EXPECT_EQ(two.state().noteOffRequests, (std::vector<int>{60, 61, 62, 63, 61, 63, 61, 63}));
}

TEST(NoteMouseEditing, PencilDragsOnlyAddOrOnlyErase)
{
    GestureFixture fixture({{60, 0.5, 0.74975}});
    fixture.grid().pencilMode = true;

    // Started on an empty cell: fills every empty cell it crosses, leaves the note.
    fixture.run({{Step::down, at(0.1, 60)},
                 {Step::drag, at(0.3, 60)},
                 {Step::drag, at(0.6, 60)},
                 {Step::drag, at(0.8, 60)},
                 {Step::up, at(0.8, 60)}});
    // The stroke visits the cells at 0, 0.25, 0.5 and 0.75. The one at 0.5 already held the note,
    // which must come through a stroke that began by adding.
    EXPECT_EQ(fixture.notes(),
              (std::vector<Note>{
                  {60, 0.0, 0.24975}, {60, 0.25, 0.49975}, {60, 0.5, 0.74975}, {60, 0.75, 0.99975}}));

    // Started on a note: erases what it crosses, never adds.
    fixture.run({{Step::down, at(0.3, 60)},
                 {Step::drag, at(0.6, 60)},
                 {Step::drag, at(1.1, 60)},
                 {Step::up, at(1.1, 60)}});
    // Continues from the four notes above: 0.3 and 0.6 erase the notes at 0.25 and 0.5, and the
    // empty cell at 1.0 stays empty.
    EXPECT_EQ(fixture.notes(), (std::vector<Note>{{60, 0.0, 0.24975}, {60, 0.75, 0.99975}}));

    // A pencil press with two selected notes deletes them.
    fixture.select(fixture.notes());
    fixture.run({{Step::down, at(3.0, 65)}, {Step::up, at(3.0, 65)}});
    // The press was on an empty cell at beat 3, so an empty list also shows that it added no note
    // there.
    EXPECT_TRUE(fixture.notes().empty());
}

TEST(NoteMouseEditing, PressesAndThePencilTakeOnlyNotesOnChannelOne)
{
    // Notes as (channel, note, start, end).
    using ChannelNote = std::tuple<int, int, double, double>;
    // Writes note pairs straight into the sequence so that the channel can be chosen. The events
    // must be paired up afterwards, because `listed` skips a note-on that has no note-off object.
    // The times are given as offsets to messages stamped 0, so they become the time stamps.
    auto build = [](GestureFixture& fixture, const std::vector<ChannelNote>& notes)
    {
        const juce::ScopedLock hold(fixture.state().lock);
        for (const auto& [channel, note, start, end] : notes)
        {
            fixture.state().sequence.addEvent(juce::MidiMessage::noteOn(channel, note, (juce::uint8)100),
                                              start);
            fixture.state().sequence.addEvent(juce::MidiMessage::noteOff(channel, note), end);
        }
        fixture.state().sequence.updateMatchedPairs();
    };
    // Like `notes()` but with the channel, which is also the first sort key: notes on channel 1
    // come before `other` in the expected lists.
    auto listed = [](GestureFixture& fixture)
    {
        const juce::ScopedLock hold(fixture.state().lock);
        std::vector<ChannelNote> result;
        for (const auto* h : fixture.state().sequence)
            if (h->message.isNoteOn() && h->noteOffObject != nullptr)
                result.emplace_back(h->message.getChannel(), h->message.getNoteNumber(),
                                    h->message.getTimeStamp(), h->noteOffObject->message.getTimeStamp());
        std::sort(result.begin(), result.end());
        return result;
    };

    const ChannelNote other{2, 60, 0.5, 2.0};

    {
        SCOPED_TRACE("a press on another channel's note grabs nothing: the drag is a lasso");
        GestureFixture fixture({});
        build(fixture, {other});
        // Beat 1.0 is well inside the note, which spans 0.5 to 2.0. On channel 1 this press and
        // drag would move it.
        fixture.run({{Step::down, at(1.0, 60)}, {Step::drag, at(2.5, 61)}, {Step::up, at(2.5, 61)}});
        EXPECT_EQ(listed(fixture), std::vector<ChannelNote>{other});
        // Beat 1.97 is pixel 98.5, 1.5 pixels before the note's end at 100.
        fixture.run({{Step::down, at(1.97, 60)}, {Step::drag, at(3.0, 60)}, {Step::up, at(3.0, 60)}});
        EXPECT_EQ(listed(fixture), std::vector<ChannelNote>{other}) << "nor is its edge a resize";
    }
    {
        SCOPED_TRACE("a pencil stroke that starts on another channel's note adds, and goes on adding");
        GestureFixture fixture({});
        build(fixture, {other});
        fixture.grid().pencilMode = true;
        fixture.run({{Step::down, at(0.6, 60)},
                     {Step::drag, at(1.1, 60)},
                     {Step::drag, at(2.1, 60)},
                     {Step::up, at(2.1, 60)}});
        // The cells at 0.5 and 1.0 lie under the other channel's note and are filled all the same;
        // that note is neither cut nor removed. The cell at 2.0 lies just past its end.
        EXPECT_EQ(listed(fixture),
                  (std::vector<ChannelNote>{
                      {1, 60, 0.5, 0.74975}, {1, 60, 1.0, 1.24975}, {1, 60, 2.0, 2.24975}, other}));
    }
    {
        SCOPED_TRACE("an erasing stroke passes another channel's note by, adding nothing there");
        GestureFixture fixture({});
        build(fixture, {{1, 60, 0.0, 0.24975}, other, {1, 60, 2.5, 2.74975}});
        fixture.grid().pencilMode = true;
        // The stroke starts on a channel 1 note, so it erases. Beat 1.1 lies on the other
        // channel's note and must change nothing, and 2.6 shows that erasing still works
        // afterwards.
        fixture.run({{Step::down, at(0.1, 60)},
                     {Step::drag, at(1.1, 60)},
                     {Step::drag, at(2.6, 60)},
                     {Step::up, at(2.6, 60)}});
        EXPECT_EQ(listed(fixture), std::vector<ChannelNote>{other});
    }
}

TEST(NoteMouseEditing, EachGestureIsOneUndoStep)
{
    // In order: move, end resize, velocity change, copy, add and remove. The first two have two
    // drag steps each, so they would fail if each drag opened an undo step of its own.
    const std::vector<std::vector<Step>> gestures = {
        {{Step::down, at(0.5, 60)},
         {Step::drag, at(1.0, 61)},
         {Step::drag, at(2.5, 62)},
         {Step::up, at(2.5, 62)}},
        {{Step::down, at(0.98, 60)},
         {Step::drag, at(1.5, 60)},
         {Step::drag, at(2.5, 60)},
         {Step::up, at(2.5, 60)}},
        {{Step::down, at(0.5, 60), ctrl},
         {Step::drag, at(0.5, 59), ctrl},
         {Step::up, at(0.5, 59)}}, // 127 - 25
        {{Step::down, at(0.5, 60), alt}, {Step::drag, at(1.5, 60), alt}, {Step::up, at(1.5, 60)}},
        {{Step::doubleClick, at(3.5, 64), {}, 2}},
        {{Step::doubleClick, at(0.5, 60), {}, 2}},
    };

    for (size_t i = 0; i < gestures.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The second note stands in the way of the end resize, whose drag to 2.5 carries the end
        // of `a` past beat 2.
        GestureFixture fixture({a, {60, 2.0, 2.99975}});
        // The whole model tree is compared as XML, so a change left behind anywhere in it is
        // noticed, not just one in the notes.
        const auto before = fixture.model.tree.createXml()->toString();
        fixture.run(gestures[i]);
        // Without this check, a gesture that did nothing would pass the undo comparison.
        ASSERT_NE(fixture.model.tree.createXml()->toString(), before);
        ASSERT_TRUE(fixture.model.undo.undo());
        EXPECT_EQ(fixture.model.tree.createXml()->toString(), before);
    }

    // A pencil stroke that paints several notes is one step too.
    GestureFixture fixture({});
    const auto before = fixture.model.tree.createXml()->toString();
    fixture.grid().pencilMode = true;
    fixture.run({{Step::down, at(0.1, 60)},
                 {Step::drag, at(0.3, 60)},
                 {Step::drag, at(0.6, 60)},
                 {Step::up, at(0.6, 60)}});
    // Makes sure that the stroke really painted several notes; with one note the single undo would
    // prove little.
    EXPECT_EQ(fixture.notes().size(), 3u);
    ASSERT_TRUE(fixture.model.undo.undo());
    EXPECT_EQ(fixture.model.tree.createXml()->toString(), before);
}

TEST(NoteMouseEditing, GridShowsTheNoteWhereItWasMovedAndTheLassoOutline)
{
    GestureFixture fixture({});
    fixture.run({{Step::doubleClick, at(0.6, 70), {}, 2}});
    // Beat 0.62 is pixel 31, the middle of a note that spans 25 to 37.5, so the press takes the
    // body and not an edge. Two beats right and four rows down lead from 0.5 and 70 to 2.5 and 66.
    fixture.run({{Step::down, at(0.62, 70)}, {Step::drag, at(2.62, 66)}, {Step::up, at(2.62, 66)}});
    ASSERT_EQ(fixture.notes(), (std::vector<Note>{{66, 2.5, 2.74975}}));

    // New rectangle: x 125 to 137.5, rows of 40 from (75 - 66) x 40 = 360. Selected notes are white.
    auto image = snapshotOf(fixture.grid());
    writePng(image, "note-grid-moved.png");
    const juce::Colour white{0xffffffff};
    // The area lies a little inside the note's rectangle on all sides, so its border and the
    // half-covered last column do not count. All 324 pixels have to be white.
    EXPECT_EQ(countNear(image, {127, 362, 9, 36}, white, 2), 9 * 36);
    // The old place (beat 0.5, note 70: x 25 to 37.5, y 200) shows no note.
    EXPECT_EQ(countNear(image, {27, 202, 9, 36}, white, 60), 0);
    // Both absence checks use a wide tolerance of 60, so a shaded or blended remnant of the note
    // would be counted as well.
    EXPECT_EQ(countNear(image, {27, 202, 9, 36}, juce::Colour(0xffff0000), 60), 0);

    // A lasso in progress draws its outline.
    fixture.run({{Step::down, at(1.0, 62)}, {Step::drag, at(1.0, 62)}, {Step::drag, at(3.0, 70)}});
    ASSERT_TRUE(fixture.grid().gestures.lassoActive);
    image = snapshotOf(fixture.grid());
    writePng(image, "note-grid-lasso.png");
    // The outline is a light line over the dark rows: the column at the lasso's left edge is light along its
    // height, the columns beside the lasso are not.
    const auto left = juce::roundToInt(at(1.0, 62).x);
    const auto bottom = juce::roundToInt(at(1.0, 62).y);
    const auto topY = juce::roundToInt(at(3.0, 70).y);
    const auto light = [](juce::Colour c) { return c.getBrightness() > 0.6f; };
    // The lasso runs from y = 220 to 540 with its left edge at x = 50. Leaving out 2 pixels at
    // each end keeps the corners out of the count, so 316 pixels in the column must be light.
    EXPECT_EQ(countPixels(image, {left, topY + 2, 1, bottom - topY - 4}, light), bottom - topY - 4);
    EXPECT_EQ(countPixels(image, {left - 3, topY + 2, 1, bottom - topY - 4}, light), 0);
    // Ends the lasso begun above, with the press position kept from that call. The note at 66,
    // from 2.5 to 2.74975, lies inside beats 1 to 3 and rows 62 to 70, so it becomes the
    // selection.
    fixture.run({{Step::up, at(3.0, 70)}});
    EXPECT_TRUE(fixture.grid().selection == fixture.keysOf({{66, 2.5, 2.74975}}));
}

TEST(NoteMouseEditing, GesturesWithoutAModelChangeNothing)
{
    // The plain editor fixture is used because `GestureFixture` stores notes and touches the undo
    // history in its constructor. The events go through the grid's own handlers, which have to
    // return without having anything to edit.
    EditorFixture fixture(false);
    auto& grid = fixture.grid();
    const auto e = mouseAt(grid, {100.0f, 100.0f});
    grid.mouseDown(e);
    grid.mouseDrag(mouseAt(grid, {200.0f, 200.0f}));
    grid.mouseUp(e);
    grid.mouseDoubleClick(mouseAt(grid, {100.0f, 100.0f}, {}, 2));
    EXPECT_TRUE(grid.selection.empty());
    EXPECT_FALSE(grid.gestures.gesture.moving);
}

TEST(NoteMouseEditing, GestureInARealWindow)
{
    guikit_test::tolerateXErrors();
    GestureFixture fixture({a});
    fixture.editor.addToDesktop(0);
    fixture.editor.setVisible(true);
    // Runs the message loop for a while so that the window's pending messages are handled before
    // the gestures arrive.
    pumpMessagesFor(100);
    // Through the grid's own mouse handlers, which pass the events on to its gestures.
    fixture.run({{Step::down, at(0.5, 60)}, {Step::drag, at(1.5, 62)}, {Step::up, at(1.5, 62)}}, true);
    pumpMessagesFor(100);
    EXPECT_EQ(fixture.notes(), (std::vector<Note>{{62, 1.0, 1.99975}}));
    fixture.run({{Step::doubleClick, at(3.1, 70), {}, 2}}, true);
    // The move goes one beat right and two rows up, and the double-click at 3.1 adds one grid step
    // from 3.0. Both results match what the direct calls to the gestures give.
    EXPECT_EQ(fixture.notes(), (std::vector<Note>{{62, 1.0, 1.99975}, {70, 3.0, 3.24975}}));
    // Takes the editor off the desktop before the fixture is destroyed. The checks above are
    // EXPECTs, which carry on after a failure, so this line is still reached.
    fixture.editor.removeFromDesktop();
}
} // namespace
