/*
 * Checks the list of embedded picture names and the drawing of one frame out of a film strip. The
 * expected names are counted straight from the embedded resource table. The drawing tests paint
 * from a strip whose frames differ in colour onto a clear target, so a probed pixel tells which
 * frame landed there, and an alpha of 0 tells that nothing did.
 */
#include "guikit/SettableProperty.h"

#include "resources/BinaryData.h"

#include <gtest/gtest.h>

using fenwood::drawImageFrame;

TEST(ImageResourceNames, AllEmbeddedPicturesInNaturalOrder)
{
    const auto names = fenwood::getImageResourceNames();

    int expected = 0;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name(BinaryData::namedResourceList[i]);
        expected += name.endsWithIgnoreCase("_png") || name.endsWithIgnoreCase("_jpg") ||
                    name.endsWithIgnoreCase("_svg");
    }

    EXPECT_EQ(names.size(), expected);
    // Pins the total at 145, so adding or removing an embedded picture means changing this number
    // too.
    EXPECT_EQ(names.size(), 128 + 17);
    EXPECT_TRUE(names.contains("Icon_Attack_svg"));
    EXPECT_TRUE(names.contains("Knob_Panel_png"));
    EXPECT_FALSE(names.contains("canvas_xml"));
    EXPECT_FALSE(names.contains("NunitoBold_ttf"));

    // Natural order compares runs of digits as numbers, which puts a name ending in 2 before one
    // ending in 10.
    for (int i = 1; i < names.size(); ++i)
        EXPECT_LE(names[i - 1].compareNatural(names[i]), 0) << names[i - 1] << " before " << names[i];
}

namespace
{
/** A 50 x 500 film strip of ten 50 x 50 frames, frame i filled with its own colour. */
juce::Image makeStrip()
{
    juce::Image strip(juce::Image::ARGB, 50, 500, true);
    juce::Graphics g(strip);

    for (int i = 0; i < 10; ++i)
    {
        g.setColour(juce::Colour::fromRGB((juce::uint8)(25 * i), (juce::uint8)(250 - 25 * i), 100));
        g.fillRect(0, 50 * i, 50, 50);
    }

    return strip;
}

// Repeats the formula in makeStrip, so the two must change together. Frame 2 is (50, 200, 100) and
// frame 9 is (225, 25, 100).
juce::Colour frameColour(int i)
{
    return juce::Colour::fromRGB((juce::uint8)(25 * i), (juce::uint8)(250 - 25 * i), 100);
}
} // namespace

TEST(DrawImageFrame, DrawsOneFrameScaledToTheTarget)
{
    const auto strip = makeStrip();
    juce::Image target(juce::Image::ARGB, 130, 130, true);
    {
        juce::Graphics g(target);
        // Source y 100 with frames 50 high is frame 2. It covers target pixels 10 to 109 both
        // ways, which is why the probes below sit on 109 and 110.
        drawImageFrame(nullptr, g, strip, 10.0f, 10.0f, 100.0f, 100.0f, 0.0f, 100.0f, 50.0f, 50.0f);
    }

    // The third frame, doubled, with its top-left corner at (10, 10).
    for (auto [x, y] : {std::pair{10, 10}, {109, 10}, {10, 109}, {109, 109}, {60, 60}})
        EXPECT_EQ(target.getPixelAt(x, y), frameColour(2)) << x << ", " << y;

    for (auto [x, y] : {std::pair{9, 9}, {110, 60}, {60, 110}, {60, 9}})
        EXPECT_EQ(target.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
}

TEST(DrawImageFrame, ClipsAtTheImageEdgeAndKeepsTheScale)
{
    const auto strip = makeStrip();
    juce::Image target(juce::Image::ARGB, 130, 130, true);
    {
        juce::Graphics g(target);
        // The last frame and 50 pixels below the strip: only the frame is drawn, still doubled.
        drawImageFrame(nullptr, g, strip, 10.0f, 10.0f, 100.0f, 200.0f, 0.0f, 450.0f, 50.0f, 100.0f);
    }

    EXPECT_EQ(target.getPixelAt(60, 60), frameColour(9));
    EXPECT_EQ(target.getPixelAt(60, 109), frameColour(9));
    // If the 50 rows left of the source were stretched over the full 200 pixels of the
    // destination, this pixel would be coloured.
    EXPECT_EQ(target.getPixelAt(60, 111).getAlpha(), 0);
}

TEST(DrawImageFrame, DrawsNothingForAnInvalidImageOrAFrameWithoutArea)
{
    const auto strip = makeStrip();

    struct Case
    {
        const char* name;
        juce::Image image;
        float srcWidth, srcHeight;
    };

    // NaN has a case of its own because a test such as "width <= 0" is false for it and would let
    // it through.
    const Case cases[] = {
        {"invalid image", juce::Image(), 50.0f, 50.0f}, {"zero width", strip, 0.0f, 50.0f},
        {"negative height", strip, 50.0f, -5.0f},       {"not a number", strip, std::nanf(""), 50.0f},
        {"under one pixel", strip, 0.5f, 50.0f},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Image target(juce::Image::ARGB, 60, 60, true);
        {
            juce::Graphics g(target);
            drawImageFrame(nullptr, g, c.image, 0.0f, 0.0f, 60.0f, 60.0f, 0.0f, 0.0f, c.srcWidth,
                           c.srcHeight);
        }

        for (int y = 0; y < 60; y += 7)
            for (int x = 0; x < 60; x += 7)
                ASSERT_EQ(target.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
    }
}
