#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace fenwood
{

/** A part of a picture drawn through a scaling transform, kept as it was drawn: scaling costs far more than
    copying, so the paints at one size copy the kept pixels (a container paints its background twice, under
    and in its viewport, from one scaling). The kept pixels are sampled where a direct drawing would sample
    them (the drawing's place within its pixels is kept) and at the device's pixel scale, so the copy shows
    what the direct drawing shows. A transform that rotates or shears, or one
    that only moves a picture with alpha by whole pixels, is drawn directly. Message thread. */
class ScaledPicture
{
public:
    /** Draws the source area of the image through the transform (which maps the area's top-left corner,
        taken as (0, 0), to where it goes), at the context's opacity and with the given resampling quality.
        Only the pixels within the limit are kept and drawn; the caller clips to it. Opaque: the caller
        knows that the scaled area covers every kept pixel with opaque paint, so it is kept without alpha
        and copied without blending. */
    void draw(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> sourceArea,
              const juce::AffineTransform& transform, juce::Rectangle<int> limit,
              juce::Graphics::ResamplingQuality quality, bool opaque);

private:
    struct Key
    {
        const juce::ImagePixelData* source = nullptr;
        juce::Rectangle<int> sourceArea;
        juce::AffineTransform transform; // relative to the kept pixels' origin
        juce::Rectangle<int> size;
        int pixelScale = 0;
        int quality = -1;
        bool opaque = false;

        bool operator==(const Key& other) const;
    };

    Key key;
    juce::Image kept;
};

} // namespace fenwood
