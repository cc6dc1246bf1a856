// The zoomable view: wheel and pinch steps with their limits and modifiers, zoom about an anchor, and the
// editor's fit of the view to the notes.

#include "PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sequence_test;

/** The zoomable base alone, 800 x 640, counting its reports. */
struct CountingView : Harnwick::ZoomableComponent
{
    // The base is constructed before the atomics declared below, so at that point it can do no
    // more than bind references to them. setSize waits for the body, when they hold their
    // defaults. The width of 800 and height of 640 are the divisors that turn the tests' pixels
    // into fractions.
    CountingView() : ZoomableComponent(scrollX, zoomX, scrollY, zoomY) { setSize(800, 640); }

    void viewRangeChanged(float zx, float fx, float zy, float fy) override
    {
        ++reports;
        // The order is horizontal zoom, horizontal fraction, vertical zoom, vertical fraction, so
        // tests read last[1] and last[3] for the scroll. These are fractions of the content, while
        // scrollX and scrollY count in percent.
        last = {zx, fx, zy, fy};
    }

    std::atomic<float> scrollX{0.0f}, zoomX{1.0f}, scrollY{0.0f}, zoomY{1.0f};
    int reports = 0;
    std::array<float, 4> last{};
};

// Expected scroll per unit of wheel: the full base at zoom 1, falling to 1 at the largest zoom.
// With base 13.3, zoom 4 and largest 16, (3/15)^0.3 is about 0.617, and 13.3^0.383 gives about
// 2.69. A zoom below 1 would raise a negative number to a fractional power and yield NaN.
float wheelSpeed(float base, float zoom, float largest)
{
    return std::pow(base, 1.0f - std::pow((zoom - 1.0f) / (largest - 1.0f), 0.3f));
}

TEST(ZoomableView, WheelScrollsWithItsSpeedsAndStopsAtTheLimits)
{
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);

    struct Case
    {
        // The initialisers below are positional, so the order of these fields is part of the
        // table.
        const char* name;
        float zoomX, scrollX, zoomY, scrollY;
        juce::ModifierKeys mods;
        float dx, dy;
        bool reversed;
        int reports;
        float expectScrollX, expectScrollY, expectZoomX;
    };

    const auto down = wheelSpeed(13.3f, 4.0f, 16.0f) * 0.2f; // from scroll 0 at zoom 4
    const auto right = wheelSpeed(5.0f, 4.0f, 48.0f) * 0.2f;

    // The furthest scroll is 100 * (1 - 1/zoom): 75 at zoom 4 and 0 at zoom 1, hence no movement
    // and no report in those rows. The reversed flag turns a move to the right into one to the
    // left, which scroll 0 stops. With ctrl, a mainly horizontal wheel neither scrolls nor zooms,
    // and a vertical 0.5 acts like a pinch of 1.5, giving about 1.063.
    const Case cases[] = {
        {"up at the top", 1, 0, 4, 0, {}, 0, 0.2f, false, 0, 0, 0, 1},
        {"down at zoom 1 (no room)", 1, 0, 1, 0, {}, 0, -0.2f, false, 0, 0, 0, 1},
        {"down", 1, 0, 4, 0, {}, 0, -0.2f, false, 1, 0, down, 1},
        {"down with shift", 1, 0, 4, 0, shift, 0, -0.2f, false, 1, 0, down / 10.0f, 1},
        {"down at the bottom", 1, 0, 4, 75, {}, 0, -0.2f, false, 0, 0, 75, 1},
        {"right", 4, 0, 1, 0, {}, 0.2f, 0, false, 1, right, 0, 4},
        {"right with shift", 4, 0, 1, 0, shift, 0.2f, 0, false, 1, right / 10.0f, 0, 4},
        {"right reversed at the left edge", 4, 0, 1, 0, {}, 0.2f, 0, true, 0, 0, 0, 4},
        {"ctrl, mainly horizontal", 4, 10, 1, 0, ctrl, 0.3f, 0.1f, false, 0, 10, 0, 4},
        {"ctrl, vertical zooms time", 1, 0, 1, 0, ctrl, 0, 0.5f, false, 1, 0, 0, std::pow(1.5f, 0.15f)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingView view;
        // Writing the atomics directly reports nothing, so the count below belongs to the wheel
        // event alone.
        view.zoomX = c.zoomX;
        view.scrollX = c.scrollX;
        view.zoomY = c.zoomY;
        view.scrollY = c.scrollY;

        view.mouseWheelMove(mouseAt(view, {0.0f, 0.0f}, c.mods), wheelOf(c.dx, c.dy, c.reversed));

        EXPECT_EQ(view.reports, c.reports);
        EXPECT_NEAR(view.scrollX.load(), c.expectScrollX, 1e-4f);
        EXPECT_NEAR(view.scrollY.load(), c.expectScrollY, 1e-4f);
        EXPECT_NEAR(view.zoomX.load(), c.expectZoomX, 1e-5f);
    }
}

TEST(ZoomableView, PinchZoomsWithinItsLimitsAndShiftDampsIt)
{
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    const auto alt = juce::ModifierKeys(juce::ModifierKeys::altModifier);

    {
        CountingView view;
        view.zoomX = 48.0f;
        view.mouseMagnify(mouseAt(view, {400.0f, 0.0f}), 2.0f);
        view.zoomX = 1.0f;
        view.mouseMagnify(mouseAt(view, {400.0f, 0.0f}), 0.5f);
        EXPECT_EQ(view.reports, 0) << "no report at a limit";
    }
    {
        CountingView view;
        view.mouseMagnify(mouseAt(view, {400.0f, 0.0f}), 2.0f);
        // The pinch factor is softened by the exponent 0.15: doubling gives a zoom of about 1.11.
        EXPECT_NEAR(view.zoomX.load(), std::pow(2.0f, 0.15f), 1e-5f);

        CountingView damped;
        damped.mouseMagnify(mouseAt(damped, {400.0f, 0.0f}, shift), 2.0f);
        // Shift keeps a quarter of the change: 1 + 0.25 * (1.1096 - 1), about 1.027.
        EXPECT_NEAR(damped.zoomX.load(), 0.25f * std::pow(2.0f, 0.15f) + 0.75f, 1e-5f);
        EXPECT_EQ(damped.reports, 1);
    }
    {
        CountingView view;
        view.zoomY = 15.9f;
        // Even softened, a factor of 100 nearly doubles 15.9, far enough past 16 to reach the
        // clamp.
        view.mouseMagnify(mouseAt(view, {0.0f, 320.0f}, alt), 100.0f);
        EXPECT_FLOAT_EQ(view.zoomY.load(), 16.0f) << "alt zooms the rows, clamped";
        EXPECT_FLOAT_EQ(view.zoomX.load(), 1.0f);
        // 200 percent would be fraction 2; at zoom 16 the last start that still fills the view is
        // 0.9375.
        view.scrollY = 200.0f;
        view.applyViewChange();
        EXPECT_FLOAT_EQ(view.last[3], 1.0f - 1.0f / 16.0f) << "a reported fraction stays inside the content";
    }
}

TEST(ZoomableView, RepeatedZoomsAtAStillPointerKeepTheContentPoint)
{
    CountingView view;
    const int anchor = 200; // p = 0.25
    // The content under the pointer is its share of the visible width plus the fraction scrolled
    // off. It reads the last report, so it needs a zoom to have been reported first.
    const auto contentUnder = [&] { return 0.25f / view.zoomX.load() + view.last[1]; };

    view.zoomHorizontally(anchor, 4.0f);
    const auto first = contentUnder();
    EXPECT_NEAR(first, 0.25f, 1e-5f);

    for (int i = 0; i < 5; ++i)
        view.zoomHorizontally(anchor, 4.0f);
    EXPECT_NEAR(contentUnder(), first, 1e-5f);

    // Zooming out from the left part hits scroll 0: the step is cut short, and zooming back in at the
    // same pixel returns to the point cached at the first step, not to one found from the clamped scroll.
    CountingView clamped;
    clamped.zoomX = 8.0f;
    clamped.scrollX = 1.0f; // content 0.01 at the left edge
    clamped.zoomHorizontally(700, 1.0f / 16.0f);
    // 0.875/8 + 0.01 = 0.119375. Holding that point at pixel 700 with a zoom below about 7.3 would
    // need a negative scroll, which is why the zoom out ends at scroll 0.
    const auto cached = 700.0f / 800.0f / 8.0f + 0.01f;
    for (int i = 0; i < 8; ++i)
        clamped.zoomHorizontally(700, 16.0f);
    EXPECT_NEAR(700.0f / 800.0f / clamped.zoomX.load() + clamped.scrollX.load() / 100.0f, cached, 1e-4f);
}

TEST(EditorView, FitsTheViewToTheNotes)
{
    struct Case
    {
        std::vector<int> notes;
        float zoom;
        float scroll;
    };

    // Scroll * 1.28 is the top row, with note 127 in row 0. For {20, 100}, 85 rows start at row
    // 25, so notes 102 down to 18 show, two beyond each end.
    const Case cases[] = {
        {{}, 128.0f / 29.0f, 41.40625f},
        {{60}, 8.0f, 46.09375f},
        {{0, 5}, 128.0f / 13.0f, 91.40625f},
        {{20, 100}, 128.0f / 85.0f, 19.53125f},
    };

    for (const auto& c : cases)
    {
        EditorFixture fixture(false);
        for (const auto note : c.notes)
            fixture.add(note, 0.0, 1.0);

        // Values away from the defaults, so that the checks for 1 and 0 prove a reset.
        fixture.grid().horizontalZoom = 3.0f;
        fixture.grid().horizontalScroll = 20.0f;
        fixture.editor.setMidiState(&fixture.state());

        EXPECT_NEAR(fixture.grid().verticalZoom.load(), c.zoom, 1e-5f);
        EXPECT_NEAR(fixture.grid().verticalScroll.load(), c.scroll, 1e-5f);
        EXPECT_FLOAT_EQ(fixture.grid().horizontalZoom.load(), 1.0f);
        EXPECT_FLOAT_EQ(fixture.grid().horizontalScroll.load(), 0.0f);
        EXPECT_NEAR(fixture.editor.viewZoomY, c.zoom, 1e-5f) << "mirrored";
        // The clamp matters for {0, 5}: 13 rows from row 117 would pass row 128, so the mirrored
        // fraction is 115/128.
        EXPECT_NEAR(fixture.editor.viewScrollY, std::min(c.scroll / 100.0f, 1.0f - 1.0f / c.zoom), 1e-6f)
            << "as a fraction that keeps the content in view";
    }
}

TEST(EditorView, ChangeMessagesRefitUnlessTheModelKeepsTheView)
{
    EditorFixture fixture;
    // The selection serves as a marker: it survives a message that keeps the view and is cleared
    // by a refit.
    fixture.grid().selection.insert({60, 0, 960});
    fixture.state().bars = 8;

    fixture.state().keepView = true;
    fixture.state().sendChangeMessage();
    // Change messages arrive asynchronously. The editor resets keepView when it handles one, which
    // signals delivery here and lets the next message refit.
    ASSERT_TRUE(pumpMessagesUntil([&] { return !fixture.state().keepView; }));
    EXPECT_EQ(fixture.grid().selection.size(), 1u);
    EXPECT_EQ(fixture.editor.bars.load(), 4);

    fixture.add(60, 0.0, 1.0);
    fixture.state().sendChangeMessage();
    ASSERT_TRUE(pumpMessagesUntil([&] { return fixture.editor.bars.load() == 8; }));
    EXPECT_TRUE(fixture.grid().selection.empty());
    EXPECT_FLOAT_EQ(fixture.grid().verticalZoom.load(), 8.0f);
}

TEST(EditorView, DetachesFromTheModelWhenDestroyed)
{
    // Declared outside the inner scope so that the model outlives the editor.
    Model model;
    {
        Harnwick::MidiComponent editor;
        editor.setMidiState(&model.state);
        EXPECT_EQ(model.state.listener, &editor);
    }
    EXPECT_EQ(model.state.listener, nullptr);
    model.state.sendChangeMessage();
    pumpMessagesFor(20); // a change message reaches nobody
}

TEST(EditorView, WheelOverTheStripsScrollsTheGridAlongTheirAxis)
{
    EditorFixture fixture;
    // Zoom 4 leaves room to scroll on both axes; at zoom 1 the limits would hide any movement.
    fixture.setView(4.0f, 0.0f, 4.0f, 0.0f);
    auto& editor = fixture.editor;

    // Over the keys: the hovered key follows the pointer, a vertical wheel scrolls the rows.
    editor.mouseWheelMove(mouseAt(editor, {60.0f, 30.0f + 10.0f}), wheelOf(0.0f, -0.2f));
    // The rows begin 30 pixels down, below the ruler, so 10 pixels further is still the topmost
    // key.
    EXPECT_EQ(fixture.pianoRoll().hoveredKey, 127);
    EXPECT_GT(fixture.grid().verticalScroll.load(), 0.0f);

    const auto rows = fixture.grid().verticalScroll.load();
    editor.mouseWheelMove(mouseAt(editor, {60.0f, 40.0f}), wheelOf(0.3f, 0.0f));
    EXPECT_FLOAT_EQ(fixture.grid().verticalScroll.load(), rows);
    EXPECT_FLOAT_EQ(fixture.grid().horizontalScroll.load(), 0.0f)
        << "the piano roll ignores a sideways wheel";

    // Over the ruler: only a sideways wheel scrolls time.
    editor.mouseWheelMove(mouseAt(editor, {300.0f, 10.0f}), wheelOf(0.0f, -0.3f));
    EXPECT_FLOAT_EQ(fixture.grid().verticalScroll.load(), rows);
    editor.mouseWheelMove(mouseAt(editor, {300.0f, 10.0f}), wheelOf(0.3f, 0.0f));
    EXPECT_GT(fixture.grid().horizontalScroll.load(), 0.0f);

    // A pinch over the ruler zooms time about the pointer.
    editor.mouseMagnify(mouseAt(editor, {475.0f, 10.0f}), 2.0f);
    EXPECT_GT(fixture.grid().horizontalZoom.load(), 4.0f);
}

} // namespace
