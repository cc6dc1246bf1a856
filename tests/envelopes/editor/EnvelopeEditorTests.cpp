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
    bool invalidateAll() override
    {
        ++repaints;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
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
    EXPECT_EQ(geo.innerWidth, 180);
    EXPECT_EQ(geo.innerHeight, 80);
    EXPECT_EQ(geo.xToPixel(0.0f), 1);
    EXPECT_EQ(geo.xToPixel(1.0f), 180);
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
        auto& e = makeEditor(300, 150, c.handle);
        e.setHandleSizeLimits(c.limits);
        e.setLineWidthText("1.3%");
        e.setMarkerSizeText("50");
        e.layOut();
        EXPECT_FLOAT_EQ(e.nodePainter.radius, c.radius);
        EXPECT_EQ(e.getMargin(), c.margin);
        EXPECT_EQ(e.getGeometry().innerWidth, 300 - 2 * (int)c.margin);
        EXPECT_NEAR(e.curvePainter.lineWidth, 1.95f, 1e-4f); // of the height, not the width
        EXPECT_EQ(e.playhead.size, 10);
    }
}

TEST_F(EditorTest, TheCachedPictureEqualsTheFullOne)
{
    setSegments({seg(0.0f, 0.3f, 0.1f, 0.9f), seg(0.3f, 0.4f, 0.9f, 0.4f), seg(0.7f, 0.3f, 0.4f, 0.0f)});
    auto& e = makeEditor(240, 120);
    e.playhead.visible = false;
    const auto cached = render();
    EXPECT_TRUE(e.getSnapshot().isValid());
    EXPECT_FALSE(e.needsRedraw());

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
    EXPECT_GT(drawn, 500);
}

TEST_F(EditorTest, AChangeIsPaintedOnceIntoTheSamePicture)
{
    setSegments({seg(0.0f, 0.5f, 0.2f, 0.8f), seg(0.5f, 0.5f, 0.8f, 0.1f)});
    auto& e = makeEditor(240, 120);
    e.playhead.visible = false;
    e.setVisible(true); // a hidden component is never repainted
    auto* counter = new RepaintCounter;
    e.setCachedComponentImage(counter);
    render();
    const auto* pixels = e.getSnapshot().getPixelData();

    for (int change = 0; change < 3; ++change)
    {
        generator->flipEnvelope();
        e.redraw();
        counter->repaints = 0;
        const auto cached = render();

        // The paint that rebuilt the picture asked for no second one, and drew into the picture it had.
        EXPECT_EQ(counter->repaints, 0) << "change " << change;
        EXPECT_FALSE(e.needsRedraw());
        EXPECT_EQ(e.getSnapshot().getPixelData(), pixels);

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
    e.setColour(EnvelopeEditor::lineColourId, juce::Colours::transparentBlack);
    e.updateColours();
    e.playhead.visible = false;
    e.redraw();
    const auto image = render();

    const auto left = e.nodePainter.centreOf(0.0f, 0.2f);
    const auto right = e.nodePainter.centreOf(1.0f, 0.8f);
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
    std::vector<float> meters{0.0f, 0.5f, 1.0f, 2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    auto markerInk = [&]
    {
        const auto image = render();
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                ink += c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200 ? 1 : 0;
            }
        return ink;
    };

    setPlayPosition(meters, 0);
    e.layOut();
    EXPECT_EQ(e.playhead.x, 11);
    EXPECT_FLOAT_EQ(e.playhead.value, 1.0f);
    EXPECT_GT(markerInk(), 0);

    setPlayPosition(meters, 2);
    e.layOut();
    EXPECT_EQ(e.playhead.x, 190);
    EXPECT_EQ(markerInk(), 0);

    setPlayPosition(meters, 1);
    e.layOut();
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

    test_support::pumpMessagesFor(40);
    counter->repaints = 0;
    test_support::pumpMessagesFor(150);
    EXPECT_EQ(counter->repaints, 0); // a still marker

    generator->flipEnvelope();
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return counter->repaints > 0; }, 40));
    EXPECT_TRUE(e.needsRedraw());

    render();
    counter->repaints = 0;
    meters[0] = 0.75f; // the patch moves the play position
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return counter->repaints > 0; }, 40));
    EXPECT_EQ(e.playhead.x, 10 + e.getGeometry().xToPixel(0.75f));
    // Only around the marker's old and new places.
    EXPECT_TRUE(counter->lastArea.contains(e.playhead.bounds.getIntersection(e.getLocalBounds())));
    EXPECT_LT(counter->lastArea.getWidth(), 150);

    counter->repaints = 0;
    test_support::pumpMessagesFor(150);
    EXPECT_EQ(counter->repaints, 0); // and stops again once it stands
}

TEST(TooltipLook, TheBoxSitsCentredAboveThePointer)
{
    EXPECT_EQ(Harnwick::TooltipLookAndFeel::boxAbove({500, 300}, 100.0f, 20.0f),
              juce::Rectangle<int>(450, 270, 114, 25));

    Harnwick::TooltipLookAndFeel look;
    for (auto text : {"Flip", "A longer tip that the layout may well break into two balanced lines of text"})
    {
        SCOPED_TRACE(text);
        const auto layout = look.layOutText(text, juce::Colours::white);
        EXPECT_LE(layout.getWidth(), 400.0f);
        EXPECT_EQ(look.getTooltipBounds(text, {500, 300}, {}),
                  Harnwick::TooltipLookAndFeel::boxAbove({500, 300}, layout.getWidth(), layout.getHeight()));
    }
}
