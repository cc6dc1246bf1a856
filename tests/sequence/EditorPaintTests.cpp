// The editor as a user sees it: the whole container painted with no model and with a small sequence, the
// drop highlight, the play position and when it repaints.

#include "PianoRollTestSupport.h"
#include "guikit/GuikitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace sequence_test;
using Editor = Harnwick::MidiComponent;

juce::Colour colour(Editor& editor, int id)
{
    return editor.findColour(id);
}

TEST(EditorPaint, WithoutAModelShowsAnEmptyGridKeysAndRuler)
{
    EditorFixture fixture(false);
    auto& editor = fixture.editor;
    const auto image = snapshotOf(editor);
    writePng(image, "piano-roll-empty.png");

    // Zoom 1: rows of 5 pixels from note 127 at the grid's top (y 30); 16 grid lines a bar of 200 pixels.
    const auto rowCentre = [](int note) { return 30 + (127 - note) * 5 + 2; };
    EXPECT_TRUE(
        isNear(image.getPixelAt(81, rowCentre(125)), colour(editor, Editor::gridWhiteNoteColourId), 0));
    EXPECT_TRUE(
        isNear(image.getPixelAt(81, rowCentre(126)), colour(editor, Editor::gridBlackNoteColourId), 0));
    EXPECT_FALSE(
        isNear(image.getPixelAt(275, rowCentre(125)), colour(editor, Editor::gridWhiteNoteColourId), 2))
        << "bar line at grid x 200";
    EXPECT_TRUE(isNear(image.getPixelAt(275, rowCentre(125)), colour(editor, Editor::gridLineColour1Id), 12));

    // Keys on the right half of the piano roll, its label half in the light row colour.
    EXPECT_TRUE(isNear(image.getPixelAt(60, rowCentre(125)), colour(editor, Editor::whiteNoteColourId), 0));
    EXPECT_TRUE(isNear(image.getPixelAt(60, rowCentre(126)), colour(editor, Editor::blackNoteColourId), 0));
    EXPECT_TRUE(
        isNear(image.getPixelAt(10, rowCentre(126)), colour(editor, Editor::gridWhiteNoteColourId), 0));

    // The ruler's background, its line underneath, and no loop region or play position.
    EXPECT_TRUE(isNear(image.getPixelAt(90, 6), colour(editor, Editor::backgroundColourId), 0));
    EXPECT_TRUE(isNear(image.getPixelAt(400, 29), colour(editor, Editor::gridLineColour2Id), 24));
    EXPECT_EQ(countNear(image, {75, 0, 800, 670}, colour(editor, Editor::playheadColourId), 8), 0);
}

TEST(EditorPaint, ASmallSequenceFillsItsComputedRectanglesInTheNoteColour)
{
    EditorFixture fixture(false);
    fixture.add(60, 0.0, 1.0);
    fixture.add(64, 1.0, 2.0);
    fixture.add(67, 2.0, 4.0);
    fixture.add(72, 4.5, 6.0, 64);
    fixture.state().loopEnabled = true;
    fixture.state().loopStart = 4.0;
    fixture.state().loopEnd = 8.0;
    fixture.state().playPosition = 6.01;
    auto& editor = fixture.editor;
    editor.setMidiState(&fixture.state());

    // The fit: lo 60, hi 72, zoom 128 / 17, scroll 100 - 0.78125 x 75 percent.
    const auto zy = 128.0f / 17.0f;
    const auto fy = (100.0f - 0.78125f * 75.0f) / 100.0f;
    const auto rh = 640.0f * zy / 128.0f;
    const auto rectangleOf = [&](int note, double start, double end)
    {
        return juce::Rectangle<float>(75.0f + (float)start * 50.0f,
                                      30.0f + (127 - note) * rh - 640.0f * zy * fy,
                                      (float)(end - start) * 50.0f, rh);
    };

    const auto image = snapshotOf(editor);
    writePng(image, "piano-roll-fixture.png");

    const auto note = colour(editor, Editor::noteColourId);
    for (const auto& [number, start, end] :
         std::vector<std::tuple<int, double, double>>{{60, 0.0, 1.0}, {64, 1.0, 2.0}, {67, 2.0, 4.0}})
    {
        SCOPED_TRACE(number);
        const auto r = rectangleOf(number, start, end);
        // A strip along the note's lower part, clear of its outline and its label.
        const auto probe =
            juce::Rectangle<int>((int)r.getX() + 30, (int)r.getBottom() - 6, (int)r.getWidth() - 32, 3);
        EXPECT_EQ(countNear(image, probe, note, 2), probe.getWidth() * probe.getHeight());
        EXPECT_TRUE(isNear(image.getPixelAt((int)r.getX() + 10, (int)r.getBottom() + 3), note, 60) == false);
    }

    const auto soft = rectangleOf(72, 4.5, 6.0);
    EXPECT_TRUE(isNear(image.getPixelAt((int)soft.getCentreX() + 20, (int)soft.getBottom() - 4),
                       note.withMultipliedBrightness(0.5f + 64.0f / 254.0f), 3));

    // The loop band in the loop colour, and the play position line at beat 6.01.
    EXPECT_TRUE(isNear(image.getPixelAt(75 + 300, 8), colour(editor, Editor::loopEnabledColourId), 0));
    EXPECT_TRUE(isNear(image.getPixelAt(75 + 300, 400), colour(editor, Editor::playheadColourId), 0));
    EXPECT_TRUE(isNear(image.getPixelAt(75 + 300, 25), colour(editor, Editor::playheadColourId), 0))
        << "marker";
}

TEST(EditorPaint, ScaleHighlightingColoursRowsAndKeysOfTheScale)
{
    EditorFixture fixture(false);
    auto& editor = fixture.editor;
    editor.scaleHighlighting = true;
    editor.setKeyAndScale(2, 0); // D major: D E F# G A B C#
    const auto image = snapshotOf(editor);
    const auto rowCentre = [](int note) { return 30 + (127 - note) * 5 + 2; };

    const auto lightInScale = colour(editor, Editor::gridWhiteNoteHighlightedColourId);
    EXPECT_TRUE(isNear(image.getPixelAt(81, rowCentre(62)), lightInScale, 0)) << "the root is not darkened";
    EXPECT_TRUE(isNear(image.getPixelAt(81, rowCentre(64)), lightInScale.darker(0.4f), 0));
    EXPECT_TRUE(isNear(image.getPixelAt(81, rowCentre(66)),
                       colour(editor, Editor::gridBlackNoteHighlightedColourId).darker(0.4f), 0));
    EXPECT_TRUE(
        isNear(image.getPixelAt(81, rowCentre(65)), colour(editor, Editor::gridWhiteNoteColourId), 0));
    EXPECT_TRUE(isNear(image.getPixelAt(81, rowCentre(63)), colour(editor, Editor::gridWhiteNoteColourId), 0))
        << "dark rows outside the scale take the light colour while highlighting";
    EXPECT_TRUE(
        isNear(image.getPixelAt(60, rowCentre(66)), colour(editor, Editor::blackNoteHighlightedColourId), 0));
    EXPECT_TRUE(
        isNear(image.getPixelAt(60, rowCentre(62)), colour(editor, Editor::whiteNoteHighlightedColourId), 0));

    EXPECT_TRUE(editor.isInScale(61));
    EXPECT_FALSE(editor.isInScale(60));
    editor.setKeyAndScale(0, 7);
    EXPECT_FALSE(editor.isInScale(60)) << "no such scale";
}

TEST(EditorPaint, ADragHoverFillsTheDropHighlight)
{
    EditorFixture fixture;
    auto& editor = fixture.editor;
    editor.setColour(Editor::dragAndDropColourId, juce::Colour(0xff102030));
    editor.midiFileHovering = true;
    auto image = snapshotOf(editor);
    EXPECT_TRUE(isNear(image.getPixelAt(437, 335), juce::Colour(0xff102030), 0));
    EXPECT_TRUE(isNear(image.getPixelAt(20, 400), juce::Colour(0xff102030), 0));
    EXPECT_FALSE(isNear(image.getPixelAt(0, 0), juce::Colour(0xff102030), 0)) << "rounded corner";

    editor.midiFileHovering = false;
    image = snapshotOf(editor);
    EXPECT_FALSE(isNear(image.getPixelAt(437, 335), juce::Colour(0xff102030), 0));

    editor.setSize(400, 300);
    EXPECT_FLOAT_EQ(editor.getDropCorner(), 4.0f);
    editor.dropCornerText = "10%";
    EXPECT_FLOAT_EQ(editor.getDropCorner(), 30.0f);
    editor.dropCornerText = "7";
    EXPECT_FLOAT_EQ(editor.getDropCorner(), 7.0f);
}

TEST(EditorPaint, HidingThePianoRollLeavesAnEmptyStrip)
{
    EditorFixture fixture(false);
    fixture.editor.pianoRollHidden = true;
    fixture.editor.resized();
    EXPECT_FALSE(fixture.pianoRoll().isVisible());
    EXPECT_EQ(fixture.grid().getX(), 75);
    EXPECT_EQ(fixture.ruler().getX(), 75);
}

TEST(EditorPaint, ThePlayPositionRepaintsOnlyWhenItMovesInView)
{
    Model model;
    Editor editor;
    editor.setSize(875, 670);
    editor.setMidiState(&model.state);
    editor.getNoteEditor().horizontalZoom = 4.0f; // bar 0 to 1 of 4 in view
    editor.getNoteEditor().applyViewChange();
    // Counted as they are asked, children's included: what a window then paints is the windowing
    // system's business, and on a busy display other paints (an expose of the window) come with it.
    editor.setVisible(true);
    auto* counter = new guikit_test::RepaintCounter;
    editor.setCachedComponentImage(counter); // the editor owns it

    const auto repaintsAfter = [&](double beats)
    {
        counter->repaints = 0;
        model.state.playPosition = beats;
        editor.checkPlayPosition();
        return counter->repaints;
    };

    EXPECT_EQ(repaintsAfter(0.0), 1) << "the first look draws the start";
    EXPECT_EQ(repaintsAfter(10.0), 1) << "from the start, in view, to outside";
    EXPECT_EQ(repaintsAfter(12.0), 0) << "outside the visible bars";
    EXPECT_EQ(repaintsAfter(2.0), 1) << "into view";
    EXPECT_EQ(repaintsAfter(2.00005), 0) << "too small a step";
    EXPECT_EQ(repaintsAfter(9.0), 1) << "inside to outside once";
    EXPECT_EQ(repaintsAfter(11.0), 0);
    EXPECT_EQ(repaintsAfter(10.5), 0) << "outside to outside";
}

} // namespace

TEST(EditorPaint, AStoredSequenceOfABillionBarsPaintsOnlyWhatCanBeSeen)
{
    // The span of bars to draw: visible ones only, thinned out where they would crowd each other.
    struct Case
    {
        int bars;
        float barWidth, offset, width, spacing;
        int first, last, step;
    };
    const Case cases[] = {
        {4, 200.0f, 0.0f, 800.0f, 4.0f, 0, 4, 1},      // all four, one by one
        {16, 200.0f, 1000.0f, 800.0f, 4.0f, 5, 10, 1}, // scrolled: bars 5 to 9 reach into view
        {1 << 30, 800.0f / (1 << 30), 0.0f, 800.0f, 4.0f, 0, 1 << 30, 0}, // a billion, thinned (below)
        {0, 200.0f, 0.0f, 800.0f, 4.0f, 0, 0, 1},                         // nothing
        {4, 0.0f, 0.0f, 800.0f, 4.0f, 0, 0, 1},                           // a strip of no width
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bars);
        const auto span =
            Harnwick::MidiComponent::visibleBars(c.bars, c.barWidth, c.offset, c.width, c.spacing);
        EXPECT_EQ(span.first, c.first);
        EXPECT_EQ(span.last, c.last);
        if (c.step > 0)
            EXPECT_EQ(span.step, c.step);
        else // no more bars than fit at the spacing
            EXPECT_LE((span.last - span.first) / span.step, (int)(c.width / c.spacing) + 2);
    }

    // The stored form's largest bar count paints (it drew a billion bar lines and numbers before).
    EditorFixture fixture;
    fixture.state().bars = Harnwick::MidiState::maximumBars;
    fixture.editor.syncFromState();
    const auto picture = snapshotOf(fixture.editor);
    EXPECT_EQ(picture.getWidth(), 875);
}
