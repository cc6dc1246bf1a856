#include "gui/look/RootLookAndFeel.h"

#include "guikit/PixelProbes.h"

#include <gtest/gtest.h>

using guikit_test::isNear;

namespace
{
const juce::String tip = "Turns the filter's resonance up and down; double-click to reset it";

float fontHeightOf(const juce::TextLayout& layout)
{
    return layout.getNumLines() > 0 && !layout.getLine(0).runs.isEmpty()
               ? layout.getLine(0).runs[0]->font.getHeight()
               : 0.0f;
}
} // namespace

TEST(RootTooltip, ScaleWithTheParentWidth)
{
    const struct
    {
        int parentWidth;
        float scale, textHeight, wrapWidth, extraWidth, extraHeight;
    } cases[] = {{1120, 1.0f, 20.0f, 300.0f, 35.0f, 25.0f}, {896, 0.8f, 16.0f, 240.0f, 28.0f, 20.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parentWidth);
        velkor::RootLookAndFeel look;
        EXPECT_EQ(look.tooltipScale, 1.0f);

        const juce::Rectangle<int> parent(0, 0, c.parentWidth, 800);
        const auto bounds = look.getTooltipBounds(tip, {100, 100}, parent);
        EXPECT_FLOAT_EQ(look.tooltipScale, c.scale);

        const auto layout = velkor::RootLookAndFeel::makeTooltipLayout(
            tip, juce::Colours::black, look.tooltipScale, look.tooltipTypeface);
        EXPECT_FLOAT_EQ(fontHeightOf(layout), c.textHeight);
        EXPECT_LE(layout.getWidth(), c.wrapWidth);
        EXPECT_GT(layout.getNumLines(), 1); // the text is wider than the wrap width on one line

        EXPECT_EQ(bounds.getWidth(), (int)(layout.getWidth() + c.extraWidth));
        EXPECT_EQ(bounds.getHeight(), (int)(layout.getHeight() + c.extraHeight));
        EXPECT_EQ(bounds.getPosition(), juce::Point<int>(124, 106));
    }

    // The typeface is the embedded Nunito Bold.
    velkor::RootLookAndFeel look;
    ASSERT_NE(look.tooltipTypeface, nullptr);
#if JUCE_WINDOWS
    // JUCE on Windows names a typeface made from font data by its full name, and gives it no style.
    EXPECT_EQ(look.tooltipTypeface->getName(), "Nunito Bold");
#else
    EXPECT_EQ(look.tooltipTypeface->getName(), "Nunito");
#endif
}

TEST(RootTooltip, SideOfTheMouseByTheParentsCentre)
{
    velkor::RootLookAndFeel look;
    const juce::Rectangle<int> parent(0, 0, 896, 700); // centre (448, 350)
    const auto first = look.getTooltipBounds("Tip", {100, 100}, parent);
    const auto w = first.getWidth(), h = first.getHeight();

    const struct
    {
        juce::Point<int> mouse, expected;
    } cases[] = {
        {{100, 100}, {124, 106}},           {{600, 100}, {600 - (w + 12), 106}},
        {{100, 500}, {124, 500 - (h + 6)}}, {{600, 500}, {600 - (w + 12), 500 - (h + 6)}},
        {{448, 350}, {472, 356}}, // on both centre lines: right and below
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mouse.toString());
        const auto bounds = look.getTooltipBounds("Tip", c.mouse, parent);
        EXPECT_EQ(bounds.getPosition(), c.expected);
        EXPECT_EQ(bounds.withZeroOrigin(), first.withZeroOrigin());
    }

    // Kept inside a parent that does not start at the origin (centre (498, 390)).
    const juce::Rectangle<int> offset(50, 40, 896, 700);
    EXPECT_EQ(look.getTooltipBounds("Tip", {940, 60}, offset).getPosition(),
              juce::Point<int>(940 - (w + 12), 66));
    EXPECT_EQ(look.getTooltipBounds("Tip", {20, 10}, offset).getPosition(), juce::Point<int>(50, 40));
    const auto corner = look.getTooltipBounds("Tip", {1000, 800}, offset);
    EXPECT_EQ(corner.getBottomRight(), juce::Point<int>(946, 740));
    EXPECT_EQ(corner.withZeroOrigin(), first.withZeroOrigin());
}

TEST(RootTooltip, ATipWiderThanItsParentStartsAtTheLeftEdge)
{
    velkor::RootLookAndFeel look;
    const juce::Rectangle<int> parent(10, 20, 120, 400);
    // Sizes scale with the parent: only a word longer than the wrap width makes a tip wider than it.
    const auto word = juce::String::repeatedString("W", 80);

    for (const int mouseX : {15, 100, 125})
    {
        const auto bounds = look.getTooltipBounds(word, {mouseX, 30}, parent);
        EXPECT_EQ(bounds.getX(), 10) << mouseX;
        EXPECT_EQ(bounds.getWidth(), 120) << mouseX;
    }

    // Taller than the parent: cut to its height from its top.
    const auto flat = look.getTooltipBounds(tip, {500, 10}, {0, 0, 1120, 40});
    EXPECT_EQ(flat.getY(), 0);
    EXPECT_EQ(flat.getHeight(), 40);
}

TEST(RootTooltip, DrawsARoundedBoxInTheLooksColours)
{
    velkor::RootLookAndFeel look;
    const juce::Colour background(0xff894949), outline(0xff00ff00);
    look.setColour(juce::TooltipWindow::backgroundColourId, background);
    look.setColour(juce::TooltipWindow::outlineColourId, outline);
    look.setColour(juce::TooltipWindow::textColourId, juce::Colours::white);

    const auto bounds = look.getTooltipBounds("Tip", {100, 100}, {0, 0, 896, 700});
    juce::Image image(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g(image);
        look.drawTooltip(g, "Tip", bounds.getWidth(), bounds.getHeight());
    }

    const auto w = image.getWidth(), h = image.getHeight();
    EXPECT_TRUE(isNear(image.getPixelAt(4, h / 2), background));
    EXPECT_TRUE(isNear(image.getPixelAt(w / 2, 4), background));
    // A one-pixel outline along the edges, corners of radius 5 left clear.
    EXPECT_TRUE(isNear(image.getPixelAt(0, h / 2), outline, 70));
    EXPECT_TRUE(isNear(image.getPixelAt(w / 2, h - 1), outline, 70));
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(w - 1, h - 1).getAlpha(), 0);
    // The text sits in the middle, in the text colour.
    EXPECT_GT(guikit_test::countNear(image, {w / 4, h / 4, w / 2, h / 2}, juce::Colours::white, 30), 5);
}
