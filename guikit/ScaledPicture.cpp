/*
 * Draws a part of an image through a transform, reusing the scaled pixels of the last paint where
 * it can. A request that scales and moves is described by a Key; when it differs from the stored
 * one, the picture is scaled anew into the kept image. The kept image is then copied to its place.
 * One object holds one scaled copy, so alternating between two requests scales at each paint.
 */
#include "guikit/ScaledPicture.h"

#include "guikit/PictureScaler.h"

#include <cmath>

namespace fenwood
{

namespace
{
// 2.0 passes and 2.5 does not; a NaN is unequal to itself and fails too.
bool isWhole(float value)
{
    return value == std::floor(value);
}
} // namespace

bool ScaledPicture::Key::operator==(const Key& other) const
{
    // The source is compared by the identity of its pixel data, not by its contents.
    return source == other.source && sourceArea == other.sourceArea && transform == other.transform &&
           size == other.size && pixelScale == other.pixelScale && quality == other.quality &&
           opaque == other.opaque;
}

void ScaledPicture::draw(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> sourceArea,
                         const juce::AffineTransform& transform, juce::Rectangle<int> limit,
                         juce::Graphics::ResamplingQuality quality, bool opaque)
{
    const auto area = sourceArea.getIntersection(image.getBounds());

    if (!image.isValid() || area.isEmpty())
        return;

    // A move by whole pixels needs no resampling, so keeping a copy pays only for opaque paint,
    // where the copy also spares the blending.
    const bool movesByWholePixels = transform.isOnlyTranslation() && isWhole(transform.getTranslationX()) &&
                                    isWhole(transform.getTranslationY());
    const bool onlyScalesAndMoves = transform.mat01 == 0.0f && transform.mat10 == 0.0f;

    if ((movesByWholePixels && !opaque) || !onlyScalesAndMoves)
    {
        const juce::Graphics::ScopedSaveState state(g);
        g.setImageResamplingQuality(quality);
        g.drawImageTransformed(image.getClippedImage(area), transform);
        return;
    }

    // For example, a 100 x 50 area scaled by 0.5 and moved to (10.25, 4) covers x 10.25 to 60.25,
    // so the container runs from 10 to 61 and is 51 x 25.
    const auto drawn = area.withZeroOrigin()
                           .toFloat()
                           .transformedBy(transform)
                           .getSmallestIntegerContainer()
                           .getIntersection(limit);

    if (drawn.isEmpty())
        return;

    // Rounded up, so a display scale of 1.5 keeps two pixels for each unit.
    const auto pixelScale =
        juce::jmax(1, (int)std::ceil(g.getInternalContext().getPhysicalPixelScaleFactor()));
    const auto origin = drawn.getPosition().toFloat();
    // The transform is taken relative to the kept pixels' corner: from 10.25 only 0.25 is left.
    // Moving the same drawing by whole pixels thus gives an equal key, as long as the limit cuts
    // it alike.
    const Key wanted{image.getPixelData(),
                     area,
                     transform.translated(-origin.x, -origin.y),
                     drawn.withZeroOrigin(),
                     pixelScale,
                     (int)quality,
                     opaque};

    if (!kept.isValid() || !(key == wanted))
    {
        // Opaque paint on an image without alpha keeps the very same colours, and the copy then needs no
        // blending onto the screen's pixels.
        kept = juce::Image(opaque ? juce::Image::RGB : juce::Image::ARGB, drawn.getWidth() * pixelScale,
                           drawn.getHeight() * pixelScale, true);
        const auto picture = image.getClippedImage(area);
        const auto toKept =
            pixelScale == 1 ? wanted.transform
                            : wanted.transform.followedBy(juce::AffineTransform::scale((float)pixelScale));

        // The bilinear filter's own, far quicker way first; the same pixels either way.
        if (quality == juce::Graphics::lowResamplingQuality || !PictureScaler::draw(kept, picture, toKept))
        {
            juce::Graphics scaler(kept);
            scaler.setImageResamplingQuality(quality);
            scaler.addTransform(juce::AffineTransform::scale((float)pixelScale));
            scaler.drawImageTransformed(picture, wanted.transform);
        }

        key = wanted;
    }

    // Undoes the pixel scale: 102 kept pixels at scale 2 cover 51 units. The context's opacity
    // acts here and not in the kept pixels, so a fade needs no new scaling.
    g.drawImageTransformed(
        kept, juce::AffineTransform::scale(1.0f / (float)pixelScale).translated(origin.x, origin.y));
}

} // namespace fenwood
