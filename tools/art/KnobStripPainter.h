#pragma once

#include "tools/art/ArtRecipes.h"

#include <juce_graphics/juce_graphics.h>

namespace velkor
{

/** Draws the knob filmstrips: square frames stacked top to bottom, frame i showing the
    value i / (frames - 1) over a sweep from -2.25 to 2.25 radians (0 at twelve o'clock,
    clockwise). */
class KnobStripPainter
{
public:
    static constexpr float startAngle = -2.25f;
    static constexpr float endAngle = 2.25f;

    /** The whole strip of a knob recipe. */
    static juce::Image paintStrip(const ArtRecipe& recipe);

    /** One frame, drawn into a graphics context whose origin is the frame's top left. */
    static void paintFrame(juce::Graphics& g, const ArtRecipe& recipe, float value);

    /** The pointer angle of a value 0..1. */
    static float angleFor(float value) { return startAngle + (endAngle - startAngle) * value; }
};

} // namespace velkor
