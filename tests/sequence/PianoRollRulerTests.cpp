// The piano roll (audition, label-half drags, labels) and the ruler (ticks, loop edits, play position,
// preview), driven by synthesised mouse events on the real strips.

#include "PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
using namespace sequence_test;
using Editor = Harnwick::MidiComponent;

// Feeds made-up mouse events straight into the handlers of the piano roll and the ruler, then
// reads back the shared MIDI state, the grid's view settings or the pixels of a snapshot. An 800 x
// 640 note grid gives the tests fixed geometry, so a pixel position converts to a beat or a note
// by plain arithmetic. A gesture is played as move, press, drag and release, in that order,
// because the strips keep hover and drag state between calls. Hit areas such as the loop band and
// the play marker come from painting, so a snapshot has to be taken before the pointer can find
// them.
const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);

// Copies the list while the lock is held, so the comparison in the caller works on its own vector
// after the lock is released.
std::vector<int> noteOnRequests(Harnwick::MidiState& state)
{
    const juce::ScopedLock hold(state.lock);
    return state.noteOnRequests;
}

TEST(PianoRoll, AKeyClickAuditionsAtFullVelocityUntilTheRelease)
{
    EditorFixture fixture;
    // 128 rows share 640 * 4 = 2560 pixels, hence 20 each. A scroll of 50 percent puts row 64 from
    // the top, note 63, at y 0, and note 60 three rows lower.
    fixture.setView(1.0f, 0.0f, 4.0f, 50.0f); // rows of 20; note 60 spans y 60 to 80
    auto& roll = fixture.pianoRoll();
    auto& state = fixture.state();

    roll.mouseMove(mouseAt(roll, {60.0f, 70.0f}));
    EXPECT_EQ(roll.hoveredKey, 60);
    roll.mouseDown(mouseAt(roll, {60.0f, 70.0f}, left));
    EXPECT_EQ(noteOnRequests(state), std::vector<int>{60});
    EXPECT_EQ(state.noteOnVelocities, std::vector<int>{127});
    EXPECT_TRUE(state.noteOffRequests.empty());

    // The pointer ends in the label half and in the row of note 59 (80 to 100). The release must
    // still send the note-off for 60, the key that was pressed, or that note would hang.
    roll.mouseDrag(mouseAt(roll, {20.0f, 90.0f}, left));
    EXPECT_TRUE(state.noteOffRequests.empty()) << "an audition is no drag";
    roll.mouseUp(mouseAt(roll, {20.0f, 90.0f}));
    EXPECT_EQ(state.noteOffRequests, std::vector<int>{60});

    // The label half auditions nothing.
    roll.mouseMove(mouseAt(roll, {20.0f, 70.0f}));
    EXPECT_EQ(roll.hoveredKey, -1);
    roll.mouseDown(mouseAt(roll, {20.0f, 70.0f}, left));
    roll.mouseUp(mouseAt(roll, {20.0f, 70.0f}));
    // The count is still the one from the first click, so the press on the label added no request.
    EXPECT_EQ(noteOnRequests(state).size(), 1u);
}

TEST(PianoRoll, ALabelHalfDragZoomsOrScrollsTheRows)
{
    EditorFixture fixture;
    fixture.setView(1.0f, 0.0f, 4.0f, 50.0f);
    auto& roll = fixture.pianoRoll();
    const juce::Point<float> start{10.0f, 320.0f};
    // Turns a y of the strip into a fraction of the full zoomed height, using the editor's current
    // zoom and scroll. At the start, y 320 gives 320 / 2560 + 0.5 = 0.625. If a zoom keeps that
    // value for the same y, the row under the pointer has stayed in place.
    const auto content = [&](float y)
    { return y / (640.0f * fixture.editor.viewZoomY) + fixture.editor.viewScrollY; };
    const auto anchored = content(start.y);

    roll.mouseDown(mouseAt(roll, start, left));
    roll.mouseDrag(mouseAt(roll, start + juce::Point<float>(20.0f, 0.0f), left));
    EXPECT_GT(fixture.grid().verticalZoom.load(), 4.0f) << "sideways zooms in";
    EXPECT_NEAR(content(start.y), anchored, 1e-3f) << "about the drag start";

    // Zoom and scroll are taken after the first drag, because the zoom about the anchor has
    // already moved the scroll.
    const auto zoom = fixture.grid().verticalZoom.load();
    const auto scroll = fixture.editor.viewScrollY;
    // The x is the same as in the previous event, so just the 100 pixels downwards count: the zoom
    // must stay exactly as it was. The scroll step is divided by the zoom, which keeps the
    // movement on screen alike at different zooms.
    roll.mouseDrag(mouseAt(roll, start + juce::Point<float>(20.0f, 100.0f), left));
    EXPECT_FLOAT_EQ(fixture.grid().verticalZoom.load(), zoom);
    EXPECT_NEAR(fixture.editor.viewScrollY, scroll - 100.0f * 0.0015f / zoom, 1e-6f)
        << "downwards scrolls up";
    // The grid holds its scroll in percent and the editor as a fraction of the content, hence the
    // factor of 100.
    EXPECT_NEAR(fixture.grid().verticalScroll.load(), fixture.editor.viewScrollY * 100.0f, 1e-4f);

    roll.mouseUp(mouseAt(roll, start + juce::Point<float>(20.0f, 100.0f)));
    EXPECT_FALSE(roll.dragging);
    EXPECT_TRUE(fixture.state().noteOnRequests.empty());

    // Without a display there is no real pointer to put back, so this check is left out on such
    // machines.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        EXPECT_EQ(juce::Desktop::getMousePosition(),
                  roll.getScreenPosition() + (start + juce::Point<float>(20.0f, 0.0f)).toInt())
            << "the pointer is back where the drag began (its first drag event)";
    }
}

TEST(PianoRoll, LabelsEveryCButTheOneBesideTheHoveredKey)
{
    EditorFixture fixture;
    fixture.setView(1.0f, 0.0f, 4.0f, 50.0f); // row of 60 (C3) spans 60 to 80: its label sits above y 75
    auto& roll = fixture.pianoRoll();
    // Covers y 62 to 75, inside the row of note 60, and stays in the label half of the strip. Text
    // is recognised by brightness, so the probe does not depend on the exact glyph shapes.
    const juce::Rectangle<int> labelOfC3{4, 62, 32, 13};
    const auto bright = [](juce::Colour c) { return c.getBrightness() > 0.5f; };

    EXPECT_GT(countPixels(snapshotOf(roll), labelOfC3, bright), 5);

    // Note 62 spans y 20 to 40, two rows above C3, which is far enough for the label to stay.
    roll.setHoveredKey(62); // 40 pixels away
    EXPECT_GT(countPixels(snapshotOf(roll), labelOfC3, bright), 5);

    // Note 61 spans y 40 to 60 and touches the row of C3, so that label gives way.
    roll.setHoveredKey(61); // 20 pixels away
    const auto image = snapshotOf(roll);
    EXPECT_EQ(countPixels(image, labelOfC3, bright), 0);
    // The point lies in the key half of the row of note 61. The tolerance of 0 demands the exact
    // hover colour.
    EXPECT_TRUE(isNear(image.getPixelAt(60, 50), fixture.editor.findColour(Editor::hoveredNoteColourId), 0));
    writePng(image, "piano-roll-hover.png");
}

/** The ruler with a model of 4 bars (16 beats) over 800 pixels: 50 pixels a beat. */
struct RulerFixture : EditorFixture
{
    // The view is set first, because setLoop paints the loop rectangle at the scale in force at
    // that moment. Beats 4 to 8 then cover x 200 to 400.
    RulerFixture()
    {
        setView(1.0f, 0.0f, 1.0f, 0.0f);
        setLoop(4.0, 8.0);
    }

    void setLoop(double start, double end)
    {
        state().loopStart = start;
        state().loopEnd = end;
        ruler().repaint();
        snapshotOf(ruler()); // paints the loop rectangle where the pointer looks for it
    }

    // Moves to the point before pressing, as a real pointer does, so the hover state is up to date
    // when the press arrives.
    void press(juce::Point<float> p)
    {
        ruler().mouseMove(mouseAt(ruler(), p));
        ruler().mouseDown(mouseAt(ruler(), p, left));
    }
    void drag(juce::Point<float> p) { ruler().mouseDrag(mouseAt(ruler(), p, left)); }
    void release(juce::Point<float> p) { ruler().mouseUp(mouseAt(ruler(), p)); }
};

// One bar fills the 800 pixels. Divisions of 32 and 48 are expected to draw the same 15 sub-ticks
// as 16, while 12 has its own 11.
TEST(Ruler, DrawsTheSubTicksOfTheDivision)
{
    for (const auto& [division, ticks] :
         std::vector<std::pair<int, int>>{{16, 15}, {32, 15}, {48, 15}, {12, 11}})
    {
        SCOPED_TRACE(division);
        EditorFixture fixture;
        fixture.state().bars = 1;
        fixture.setView(1.0f, 0.0f, 1.0f, 0.0f);
        fixture.editor.gridDivision = division;
        fixture.editor.refresh();

        const auto image = snapshotOf(fixture.ruler());
        const auto background = fixture.editor.findColour(Editor::backgroundColourId);
        // The extra run is the tick of the bar itself: a division of 16 gives 1 + 15 = 16 runs.
        EXPECT_EQ(runsAlongRow(image, 27, 0, 800, background), 1 + ticks);
        // Starting at x 16 leaves out the bar's own tick at the left edge; the first sub-tick
        // comes at x 50 or later. The integer division counts the long ones: 15 / 4 = 3 (sub-ticks
        // 4, 8 and 12) and 11 / 4 = 2 (4 and 8).
        EXPECT_EQ(runsAlongRow(image, 21, 16, 800, background), ticks / 4) << "every fourth is longer";
    }
}

TEST(Ruler, EveryBarHasItsTickAndItsNumberHoweverCloselyTheyCrowd)
{
    const juce::Colour white{0xffffffff};

    // Takes the picture after the colours were changed by the caller, so each block below can hide
    // either the numbers or the ticks by painting them in the background colour.
    auto rulerOf = [](EditorFixture& fixture, int bars)
    {
        fixture.state().bars = bars;
        fixture.state().loopStart = 0.0;
        fixture.state().loopEnd = 0.0; // no loop band over the numbers
        fixture.setView(1.0f, 0.0f, 1.0f, 0.0f);
        fixture.editor.refresh();
        return snapshotOf(fixture.ruler());
    };

    {
        SCOPED_TRACE("100 bars of 8 pixels: a tall tick for each, the numbers hidden");
        EditorFixture fixture;
        const auto background = fixture.editor.findColour(Editor::backgroundColourId);
        fixture.editor.setColour(Editor::textColourId, background);
        fixture.editor.setColour(Editor::rulerTickColourId, white);
        // Row 17 lies above the longest sub-tick (down to 19.6) and within every bar's tick (from 15.5).
        // (Hidden numbers still darken the background a shade where they overlap.)
        EXPECT_EQ(runsAlongRow(rulerOf(fixture, 100), 17, 0, 800, background, 20), 100);
    }
    {
        SCOPED_TRACE("32 bars of 25 pixels: a number for each, the ticks hidden");
        EditorFixture fixture;
        const auto background = fixture.editor.findColour(Editor::backgroundColourId);
        fixture.editor.setColour(Editor::textColourId, white);
        fixture.editor.setColour(Editor::rulerTickColourId, background);
        const auto image = rulerOf(fixture, 32);
        // Bar i starts at x 25 * i. The probe begins 5 pixels later and ends where the next bar
        // starts, so a number is credited to its own bar. The wide tolerance of 120 lets the
        // softened edges of small digits count as white.
        for (int i = 0; i < 32; ++i)
            EXPECT_GT(countNear(image, {25 * i + 5, 12, 20, 14}, white, 120), 4) << "bar " << i + 1;
    }

    // Crowded further, the numbers run into each other: the editor's top left, kept for a person to
    // look at.
    EditorFixture fixture;
    for (int bars : {32, 64, 128, 1024})
    {
        fixture.state().bars = bars;
        fixture.setView(1.0f, 0.0f, 1.0f, 0.0f);
        fixture.editor.refresh();
        // Cuts out the 75 pixels of the piano roll plus the left half of the grid, and the ruler
        // (30) plus 50 pixels of rows. A bar shrinks from 25 pixels at 32 bars to under one at
        // 1024.
        writePng(snapshotOf(fixture.editor).getClippedImage({0, 0, 475, 80}),
                 "ruler-" + juce::String(bars) + "-bars.png");
    }
}

TEST(Ruler, AClickInTheLoopTogglesLooping)
{
    RulerFixture fixture;
    // x 300 is beat 6, in the middle of the loop from 4 to 8, and far from both edges, which would
    // start an edge drag instead.
    fixture.press({300.0f, 6.0f});
    fixture.release({300.0f, 6.0f});
    EXPECT_TRUE(fixture.state().loopEnabled.load());
    // The toggle must also reach the model's value tree, otherwise the loop switch would be lost
    // when the state is saved.
    EXPECT_TRUE(fixture.model.tree.getChildWithName("seq1").isValid()) << "stored";

    fixture.press({300.0f, 6.0f});
    fixture.release({300.0f, 6.0f});
    EXPECT_FALSE(fixture.state().loopEnabled.load());

    fixture.press({100.0f, 6.0f}); // outside the loop
    fixture.release({100.0f, 6.0f});
    EXPECT_FALSE(fixture.state().loopEnabled.load());
}

TEST(Ruler, ALoopDragKeepsItsLengthInsideTheSequence)
{
    struct Case
    {
        float to;
        double start, end;
    };
    // The drag distance from x 300 is turned into beats and snapped to quarters of a beat. 310
    // moves by 0.2, so 4.2 becomes 4.25; 212 moves by -1.76, so 2.24 becomes 2.25. 800 would move
    // by 10 and 0 by -6, and there the loop stops at the end or start of the 16 beats with its
    // length of 4 intact.
    const Case cases[] = {{310.0f, 4.25, 8.25}, {800.0f, 12.0, 16.0}, {0.0f, 0.0, 4.0}, {212.0f, 2.25, 6.25}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.to);
        RulerFixture fixture;
        fixture.press({300.0f, 6.0f});
        fixture.drag({c.to, 6.0f});
        fixture.release({c.to, 6.0f});

        EXPECT_DOUBLE_EQ(fixture.state().loopStart.load(), c.start);
        EXPECT_DOUBLE_EQ(fixture.state().loopEnd.load(), c.end);
        EXPECT_FALSE(fixture.state().loopEnabled.load()) << "a drag does not toggle";
    }
}

TEST(Ruler, LoopEdgesStopABeatApart)
{
    {
        RulerFixture fixture;
        // One pixel off the edge still grabs it. x 262 is beat 5.24, which snaps to 5.25; x 790
        // would be beat 15.8 and is held at 8 - 1 = 7.
        fixture.press({201.0f, 6.0f}); // the start edge at x 200
        EXPECT_TRUE(fixture.ruler().draggingStartEdge);
        fixture.drag({262.0f, 6.0f});
        EXPECT_DOUBLE_EQ(fixture.state().loopStart.load(), 5.25);
        fixture.drag({790.0f, 6.0f});
        fixture.release({790.0f, 6.0f});
        EXPECT_DOUBLE_EQ(fixture.state().loopStart.load(), 7.0);
        EXPECT_DOUBLE_EQ(fixture.state().loopEnd.load(), 8.0);
    }
    {
        RulerFixture fixture;
        fixture.press({399.0f, 6.0f}); // the end edge at x 400
        EXPECT_TRUE(fixture.ruler().draggingEndEdge);
        // x 5 is beat 0.1, before the loop's start, so the end stops at 4 + 1 = 5.
        fixture.drag({5.0f, 6.0f});
        fixture.release({5.0f, 6.0f});
        EXPECT_DOUBLE_EQ(fixture.state().loopEnd.load(), 5.0);
        EXPECT_DOUBLE_EQ(fixture.state().loopStart.load(), 4.0);
    }
}

TEST(Ruler, EdgeDragsLeaveAStoredLoopThatHasNoRoomAsItIs)
{
    struct Case
    {
        double start, end;
        float edge;
    };
    // End before the first beat (no room for the start edge); start within the last beat (no room for
    // the end edge). Clamping either would take a lower bound above its upper one.
    const Case cases[] = {{0.25, 0.5, 12.5f}, {15.5, 15.75, 787.5f}};

    for (const auto& c : cases)
    {
        RulerFixture fixture;
        fixture.setLoop(c.start, c.end);
        fixture.press({c.edge, 6.0f});
        // Makes sure an edge was really grabbed; otherwise the loop would stay unchanged for the
        // wrong reason. Either flag will do, since the two edges are just 12.5 pixels apart.
        ASSERT_TRUE(fixture.ruler().draggingStartEdge || fixture.ruler().draggingEndEdge);
        // The second case would end at 817.5, outside the strip, so it is dragged left to 700
        // instead.
        fixture.drag({c.edge + 30.0f > 800.0f ? 700.0f : c.edge + 30.0f, 6.0f});
        fixture.release({400.0f, 6.0f});

        EXPECT_DOUBLE_EQ(fixture.state().loopStart.load(), c.start);
        EXPECT_DOUBLE_EQ(fixture.state().loopEnd.load(), c.end);
    }
}

TEST(Ruler, ADoubleClickStartsThePreviewAtTheGridStepAndASecondStopsIt)
{
    RulerFixture fixture;
    auto& state = fixture.state();
    auto& ruler = fixture.ruler();

    ruler.mouseDoubleClick(mouseAt(ruler, {113.0f, 20.0f}, {}, 2)); // beat 2.26
    EXPECT_TRUE(state.isPreviewing.load());
    EXPECT_DOUBLE_EQ(state.playPosition.load(), 2.25);

    // Cleared so that the check below sees the reset requested by the second double click and not
    // an earlier one.
    state.needsReset = false;
    ruler.mouseDoubleClick(mouseAt(ruler, {500.0f, 20.0f}, {}, 2));
    EXPECT_FALSE(state.isPreviewing.load());
    EXPECT_TRUE(state.needsReset.load());
    // The second double click is at beat 10, yet the position stays at 2.25: stopping the preview
    // does not move it.
    EXPECT_DOUBLE_EQ(state.playPosition.load(), 2.25);

    // The size is read under the lock because the note-offs are added while this test is waiting.
    const auto offs = [&]
    {
        const juce::ScopedLock hold(state.lock);
        return state.noteOffRequests.size();
    };
    // Stopping asks for a note-off for each of the 128 MIDI notes, so nothing keeps sounding. The
    // wait is generous because the requests arrive spread over time.
    ASSERT_TRUE(pumpMessagesUntil([&] { return offs() == 128; }, 30000));
    // One after another, note n after n milliseconds (JUCE 7's timer thread may start the first ones early:
    // it counts the time it idled against timers added meanwhile, so the spacing is not asserted).
    std::vector<int> ascending(128);
    std::iota(ascending.begin(), ascending.end(), 0);
    EXPECT_EQ(state.noteOffRequests, ascending);

    state.isPlaying = true;
    ruler.mouseDoubleClick(mouseAt(ruler, {500.0f, 20.0f}, {}, 2));
    EXPECT_FALSE(state.isPreviewing.load()) << "no preview while the host plays";
}

TEST(Ruler, ThePlayPositionIsDraggedFromItsMarkerOnlyWhileStopped)
{
    RulerFixture fixture;
    auto& state = fixture.state();
    state.playPosition = 8.0;   // x 400 of the grid
    // The marker's shape is filled in while the editor paints; with an empty shape the press below
    // would find nothing to grab.
    snapshotOf(fixture.editor); // draws the marker
    ASSERT_FALSE(fixture.editor.playheadShape.isEmpty());

    state.isPlaying = true;
    fixture.press({400.0f, 25.0f});
    // The marker is still found while the host plays, so the drag that follows is refused because
    // of the playing state and not because it missed.
    ASSERT_TRUE(fixture.ruler().playheadHover);
    fixture.drag({500.0f, 25.0f});
    EXPECT_DOUBLE_EQ(state.playPosition.load(), 8.0);
    EXPECT_FALSE(state.playheadDragging.load());
    fixture.release({500.0f, 25.0f});

    state.isPlaying = false;
    fixture.press({400.0f, 25.0f});
    fixture.drag({507.0f, 25.0f});
    // x 507 is beat 10.14, and the nearest quarter is 10.25.
    EXPECT_DOUBLE_EQ(state.playPosition.load(), 10.25);
    EXPECT_TRUE(state.playheadDragging.load());
    EXPECT_TRUE(state.needsReset.load());
    // A press on the marker must not also start the scrolling drag that the rest of the ruler
    // offers.
    EXPECT_FLOAT_EQ(fixture.grid().horizontalScroll.load(), 0.0f) << "no view drag";
    fixture.release({507.0f, 25.0f});
    EXPECT_FALSE(state.playheadDragging.load());
}

TEST(Ruler, OtherDragsScrollOrZoomTime)
{
    RulerFixture fixture;
    // A horizontal scroll of 10 percent is 0.1 in the editor, the starting value in the sum below.
    // The drag of 40 pixels at zoom 4 adds 0.25 * 40 * 0.0015 = 0.015, which makes 0.115.
    fixture.setView(4.0f, 10.0f, 1.0f, 0.0f);
    fixture.press({100.0f, 25.0f});
    fixture.drag({60.0f, 25.0f});
    EXPECT_NEAR(fixture.editor.viewScrollX, 0.1f + 0.25f * 40.0f * 0.0015f, 1e-6f)
        << "dragging left scrolls right";
    EXPECT_NEAR(fixture.grid().horizontalScroll.load(), fixture.editor.viewScrollX * 100.0f, 1e-4f);

    // x stays at 60, so just the 40 pixels downwards act on the view.
    fixture.drag({60.0f, 65.0f});
    EXPECT_GT(fixture.grid().horizontalZoom.load(), 4.0f) << "dragging down zooms in";
    fixture.release({60.0f, 65.0f});
    EXPECT_FALSE(fixture.ruler().viewDragging);
}

TEST(Strips, TooltipTexts)
{
    EditorFixture fixture;
    // The texts are compared word for word. Adjacent literals join without a separator, so the
    // blank at the end of a piece belongs to the text.
    EXPECT_EQ(fixture.pianoRoll().getTooltip(),
              "Notes: Drag vertically on the note name area to scroll up and down, drag horizontally to zoom "
              "in and out horizontally. Click on a note to audition it");
    EXPECT_EQ(
        fixture.ruler().getTooltip(),
        "Ruler: Drag horizontally to scroll left and right, drag vertically to zoom in and out vertically");
}

} // namespace
