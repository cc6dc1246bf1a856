#pragma once

#include <juce_graphics/juce_graphics.h>

namespace fenwood
{

/** Draws a picture through a transform that only scales and moves it, into a cleared image, with the
    software renderer's bilinear filtering (medium and high quality) and pixel for pixel the result that
    drawing it through a juce::Graphics on that image gives. It gets there in far fewer steps: along a
    row the source columns and their weights are the same for every row, so they are worked out once per
    run of pixels, and each row is first blended between its two source rows. Handles an ARGB picture into
    an ARGB or RGB image; says false (and draws nothing) for anything else, which the caller then draws
    through a Graphics. Message thread or any one thread per target. */
class PictureScaler
{
public:
    /** Draws the picture (all of it) through the transform onto the cleared target at full opacity. */
    static bool draw(juce::Image& target, const juce::Image& picture, const juce::AffineTransform& transform);
};

} // namespace fenwood
