/*
 * Checks the envelope editor by painting it into images and by counting the repaints it asks for,
 * with no window open. Images are compared whole, cached picture against direct drawing, or
 * searched for the colours that tell curve, nodes, marker and guides apart. Settings take effect
 * through updateColours, layOut or redraw, so tests call these before they render. The timer test
 * also runs the message loop, and a last test covers where tooltips are placed.
 */
#include "envelopes/editor/EnvelopeEditorFixture.h"
#include "envelopes/editor/TooltipLookAndFeel.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace envelope_editor_test;

namespace
{
/** Counts the repaints of a component that has no window. */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    // Returning false tells JUCE to take the repaint no further, which suits a component without a
    // window.
    bool invalidateAll() override
    {
        ++repaints;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        // Partial repaints record their area; invalidateAll leaves the last one in place.
        lastArea = area;
        ++repaints;
        return false;
    }
    void releaseResources() override {}

    int repaints = 0;
    juce::Rectangle<int> lastArea;
};
} // namespace

TEST_F(EditorTest, GeometrySpansTheInnerArea)
{
    auto& e = makeEditor(200, 100);
    ASSERT_EQ(e.getMargin(), 10.0f);
    const auto& geo = e.getGeometry();
    // A margin of 10 on both sides leaves 180 of 200 and 80 of 100 pixels.
    EXPECT_EQ(geo.innerWidth, 180);
    EXPECT_EQ(geo.innerHeight, 80);
    // Pixels count from the inner left edge and begin at 1, so the margin has to be added to get a
    // position in the component.
    EXPECT_EQ(geo.xToPixel(0.0f), 1);
    EXPECT_EQ(geo.xToPixel(1.0f), 180);
    // Y grows downwards: the value 1 lies at the top margin and 0 at 10 + 80 = 90.
    EXPECT_FLOAT_EQ(geo.valueToY(1.0f), 10.0f);
    EXPECT_FLOAT_EQ(geo.valueToY(0.0f), 90.0f);
    EXPECT_FLOAT_EQ(geo.pixelToX(90.0f), 0.5f);
}

TEST_F(EditorTest, SizeTextsAreClampedAndPercentsFollowTheHeight)
{
    struct Case
    {
        const char* handle;
        EnvelopeEditor::SizeLimits limits;
        float radius, margin;
    };

    // The height is 150, so 3% is 4.5. The expected margins match 1.3 times the radius cut to a
    // whole number: 4.5 gives 5.85 and so 5, and 20 gives 26. With crossed limits the lower one
    // wins, so 8 becomes 20.
    const Case cases[] = {
        {"8.0", {2.0f, 20.0f}, 8.0f, 10.0f},
        {"3%", {2.0f, 20.0f}, 4.5f, 5.0f},
        {"3%", {6.0f, 20.0f}, 6.0f, 7.0f},
        {"40", {2.0f, 20.0f}, 20.0f, 26.0f},
        {"none", {2.0f, 20.0f}, 2.0f, 2.0f},
        // What a layout may write: no number, infinity, a huge number, crossed or endless limits.
        {"nan", {2.0f, 20.0f}, 2.0f, 2.0f},
        {"inf", {2.0f, 20.0f}, 2.0f, 2.0f},
        {"1e20", {2.0f, 20.0f}, 20.0f, 26.0f},
        {"8", {20.0f, 2.0f}, 20.0f, 26.0f},
        {"8", {2.0f, std::numeric_limits<float>::infinity()}, 8.0f, 10.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.handle);
        // A new editor for each case keeps limits and sizes from carrying over to the next.
        auto& e = makeEditor(300, 150, c.handle);
        e.setHandleSizeLimits(c.limits);
        e.setLineWidthText("1.3%");
        e.setMarkerSizeText("50");
        // The sizes are worked out here from the texts and limits set above.
        e.layOut();
        EXPECT_FLOAT_EQ(e.nodePainter.radius, c.radius);
        EXPECT_EQ(e.getMargin(), c.margin);
        EXPECT_EQ(e.getGeometry().innerWidth, 300 - 2 * (int)c.margin);
        // 1.3% of 150 is 1.95; of the width it would be 3.9.
        EXPECT_NEAR(e.curvePainter.lineWidth, 1.95f, 1e-4f); // of the height, not the width
        EXPECT_EQ(e.playhead.size, 10);
    }
}

TEST_F(EditorTest, TheCachedPictureEqualsTheFullOne)
{
    setSegments({seg(0.0f, 0.3f, 0.1f, 0.9f), seg(0.3f, 0.4f, 0.9f, 0.4f), seg(0.7f, 0.3f, 0.4f, 0.0f)});
    auto& e = makeEditor(240, 120);
    e.playhead.visible = false;
    // This first render builds the stored picture, which is why the snapshot is valid and no
    // redraw is pending afterwards.
    const auto cached = render();
    EXPECT_TRUE(e.getSnapshot().isValid());
    EXPECT_FALSE(e.needsRedraw());

    // From here the editor draws straight into the image, which gives the reference.
    e.setUseSnapshot(false);
    const auto full = render();

    int differing = 0, drawn = 0;
    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
        {
            differing += cached.getPixelAt(x, y) != full.getPixelAt(x, y) ? 1 : 0;
            drawn += full.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        }

    EXPECT_EQ(differing, 0);
    // Two blank images would be equal as well, so a minimum of painted pixels is needed.
    EXPECT_GT(drawn, 500);
}

TEST_F(EditorTest, AChangeIsPaintedOnceIntoTheSamePicture)
{
    setSegments({seg(0.0f, 0.5f, 0.2f, 0.8f), seg(0.5f, 0.5f, 0.8f, 0.1f)});
    auto& e = makeEditor(240, 120);
    e.playhead.visible = false;
    e.setVisible(true); // a hidden component is never repainted
    // The editor takes ownership of the counter; the plain pointer stays usable until TearDown
    // removes it.
    auto* counter = new RepaintCounter;
    e.setCachedComponentImage(counter);
    render();
    // Kept for its address alone: the same pixel data later means that no new image was allocated.
    const auto* pixels = e.getSnapshot().getPixelData();

    for (int change = 0; change < 3; ++change)
    {
        generator->flipEnvelope();
        e.redraw();
        // Reset after redraw, which may itself ask for a repaint, so the count covers the paint
        // alone.
        counter->repaints = 0;
        const auto cached = render();

        // The paint that rebuilt the picture asked for no second one, and drew into the picture it had.
        EXPECT_EQ(counter->repaints, 0) << "change " << change;
        EXPECT_FALSE(e.needsRedraw());
        EXPECT_EQ(e.getSnapshot().getPixelData(), pixels);

        // Draws the reference without the stored picture, then switches it back on for the next
        // round.
        e.setUseSnapshot(false);
        const auto full = render();
        e.setUseSnapshot(true);
        int differing = 0;

        for (int y = 0; y < full.getHeight(); ++y)
            for (int x = 0; x < full.getWidth(); ++x)
                differing += cached.getPixelAt(x, y) != full.getPixelAt(x, y) ? 1 : 0;

        EXPECT_EQ(differing, 0) << "change " << change;
    }
}

TEST_F(EditorTest, OneSegmentDrawsANodeAtEachEnd)
{
    setSegments({seg(0.0f, 1.0f, 0.2f, 0.8f)});
    auto& e = makeEditor(200, 100);
    // With the curve transparent, the nodes are the one thing left to see, so red between the ends
    // would mean a node too many.
    e.setColour(EnvelopeEditor::lineColourId, juce::Colours::transparentBlack);
    e.updateColours();
    e.playhead.visible = false;
    e.redraw();
    const auto image = render();

    const auto left = e.nodePainter.centreOf(0.0f, 0.2f);
    const auto right = e.nodePainter.centreOf(1.0f, 0.8f);
    // x is the margin 10 plus pixel 1, and y is 90 - 0.2 * 80 = 74. On the right they are 10 + 180
    // and 90 - 0.8 * 80 = 26.
    EXPECT_EQ(left, juce::Point<float>(11.0f, 74.0f));
    EXPECT_EQ(right, juce::Point<float>(190.0f, 26.0f));
    EXPECT_TRUE(isRed(image.getPixelAt((int)left.x, (int)left.y)));
    EXPECT_TRUE(isRed(image.getPixelAt((int)right.x, (int)right.y)));

    int redColumns = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (isRed(image.getPixelAt(x, y)))
            {
                ++redColumns;
                // Leaves the column after its first red pixel, so that it counts once.
                break;
            }
    EXPECT_LE(redColumns, 2 * 18); // two discs of radius 8, nothing between them
}

TEST_F(EditorTest, TheLineColourKeepsItsAlpha)
{
    setSegments({seg(0.0f, 1.0f, 0.5f, 0.5f)});
    auto& e = makeEditor(200, 100);
    e.setColour(EnvelopeEditor::lineColourId, juce::Colour(0x74FFFFFFu));
    e.setLineWidthText("4");
    e.updateColours();
    e.playhead.visible = false;
    e.redraw();
    const auto image = render();

    const auto pixel = image.getPixelAt(100, 50);
    EXPECT_EQ(pixel.getAlpha(), 0x74);
    EXPECT_EQ(image.getPixelAt(100, 20).getAlpha(), 0);
}

TEST_F(EditorTest, TheMarkerFollowsTheSourceWithinItsRange)
{
    setSegments({seg(0.0f, 1.0f, 1.0f, 0.0f)});
    auto& e = makeEditor(200, 100);
    // Positions 0 to 2 are valid; the next three hold a value above the range, one below it and a
    // NaN.
    std::vector<float> meters{0.0f, 0.5f, 1.0f, 2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    auto markerInk = [&]
    {
        const auto image = render();
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                // Counts near-white pixels. The blue curve and the red nodes fail at least one of
                // the three limits.
                ink += c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200 ? 1 : 0;
            }
        return ink;
    };

    setPlayPosition(meters, 0);
    e.layOut();
    // The margin 10 plus pixel 1. The marker's value is the envelope's value at that position,
    // here the segment's initial 1.
    EXPECT_EQ(e.playhead.x, 11);
    EXPECT_FLOAT_EQ(e.playhead.value, 1.0f);
    EXPECT_GT(markerInk(), 0);

    setPlayPosition(meters, 2);
    e.layOut();
    EXPECT_EQ(e.playhead.x, 190);
    // At position 1 the marker's x still moves to the end, but no white is painted.
    EXPECT_EQ(markerInk(), 0);

    setPlayPosition(meters, 1);
    e.layOut();
    // Puts the marker at a known place first; the loop then shows that unusable positions don't
    // move it from there.
    ASSERT_EQ(e.playhead.x, 10 + 90);

    // A value outside 0..1, a NaN, an index before or past the buffer: the marker stays.
    for (int index : {3, 4, 5, -1, 6, 1000})
    {
        SCOPED_TRACE(index);
        setPlayPosition(meters, index);
        e.layOut();
        EXPECT_EQ(e.playhead.x, 100);
    }
}

TEST_F(EditorTest, NoGeneratorDrawsNothing)
{
    makeEditor(200, 100);
    editor->setGenerator(nullptr);
    const auto image = render();

    // Looking at every fifth pixel is enough, because a node of radius 8 or the curve across the
    // width would cover some of them.
    for (int y = 0; y < image.getHeight(); y += 5)
        for (int x = 0; x < image.getWidth(); x += 5)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
}

TEST_F(EditorTest, TheTimerRepaintsOnAChangeAndWhenTheMarkerMoves)
{
    auto& e = makeEditor(200, 100);
    e.setRefreshRate(50);
    std::vector<float> meters{0.25f};
    setPlayPosition(meters, 0);
    e.setVisible(true); // a hidden component is never repainted
    auto* counter = new RepaintCounter;
    e.setCachedComponentImage(counter);
    render(); // the first paint places the marker and builds the picture

    // Lets ticks that are still pending run out before the count starts.
    test_support::pumpMessagesFor(40);
    counter->repaints = 0;
    test_support::pumpMessagesFor(150);
    EXPECT_EQ(counter->repaints, 0); // a still marker

    generator->flipEnvelope();
    // Returns as soon as a repaint is seen; the large limit is there for slow machines and doesn't
    // slow down a passing run.
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return counter->repaints > 0; }, 10000));
    // The counter swallows the repaint, so the picture stays out of date until render is called.
    EXPECT_TRUE(e.needsRedraw());

    render();
    counter->repaints = 0;
    // The source points into this vector, so writing the element is enough and no setter is
    // called.
    meters[0] = 0.75f; // the patch moves the play position
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return counter->repaints > 0; }, 10000));
    // 0.75 * 180 = 135, so the marker stands at 145.
    EXPECT_EQ(e.playhead.x, 10 + e.getGeometry().xToPixel(0.75f));
    // Only around the marker's old and new places.
    EXPECT_TRUE(counter->lastArea.contains(e.playhead.bounds.getIntersection(e.getLocalBounds())));
    // The old and new places, about 55 and 145, are 90 pixels apart. An area around both stays
    // under 150, while a full repaint would be 200 wide.
    EXPECT_LT(counter->lastArea.getWidth(), 150);

    counter->repaints = 0;
    test_support::pumpMessagesFor(150);
    EXPECT_EQ(counter->repaints, 0); // and stops again once it stands
}

namespace
{
bool isLime(juce::Colour c)
{
    // The low alpha limit also counts rows that a thin line covers in part.
    return c.getAlpha() > 40 && c.getGreen() > 150 && c.getRed() < 90 && c.getBlue() < 90;
}

/** The rows of an image that hold lime, and how many lime pixels each. */
std::vector<int> limePerRow(const juce::Image& image)
{
    std::vector<int> rows((size_t)image.getHeight(), 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            rows[(size_t)y] += isLime(image.getPixelAt(x, y)) ? 1 : 0;
    return rows;
}

bool limeNear(const juce::Image& image, int x, float y)
{
    // Looks one row above and one below, because a line between two rows may show in either of
    // them.
    for (int row = (int)std::floor(y) - 1; row <= (int)std::floor(y) + 1; ++row)
        if (isLime(image.getPixelAt(x, row)))
            return true;
    return false;
}
} // namespace

// Every guide is off unless turned on, so the editor draws exactly what it drew without them; each drawn
// alone lies where it belongs: the bottom, top and centre lines at the values 0, 1 and 0.5, across the inner
// width, and the linear guide along the straight lines between the nodes, dashed or whole.
TEST_F(EditorTest, EachGuideIsDrawnOnlyWhenItsOptionIsOn)
{
    // The slopes change at the inner nodes, so the spline bends away from the straight lines that
    // the linear guide follows.
    setSegments({seg(0.0f, 0.3f, 0.3f, 0.9f), seg(0.3f, 0.4f, 0.9f, 0.6f), seg(0.7f, 0.3f, 0.6f, 0.35f)});
    auto& e = makeEditor(240, 120);
    // Only the guides show: the curve and the nodes drawn over them are transparent.
    e.setColour(EnvelopeEditor::lineColourId, juce::Colours::transparentBlack);
    e.setColour(EnvelopeEditor::handleNormalColourId, juce::Colours::transparentBlack);
    e.updateColours();
    e.playhead.visible = false;

    auto& curve = e.curvePainter;
    const auto lime = juce::Colours::lime;
    // All four guides share one colour, so the options are switched on one at a time to tell them
    // apart.
    curve.bottomGuideColour = curve.topGuideColour = curve.centreGuideColour = curve.linearGuideColour = lime;
    curve.guideWidth = 1.5f;

    // Checked after the colours are set: giving a guide a colour must not turn it on.
    EXPECT_FALSE(curve.bottomGuide || curve.topGuide || curve.centreGuide || curve.linearGuide ||
                 curve.curveHoverTest || curve.usePressedColour);
    EXPECT_TRUE(curve.dashed);
    EXPECT_EQ(curve.dashLength, 10.0f);

    const auto redrawn = [&]
    {
        e.redraw();
        return render();
    };
    // Kept as the reference for the comparison at the end.
    const auto withoutGuides = redrawn();
    for (int row : limePerRow(withoutGuides))
        ASSERT_EQ(row, 0);

    const auto& geo = e.getGeometry();
    const auto m = geo.margin;

    struct Line
    {
        const char* name;
        // A pointer to member, so that one loop can switch each option on and off.
        bool Harnwick::EnvelopeCurvePainter::*option;
        float y;
    };

    // With an inner height of 100 and a margin of 10, the lines lie at y = 110, 10 and 60.
    const Line lines[] = {{"bottom", &Harnwick::EnvelopeCurvePainter::bottomGuide, geo.valueToY(0.0f)},
                          {"top", &Harnwick::EnvelopeCurvePainter::topGuide, geo.valueToY(1.0f)},
                          {"centre", &Harnwick::EnvelopeCurvePainter::centreGuide, geo.valueToY(0.5f)}};

    for (const auto& line : lines)
    {
        SCOPED_TRACE(line.name);
        curve.*line.option = true;
        const auto rows = limePerRow(redrawn());
        curve.*line.option = false;

        // A line one pixel wide over the two rows it straddles, and nothing of it anywhere else.
        int onLine = 0, elsewhere = 0;
        // A row counts if its centre is within one pixel of the line. For y = 110 these are rows
        // 109 and 110, with centres at 109.5 and 110.5.
        for (int y = 0; y < (int)rows.size(); ++y)
            (std::abs((float)y + 0.5f - line.y) <= 1.0f ? onLine : elsewhere) += rows[(size_t)y];
        // At least one lime pixel for each inner column, so the line spans the full width.
        EXPECT_GE(onLine, geo.innerWidth);
        EXPECT_EQ(elsewhere, 0);
    }

    // The linear guide where it differs most from the curve: on the straight line, not on the curve.
    const auto gap = [&](int px)
    {
        const auto t = geo.pixelToX((float)px);
        return std::abs(generator->getLinearValueAt(t) - generator->getValueAt(t));
    };
    int apart = 20;
    // Keeps the column with the widest gap so far; on a tie the earlier one stays.
    for (int i = 20; i < geo.innerWidth - 20; ++i)
        apart = gap(i) > gap(apart) ? i : apart;
    const auto tApart = geo.pixelToX((float)apart);
    const auto linearY = geo.valueToY(generator->getLinearValueAt(tApart));
    const auto curveY = geo.valueToY(generator->getValueAt(tApart));
    // The distance must exceed the three rows limeNear looks at plus the line's width, or the
    // check at the curve could find the guide itself.
    ASSERT_GT(std::abs(linearY - curveY), 6.0f);

    curve.linearGuide = true;
    curve.dashed = false;
    const auto whole = redrawn();
    EXPECT_TRUE(limeNear(whole, (int)m + apart, linearY));
    EXPECT_FALSE(limeNear(whole, (int)m + apart, curveY));

    // Whole, every column of the inner area shows it; dashed, the gaps leave columns without it.
    auto columnsWithLime = [&](const juce::Image& image)
    {
        int columns = 0;
        // Leaves out 12 columns at each end, so 220 - 24 = 196 are tested.
        for (int i = 12; i < geo.innerWidth - 12; ++i)
            columns +=
                limeNear(image, (int)m + i, geo.valueToY(generator->getLinearValueAt(geo.pixelToX((float)i))))
                    ? 1
                    : 0;
        return columns;
    };
    const auto span = geo.innerWidth - 24;
    EXPECT_EQ(columnsWithLime(whole), span);

    curve.dashed = true;
    const auto dashed = redrawn();
    const auto dashedColumns = columnsWithLime(dashed);
    // Between 49 and 147 of the 196 columns, so both dashes and gaps must be present.
    EXPECT_GT(dashedColumns, span / 4);
    EXPECT_LT(dashedColumns, span * 3 / 4);
    curve.linearGuide = false;

    const auto again = redrawn();
    int differing = 0;
    for (int y = 0; y < again.getHeight(); ++y)
        for (int x = 0; x < again.getWidth(); ++x)
            differing += again.getPixelAt(x, y) != withoutGuides.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "all off again draws what it drew before";
}

TEST(TooltipLook, TheBoxSitsCentredAboveThePointer)
{
    // The text measures 100 by 20 and the box 114 by 25. Its left edge is half the text width
    // before the pointer, and its bottom edge, 270 + 25 = 295, is 5 pixels above it.
    EXPECT_EQ(Harnwick::TooltipLookAndFeel::boxAbove({500, 300}, 100.0f, 20.0f),
              juce::Rectangle<int>(450, 270, 114, 25));

    Harnwick::TooltipLookAndFeel look;
    for (auto text : {"Flip", "A longer tip that the layout may well break into two balanced lines of text"})
    {
        SCOPED_TRACE(text);
        const auto layout = look.layOutText(text, juce::Colours::white);
        EXPECT_LE(layout.getWidth(), 400.0f);
        // The bounds must come from the same layout that is drawn, or a wrapped text would not fit
        // its box. The empty parent area doesn't alter the result.
        EXPECT_EQ(look.getTooltipBounds(text, {500, 300}, {}),
                  Harnwick::TooltipLookAndFeel::boxAbove({500, 300}, layout.getWidth(), layout.getHeight()));
    }
}
