/*
 * Drives the envelope editor's mouse handling with hand-built JUCE events and checks what each
 * gesture leaves behind in the segment list, the state tree, the undo history, the patch table and
 * the rendered picture. A test puts a segment list into the generator, builds an editor over it,
 * then plays move, press, drag and release through helpers that call the editor's mouse callbacks
 * directly, with no message loop. The helpers share the press position, the click count and the
 * last position, so a press has to come before its drags and its release. During a gesture the
 * generator and the table change with each accepted move, while the state tree and the undo
 * history follow at mouse-up, which is why many checks are made both before and after the release.
 */
#include "envelopes/editor/EnvelopeEditorFixture.h"
#include "guikit/PixelProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace envelope_editor_test;
using Harnwick::EnvelopeMouseHandler;

namespace
{
/** Counts the writes of envelope elements into the state tree. */
struct StateWrites : juce::ValueTree::Listener
{
    // A listener on the root also hears changes in its descendants, so writes inside the
    // envelope's child element are counted too. Removed and reordered children are not counted.
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { ++count; }
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { ++count; }
    int count = 0;
};

/** The editor bound to its generator as the node type binds it, driven by synthesized mouse events from
    the main mouse source. Positions are given as normalised (time, value) of the inner area. */
class MouseTest : public EditorTest
{
protected:
    // Builds a new editor over whatever segments the generator holds, so a test sets its list
    // first. Positions from at() and node() depend on the size given here and have to be computed
    // after this call.
    EnvelopeEditor& make(int width = 200, int height = 100)
    {
        auto& e = makeEditor(width, height);
        e.setHitRadius(5);
        generator->setAttachedEditor(&e);
        // Forgets what the setup put into the history, so that canUndo() afterwards speaks only of
        // the gestures of the test.
        undo.clearUndoHistory();
        return e;
    }

    /** The pixel of a time and value. */
    juce::Point<float> at(float time, float value) const
    {
        // Pixel y grows downwards, hence 1 - value: value 1 lies on the top edge at y = margin,
        // value 0 at margin + innerHeight. Times and values outside 0..1 are allowed and give
        // pixels outside the inner area, which the limit tests use.
        const auto& geo = editor->getGeometry();
        return {geo.margin + time * (float)geo.innerWidth,
                geo.margin + (1.0f - value) * (float)geo.innerHeight};
    }

    /** Where the node at a time and value is drawn. */
    juce::Point<float> node(float time, float value) const
    {
        // Asks the painter instead of using at(), so a press lands on the node's centre as drawn,
        // even if the painter places it differently from the plain mapping.
        return editor->nodePainter.centreOf(time, value);
    }

    // Builds a complete JUCE event with the editor as both event component and originator, so no
    // coordinates need converting. The event time and the press time are the same instant and the
    // "was dragged" flag is false, also for drags; what tells the gestures apart is the callback
    // used, the positions, the click count and the modifiers.
    juce::MouseEvent event(juce::Point<float> position, juce::Point<float> downPosition, int clicks,
                           juce::ModifierKeys mods) const
    {
        const auto now = juce::Time::getCurrentTime();
        return {juce::Desktop::getInstance().getMainMouseSource(),
                position,
                mods,
                juce::MouseInputSource::defaultPressure,
                0.0f,
                0.0f,
                0.0f,
                0.0f,
                editor.get(),
                editor.get(),
                now,
                downPosition,
                now,
                clicks,
                false};
    }

    // Adds the left button to the given keys, as JUCE reports it while the button is down.
    static juce::ModifierKeys held(juce::ModifierKeys mods)
    {
        return mods.withFlags(juce::ModifierKeys::leftButtonModifier);
    }

    // A hover has no button and no clicks. It leaves downAt and last alone, so a move does not
    // change where a later up() releases.
    void move(juce::Point<float> p) { editor->mouseMove(event(p, p, 0, {})); }
    void down(juce::Point<float> p, int clicks = 1, juce::ModifierKeys mods = {})
    {
        downAt = p;
        downClicks = clicks;
        last = p;
        editor->mouseDown(event(p, p, clicks, held(mods)));
    }
    // Repeats the position and click count of the press, as JUCE does for the events of one
    // gesture. A drag after a double click therefore still reports two clicks.
    void drag(juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        last = p;
        editor->mouseDrag(event(p, downAt, downClicks, held(mods)));
    }
    // Releases where the pointer last was, with neither button nor keys held.
    void up() { editor->mouseUp(event(last, downAt, downClicks, {})); }

    EnvelopeMouseHandler& handler() { return editor->mouseHandler; }
    std::vector<EnvelopeSegment> segments() const { return generator->getSegmentsCopy(); }

    // Compares times and values only, not the curve of a segment. Tolerance 0 asks for exact
    // equality, used where an undo must bring back the very same numbers. The ASSERT on the size
    // leaves only this helper, and the calling test goes on.
    void expectSegments(const std::vector<EnvelopeSegment>& expected, float tolerance = 1e-6f) const
    {
        const auto actual = segments();
        ASSERT_EQ(actual.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "segment " << i);
            EXPECT_NEAR(actual[i].getStart(), expected[i].getStart(), tolerance);
            EXPECT_NEAR(actual[i].getLength(), expected[i].getLength(), tolerance);
            EXPECT_NEAR(actual[i].getInitial(), expected[i].getInitial(), tolerance);
            EXPECT_NEAR(actual[i].getFinal(), expected[i].getFinal(), tolerance);
        }
    }

    /** The list is contiguous from 0 to 1, every number finite and in range, and the patch table shows it;
        so does the state child, unless a gesture that writes it at its end is still going on. */
    void expectSoundListStateAndTable(bool stateWritten = true) const
    {
        const auto list = segments();
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front().getStart(), 0.0f);

        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto& s = list[i];
            for (auto v : {s.getStart(), s.getLength(), s.getInitial(), s.getFinal()})
            {
                EXPECT_TRUE(std::isfinite(v));
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
            }

            // A segment has to end where its successor starts, and the last one at 1. For two
            // segments split at 0.25 this checks 0 + 0.25 against 0.25, then 0.25 + 0.75 against
            // 1.
            const auto end = i + 1 < list.size() ? list[i + 1].getStart() : 1.0f;
            EXPECT_NEAR(s.getStart() + s.getLength(), end, 1e-6f) << "segment " << i;
        }

        // With stateWritten false this requires the state to differ from the generator, so it
        // proves that the write is still pending; it does not merely skip the check.
        EXPECT_EQ(state.getChildWithName("envBuffer1").isEquivalentTo(generator->toValueTree()),
                  stateWritten);

        // Samples every 37th of the 2000 frames: 0, 37, 74 and so on up to 1998. Frame i stands
        // for time i / 1999, so the first frame is time 0 and the last one time 1.
        for (int i = 0; i < (int)table.size(); i += 37)
            EXPECT_NEAR(table[(size_t)i], generator->getValueAt((float)i / 1999.0f), 1e-6f) << "frame " << i;
    }

    /** What the processor's "Undo" does. */
    void undoOnce()
    {
        // Undo changes only the state tree. The generator keeps its own segments and table, so
        // they have to be reloaded before a test can compare them.
        undo.undo();
        generator->reloadFromState();
    }

    // down() sets both, drag() moves only last. Keeping them apart lets a drag report its press
    // position and lets up() end at the latest pointer position.
    juce::Point<float> downAt, last;
    int downClicks = 1;
};

const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
} // namespace

TEST_F(MouseTest, ADoubleClickAddsANodeThatTheSameGestureDrags)
{
    make();
    // Starts from the default single flat segment at value 0. The press splits it at time 0.5, and
    // the new node's value 0.25 becomes both the final value of the left half and the initial
    // value of the right half.
    down(at(0.5f, 0.25f), 2);
    EXPECT_EQ(handler().getHit().type, EnvelopeMouseHandler::addNode);
    expectSegments({seg(0.0f, 0.5f, 0.0f, 0.25f), seg(0.5f, 0.5f, 0.25f, 0.0f)});
    // The button is still down: the list and the table already show the new node, the state tree
    // does not.
    expectSoundListStateAndTable(false);
    EXPECT_TRUE(handler().isNodeHovered());
    EXPECT_EQ(editor->nodePainter.hoverIndex, 1);

    drag(at(0.25f, 0.5f));
    up();
    expectSegments({seg(0.0f, 0.25f, 0.0f, 0.5f), seg(0.25f, 0.75f, 0.5f, 0.0f)});
    expectSoundListStateAndTable();

    // A double click on that node deletes it again.
    down(node(0.25f, 0.5f), 2);
    up();
    expectSegments({seg(0.0f, 1.0f, 0.0f, 0.0f)});
    expectSoundListStateAndTable();
}

TEST_F(MouseTest, OnlyInteriorNodesAreDeletedAndOnlyByExactlyTwoClicks)
{
    const std::vector<EnvelopeSegment> two{seg(0.0f, 0.5f, 0.2f, 0.6f), seg(0.5f, 0.5f, 0.6f, 0.1f)};

    struct Case
    {
        const char* name;
        float time, value;
        int clicks;
        bool deletes;
    };

    const Case cases[] = {
        {"first node", 0.0f, 0.2f, 2, false},
        {"end node", 1.0f, 0.1f, 2, false},
        {"interior node, one click", 0.5f, 0.6f, 1, false},
        {"interior node, three clicks", 0.5f, 0.6f, 3, false},
        {"interior node, two clicks", 0.5f, 0.6f, 2, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSegments(two);
        make();
        // A deletion joins the two neighbours: the merged segment takes the initial value 0.2 of
        // the first and the final value 0.1 of the second, and the shared 0.6 disappears.
        down(node(c.time, c.value), c.clicks);
        up();

        if (c.deletes)
            expectSegments({seg(0.0f, 1.0f, 0.2f, 0.1f)});
        else
            expectSegments(two);

        expectSoundListStateAndTable();
    }
}

TEST_F(MouseTest, RefusedAddsChangeNothing)
{
    // The nodes lie at 0.2 or lower at the times pressed near, well away from the presses at 0.7,
    // so the double click means "add" and does not fall on a node it would delete.
    const std::vector<EnvelopeSegment> two{seg(0.0f, 0.5f, 0.2f, 0.2f), seg(0.5f, 0.5f, 0.2f, 0.0f)};
    std::vector<EnvelopeSegment> full;
    for (int i = 0; i < 99; ++i)
        full.push_back(seg((float)i / 99.0f, 1.0f / 99.0f, 0.1f, 0.1f));
    // Makes the last segment end at 1 whatever rounding the 99 divisions left, since the list must
    // cover 0 to 1.
    full.back().setLength(1.0f - full.back().getStart());

    struct Case
    {
        const char* name;
        const std::vector<EnvelopeSegment>* list;
        float time, value;
    };

    const Case cases[] = {
        {"99 segments", &full, 0.505f, 0.5f},
        {"at a segment boundary", &two, 0.5f, 0.7f},
        {"just past a boundary, in the pixel that ends the segment before", &two, 0.5022f, 0.7f},
        {"on the top edge of the inner area", &two, 0.25f, 1.0f},
        {"below the inner area", &two, 0.25f, -0.05f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSegments(*c.list);
        make();
        down(at(c.time, c.value), 2);
        // The drag shows that a refused add leaves nothing to move: the gesture must not pick up a
        // neighbouring node instead. For the case at 0.5022, the press is less than half a pixel
        // past the boundary at 0.5.
        drag(at(c.time + 0.01f, c.value));
        up();
        expectSegments(*c.list);
        EXPECT_FALSE(undo.canUndo());
    }

    // One below the limit, the add still works.
    full.pop_back();
    // Dropping the 99th segment leaves a hole from 97/99 on; stretching the new last one to 1
    // closes it. The 98 segments then become 99 with the add, which is the largest count allowed.
    full.back().setLength(1.0f - full.back().getStart());
    setSegments(full);
    make();
    down(at(0.505f, 0.5f), 2);
    up();
    EXPECT_EQ(segments().size(), 99u);
    expectSoundListStateAndTable();
}

TEST_F(MouseTest, DraggedNodesKeepTheirGapsAndValuesStayInRange)
{
    struct Case
    {
        const char* name;
        std::vector<EnvelopeSegment> list;
        float pressTime, pressValue;
        float toTime, toValue;
        std::vector<EnvelopeSegment> expected;
    };

    // In the first two cases the node stops 0.007 from time 0 or 1. Next to another interior node
    // it comes closer: dragged towards 0.9 with a neighbour at 0.75 it stops 0.0003 short, at
    // 0.7497, and dragged left towards 0.5 it stops at 0.5003. Neighbours are not pushed along.
    // Values are limited to 0..1, so -0.5 gives 0 and 1.5 gives 1.
    const Case cases[] = {
        {"node 1 far left",
         {seg(0.0f, 0.5f, 0.0f, 0.5f), seg(0.5f, 0.5f, 0.5f, 0.0f)},
         0.5f,
         0.5f,
         -0.5f,
         0.5f,
         {seg(0.0f, 0.007f, 0.0f, 0.5f), seg(0.007f, 0.993f, 0.5f, 0.0f)}},
        {"node 1 far right and above the top",
         {seg(0.0f, 0.5f, 0.0f, 0.5f), seg(0.5f, 0.5f, 0.5f, 0.0f)},
         0.5f,
         0.5f,
         1.5f,
         1.5f,
         {seg(0.0f, 0.993f, 0.0f, 1.0f), seg(0.993f, 0.007f, 1.0f, 0.0f)}},
        {"node 1 right, before a wide segment",
         {seg(0.0f, 0.5f, 0.0f, 0.5f), seg(0.5f, 0.25f, 0.5f, 0.5f), seg(0.75f, 0.25f, 0.5f, 0.0f)},
         0.5f,
         0.5f,
         0.9f,
         0.5f,
         {seg(0.0f, 0.7497f, 0.0f, 0.5f), seg(0.7497f, 0.0003f, 0.5f, 0.5f), seg(0.75f, 0.25f, 0.5f, 0.0f)}},
        {"node 2 left, after a wide segment",
         {seg(0.0f, 0.5f, 0.0f, 0.5f), seg(0.5f, 0.25f, 0.5f, 0.5f), seg(0.75f, 0.25f, 0.5f, 0.0f)},
         0.75f,
         0.5f,
         0.1f,
         -0.5f,
         {seg(0.0f, 0.5f, 0.0f, 0.5f), seg(0.5f, 0.0003f, 0.5f, 0.0f), seg(0.5003f, 0.4997f, 0.0f, 0.0f)}},
        {"first node keeps its time",
         {seg(0.0f, 1.0f, 0.2f, 0.4f)},
         0.0f,
         0.2f,
         0.5f,
         -1.0f,
         {seg(0.0f, 1.0f, 0.0f, 0.4f)}},
        {"end node keeps its time",
         {seg(0.0f, 1.0f, 0.2f, 0.4f)},
         1.0f,
         0.4f,
         0.5f,
         2.0f,
         {seg(0.0f, 1.0f, 0.2f, 1.0f)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSegments(c.list);
        make();
        down(node(c.pressTime, c.pressValue));
        drag(at(c.toTime, c.toValue));
        up();
        expectSegments(c.expected);
        expectSoundListStateAndTable();
    }
}

TEST_F(MouseTest, SnappingFollowsTheDefaultAndTheModifiersAndShowsTheGridUntilMouseUp)
{
    setSegments({seg(0.0f, 0.5f, 0.0f, 0.5f), seg(0.5f, 0.5f, 0.5f, 0.0f)});
    make(400, 200);
    // The line colour has alpha 0x74, about 0.45, so the 0.2 expected of the grid lines cannot
    // simply be the line's own alpha.
    editor->setColour(EnvelopeEditor::lineColourId, juce::Colour(0x74FFFFFFu));
    editor->setBackgroundColour(juce::Colour(0xFF181818u));
    editor->updateColours();
    // Keeps the playhead out of the pixels probed below.
    editor->playhead.visible = false;
    const auto& grid = editor->gridPainter;

    generator->setSnappingEnabled(true); // "Enable Snapping"
    ASSERT_TRUE(editor->getHorizontalSnappingDefault());

    // The grid is set up whenever a snapping flag turns on, with the lines of the axes then snapped, and
    // stays as it is when a flag turns off.
    struct Step
    {
        const char* name;
        juce::ModifierKeys mods;
        float start, value;
        bool snapsTime, snapsValue;
        float verticalAlpha, horizontalAlpha;
    };

    // The grid step is 1/16. Time 0.3 is 4.8 steps and rounds to 5, giving 0.3125; value 0.4 is
    // 6.4 steps and rounds to 6, giving 0.375. The steps run within one gesture and their order
    // matters: the second expects the vertical lines still at 0.2 after shift has released time,
    // because they were set up by the first.
    const Step steps[] = {
        {"default", {}, 0.3125f, 0.4f, true, false, 0.2f, 0.0f},
        {"shift releases time", shift, 0.3f, 0.4f, false, false, 0.2f, 0.0f},
        {"ctrl snaps values", ctrl, 0.3125f, 0.375f, true, true, 0.2f, 0.2f},
        {"shift and ctrl", shift.withFlags(juce::ModifierKeys::ctrlModifier), 0.3f, 0.375f, false, true, 0.2f,
         0.2f},
    };

    down(node(0.5f, 0.5f));

    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        drag(at(0.3f, 0.4f), s.mods);
        EXPECT_NEAR(segments()[1].getStart(), s.start, 1e-6f);
        EXPECT_NEAR(segments()[1].getInitial(), s.value, 1e-6f);
        EXPECT_EQ(grid.snapHorizontalTime, s.snapsTime);
        EXPECT_EQ(grid.snapVerticalValues, s.snapsValue);
        EXPECT_FALSE(grid.hidden);
        EXPECT_NEAR(grid.verticalMinor.getFloatAlpha(), s.verticalAlpha, 0.01f);
        EXPECT_NEAR(grid.horizontalMinor.getFloatAlpha(), s.horizontalAlpha, 0.01f);
    }

    // Time snapping alone: the vertical lines in the line colour at alpha 0.2, the horizontal ones unseen.
    drag(at(0.3f, 0.4f));
    // The drag before this turned time snapping on again without value snapping, which set the
    // grid up anew and removed the horizontal lines that ctrl had brought.
    const auto midDrag = render();
    guikit_test::writePng(midDrag, "envelope_editor_mid_drag.png");
    up();
    EXPECT_TRUE(grid.hidden);
    // Mouse-up clears both flags as well as hiding the grid, even though time snapping remains the
    // default for the next gesture.
    EXPECT_FALSE(grid.snapHorizontalTime || grid.snapVerticalValues);
    const auto afterUp = render();
    guikit_test::writePng(afterUp, "envelope_editor_after_mouse_up.png");

    const auto background = juce::Colour(0xFF181818u);
    const auto m = editor->getMargin();
    // The line at 2/16 falls near a pixel edge, so the columns on both sides of it are probed. Row
    // 30 is high above the curve, which is still low at that time.
    const auto gridLineX = (int)(m + (400.0f - 2.0f * m) * 2.0f / 16.0f); // 57
    const auto betweenLinesX = (int)(m + (400.0f - 2.0f * m) * 2.5f / 16.0f);
    const auto hLineY = (int)(m + (200.0f - 2.0f * m) / 16.0f);

    for (int x : {gridLineX - 1, gridLineX})
    {
        EXPECT_FALSE(guikit_test::isNear(midDrag.getPixelAt(x, 30), background, 3)) << x;
        EXPECT_TRUE(guikit_test::isNear(afterUp.getPixelAt(x, 30), background, 0)) << x;
    }
    // This point is half a step between two vertical lines but on the first horizontal one, so it
    // keeps the background colour only if no horizontal line is drawn.
    EXPECT_TRUE(guikit_test::isNear(midDrag.getPixelAt(betweenLinesX, hLineY), background, 0));
}

// Ctrl pressed in the middle of a drag shows the value grid, and letting go of it keeps the grid on screen:
// the gesture ends with the grid hidden and the picture without it, also when the press was on no node (a
// curve bend), where no node highlight asks for a new picture at mouse-up.
TEST_F(MouseTest, TheGridStaysOnScreenFromTheKeyPressUntilMouseUp)
{
    struct Case
    {
        const char* name;
        float time, value; // where the press is
        bool onNode;
    };

    const Case cases[] = {
        {"a node, hovered before the press", 0.5f, 0.5f, true},
        {"the curve area, away from every node", 0.75f, 0.8f, false},
    };

    const auto background = juce::Colour(0xFF181818u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // In this mode a drag that starts away from the nodes bends the segment, so the second
        // case is also a gesture that changes something.
        generator->setCurveModeForTests(CurveMode::Exponential);
        setSegments({seg(0.0f, 0.5f, 0.0f, 0.5f), seg(0.5f, 0.5f, 0.5f, 0.0f)});
        make(400, 200);
        editor->setColour(EnvelopeEditor::lineColourId, juce::Colours::white);
        editor->setBackgroundColour(background);
        editor->updateColours();
        editor->playhead.visible = false;
        const auto& grid = editor->gridPainter;

        // The first horizontal grid line below the top edge, far from the curve and the nodes.
        const auto m = editor->getMargin();
        const juce::Point<int> onLine{(int)at(0.1f, 0.0f).x, (int)(m + (200.0f - 2.0f * m) / 16.0f)};
        // Renders without calling redraw() first, unlike the look() helper further down. A picture
        // that is still out of date after mouse-up would therefore show up here as a line that
        // remains.
        auto lineShown = [&]
        { return !guikit_test::isNear(render().getPixelAt(onLine.x, onLine.y), background, 3); };

        const auto press = c.onNode ? node(c.time, c.value) : at(c.time, c.value);
        move(press);
        ASSERT_EQ(handler().isNodeHovered(), c.onNode);
        ASSERT_FALSE(lineShown());

        down(press);
        // No snapping is on by default here, so a drag without keys must leave the grid hidden.
        // This makes ctrl in the next drag the cause of its appearance.
        drag(press + juce::Point<float>(0.0f, 10.0f));
        EXPECT_TRUE(grid.hidden);
        drag(press + juce::Point<float>(0.0f, 14.0f), ctrl);
        EXPECT_FALSE(grid.hidden);
        EXPECT_TRUE(lineShown());

        drag(press + juce::Point<float>(0.0f, 20.0f));
        EXPECT_FALSE(grid.snapVerticalValues);
        EXPECT_FALSE(grid.hidden) << "letting go of ctrl keeps the grid";
        EXPECT_TRUE(lineShown());

        up();
        EXPECT_TRUE(grid.hidden);
        EXPECT_FALSE(lineShown()) << "the picture after mouse-up has no grid";
        expectSoundListStateAndTable();
    }
}

// The hover test finds node 0 .. n-1, in the Step mode each segment's end point with its segment's index,
// and the end node in every mode.
TEST_F(MouseTest, TheHoverTestFindsEveryDrawnNodeAndTheEndNodeInEveryMode)
{
    struct Case
    {
        CurveMode mode;
        float time, value;
        int index;
    };

    // With two segments, index 2 is the end node. In Step mode the level 0.2 of segment 0 runs on
    // to time 0.5, so its end point (0.5, 0.2) gives index 0, while (0.5, 0.6) is the start of
    // segment 1. The point (1, 0.6) is an end point in Step mode only; in Linear mode nothing is
    // there and the result is -1.
    const Case cases[] = {
        {CurveMode::Linear, 0.0f, 0.2f, 0},   {CurveMode::Linear, 0.5f, 0.6f, 1},
        {CurveMode::Linear, 1.0f, 0.1f, 2},   {CurveMode::Linear, 1.0f, 0.6f, -1},
        {CurveMode::Linear, 0.25f, 0.9f, -1}, {CurveMode::Step, 0.0f, 0.2f, 0},
        {CurveMode::Step, 0.5f, 0.2f, 0},     {CurveMode::Step, 0.5f, 0.6f, 1},
        {CurveMode::Step, 1.0f, 0.6f, 1},     {CurveMode::Step, 1.0f, 0.1f, 2},
        {CurveMode::Step, 0.25f, 0.9f, -1},   {CurveMode::Exponential, 1.0f, 0.1f, 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode << " at " << c.time << ", " << c.value);
        generator->setCurveModeForTests(c.mode);
        setSegments({seg(0.0f, 0.5f, 0.2f, 0.6f), seg(0.5f, 0.5f, 0.6f, 0.1f)});
        make();
        const auto p = node(c.time, c.value);
        EXPECT_EQ(handler().findNodeAt(p), c.index);

        // The hover must agree with findNodeAt(): the painter's index is the same number, with -1
        // for no highlight.
        move(p);
        EXPECT_EQ(handler().isNodeHovered(), c.index >= 0);
        EXPECT_EQ(editor->nodePainter.hoverIndex, c.index);
    }
}

TEST(MouseSnapping, HalvesRoundAwayFromZero)
{
    // 0.03125 is half a step of 1/16 and goes up to 0.0625; 0.09375 is one and a half steps and
    // goes to 0.125. Sixteenths are exact in binary floating point, so the results can be compared
    // without a tolerance.
    const std::pair<float, float> cases[] = {
        {0.03125f, 0.0625f}, {0.09375f, 0.125f}, {-0.03125f, -0.0625f},
        {0.3f, 0.3125f},     {1.0f, 1.0f},       {0.0f, 0.0f},
    };

    for (auto [value, snapped] : cases)
        EXPECT_EQ(EnvelopeMouseHandler::snap(value), snapped) << value;
}

TEST_F(MouseTest, EachChangingGestureIsOneUndoStep)
{
    make();
    down(at(0.5f, 0.25f), 2);
    drag(at(0.25f, 0.5f));
    up();
    const auto afterAdd = segments();
    const auto tableAfterAdd = table;

    down(node(0.25f, 0.5f));
    // Two drag events in one gesture: a single undo must go back to the time before the press, not
    // to the place in between at (0.3, 0.6).
    drag(at(0.3f, 0.6f));
    drag(at(0.75f, 0.8f));
    up();
    expectSegments({seg(0.0f, 0.75f, 0.0f, 0.8f), seg(0.75f, 0.25f, 0.8f, 0.0f)});

    undoOnce();
    expectSegments(afterAdd, 0.0f);
    EXPECT_EQ(table, tableAfterAdd);

    // The same drag again, ending where the undone one ended, is applied in full.
    down(node(0.25f, 0.5f));
    drag(at(0.75f, 0.8f));
    up();
    expectSegments({seg(0.0f, 0.75f, 0.0f, 0.8f), seg(0.75f, 0.25f, 0.8f, 0.0f)});
    expectSoundListStateAndTable();
    undoOnce();
    expectSegments(afterAdd, 0.0f);

    // The second undo takes back the add together with its own drag, back to the flat default,
    // after which the history is empty.
    undoOnce();
    expectSegments({seg(0.0f, 1.0f, 0.0f, 0.0f)}, 0.0f);
    EXPECT_EQ(table, std::vector<float>(2000, 0.0f));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MouseTest, ADragThatChangesNothingWritesNothing)
{
    setSegments({seg(0.0f, 0.5f, 0.0f, 0.25f), seg(0.5f, 0.5f, 0.25f, 0.0f)});
    make();
    StateWrites writes;
    // Registered after the setup, so only the writes of the gestures are counted.
    state.addListener(&writes);

    // Onto the node's own place, on empty space, and along the limit that holds the node back.
    down(node(0.5f, 0.25f));
    drag(at(0.5f, 0.25f));
    up();
    down(at(0.75f, 0.9f));
    drag(at(0.8f, 0.95f));
    up();
    EXPECT_EQ(writes.count, 0);
    EXPECT_FALSE(undo.canUndo());

    // Away and back onto its own place in one gesture.
    down(node(0.5f, 0.25f));
    drag(at(0.3f, 0.6f));
    drag(at(0.5f, 0.25f));
    up();
    // The moves in between did change the generator, but the gesture ended where it began, so
    // mouse-up has nothing to write and no undo step arises.
    EXPECT_EQ(writes.count, 0);
    EXPECT_FALSE(undo.canUndo());

    down(node(0.5f, 0.25f));
    drag(at(-0.2f, 0.25f));
    up();
    const auto afterFirst = writes.count;
    EXPECT_GT(afterFirst, 0);
    EXPECT_TRUE(undo.canUndo());

    // Further along the limit that now holds the node back.
    const auto held = segments()[1].getStart();
    down(node(held, 0.25f));
    drag(at(-0.3f, 0.25f));
    drag(at(-0.3f, 0.25f));
    up();
    EXPECT_EQ(segments()[1].getStart(), held);
    EXPECT_EQ(writes.count, afterFirst);

    // The listener is a local that ends before the fixture's tree, so it has to be taken off
    // first.
    state.removeListener(&writes);
}

TEST_F(MouseTest, AGestureWritesTheStateOnceAtMouseUpWhileThePatchTableFollowsEveryMove)
{
    struct Gesture
    {
        const char* name;
        bool addFirst; // a double click that adds the node the drag then moves
    };

    for (const auto& gesture : {Gesture{"drag", false}, Gesture{"add and drag", true}})
    {
        SCOPED_TRACE(gesture.name);
        setSegments({seg(0.0f, 0.5f, 0.0f, 0.25f), seg(0.5f, 0.5f, 0.25f, 0.0f)});
        make();
        // A ValueTree refers to shared data. Without createCopy() this would follow the later
        // writes and compare equal to anything the gesture did.
        const auto stateBefore = state.getChildWithName("envBuffer1").createCopy();
        StateWrites writes;
        state.addListener(&writes);

        if (gesture.addFirst)
            down(at(0.25f, 0.5f), 2);
        else
            down(node(0.5f, 0.25f));

        for (int step = 1; step <= 40; ++step)
        {
            // Runs from 0.31 to 0.7 in steps of 0.01. In the second gesture the added node is held
            // back by its neighbour at 0.5 before the pointer gets to the end, so the table is
            // compared with the generator's own value and not with the pointer's.
            const auto t = 0.3f + 0.01f * (float)step;
            drag(at(t, 0.5f + 0.005f * (float)step));
            const auto frame = (size_t)(t * 1999.0f);
            EXPECT_NEAR(table[frame], generator->getValueAt((float)frame / 1999.0f), 1e-6f)
                << "step " << step;
        }

        EXPECT_EQ(writes.count, 0);
        EXPECT_TRUE(state.getChildWithName("envBuffer1").isEquivalentTo(stateBefore));

        up();
        EXPECT_GT(writes.count, 0);
        expectSoundListStateAndTable();
        state.removeListener(&writes);

        // One undo step takes the whole gesture back, and nothing is left to undo.
        EXPECT_EQ(undo.getNumActionsInCurrentTransaction(), 0);
        undoOnce();
        EXPECT_TRUE(state.getChildWithName("envBuffer1").isEquivalentTo(stateBefore));
        expectSegments({seg(0.0f, 0.5f, 0.0f, 0.25f), seg(0.5f, 0.5f, 0.25f, 0.0f)}, 0.0f);
        EXPECT_FALSE(undo.canUndo());
    }
}

TEST_F(MouseTest, ADragEventDuringARenderIsDropped)
{
    setSegments({seg(0.0f, 0.5f, 0.0f, 0.25f), seg(0.5f, 0.5f, 0.25f, 0.0f)});
    make();
    down(node(0.5f, 0.25f));

    // Stands in for a render in progress. The drag is dropped and not kept for later: the list
    // remains as it was until another drag event arrives, and the press is still in force for that
    // one.
    generator->getRenderer().rendering = true;
    drag(at(0.3f, 0.7f));
    expectSegments({seg(0.0f, 0.5f, 0.0f, 0.25f), seg(0.5f, 0.5f, 0.25f, 0.0f)});

    generator->getRenderer().rendering = false;
    drag(at(0.3f, 0.7f));
    up();
    expectSegments({seg(0.0f, 0.3f, 0.0f, 0.7f), seg(0.3f, 0.7f, 0.7f, 0.0f)});
}

TEST_F(MouseTest, HoveredAndPressedNodesShowTheirColours)
{
    setSegments({seg(0.0f, 0.5f, 0.2f, 0.6f), seg(0.5f, 0.5f, 0.6f, 0.1f)});
    make();
    // An invisible line cannot tint the node centres that are probed below.
    editor->setColour(EnvelopeEditor::lineColourId, juce::Colours::transparentBlack);
    editor->setColour(EnvelopeEditor::handleOverColourId, juce::Colours::lime);
    editor->setColour(EnvelopeEditor::handleDownColourId, juce::Colours::yellow);
    editor->updateColours();
    editor->playhead.visible = false;

    const auto centre = node(0.5f, 0.6f);
    const auto other = node(0.0f, 0.2f);
    auto colourAt = [&](juce::Point<float> p) { return guikit_test::pixelAt(render(), p); };

    move(centre);
    EXPECT_TRUE(guikit_test::isNear(colourAt(centre), juce::Colours::lime));
    EXPECT_TRUE(isRed(colourAt(other)));

    down(centre);
    EXPECT_TRUE(guikit_test::isNear(colourAt(centre), juce::Colours::yellow));
    EXPECT_FALSE(editor->valuePopup.isShowing()); // the value box is never shown

    up();
    // The pointer is still on the node after the release, so the colour goes back to hovered and
    // not to the resting red.
    EXPECT_TRUE(guikit_test::isNear(colourAt(centre), juce::Colours::lime));

    move(at(0.25f, 0.95f));
    EXPECT_TRUE(isRed(colourAt(centre)));
}

TEST_F(MouseTest, AnEditorWithoutInnerAreaEditsNothing)
{
    const std::vector<EnvelopeSegment> two{seg(0.0f, 0.5f, 0.2f, 0.6f), seg(0.5f, 0.5f, 0.6f, 0.1f)};

    // Turning a pixel into a time divides by the inner width, and into a value by the inner
    // height. With zero there, infinite or NaN numbers could reach the list, which the checks
    // after the gestures would show.
    for (auto size : {juce::Point<int>(20, 100), juce::Point<int>(200, 20), juce::Point<int>(0, 0)})
    {
        SCOPED_TRACE(size.toString());
        setSegments(two);
        make(size.x, size.y);
        ASSERT_TRUE(editor->getGeometry().innerWidth == 0 || editor->getGeometry().innerHeight == 0);

        for (int clicks : {1, 2})
        {
            const juce::Point<float> middle((float)size.x * 0.5f, (float)size.y * 0.5f);
            move(middle);
            down(middle, clicks);
            drag(middle + juce::Point<float>(7.0f, 3.0f));
            drag({(float)size.x, 0.0f});
            up();
        }

        expectSegments(two, 0.0f);
        expectSoundListStateAndTable();
        EXPECT_FALSE(undo.canUndo());
    }

    // Shrunk to nothing in the middle of a gesture.
    setSegments(two);
    make();
    down(node(0.5f, 0.6f));
    // The press was made on a valid node, so this gesture does have something to drag when the
    // inner area vanishes. Its remaining events must be ignored just as if the editor had been
    // that small from the start.
    editor->setSize(20, 100);
    drag({15.0f, 30.0f});
    drag({0.0f, 0.0f});
    up();
    expectSegments(two, 0.0f);
    expectSoundListStateAndTable();
}

TEST_F(MouseTest, OnlyAnInteriorHoverIndexStandsInForTheNodeHit)
{
    // A stale hover on the end node: the node pressed is dragged, and the list stays whole.
    setSegments({seg(0.0f, 0.5f, 0.2f, 0.6f), seg(0.5f, 0.5f, 0.6f, 0.1f)});
    make();
    // The press further down comes without a move to the new place, so the highlight is still on
    // the end node. Its index 2 equals the number of segments, so using it as the node to drag
    // would point past the list.
    move(node(1.0f, 0.1f));
    ASSERT_TRUE(handler().isNodeHovered());
    ASSERT_EQ(editor->nodePainter.hoverIndex, 2);

    down(node(0.5f, 0.6f));
    EXPECT_EQ(handler().getHit().type, EnvelopeMouseHandler::interiorNode);
    EXPECT_EQ(handler().getHit().index, 1);
    drag(at(0.3f, 0.7f));
    up();
    expectSegments({seg(0.0f, 0.3f, 0.2f, 0.7f), seg(0.3f, 0.7f, 0.7f, 0.1f)});
    expectSoundListStateAndTable();

    // Two interior nodes close together: the one highlighted is the one dragged.
    setSegments({seg(0.0f, 0.5f, 0.2f, 0.5f), seg(0.5f, 0.02f, 0.5f, 0.5f), seg(0.52f, 0.48f, 0.5f, 0.1f)});
    make();
    // The two nodes are at most 4 pixels apart at this width, so 10 pixels to the right of node 2
    // is clearly out of reach of node 1. This puts the highlight on node 2 before the pointer goes
    // where both are in reach.
    move(node(0.52f, 0.5f) + juce::Point<float>(10.0f, 0.0f)); // reaches node 2 only
    ASSERT_EQ(editor->nodePainter.hoverIndex, 2);
    move(node(0.5f, 0.5f)); // over both: the highlight stays
    down(node(0.5f, 0.5f));
    EXPECT_EQ(handler().getHit().index, 2);
    drag(at(0.8f, 0.5f));
    up();
    expectSegments({seg(0.0f, 0.5f, 0.2f, 0.5f), seg(0.5f, 0.3f, 0.5f, 0.5f), seg(0.8f, 0.2f, 0.5f, 0.1f)});
    expectSoundListStateAndTable();
}

TEST_F(MouseTest, StepModeEndPointsMoveBoundariesButTheLastStaysAtOne)
{
    struct Case
    {
        const char* name;
        std::vector<EnvelopeSegment> list;
        float pressTime, pressValue;
        int hitType, hitIndex;
        float toTime, toValue;
        std::vector<EnvelopeSegment> expected;
    };

    // Dragging the first step's end point sets only the initial value: 0.4 becomes 0.6 and the
    // final 0.8 remains. For a later step both values are set, so 0.9 and 0.2 both become 0.5. The
    // boundary moves along, except at the last end point, which keeps time 1. A press on empty
    // area reports the index of the segment under the pointer and changes its level only.
    const Case cases[] = {
        {"one segment: its end point",
         {seg(0.0f, 1.0f, 0.4f, 0.4f)},
         1.0f,
         0.4f,
         EnvelopeMouseHandler::firstStepEnd,
         0,
         0.5f,
         0.7f,
         {seg(0.0f, 1.0f, 0.7f, 0.4f)}},
        {"two segments: the last end point",
         {seg(0.0f, 0.5f, 0.4f, 0.8f), seg(0.5f, 0.5f, 0.8f, 0.8f)},
         1.0f,
         0.8f,
         EnvelopeMouseHandler::stepEnd,
         1,
         0.7f,
         0.3f,
         {seg(0.0f, 0.5f, 0.4f, 0.8f), seg(0.5f, 0.5f, 0.3f, 0.3f)}},
        {"two segments: the first end point",
         {seg(0.0f, 0.5f, 0.4f, 0.8f), seg(0.5f, 0.5f, 0.8f, 0.8f)},
         0.5f,
         0.4f,
         EnvelopeMouseHandler::firstStepEnd,
         0,
         0.25f,
         0.6f,
         {seg(0.0f, 0.25f, 0.6f, 0.8f), seg(0.25f, 0.75f, 0.8f, 0.8f)}},
        {"three segments: an interior end point",
         {seg(0.0f, 0.3f, 0.4f, 0.9f), seg(0.3f, 0.3f, 0.9f, 0.2f), seg(0.6f, 0.4f, 0.2f, 0.2f)},
         0.6f,
         0.9f,
         EnvelopeMouseHandler::stepEnd,
         1,
         0.8f,
         0.5f,
         {seg(0.0f, 0.3f, 0.4f, 0.9f), seg(0.3f, 0.5f, 0.5f, 0.5f), seg(0.8f, 0.2f, 0.2f, 0.2f)}},
        {"empty area sets the step's level",
         {seg(0.0f, 0.5f, 0.4f, 0.8f), seg(0.5f, 0.5f, 0.8f, 0.8f)},
         0.75f,
         0.1f,
         EnvelopeMouseHandler::nothing,
         1,
         0.7f,
         0.3f,
         {seg(0.0f, 0.5f, 0.4f, 0.8f), seg(0.5f, 0.5f, 0.3f, 0.3f)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        generator->setCurveModeForTests(CurveMode::Step);
        setSegments(c.list);
        make();
        down(node(c.pressTime, c.pressValue));
        EXPECT_EQ(handler().getHit().type, c.hitType);
        EXPECT_EQ(handler().getHit().index, c.hitIndex);
        drag(at(c.toTime, c.toValue));
        up();
        expectSegments(c.expected);
        expectSoundListStateAndTable();
        EXPECT_TRUE(undo.canUndo());
    }
}

TEST_F(MouseTest, ExponentialModeBendsTheSegmentByTheVerticalDrag)
{
    generator->setCurveModeForTests(CurveMode::Exponential);
    setSegments({seg(0.0f, 0.5f, 0.0f, 1.0f), seg(0.5f, 0.5f, 1.0f, 0.0f)});
    make();

    struct Case
    {
        float time;
        float dy;
        float curve;
    };

    // Down pulls a segment below its straight line, whichever way it goes; the curve stays within -1..1.
    const Case cases[] = {
        {0.25f, 50.0f, -0.3f}, {0.75f, 50.0f, 0.3f}, {0.75f, -20.0f, -0.12f}, {0.25f, 1000.0f, -1.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.time << " by " << c.dy);
        const auto k = c.time < 0.5f ? 0u : 1u;
        const auto before = segments()[k].getCurve();
        const auto from = at(c.time, 0.5f);
        down(from);
        EXPECT_EQ(handler().getHit().type, EnvelopeMouseHandler::nothing);
        drag(from + juce::Point<float>(0.0f, c.dy));
        up();
        EXPECT_NEAR(segments()[k].getCurve(), juce::jlimit(-1.0f, 1.0f, before + c.curve), 1e-5f);
        expectSoundListStateAndTable();
        // Each case starts from the same curves, since the bend is taken back before the next one
        // adds to it.
        undoOnce();
        EXPECT_EQ(segments()[k].getCurve(), before);
    }
}

// A curve drag bends a segment only as far as a segment can hold: what it draws is what the stored element
// gives back, after redo as after loading the state (a drag beyond the segment's range of -1..1 would draw a
// shape that comes back flatter).
TEST_F(MouseTest, ABentSegmentComesBackAsDrawnAfterRedoAndFromTheState)
{
    generator->setCurveModeForTests(CurveMode::Exponential);
    setSegments({seg(0.0f, 0.5f, 0.0f, 1.0f), seg(0.5f, 0.5f, 1.0f, 0.0f)});
    make();

    // At 0.006 per pixel, 400 pixels ask for 2.4, well beyond the range. The first pass goes from
    // 0 to the limit 1; the second starts there, would reach -1.4 and stops at -1, so both ends
    // are covered.
    for (const float dy : {400.0f, -400.0f})
    {
        SCOPED_TRACE(dy);
        const auto from = at(0.75f, 0.5f);
        down(from);
        drag(from + juce::Point<float>(0.0f, dy));
        up();

        const auto drawn = segments();
        const auto drawnTable = table;
        EXPECT_EQ(std::abs(drawn[1].getCurve()), 1.0f);

        undoOnce();
        ASSERT_NE(segments(), drawn);
        ASSERT_TRUE(undo.redo());
        generator->reloadFromState();
        EXPECT_EQ(segments(), drawn);
        EXPECT_EQ(table, drawnTable);

        generator->loadFromValueTree(state.getChildWithName("envBuffer1").createCopy());
        EXPECT_EQ(segments(), drawn);
        // Separates the redone step from the next pass, so that its undoOnce() takes back only its
        // own drag.
        undo.beginNewTransaction();
    }
}

// The curve painter's curve-hover test and pressed colour are off unless turned on. With the first, the
// guides take the hovered colour while the pointer is on the curve; with the second, the line takes the
// pressed colour while a button is held, and the guides the hovered colour while it is held on a node.
TEST_F(MouseTest, CurveHoverAndPressedColourOptionsRecolourOnlyWhenOn)
{
    setSegments({seg(0.0f, 1.0f, 0.3f, 0.7f)});
    make(240, 120);
    editor->setColour(EnvelopeEditor::lineColourId, juce::Colours::blue);
    editor->updateColours();
    editor->playhead.visible = false;

    auto& curve = editor->curvePainter;
    curve.topGuide = true;
    curve.topGuideColour = juce::Colours::lime;
    curve.hoveredGuideColour = juce::Colours::yellow;
    curve.pressedLineColour = juce::Colours::magenta;

    const auto& geo = editor->getGeometry();
    const auto onCurve = at(0.5f, generator->getValueAt(0.5f));
    // The curve has the value 0.5 at this time, so 0.1 is far below it and away from both nodes.
    const auto offCurve = at(0.5f, 0.1f);
    const juce::Point<float> onGuide{geo.margin + 0.3f * (float)geo.innerWidth, geo.margin};

    auto look = [&](juce::Point<float> p)
    {
        // The test sets the painter's fields directly, so the picture has to be marked out of date
        // by hand before it is rendered.
        editor->redraw();
        const auto c = guikit_test::pixelAt(render(), p);
        // Sorts the pixel into coarse colour names with wide limits, so that smoothed line edges
        // still count as their colour and a failure reads as a name instead of numbers.
        if (c.getAlpha() < 40)
            return "none";
        if (c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() < 90)
            return "yellow";
        if (c.getGreen() > 150 && c.getRed() < 90 && c.getBlue() < 90)
            return "lime";
        if (c.getBlue() > 150 && c.getRed() < 90 && c.getGreen() < 90)
            return "blue";
        if (c.getRed() > 150 && c.getBlue() > 150 && c.getGreen() < 90)
            return "magenta";
        return "other";
    };
    auto expectLook = [&](const char* guide, const char* line)
    {
        EXPECT_STREQ(look(onGuide), guide);
        EXPECT_STREQ(look(onCurve), line);
    };

    // Both off: the pointer on the curve, a button held on a node, change nothing.
    move(onCurve);
    expectLook("lime", "blue");
    down(node(0.0f, 0.3f));
    expectLook("lime", "blue");
    up();

    curve.curveHoverTest = true;
    move(onCurve);
    EXPECT_TRUE(curve.hovered);
    expectLook("yellow", "blue");
    move(offCurve);
    EXPECT_FALSE(curve.hovered);
    expectLook("lime", "blue");
    // Turned off again so that the hovered colour further down can only come from the held node.
    curve.curveHoverTest = false;

    curve.usePressedColour = true;
    move(offCurve);
    render(); // the picture is up to date
    ASSERT_FALSE(editor->needsRedraw());
    // The press is on empty area in a mode where that edits nothing, so the redraw is due to the
    // pressed colour alone.
    down(offCurve);
    EXPECT_TRUE(editor->needsRedraw()) << "the press redraws the line";
    expectLook("lime", "magenta");
    up();
    EXPECT_TRUE(editor->needsRedraw());
    expectLook("lime", "blue");

    move(node(1.0f, 0.7f));
    // Being on a node sets this flag even with the curve-hover test off. The guide then takes the
    // hovered colour during the press, and returns to its own at the release although the pointer
    // has not left the node.
    ASSERT_TRUE(curve.hovered);
    down(node(1.0f, 0.7f));
    expectLook("yellow", "magenta");
    up();
    expectLook("lime", "blue");
}
