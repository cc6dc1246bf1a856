/*
 * Lays out, measures and paints a tooltip; measuring and painting share layOutText and its width
 * limit, so the text wraps in the painted box as it did when the box was sized.
 */
#include "envelopes/editor/TooltipLookAndFeel.h"

namespace Harnwick
{

TooltipLookAndFeel::TooltipLookAndFeel() = default;

juce::Typeface::Ptr TooltipLookAndFeel::getTypeface() const
{
    // A null result is asked for again on the next call; until then layOutText uses a default
    // font.
    if (typeface == nullptr)
        typeface = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont(juce::Font());

    return typeface;
}

juce::TextLayout TooltipLookAndFeel::layOutText(const juce::String& text, juce::Colour colour) const
{
    const auto face = getTypeface();
    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    s.append(text, face != nullptr ? juce::Font(face) : juce::Font(), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(s, maxTextWidth);
    return layout;
}

juce::Rectangle<int> TooltipLookAndFeel::boxAbove(juce::Point<int> screenPos, float layoutWidth,
                                                  float layoutHeight)
{
    // A text of 86 by 15 with the pointer at (200, 100) gives a box of 100 by 20 at (157, 75): its
    // centre lies 7 pixels right of the pointer, its bottom edge 5 above it.
    const auto w = (int)(layoutWidth + horizontalSpacing);
    const auto h = (int)(layoutHeight + verticalSpacing);
    return {screenPos.x - w / 2 + 7, screenPos.y - 5 - h, w, h};
}

juce::Rectangle<int> TooltipLookAndFeel::getTooltipBounds(const juce::String& tipText,
                                                          juce::Point<int> screenPos, juce::Rectangle<int>)
{
    const auto layout = layOutText(tipText, textColour);
    return boxAbove(screenPos, layout.getWidth(), layout.getHeight());
}

void TooltipLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> area(0.0f, 0.0f, (float)width, (float)height);
    g.setColour(backgroundColour);
    g.fillRoundedRectangle(area, cornerRadius);
    g.setColour(outlineColour);
    // The half-pixel inset keeps the one-pixel line inside the box.
    g.drawRoundedRectangle({0.5f, 0.5f, (float)juce::jmax(0, width - 1), (float)juce::jmax(0, height - 1)},
                           cornerRadius, 1.0f);
    layOutText(text, textColour).draw(g, area);
}

} // namespace Harnwick
