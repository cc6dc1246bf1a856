#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace guikit_test
{

/** Every channel, alpha included, within the tolerance. */
inline bool isNear(juce::Colour a, juce::Colour b, int tolerance = 4)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** The pixel at a point given in floating-point coordinates (the pixel that contains it). */
inline juce::Colour pixelAt(const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt((int)std::floor(p.x), (int)std::floor(p.y));
}

/** How many pixels of the area (clipped to the image) satisfy the condition. */
inline int countPixels(const juce::Image& image, juce::Rectangle<int> area,
                       const std::function<bool(juce::Colour)>& condition)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (condition(image.getPixelAt(x, y)))
                ++count;

    return count;
}

inline int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    return countPixels(image, area, [&](juce::Colour c) { return isNear(c, colour, tolerance); });
}

/** How many pixels of the area the image shows otherwise than the drawing `whole` (the same area drawn at
    full alpha) blended half and half over the opaque colour `beneath`, as JUCE draws a component at alpha
    0.5. Any pixel that lets through less or more of what lies beneath counts. */
inline int pixelsNotHalfOver(const juce::Image& shown, const juce::Image& whole, juce::Colour beneath,
                             juce::Rectangle<int> area, int tolerance = 3)
{
    int count = 0;
    area = area.getIntersection(shown.getBounds()).getIntersection(whole.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // Drawn in a layer of alpha 0.5: half of the whole drawing (premultiplied, as it lies over the
            // opaque colour), half of what lies beneath.
            const auto w = whole.getPixelAt(x, y);
            const auto mix = [](juce::uint8 a, juce::uint8 b) { return (juce::uint8)((a + b + 1) / 2); };
            const juce::Colour expected(mix(w.getRed(), beneath.getRed()),
                                        mix(w.getGreen(), beneath.getGreen()),
                                        mix(w.getBlue(), beneath.getBlue()), (juce::uint8)255);

            if (!isNear(shown.getPixelAt(x, y), expected, tolerance))
                ++count;
        }

    return count;
}

/** The component and its children painted into an image of its size, without a window. */
inline juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

/** Writes the image as a PNG into the test's working folder, for a person to look at. */
inline bool writePng(const juce::Image& image, const juce::String& fileName)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(fileName);
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

} // namespace guikit_test
