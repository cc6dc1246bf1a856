#include "guikit/GradientBackground.h"

#include "guikit/Stylesheet.h"

#include <cmath>

namespace fenwood
{

namespace
{
constexpr float radiansPerDegree = 0.017453292f;
constexpr float inversePi = 0.31830987f;

/** A number read from layout text; "nan" reads as 0 so that it can neither key the stop map nor reach
    the gradient. */
float readNumber(const juce::String& text)
{
    const float value = text.getFloatValue();
    return std::isnan(value) ? 0.0f : value;
}

/** Where a stop goes in the JUCE gradient, which takes positions within 0..1 only. */
double gradientPosition(float position)
{
    return juce::jlimit(0.0, 1.0, (double)position);
}
} // namespace

GradientBackground::GradientBackground()
{
    stops[0.0f] = juce::Colours::black;
    stops[1.0f] = juce::Colours::white;
}

void GradientBackground::setup(const juce::String& text, const Stylesheet& stylesheet)
{
    type = none;
    stops.clear();
    cache = juce::ColourGradient();
    cachedStops = 0;

    if (text.isEmpty())
    {
        stops[0.0f] = juce::Colours::black;
        stops[1.0f] = juce::Colours::white;
        return;
    }

    if (text.startsWith("linear"))
        type = linear;
    else if (text.startsWith("radial"))
        type = radial;

    juce::String body;
    const int open = text.indexOfChar('(');

    if (open >= 0)
    {
        const int close = text.lastIndexOfChar(')');
        body = close > open ? text.substring(open + 1, close) : text.substring(open + 1);
    }

    juce::StringArray items;
    items.addTokens(body, ",;", "\"");

    if (items.size() < 2)
        return;

    if (type != none)
    {
        const float degrees = readNumber(items[0]);
        angle = std::isfinite(degrees) ? degrees * radiansPerDegree : 0.0f;
        items.remove(0);
    }

    const int count = items.size();
    // A single stop has nowhere to spread to: it stays where it is.
    const float spacing = count > 1 ? 1.0f / (float)(count - 1) : 0.0f;
    float position = 0.0f;

    for (auto& item : items)
    {
        juce::StringArray parts;
        parts.addTokens(item, " ", "\"");

        if (parts.size() >= 2)
            position = readNumber(parts[0]) * 0.01f;

        stops[position] = stylesheet.getColour(parts.isEmpty() ? juce::String() : parts[parts.size() - 1]);
        position += spacing;
    }
}

void GradientBackground::endPoints(juce::Rectangle<float> bounds, juce::Point<float>& first,
                                   juce::Point<float>& second) const
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    const float halfLength = 0.5f * std::sqrt((w * s) * (w * s) + (h * c) * (h * c));
    const auto centre = bounds.getCentre();

    switch (type)
    {
    case linear:
        first = {centre.x + halfLength * s, centre.y - halfLength * c};
        second = {centre.x - halfLength * s, centre.y + halfLength * c};
        break;

    case radial:
    {
        const float k = angle * inversePi - 1.0f;
        first = {centre.x + k * w, centre.y + k * h};
        second = {centre.x, centre.y + halfLength};
        break;
    }

    case none:
    default:
        first = centre;
        second = {centre.x - halfLength * s, centre.y + halfLength * c};
        break;
    }
}

void GradientBackground::drawGradient(juce::Graphics& g, juce::Rectangle<float> bounds)
{
    juce::Point<float> first, second;
    endPoints(bounds, first, second);

    if (first != cache.point1 || second != cache.point2 || cachedStops != stops.size())
    {
        cache.clearColours();
        cache.point1 = first;
        cache.point2 = second;
        cache.isRadial = type == radial;

        // JUCE draws its first colour from the start whatever its position, and wants it placed there;
        // the others it limits to the end points, as they are limited here.
        for (auto& [position, colour] : stops)
            cache.addColour(cache.getNumColours() == 0 ? 0.0 : gradientPosition(position), colour);

        // One colour fills everything; JUCE draws it so from a table of two.
        if (stops.size() == 1)
            cache.addColour(1.0, stops.begin()->second);

        cachedStops = stops.size();
        ++cacheBuilds;
    }

    g.setFillType(juce::FillType(cache));
}

} // namespace fenwood
