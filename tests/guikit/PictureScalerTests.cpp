/*
 * Compares a picture scaler with JUCE's own renderer, pixel for pixel. A random but repeatable
 * picture is drawn twice with the same transform, once by the renderer and once by the scaler,
 * into cleared images of equal size and format, and a single differing pixel fails the test. A
 * second test covers the draws the scaler turns down by returning false, where the target has to
 * stay as it was.
 */
#include "guikit/PictureScaler.h"

#include <gtest/gtest.h>

namespace
{
/** A picture with detail in every channel and partly transparent pixels (premultiplied). */
juce::Image busyPicture(int width, int height)
{
    juce::Image picture(juce::Image::ARGB, width, height, true);
    // The seed comes from the size, so a failure can be repeated: 40 by 30 gives seed 40030 on
    // each run.
    juce::Random random(width * 1000 + height);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Columns 0, 7, 14 and so on get a random alpha and the others are opaque, so blending
            // of opaque next to translucent pixels is tested too.
            const auto alpha = (juce::uint8)(x % 7 == 0 ? random.nextInt(256) : 255);
            picture.setPixelAt(x, y,
                               juce::Colour((juce::uint8)random.nextInt(256),
                                            (juce::uint8)random.nextInt(256),
                                            (juce::uint8)random.nextInt(256), alpha));
        }

    return picture;
}

// Only the width and height of `size` count; its position is ignored.
juce::Image drawnByTheRenderer(juce::Image::PixelFormat format, juce::Rectangle<int> size,
                               const juce::Image& picture, const juce::AffineTransform& transform,
                               juce::Graphics::ResamplingQuality quality)
{
    juce::Image target(format, size.getWidth(), size.getHeight(), true);
    juce::Graphics g(target);
    g.setImageResamplingQuality(quality);
    g.drawImageTransformed(picture, transform);
    return target;
}

// Walks the bounds of `a`, so both images must have the same size. The comparison is exact and
// includes alpha.
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                ++count;

    return count;
}
} // namespace

// Up, down, stretched one way only, moved by fractions, hanging over every edge of the target, and a
// part of a filmstrip: each one into an image with alpha and into one without.
TEST(PictureScaler, DrawsThePixelsOfTheRenderersBilinearFilter)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> picture;
        // The part of the picture that is drawn; `picture` and `target` only supply sizes.
        juce::Rectangle<int> area;
        juce::Rectangle<int> target;
        juce::AffineTransform transform;
    };

    // "up" fills its target exactly (40 * 1.6 = 64, 30 * 1.6 = 48). "over every edge" spans -7.3
    // to 67.7 across and -9.6 to 65.4 down in a target of 60. The filmstrip case takes the third
    // of five frames, rows 48 to 71.
    const Case cases[] = {
        {"up", {0, 0, 40, 30}, {0, 0, 40, 30}, {0, 0, 64, 48}, juce::AffineTransform::scale(1.6f)},
        {"down",
         {0, 0, 120, 90},
         {0, 0, 120, 90},
         {0, 0, 64, 48},
         juce::AffineTransform::scale(0.53f, 0.51f)},
        {"stretched and moved by fractions",
         {0, 0, 54, 30},
         {0, 0, 54, 30},
         {0, 0, 80, 61},
         juce::AffineTransform::scale(1.137f, 1.42f).translated(0.37f, 0.81f)},
        {"over every edge",
         {0, 0, 50, 50},
         {0, 0, 50, 50},
         {0, 0, 60, 60},
         juce::AffineTransform::scale(1.5f).translated(-7.3f, -9.6f)},
        {"a frame of a filmstrip",
         {0, 0, 24, 24 * 5},
         {0, 48, 24, 24},
         {0, 0, 31, 31},
         juce::AffineTransform::scale(29.0f / 24.0f, 28.6f / 24.0f).translated(1.2f, 0.4f)},
    };

    // The scaler is given no quality, so its one result has to match the renderer at both medium
    // and high.
    for (const auto& c : cases)
        for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
            for (const auto quality :
                 {juce::Graphics::mediumResamplingQuality, juce::Graphics::highResamplingQuality})
            {
                SCOPED_TRACE(juce::String(c.name) + (format == juce::Image::RGB ? ", no alpha" : ", alpha"));
                // A clipped image shares the pixels of the whole picture, so the neighbouring
                // frames of the strip lie directly above and below the area.
                const auto picture =
                    busyPicture(c.picture.getWidth(), c.picture.getHeight()).getClippedImage(c.area);
                const auto expected = drawnByTheRenderer(format, c.target, picture, c.transform, quality);

                juce::Image scaled(format, c.target.getWidth(), c.target.getHeight(), true);
                ASSERT_TRUE(fenwood::PictureScaler::draw(scaled, picture, c.transform));
                EXPECT_EQ(differingPixels(scaled, expected), 0);
            }
}

TEST(PictureScaler, LeavesToTheRendererWhatItDoesNotDraw)
{
    const auto picture = busyPicture(20, 20);
    juce::Image target(juce::Image::ARGB, 40, 40, true);

    EXPECT_FALSE(fenwood::PictureScaler::draw(target, picture, juce::AffineTransform::rotation(0.3f)));
    EXPECT_FALSE(
        fenwood::PictureScaler::draw(target, picture, juce::AffineTransform::translation(2.5f, 1.0f)));
    // A plain scale of an ARGB picture is accepted in the test above, so here it is the RGB source
    // that is refused.
    EXPECT_FALSE(fenwood::PictureScaler::draw(target, picture.convertedToFormat(juce::Image::RGB),
                                              juce::AffineTransform::scale(1.5f)));
    // The point (10, 10) lies under the picture with all three transforms, so a refused call that
    // had drawn anyway would show here.
    EXPECT_EQ(target.getPixelAt(10, 10).getARGB(), 0u);
}
