/*
 * Checks how a gradient written as text, such as "linear(90,red,blue)", is read and drawn. The
 * tests pass the text and a layout's stylesheet to setup(), which yields type, angle and stops,
 * and then most of them call drawGradient() with some bounds. That call builds a JUCE gradient,
 * keeps it for the next call with the same bounds and leaves it as the fill of the Graphics, so a
 * fillRect() after it paints the colours. The results are read from the stops, from the kept
 * gradient and its build count, or from pixels of an image.
 */
#include "GuikitTestSupport.h"
#include "LayoutFixture.h"

#include "guikit/GradientBackground.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using fenwood::GradientBackground;
using guikit_test::LayoutFixture;

namespace
{
// The palette entry is what "$accent" resolves to in the first test; the other tests need only a
// stylesheet to hand to setup().
const char* const paletteLayout = R"(
<canvas><Styles><Style name="s"><Palettes><p accent="ff00ff00"/></Palettes></Style></Styles></canvas>)";

// Copies the stops, in the order the gradient holds them, into plain pairs that can be indexed and
// compared with the expected ones; colours become ARGB numbers.
std::vector<std::pair<float, juce::uint32>> stopsOf(const GradientBackground& gradient)
{
    std::vector<std::pair<float, juce::uint32>> stops;

    for (auto& [position, colour] : gradient.stops)
        stops.emplace_back(position, colour.getARGB());

    return stops;
}

// Here green is the palette's accent, ff00ff00. The colour name "green" in a gradient text is the
// darker ff008000, which is why one case below spells that number out.
constexpr juce::uint32 red = 0xffff0000, blue = 0xff0000ff, black = 0xff000000, white = 0xffffffff,
                       green = 0xff00ff00;
} // namespace

// One gradient runs through all the cases in order, so a text that gives no angle is expected to
// show the angle of the case before it. Moving, adding or removing a case can change what its
// neighbours must expect.
TEST(GradientBackground, ReadsTypeAngleAndStopsFromText)
{
    LayoutFixture layout(paletteLayout);
    const float pi = juce::MathConstants<float>::pi;

    struct Case
    {
        const char* text;
        GradientBackground::Type type;
        // In radians, while the text has degrees: 90 is expected as pi / 2.
        float angle;
        std::vector<std::pair<float, juce::uint32>> stops;
    };

    // Commas and semicolons both separate items. Stops without a position are spread evenly: three
    // stops are 1 / 2 apart, at 0, 0.5 and 1. With "25% red" first, the same step leads on from
    // there to 0.75 and 1.25.
    const Case cases[] = {
        {"", GradientBackground::none, 0.0f, {{0.0f, black}, {1.0f, white}}},
        {"linear(90,red,blue)", GradientBackground::linear, pi / 2, {{0.0f, red}, {1.0f, blue}}},
        {"linear(90, red, blue)", GradientBackground::linear, pi / 2, {{0.0f, blue}}}, // both at 0
        {"radial(180;white;$accent)", GradientBackground::radial, pi, {{0.0f, white}, {1.0f, green}}},
        {"linear(0,red,white,blue)",
         GradientBackground::linear,
         0.0f,
         {{0.0f, red}, {0.5f, white}, {1.0f, blue}}},
        {"linear(0,25% red,white,blue)",
         GradientBackground::linear,
         0.0f,
         {{0.25f, red}, {0.75f, white}, {1.25f, blue}}}, // a position sets the running position
        // One stop after the angle lands at 0 instead of spreading by 1 / 0; positions outside 0..1 are
        // kept as written (drawing limits them), and one that is no number is taken as 0.
        {"linear(45,red)", GradientBackground::linear, pi / 4, {{0.0f, red}}},
        {"linear(30)", GradientBackground::linear, pi / 4, {}}, // one item: no stops, the angle stays
        {"solid", GradientBackground::none, pi / 4, {}},        // the angle stays from before
        {"none(0% 40ffffff,52% 15ffffff,100% 00ffffff)",
         GradientBackground::none,
         pi / 4,
         {{0.0f, 0x40ffffff}, {0.52f, 0x15ffffff}, {1.0f, 0x00ffffff}}},
        {"linear(0,-10% red,150% blue)", GradientBackground::linear, 0.0f, {{-0.1f, red}, {1.5f, blue}}},
        {"none(0% red,100% green,150% blue)",
         GradientBackground::none,
         0.0f,
         {{0.0f, red}, {1.0f, 0xff008000}, {1.5f, blue}}},
        {"linear(0,nan% red,inf% blue)",
         GradientBackground::linear,
         0.0f,
         {{0.0f, red}, {std::numeric_limits<float>::infinity(), blue}}},
        {"linear(nan,red,blue)", GradientBackground::linear, 0.0f, {{0.0f, red}, {1.0f, blue}}},
    };

    GradientBackground gradient;
    // Before any setup() a gradient already runs from black to white. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(stopsOf(gradient), (std::vector<std::pair<float, juce::uint32>>{{0.0f, black}, {1.0f, white}}));

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        gradient.setup(c.text, layout.stylesheet());
        EXPECT_EQ(gradient.type, c.type);
        EXPECT_NEAR(gradient.angle, c.angle, 1e-6f);

        const auto stops = stopsOf(gradient);
        // Must stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(stops.size(), c.stops.size());

        for (size_t i = 0; i < stops.size(); ++i)
        {
            // Infinity minus infinity is not a number and so lies within no tolerance; an infinite
            // position is compared exactly.
            if (std::isinf(c.stops[i].first))
                EXPECT_EQ(stops[i].first, c.stops[i].first);
            else
                EXPECT_NEAR(stops[i].first, c.stops[i].first, 1e-6f);

            EXPECT_EQ(stops[i].second, c.stops[i].second);
        }
    }
}

TEST(GradientBackground, EndPointsFollowTheBoundsForEveryType)
{
    LayoutFixture layout(paletteLayout);

    struct Case
    {
        const char* text;
        juce::Rectangle<float> bounds;
        juce::Point<float> first, second;
    };

    // At 0 degrees a linear gradient runs from the middle of the top edge to the middle of the
    // bottom one: for x 10, y 20, 100 x 50 that is (60, 20) to (60, 70). At 90 it runs from right
    // to left. In the radial cases the angle moves the first point only, and the type "none" still
    // gets points, from the centre down to the bottom edge.
    const Case cases[] = {
        {"linear(90,red,blue)", {0, 0, 100, 50}, {100, 25}, {0, 25}},
        {"linear(0,red,blue)", {10, 20, 100, 50}, {60, 20}, {60, 70}},
        {"radial(180,white,black)", {0, 0, 100, 100}, {50, 50}, {50, 100}},
        {"radial(90,white,black)", {0, 0, 100, 100}, {0, 0}, {50, 100}}, // k = -1/2: the top-left corner
        {"none(0% red,100% blue)", {0, 0, 100, 50}, {50, 25}, {50, 50}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new gradient for each case, so that the "none" text, which sets no angle, starts from
        // 0 and not from the 90 degrees before it.
        GradientBackground gradient;
        gradient.setup(c.text, layout.stylesheet());

        juce::Image image(juce::Image::ARGB, 120, 120, true);
        juce::Graphics g(image);
        gradient.drawGradient(g, c.bounds);

        // Filled by drawGradient(), so it is read only after that call.
        const auto& cache = gradient.getCachedGradient();
        EXPECT_NEAR(cache.point1.x, c.first.x, 1e-3f);
        EXPECT_NEAR(cache.point1.y, c.first.y, 1e-3f);
        EXPECT_NEAR(cache.point2.x, c.second.x, 1e-3f);
        EXPECT_NEAR(cache.point2.y, c.second.y, 1e-3f);
        EXPECT_EQ(cache.isRadial, gradient.type == GradientBackground::radial);
        EXPECT_EQ(cache.getNumColours(), 2);
    }
}

TEST(GradientBackground, FillsWithItsColoursAndBuildsOncePerBounds)
{
    LayoutFixture layout(paletteLayout);
    GradientBackground gradient;
    gradient.setup("linear(90,red,blue)", layout.stylesheet());

    juce::Image image(juce::Image::ARGB, 100, 50, true);
    {
        // The Graphics ends with this block, so its drawing is finished before the pixels are
        // read.
        juce::Graphics g(image);
        gradient.drawGradient(g, image.getBounds().toFloat());
        g.fillRect(image.getBounds());
        gradient.drawGradient(g, image.getBounds().toFloat());
        EXPECT_EQ(gradient.getNumCacheBuilds(), 1);

        // Other bounds move the end points, so the kept gradient no longer fits and a second one
        // is built.
        gradient.drawGradient(g, {0, 0, 60, 50});
        EXPECT_EQ(gradient.getNumCacheBuilds(), 2);
    }

    // At 90 degrees red starts at the right edge and blue ends at the left.
    EXPECT_GT(image.getPixelAt(98, 25).getRed(), 240);
    // The centre of pixel 98 is at 98.5 of 100, so blue has a share of 1.5%, about 4 of 255; the
    // limits of 15 and 240 leave room for rounding. Pixel 1 mirrors this.
    EXPECT_LT(image.getPixelAt(98, 25).getBlue(), 15);
    EXPECT_GT(image.getPixelAt(1, 25).getBlue(), 240);
    EXPECT_LT(image.getPixelAt(1, 25).getRed(), 15);

    gradient.setup("linear(90,red,blue)", layout.stylesheet()); // new text: built again
    juce::Graphics g(image);
    gradient.drawGradient(g, image.getBounds().toFloat());
    EXPECT_EQ(gradient.getNumCacheBuilds(), 3);
}

TEST(GradientBackground, StopsAwayFromTheEndsDrawWithoutJuceComplaining)
{
    LayoutFixture layout(paletteLayout);
    GradientBackground gradient;

    // The first colour is placed at the start for JUCE, which paints it from there anyway; an even spread
    // that adds up to slightly more than 1 stays within the end.
    gradient.setup("linear(0,30% red,70% blue)", layout.stylesheet());
    juce::Image image(juce::Image::ARGB, 10, 100, true);
    {
        juce::Graphics g(image);
        gradient.drawGradient(g, image.getBounds().toFloat());
        g.fillRect(image.getBounds());
    }
    EXPECT_GT(image.getPixelAt(5, 1).getRed(), 240);
    EXPECT_LT(image.getPixelAt(5, 1).getBlue(), 15);
    // Row 98 lies beyond the last stop at 70%, where the colour no longer blends, so it can be
    // compared exactly.
    EXPECT_EQ(image.getPixelAt(5, 98).getARGB(), blue);

    // The 26 stops are 1 / 25 apart, a step that a float cannot hold exactly, so the running sum
    // may drift past 1. Letters that name no colour still count as stops. Index 25 below is the
    // last one.
    gradient.setup("linear(0,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z)", layout.stylesheet());
    EXPECT_EQ(gradient.stops.size(), 26u);
    juce::Graphics g(image);
    gradient.drawGradient(g, image.getBounds().toFloat());
    g.fillRect(image.getBounds());
    EXPECT_LE(gradient.getCachedGradient().getColourPosition(25), 1.0);
}

// Stops keep the positions they are written with; JUCE's gradient takes 0..1, so a stop beyond the end
// stands at the end, after the one written there. One stop fills everything with its colour.
TEST(GradientBackground, StopsBeyondTheEndsAndASingleStopDrawAsWritten)
{
    LayoutFixture layout(paletteLayout);

    struct Case
    {
        const char* text;
        juce::uint32 nearTop, nearBottom; // at a tenth of the height from either end
    };
    // In the second case blue, written at -50%, and red, at 0%, both stand at the start; red comes
    // later, so the blend to green begins from red.
    const Case cases[] = {
        {"linear(0,0% ff0000ff,100% ff00ff00,150% ffff0000)", blue, green},
        {"linear(0,-50% ff0000ff,0% ffff0000,100% ff00ff00)", red, green},
        {"linear(0,ff0000ff)", blue, blue},
        {"radial(180,ff0000ff)", blue, blue},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        GradientBackground gradient;
        gradient.setup(c.text, layout.stylesheet());
        juce::Image image(juce::Image::ARGB, 10, 100, true);
        {
            juce::Graphics g(image);
            gradient.drawGradient(g, image.getBounds().toFloat());
            g.fillRect(image.getBounds());
            // Drawn again with the same bounds: stops moved to an end, or a single stop, must not
            // cause another build.
            gradient.drawGradient(g, image.getBounds().toFloat());
        }
        EXPECT_EQ(gradient.getNumCacheBuilds(), 1);

        // Mostly the expected colour: the other channels well below it.
        const auto mostly = [](juce::Colour pixel, juce::uint32 expected)
        {
            // Row 10 is about 10.5% of the way down, so in a blend of two full colours a channel
            // is off by about 27 of 255. The tolerance of 60 allows for that and still tells red,
            // green and blue apart.
            const juce::Colour e(expected);
            return pixel.getAlpha() == 255 && std::abs(pixel.getRed() - e.getRed()) < 60 &&
                   std::abs(pixel.getGreen() - e.getGreen()) < 60 &&
                   std::abs(pixel.getBlue() - e.getBlue()) < 60;
        };
        EXPECT_TRUE(mostly(image.getPixelAt(5, 10), c.nearTop)) << image.getPixelAt(5, 10).toString();
        EXPECT_TRUE(mostly(image.getPixelAt(5, 90), c.nearBottom)) << image.getPixelAt(5, 90).toString();
    }
}
