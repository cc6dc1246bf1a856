/*
 * Makes soft shadows and glows by drawing a path into a small one-channel mask, blurring the
 * mask's bytes and using them as alpha for one flat colour. softStroke turns its stroke into an
 * outline and hands it to softFill, which runs blur and then drawMask. The mask is exactly as
 * large as the given area, so light that spreads past the area is cut off.
 */
#include "tools/art/ArtEffects.h"

#include <vector>

namespace velkor
{
namespace
{
void boxPass(juce::uint8* data, int count, int stride, int radius, std::vector<int>& line)
{
    // The values are copied first because the loop below overwrites data while later sums still
    // need the old ones.
    line.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        line[static_cast<std::size_t>(i)] = data[i * stride];

    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = 0; i <= radius && i < count; ++i)
        sum += line[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i)
    {
        // Values past the ends count as 0 but the divisor stays the full window, so shapes fade at
        // the border. With radius 1, the values 0 255 0 become 85 85 85.
        data[i * stride] = static_cast<juce::uint8>((sum + window / 2) / window);
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        if (leaving >= 0)
            sum -= line[static_cast<std::size_t>(leaving)];
        if (entering < count)
            sum += line[static_cast<std::size_t>(entering)];
    }
}
} // namespace

void ArtEffects::blur(juce::Image& mask, int radius)
{
    if (radius <= 0)
        return;
    const juce::Image::BitmapData pixels(mask, juce::Image::BitmapData::readWrite);
    std::vector<int> line;
    // Three passes reach 3 * passRadius pixels: a radius of 3 gives 2 per pass and spreads 6.
    const int passRadius = juce::jmax(1, (radius + 1) / 2);
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < pixels.height; ++y)
            boxPass(pixels.getLinePointer(y), pixels.width, pixels.pixelStride, passRadius, line);
        for (int x = 0; x < pixels.width; ++x)
            boxPass(pixels.getPixelPointer(x, 0), pixels.height, pixels.lineStride, passRadius, line);
    }
}

void ArtEffects::drawMask(juce::Graphics& g, const juce::Image& mask, juce::Rectangle<int> area,
                          juce::Colour colour)
{
    g.saveState();
    g.setColour(colour);
    g.drawImageAt(mask, area.getX(), area.getY(), true);
    g.restoreState();
}

void ArtEffects::softFill(juce::Graphics& g, const juce::Path& path, juce::Rectangle<int> area,
                          juce::Colour colour, int radius, juce::Point<float> offset)
{
    juce::Image mask(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        // This block ends the Graphics before blur reads the pixels.
        juce::Graphics mg(mask);
        mg.setColour(juce::Colours::white);
        mg.fillPath(path, juce::AffineTransform::translation(offset.x - static_cast<float>(area.getX()),
                                                             offset.y - static_cast<float>(area.getY())));
    }
    blur(mask, radius);
    drawMask(g, mask, area, colour);
}

void ArtEffects::softStroke(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& stroke,
                            juce::Rectangle<int> area, juce::Colour colour, int radius)
{
    juce::Path outline;
    stroke.createStrokedPath(outline, path);
    softFill(g, outline, area, colour, radius);
}

juce::ColourGradient ArtEffects::vertical(juce::Colour top, juce::Colour bottom, juce::Rectangle<float> area)
{
    return juce::ColourGradient(top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false);
}

} // namespace velkor
