/*
 * Lists the embedded picture resources by the endings of their names, and draws one frame of an
 * image scaled into a destination rectangle. The drawing goes through a ScaledPicture when the
 * caller passes one, and straight to the context otherwise.
 */
#include "guikit/SettableProperty.h"

#include "resources/BinaryData.h"

#include <cmath>

namespace fenwood
{

juce::StringArray getImageResourceNames()
{
    juce::StringArray names;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name(BinaryData::namedResourceList[i]);

        if (name.endsWithIgnoreCase("_png") || name.endsWithIgnoreCase("_jpg") ||
            name.endsWithIgnoreCase("_svg"))
            names.add(name);
    }

    // Natural order compares numbers by value: "knob2_png" comes before "knob10_png".
    names.sortNatural();
    return names;
}

void drawImageFrame(juce::Component*, juce::Graphics& g, const juce::Image& image, float destX, float destY,
                    float destWidth, float destHeight, float srcX, float srcY, float srcWidth,
                    float srcHeight, ScaledPicture* kept, juce::Graphics::ResamplingQuality quality)
{
    // A frame without area (or not a number) would scale by infinity.
    if (!image.isValid() || !(srcWidth > 0.0f) || !(srcHeight > 0.0f))
        return;

    // The casts below have no defined result for an infinity or a NaN.
    for (float value : {destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight})
        if (!std::isfinite(value))
            return;

    const juce::Rectangle<int> source((int)srcX, (int)srcY, (int)srcWidth, (int)srcHeight);
    const auto transform =
        juce::AffineTransform::scale(destWidth / srcWidth, destHeight / srcHeight).translated(destX, destY);

    if (kept != nullptr)
    {
        // The limit is the destination widened to whole pixels: from 10.5 with width 20 it runs
        // from 10 to 31. Opaque is false, as nothing here has looked at the pixels.
        const auto whole =
            juce::Rectangle<float>(destX, destY, destWidth, destHeight).getSmallestIntegerContainer();
        kept->draw(g, image, source, transform, whole, quality, false);
        return;
    }

    const auto frame = image.getClippedImage(source);

    // A source rectangle wholly outside the image leaves no frame.
    if (!frame.isValid())
        return;

    g.drawImageTransformed(frame, transform, false);
}

} // namespace fenwood
