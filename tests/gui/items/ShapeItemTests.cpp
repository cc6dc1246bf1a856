#include "ProgramItemFixture.h"

#include "gui/items/DropShadowItem.h"
#include "gui/items/RectangleItem.h"
#include "gui/items/RotaryArcItem.h"

#include <cmath>

using namespace items_test;
using guikit_test::countPixels;
using guikit_test::isNear;

namespace
{
const juce::Colour red(0xffff0000), green(0xff00ff00), blue(0xff0000ff);

bool isOpaqueWhite(juce::Colour c)
{
    return c == juce::Colours::white;
}

/** The point at a radius and an angle (clockwise from 12 o'clock) about a centre. */
juce::Point<float> onCircle(juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference(radius, angle);
}

/** Collects JUCE's assertion reports while it lives. */
struct AssertionCatcher : juce::Logger
{
    AssertionCatcher() { juce::Logger::setCurrentLogger(this); }
    ~AssertionCatcher() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        if (message.contains("JUCE Assertion"))
            reports.add(message);
    }
    juce::StringArray reports;
};
} // namespace

class ShapeItemTest : public ProgramItemTest
{
protected:
    template <typename Item>
    juce::Image shapeImage(const juce::String& type, const juce::String& attributes, int width, int height)
    {
        build("<" + type + R"( id="shape" class="nomargin" )" + attributes + "/>", width, height);
        auto& component = *item<Item>("shape").getWrappedComponent();
        EXPECT_EQ(component.getBounds(), juce::Rectangle<int>(width, height));
        return render(component);
    }
};

//======================================================================================================
TEST_F(ShapeItemTest, ABareRectangleFillsItsAreaInWhiteWithSquareCorners)
{
    const auto image = shapeImage<velkor::RectangleItem>("Rectangle", {}, 60, 30);
    writeSheet("shape-rectangle-bare.png", {image});
    EXPECT_EQ(countPixels(image, image.getBounds(), isOpaqueWhite), 60 * 30);

    bool clicks = true, childClicks = true;
    item<velkor::RectangleItem>("shape").getRectangle().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);
}

TEST_F(ShapeItemTest, RectangleSizesArePixelsOrPercentOfTheHeightOrOfTheWidth)
{
    // Fill and outline share the rectangle inset by half the line width; the radius is 50 % of the height,
    // or of the width when stretched (which JUCE limits to half the shorter side).
    auto expected = [](float radius)
    {
        juce::Image image(juce::Image::ARGB, 100, 40, true);
        juce::Graphics g(image);
        const juce::Rectangle<float> area(1.0f, 1.0f, 98.0f, 38.0f);
        g.setColour(blue);
        g.fillRoundedRectangle(area, radius);
        g.setColour(red);
        g.drawRoundedRectangle(area, radius, 2.0f);
        return image;
    };

    const juce::String attributes = R"(line-width="2" corner-radius="50%" line="ffff0000" fill="ff0000ff")";
    const auto byHeight = shapeImage<velkor::RectangleItem>("Rectangle", attributes, 100, 40);
    const auto byWidth =
        shapeImage<velkor::RectangleItem>("Rectangle", attributes + R"( stretch-horizontal="1")", 100, 40);
    const auto pixels = shapeImage<velkor::RectangleItem>(
        "Rectangle", R"(line-width="2" corner-radius="6" line="ffff0000" fill="ff0000ff")", 100, 40);
    writeSheet("shape-rectangles.png", {byHeight, byWidth, pixels, expected(20.0f)});

    EXPECT_EQ(countDifferent(byHeight, expected(20.0f)), 0);
    EXPECT_GT(countDifferent(byHeight, expected(10.0f)), 0);
    EXPECT_EQ(countDifferent(byWidth, expected(50.0f)), 0);
    EXPECT_EQ(countDifferent(pixels, expected(6.0f)), 0);

    // The outline's paint and the fill's paint.
    EXPECT_TRUE(isNear(byHeight.getPixelAt(50, 1), red, 8));
    EXPECT_TRUE(isNear(byHeight.getPixelAt(50, 20), blue, 8));
    EXPECT_EQ(byHeight.getPixelAt(0, 0).getAlpha(), 0);
}

TEST_F(ShapeItemTest, AGradientReadFromTheNodeReplacesTheFillColour)
{
    const auto image = shapeImage<velkor::RectangleItem>(
        "Rectangle", R"x(fill-gradient="linear(90,ffff0000,ff0000ff)" fill="ff00ff00")x", 100, 20);
    writeSheet("shape-rectangle-gradient.png", {image});

    EXPECT_EQ(countPixels(image, image.getBounds(), [](juce::Colour c) { return c.getGreen() > 8; }), 0);
    EXPECT_NE(image.getPixelAt(2, 10), image.getPixelAt(97, 10));
}

//======================================================================================================
TEST_F(ShapeItemTest, ABareRotaryArcHasItsStrokeRadiusSweepAndThumb)
{
    const juce::String colours = R"(line="ffff0000" fill="ff00ff00" thumb="ff0000ff")";
    const auto image = shapeImage<velkor::RotaryArcItem>("RotaryArc", colours, 100, 100);

    // Stroke 8 (10 % of the 80-pixel square), radius 36 about (50, 50): background arc -2.25 to 2.25 with
    // square ends, value arc from -2.25 to straight up with butt ends, a thumb of diameter 16 at (50, 14).
    juce::Image expected(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(expected);
        juce::Path background, value;
        background.addCentredArc(50.0f, 50.0f, 36.0f, 36.0f, 0.0f, -2.25f, 2.25f, true);
        value.addCentredArc(50.0f, 50.0f, 36.0f, 36.0f, 0.0f, -2.25f, 0.0f, true);
        g.setColour(red);
        g.strokePath(background, {8.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square});
        g.setColour(green);
        g.strokePath(value, {8.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt});
        g.setColour(blue);
        g.fillEllipse(42.0f, 6.0f, 16.0f, 16.0f);
    }
    writeSheet("shape-rotary-arc.png", {image, expected});
    EXPECT_EQ(countDifferent(image, expected), 0);

    const juce::Point<float> centre(50.0f, 50.0f);
    EXPECT_TRUE(isNear(image.getPixelAt(50, 14), blue, 0));
    EXPECT_TRUE(isNear(image.getPixelAt(50, 7), blue, 0));
    EXPECT_EQ(image.getPixelAt(50, 4).getAlpha(), 0);
    EXPECT_TRUE(isNear(guikit_test::pixelAt(image, onCircle(centre, 36.0f, -1.0f)), green, 0));
    EXPECT_TRUE(isNear(guikit_test::pixelAt(image, onCircle(centre, 36.0f, 1.0f)), red, 0));
    EXPECT_TRUE(isNear(guikit_test::pixelAt(image, onCircle(centre, 34.0f, 1.0f)), red, 0));
    EXPECT_EQ(guikit_test::pixelAt(image, onCircle(centre, 30.0f, 1.0f)).getAlpha(), 0);
    EXPECT_EQ(guikit_test::pixelAt(image, onCircle(centre, 42.0f, 1.0f)).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(50, 50).getAlpha(), 0);

    // The square end of the background arc reaches half the stroke past the end angle; straight below the
    // centre (angle pi) there is nothing.
    const auto end = onCircle(centre, 36.0f, 2.25f);
    const auto along = juce::Point<float>(std::cos(2.25f), std::sin(2.25f)); // the sweep's direction there
    EXPECT_TRUE(isNear(guikit_test::pixelAt(image, end + along * 2.5f), red, 0));
    EXPECT_EQ(image.getPixelAt(50, 86).getAlpha(), 0);

    bool clicks = true, childClicks = true;
    item<velkor::RotaryArcItem>("shape").getArc().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);
}

TEST_F(ShapeItemTest, RotaryArcAttributesAndStrokeStyles)
{
    const juce::String colours = R"(line="ffff0000" fill="ff00ff00" thumb="ff0000ff" )";
    const juce::Point<float> centre(50.0f, 50.0f);
    auto countOf = [](const juce::Image& image, juce::Colour colour)
    { return guikit_test::countNear(image, image.getBounds(), colour, 0); };

    // Equal start and position: only the thumb; equal angles: no background arc.
    const auto noValue =
        shapeImage<velkor::RotaryArcItem>("RotaryArc", colours + R"(arc-Start="0.5")", 100, 100);
    EXPECT_EQ(countOf(noValue, green), 0);
    EXPECT_GT(countOf(noValue, red), 500);
    EXPECT_GT(countOf(noValue, blue), 150);

    const auto noBackground = shapeImage<velkor::RotaryArcItem>(
        "RotaryArc", colours + R"(start-angle="1" end-angle="1")", 100, 100);
    EXPECT_EQ(countOf(noBackground, red), 0);
    EXPECT_GT(countOf(noBackground, blue), 150);

    // The start is spelt with a capital S: in lower case it is no attribute of the arc.
    const auto lowerCase =
        shapeImage<velkor::RotaryArcItem>("RotaryArc", colours + R"(arc-start="0.5")", 100, 100);
    EXPECT_GT(countOf(lowerCase, green), 500);

    // A value arc beginning straight up: butt ends leave the background showing just before it, round ends
    // cover it; the background's round end no longer reaches the square's corner.
    const auto butt = shapeImage<velkor::RotaryArcItem>(
        "RotaryArc", colours + R"(arc-Start="0.5" arc-position="0.75" line-width="12")", 100, 100);
    const auto round = shapeImage<velkor::RotaryArcItem>(
        "RotaryArc", colours + R"(arc-Start="0.5" arc-position="0.75" line-width="12" round-ends="1")", 100,
        100);
    writeSheet("shape-rotary-arc-ends.png", {noValue, noBackground, lowerCase, butt, round});

    const auto radius = (80.0f - 12.0f) / 2.0f;
    const auto beforeStart = onCircle(centre, radius, 0.0f) + juce::Point<float>(-3.0f, 0.0f);
    EXPECT_TRUE(isNear(guikit_test::pixelAt(butt, beforeStart), red, 0));
    EXPECT_TRUE(isNear(guikit_test::pixelAt(round, beforeStart), green, 0));

    const auto end = onCircle(centre, radius, 2.25f);
    const juce::Point<float> along(std::cos(2.25f), std::sin(2.25f));
    const juce::Point<float> outward(std::sin(2.25f), -std::cos(2.25f));
    const auto corner = end + along * 5.0f + outward * 5.0f;
    EXPECT_TRUE(isNear(guikit_test::pixelAt(butt, corner), red, 0));
    EXPECT_EQ(guikit_test::pixelAt(round, corner).getAlpha(), 0);
}

TEST_F(ShapeItemTest, RotaryArcFollowsItsBoundStateProperties)
{
    build(R"(<RotaryArc id="shape" class="nomargin" fill="ff00ff00" arc-position-value="knob:position"
              start-angle-value="knob:from"/>)",
          100, 100);
    auto& arc = item<velkor::RotaryArcItem>("shape").getArc();
    auto position = processor.canvasState.getPropertyAsValue("knob:position");

    position.setValue(1.7);
    ASSERT_TRUE(pumpMessagesUntil([&] { return arc.getArcPosition() == 1.0f; }));
    const auto full = render(arc);
    EXPECT_TRUE(isNear(guikit_test::pixelAt(full, onCircle({50.0f, 50.0f}, 36.0f, 2.0f)), green, 0));

    position.setValue(-1.0);
    ASSERT_TRUE(pumpMessagesUntil([&] { return arc.getArcPosition() == 0.0f; }));
    EXPECT_EQ(guikit_test::countNear(render(arc), {0, 0, 100, 100}, green, 0), 0);

    processor.canvasState.getPropertyAsValue("knob:from").setValue(-1.0);
    ASSERT_TRUE(pumpMessagesUntil([&] { return arc.getStartAngle() == -1.0f; }));

    // A value that is no number leaves the arc as it was.
    position.setValue(std::nan(""));
    pumpMessagesFor(30);
    EXPECT_EQ(arc.getArcPosition(), 0.0f);

    // An angle of millions of turns is kept to four turns, so the arc still paints.
    processor.canvasState.getPropertyAsValue("knob:from").setValue(1.0e30);
    ASSERT_TRUE(pumpMessagesUntil([&] { return arc.getStartAngle() > 0.0f; }));
    EXPECT_FLOAT_EQ(arc.getStartAngle(), 8.0f * juce::MathConstants<float>::pi);
    position.setValue(1.0);
    ASSERT_TRUE(pumpMessagesUntil([&] { return arc.getArcPosition() == 1.0f; }));
    render(arc);
}

//======================================================================================================
TEST_F(ShapeItemTest, ABareDropShadowIsTenPixelsOfBlackAroundTheInsetRectangle)
{
    const auto image = shapeImage<velkor::DropShadowItem>("DropShadow", {}, 60, 60);
    EXPECT_TRUE(item<velkor::DropShadowItem>("shape").getShadow().getCachedComponentImage() != nullptr);

    juce::Image expected(juce::Image::ARGB, 60, 60, true);
    {
        juce::Image shape(juce::Image::ARGB, 60, 60, true);
        juce::Graphics(shape).fillAll(juce::Colours::transparentBlack);
        {
            juce::Graphics g(shape);
            g.setColour(juce::Colours::black);
            g.fillRect(5, 5, 50, 50);
        }
        juce::Graphics g(expected);
        juce::DropShadow(juce::Colours::black, 10, {}).drawForImage(g, shape);
    }
    writeSheet("shape-drop-shadow.png", {image, expected});
    EXPECT_EQ(countDifferent(image, expected, 1), 0);

    // Black throughout, opaque in the middle, fading towards the edges.
    EXPECT_EQ(image.getPixelAt(30, 30), juce::Colours::black);
    EXPECT_LT(image.getPixelAt(0, 30).getAlpha(), image.getPixelAt(5, 30).getAlpha());
    EXPECT_LT(image.getPixelAt(5, 30).getAlpha(), image.getPixelAt(12, 30).getAlpha());
    EXPECT_EQ(countPixels(image, image.getBounds(),
                          [](juce::Colour c) { return c.getAlpha() > 0 && c.getBrightness() > 0.0f; }),
              0);
}

TEST_F(ShapeItemTest, AZeroRadiusKeepsTheShadowRadiusAndEveryRadiusIsKeptToTheComponent)
{
    build(R"(<DropShadow id="shape" class="nomargin" radius="4" colour="ffff0000"/>)", 60, 40);
    auto& shadow = item<velkor::DropShadowItem>("shape").getShadow();
    EXPECT_EQ(shadow.getShadowRadius(), "4");
    EXPECT_EQ(shadow.getBlurRadius(), 4);
    EXPECT_TRUE(isNear(render(shadow).getPixelAt(30, 20), red, 0));

    nodeOf("shape").setProperty("radius", "0", nullptr);
    EXPECT_EQ(shadow.getShadowRadius(), "4");
    nodeOf("shape").setProperty("radius", "25%", nullptr);
    EXPECT_EQ(shadow.getBlurRadius(), 10);
    nodeOf("shape").setProperty("stretch-horizontal", "1", nullptr);
    EXPECT_EQ(shadow.getBlurRadius(), 15);

    // Below one pixel, JUCE's shadow has no radius to blur with; beyond the smaller side, the blur would
    // take seconds. Both are kept within those bounds, and a side under 3 pixels draws no shadow at all.
    AssertionCatcher catcher;
    struct Case
    {
        const char* radius;
        int width, height, blur;
        bool paints; // a radius of the whole height leaves no shape to cast a shadow
    };
    const Case cases[] = {
        {"0.5", 60, 40, 1, true},    {"-3", 60, 40, 1, true},  {"100000", 60, 40, 40, false},
        {"1e39", 60, 40, 40, false}, {"39", 60, 40, 39, true}, {"nonsense", 60, 40, 10, true},
        {"4", 2, 50, 2, false},      {"4", 50, 2, 2, false},   {"1", 3, 3, 1, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.radius) + " on " + juce::String(c.width) + " x " +
                     juce::String(c.height));
        build(juce::String(R"(<DropShadow id="shape" class="nomargin" radius=")") + c.radius + "\"/>",
              c.width, c.height);
        auto& small = item<velkor::DropShadowItem>("shape").getShadow();
        EXPECT_EQ(small.getBlurRadius(), c.blur);

        const auto image = render(small);
        const auto painted =
            countPixels(image, image.getBounds(), [](juce::Colour colour) { return colour.getAlpha() > 0; });
        EXPECT_EQ(painted > 0, c.paints);
    }

    EXPECT_TRUE(catcher.reports.isEmpty()) << catcher.reports.joinIntoString("\n");
}
