#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velkor
{

/** Soft light and shadow for the art: a shape is drawn into a mask, blurred and laid
    down in one colour. Integer arithmetic only, so the result is the same on every run. */
class ArtEffects
{
public:
    /** Blurs a single-channel image in place (three box passes, about a Gaussian of the radius). */
    static void blur(juce::Image& mask, int radius);

    /** Draws the blurred fill of a path in a colour, shifted by an offset. */
    static void softFill(juce::Graphics& g, const juce::Path& path, juce::Rectangle<int> area,
                         juce::Colour colour, int radius, juce::Point<float> offset = {});

    /** Draws the blurred stroke of a path in a colour. */
    static void softStroke(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& stroke,
                           juce::Rectangle<int> area, juce::Colour colour, int radius);

    /** Lays a mask down in a colour (the mask's pixel (0, 0) at the area's top left). */
    static void drawMask(juce::Graphics& g, const juce::Image& mask, juce::Rectangle<int> area,
                         juce::Colour colour);

    /** A linear gradient from top to bottom of a rectangle. */
    static juce::ColourGradient vertical(juce::Colour top, juce::Colour bottom, juce::Rectangle<float> area);
};

} // namespace velkor
