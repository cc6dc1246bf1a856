#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace fenwood
{

class Stylesheet;

/** A linear, radial or plain gradient read from a layout text such as "linear(90,red,blue)" or
    "none(0% 40ffffff,52% 15ffffff,100% 00ffffff)", set as the fill of a graphics context for given bounds.
    The JUCE gradient is kept and rebuilt only when the bounds move its end points or the stops change.
    Message thread only. */
class GradientBackground
{
public:
    enum Type
    {
        none = 0,
        linear = 1,
        radial = 2
    };

    /** Plain type, angle 0, black at 0 and white at 1. */
    GradientBackground();

    /** Reads type, angle and colour stops from the text, resolving colours with the style sheet. Text it
        cannot read gives no stops (or black and white for an empty text); the angle stays when the text
        names none. Stop positions are kept as written (a position that is no number as 0); drawing limits
        them to 0..1. */
    void setup(const juce::String& text, const Stylesheet& stylesheet);

    /** Sets the gradient, fitted to the bounds, as the context's fill; draws nothing. */
    void drawGradient(juce::Graphics& g, juce::Rectangle<float> bounds);

    Type type = none;
    float angle = 0.0f;
    std::map<float, juce::Colour> stops;

    const juce::ColourGradient& getCachedGradient() const noexcept { return cache; }

    /** How often the JUCE gradient has been built. */
    int getNumCacheBuilds() const noexcept { return cacheBuilds; }

private:
    void endPoints(juce::Rectangle<float> bounds, juce::Point<float>& first,
                   juce::Point<float>& second) const;

    juce::ColourGradient cache;
    size_t cachedStops = 0; // the number of stops the cache was built from
    int cacheBuilds = 0;
};

} // namespace fenwood
