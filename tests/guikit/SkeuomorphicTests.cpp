#include "PixelProbes.h"

#include "guikit/look/Skeuomorphic.h"

#include <gtest/gtest.h>

#include <cmath>

using fenwood::Skeuomorphic;
using guikit_test::countNear;
using guikit_test::isNear;
using guikit_test::pixelAt;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float startAngle = 1.2f * pi;
constexpr float endAngle = 2.8f * pi;
const juce::Colour fillColour(0xff20c0ff);
const juce::Colour wellColour(50, 51, 61);

juce::Point<float> onCircle(juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

/** A rotary slider over 0..1 drawn by the look into an image of its size. */
juce::Image drawKnob(Skeuomorphic& look, int width, int height, double value, bool enabled = true)
{
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange(0.0, 1.0);
    slider.setValue(value, juce::dontSendNotification);
    slider.setColour(juce::Slider::rotarySliderFillColourId, fillColour);
    slider.setEnabled(enabled);
    slider.setLookAndFeel(&look);
    slider.setBounds(0, 0, width, height);
    auto image = guikit_test::snapshotOf(slider);
    slider.setLookAndFeel(nullptr);
    return image;
}

/** How blue (the fill's strongest channel) a pixel is above its red. */
int glow(juce::Colour c)
{
    return (int)c.getBlue() - (int)c.getRed();
}
} // namespace

TEST(Skeuomorphic, KnobSizeFromTheShorterSide)
{
    Skeuomorphic look;
    EXPECT_EQ(Skeuomorphic::knobSizeFor(15), 0);
    EXPECT_EQ(Skeuomorphic::knobSizeFor(16), 8);
    EXPECT_EQ(Skeuomorphic::knobSizeFor(17), 8);
    EXPECT_EQ(Skeuomorphic::knobSizeFor(27), 18);
    EXPECT_EQ(Skeuomorphic::knobSizeFor(68), 60);

    const auto nothing = drawKnob(look, 15, 15, 0.5);
    EXPECT_EQ(countNear(nothing, nothing.getBounds(), juce::Colours::transparentBlack, 0), 15 * 15);
    drawKnob(look, 200, 15, 0.5);
    EXPECT_TRUE(look.getCachedKnobSizes().empty());

    drawKnob(look, 16, 16, 0.5);
    drawKnob(look, 17, 17, 0.5);
    EXPECT_EQ(look.getCachedKnobSizes(), std::vector<int>{8});

    // Well s x (s + 3) and knob s x s.
    const auto& images = look.getKnobImages(8);
    EXPECT_EQ(images.first.getBounds(), juce::Rectangle<int>(0, 0, 8, 11));
    EXPECT_EQ(images.second.getBounds(), juce::Rectangle<int>(0, 0, 8, 8));
}

TEST(Skeuomorphic, EachSizeBandByProbes)
{
    // m = 27 (s 18), m = 48 (s 40), m = 208 (s 200): at half value.
    Skeuomorphic look;
    const auto v = startAngle + 0.5f * (endAngle - startAngle);
    const auto within = startAngle + 0.2f * (endAngle - startAngle);
    const auto beyond = startAngle + 0.8f * (endAngle - startAngle);

    {
        const auto image = drawKnob(look, 27, 27, 0.5);
        const juce::Point<float> centre(14.0f, 14.0f); // 27 / 2 + 0.5, floored
        // No knob image: the centre shows the bare well. A 3-pixel arc on radius c - 1 up to the value.
        EXPECT_TRUE(isNear(pixelAt(image, centre + juce::Point<float>(0.5f, 0.5f)), wellColour, 2));
        EXPECT_GT(glow(pixelAt(image, onCircle(centre, 8.0f, within))), 100);
        EXPECT_LT(glow(pixelAt(image, onCircle(centre, 8.0f, beyond))), 30);
    }
    {
        const auto image = drawKnob(look, 48, 48, 0.5);
        const juce::Point<float> centre(24.0f, 24.0f);
        // The knob image covers the centre; the thin arc on radius 19 up to the value; no dot.
        EXPECT_FALSE(isNear(pixelAt(image, centre), wellColour, 2));
        EXPECT_GT(glow(pixelAt(image, onCircle(centre, 19.0f, within))), 100);
        EXPECT_LT(glow(pixelAt(image, onCircle(centre, 19.0f, beyond))), 30);
        EXPECT_LT(glow(pixelAt(image, onCircle(centre, 0.4125f * 40.0f, v))), 30);
    }
    {
        const auto image = drawKnob(look, 208, 208, 0.5);
        const juce::Point<float> centre(104.0f, 104.0f);
        // s = 200: the pie's glow rises from 0.952 of radius 99 to the pie's edge at 98.5, clear of the
        // arc on radius 99; the dot lies 0.4125 s along the value angle.
        EXPECT_GT(glow(pixelAt(image, onCircle(centre, 96.0f, within))), 30);
        EXPECT_LT(glow(pixelAt(image, onCircle(centre, 96.0f, beyond))), 15);
        EXPECT_LT(glow(pixelAt(image, onCircle(centre, 92.0f, within))), 15);
        EXPECT_GT(glow(pixelAt(image, onCircle(centre, 99.0f, within))), 100);
        EXPECT_TRUE(isNear(pixelAt(image, onCircle(centre, 82.5f, v)), fillColour, 40));
    }
}

TEST(Skeuomorphic, SecondRimLineFromSixty)
{
    // The rim highlight is a line one pixel below the knob's top edge; from s = 60 a second one follows
    // right under it. Compare the pixel two rows below the edge with the body further down.
    Skeuomorphic look;

    for (const auto& [s, secondLine] : {std::pair{58, false}, std::pair{60, true}, std::pair{80, true}})
    {
        SCOPED_TRACE(s);
        const auto& knob = look.getKnobImages(s).second;
        const auto top = (int)std::ceil(0.15f * (float)s);
        const auto rimRow = knob.getPixelAt(s / 2, top + 2).getBrightness();
        const auto body = knob.getPixelAt(s / 2, top + 5).getBrightness();
        EXPECT_EQ(rimRow > body + 0.02f, secondLine) << rimRow << " against " << body;
    }
}

TEST(Skeuomorphic, EmptyAndFullValue)
{
    Skeuomorphic look;
    const juce::Point<float> centre(24.0f, 24.0f);

    const auto empty = drawKnob(look, 48, 48, 0.0);
    EXPECT_EQ(guikit_test::countPixels(empty, empty.getBounds(), [](juce::Colour c) { return glow(c) > 40; }),
              0);

    const auto full = drawKnob(look, 48, 48, 1.0);
    for (const auto proportion : {0.02f, 0.5f, 0.98f})
        EXPECT_GT(
            glow(pixelAt(full, onCircle(centre, 19.0f, startAngle + proportion * (endAngle - startAngle)))),
            100)
            << proportion;

    EXPECT_LT(glow(pixelAt(full, onCircle(centre, 19.0f, pi))), 30) << "the gap below stays dark";
}

TEST(Skeuomorphic, CentredByTheShorterSideAndBlindToEnabled)
{
    Skeuomorphic look;
    const auto wide = drawKnob(look, 90, 48, 0.5);

    // s = 40 centred at (45, 24): the outline ring touches x 25 and 65, y 4 and 44.
    EXPECT_GT(wide.getPixelAt(25, 24).getAlpha(), 0);
    EXPECT_GT(wide.getPixelAt(64, 24).getAlpha(), 0);
    EXPECT_EQ(wide.getPixelAt(23, 24).getAlpha(), 0);
    EXPECT_EQ(wide.getPixelAt(67, 24).getAlpha(), 0);
    EXPECT_EQ(wide.getPixelAt(45, 2).getAlpha(), 0);

    const auto enabled = drawKnob(look, 70, 70, 0.3, true);
    const auto disabled = drawKnob(look, 70, 70, 0.3, false);
    EXPECT_EQ(countNear(enabled, enabled.getBounds(), {}, 0),
              countNear(disabled, disabled.getBounds(), {}, 0));

    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 70; ++x)
            ASSERT_EQ(enabled.getPixelAt(x, y), disabled.getPixelAt(x, y)) << x << ", " << y;
}

TEST(Skeuomorphic, CacheHoldsSevenSizesAndEmptiesOnTheEighth)
{
    Skeuomorphic look;
    const int sides[] = {30, 40, 50, 60, 70, 80, 90, 100}; // s = 22, 32 ... 92

    for (int i = 0; i < 7; ++i)
        drawKnob(look, sides[i], sides[i], 0.5);

    EXPECT_EQ(look.getCachedKnobSizes(), (std::vector<int>{22, 32, 42, 52, 62, 72, 82}));

    // A cached size is drawn from the cache: the same images come back.
    const auto firstWell = look.getKnobImages(22).first;
    drawKnob(look, 30, 30, 0.9);
    EXPECT_TRUE(look.getKnobImages(22).first == firstWell);

    drawKnob(look, sides[7], sides[7], 0.5);
    EXPECT_EQ(look.getCachedKnobSizes(), std::vector<int>{92});

    // The first size again is rendered anew.
    drawKnob(look, 30, 30, 0.5);
    EXPECT_EQ(look.getCachedKnobSizes(), (std::vector<int>{22, 92}));
    EXPECT_FALSE(look.getKnobImages(22).first == firstWell);
}

namespace
{
/** The knob drawn step by step with a full pie, from the look's cached images. */
juce::Image drawReference(Skeuomorphic& look, int m, float pos)
{
    juce::Image image(juce::Image::ARGB, m, m, true);
    juce::Graphics g(image);
    const auto s = Skeuomorphic::knobSizeFor(m);
    const auto c = s / 2;
    const auto cx = (float)(m / 2 + m % 2), cy = cx; // floor(m / 2 + 0.5)
    const auto ix = (int)cx - c, iy = ix;
    const auto fs = (float)s;
    const auto& images = look.getKnobImages(s);
    const auto v = startAngle + pos * (endAngle - startAngle);
    const auto stroke = [&](float from, float to, float thickness)
    {
        juce::Path arc;
        arc.addCentredArc(cx, cy, (float)c - 1.0f, (float)c - 1.0f, 0.0f, from, to, true);
        g.strokePath(arc, {thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt});
    };

    g.drawImageAt(images.first, ix, iy);

    if (s >= 60)
    {
        const auto d = 0.072f * fs;
        const auto dx = cx - 0.036f * fs + 0.4125f * fs * std::sin(v);
        const auto dy = cy - 0.036f * fs - 0.4125f * fs * std::cos(v);
        {
            juce::Graphics::ScopedSaveState state(g);
            g.setColour(fillColour);
            g.fillEllipse(dx, dy, d, d);
            juce::Path dot;
            dot.addEllipse(dx, dy, d, d);
            g.reduceClipRegion(dot);
            g.setColour(fillColour.brighter(0.15f));
            g.drawEllipse(dx, dy - 1.0f, d, d, 1.5f);
            g.setColour(fillColour.darker(0.3f));
            g.drawEllipse(dx, dy + 0.5f, d, d, 1.5f);
        }
        g.setColour(juce::Colour(0x5c000000));
        g.drawEllipse(dx - 0.5f, dy - 0.5f, d + 1.0f, d + 1.0f, 1.0f);
    }

    if (s <= 19)
    {
        g.setColour(fillColour.brighter(0.5f));
        stroke(startAngle, v, 3.0f);
    }
    else
    {
        juce::ColourGradient glow(juce::Colour(0x00ffffff), cx, cy, fillColour.withAlpha(0.8f), cx,
                                  cy + (float)c - 1.0f, true);
        glow.addColour(0.952, juce::Colour(0x00ffffff));
        g.setGradientFill(glow);
        juce::Path pie;
        pie.addPieSegment((float)ix + 1.5f, (float)iy + 1.5f, fs - 3.0f, fs - 3.0f, startAngle, v, 0.0f);
        g.fillPath(pie);
        g.setColour(fillColour.brighter(0.5f));
        stroke(startAngle, v, 1.5f);
    }

    g.setColour(juce::Colour(0x5c000000));
    g.drawEllipse((float)ix, (float)iy, fs, fs, 1.0f);
    g.setColour(juce::Colours::black);

    if (s >= 20)
        g.drawImageAt(images.second, ix, iy);

    return image;
}
} // namespace

TEST(Skeuomorphic, MatchesTheDrawingWithAFullPie)
{
    // The look leaves out the clear middle of the glowing pie (and the whole pie where the glow cannot
    // show): the pixels must not change by more than edge rounding.
    Skeuomorphic look;

    for (const auto m : {17, 24, 29, 31, 48, 68, 121, 208})
        for (const auto pos : {0.0f, 0.3f, 1.0f})
        {
            SCOPED_TRACE(juce::String(m) + " at " + juce::String(pos));
            const auto drawn = drawKnob(look, m, m, pos);
            const auto reference = drawReference(look, m, pos);
            int worst = 0;

            for (int y = 0; y < m; ++y)
                for (int x = 0; x < m; ++x)
                {
                    const auto a = drawn.getPixelAt(x, y), b = reference.getPixelAt(x, y);
                    worst = std::max(
                        {worst, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                         std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
                }

            EXPECT_LE(worst, 2);
        }
}
