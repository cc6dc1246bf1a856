/*
 * Measures, places and paints tooltips in two steps that must agree. getTooltipBounds takes the
 * scale from the parent's width, measures the text and leaves the scale in tooltipScale;
 * drawTooltip then lays the text out again with it. Placement therefore has to come first for each
 * tip, or the text is drawn at an earlier scale.
 */
#include "gui/look/RootLookAndFeel.h"

#include "gui/look/ResourceUtilities.h"

namespace velkor
{

RootLookAndFeel::RootLookAndFeel() : tooltipTypeface(getTypefaceFromResource("NunitoBold_ttf")) {}

RootLookAndFeel::~RootLookAndFeel() = default;

juce::TextLayout RootLookAndFeel::makeTooltipLayout(const juce::String& text, juce::Colour colour,
                                                    float scale, const juce::Typeface::Ptr& typeface)
{
    juce::AttributedString string;
    string.setJustification(juce::Justification::centred);

    // A null typeface falls back to JUCE's default font, set to the same height.
    auto font = typeface != nullptr ? juce::Font(typeface) : juce::Font();
    font.setHeight(20.0f * scale);
    string.append(text, font, colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(string, (float)(int)(300.0f * scale));
    return layout;
}

juce::Rectangle<int> RootLookAndFeel::getTooltipBounds(const juce::String& tipText,
                                                       juce::Point<int> screenPos,
                                                       juce::Rectangle<int> parentArea)
{
    // A parent 840 wide gives 0.75: text 15 high, lines up to 225 wide.
    tooltipScale = (float)parentArea.getWidth() * (1.0f / (float)referenceWidth);

    const auto layout = makeTooltipLayout(tipText, juce::Colours::black, tooltipScale, tooltipTypeface);
    const auto w = (int)(layout.getWidth() + 35.0f * tooltipScale);
    const auto h = (int)(layout.getHeight() + 25.0f * tooltipScale);

    // The offsets from the mouse are not scaled; a mouse exactly at the centre puts the tip to its
    // right and below.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6;

    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void RootLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float)width, h = (float)height;

    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 5.0f);

    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    // Half a pixel inward, the one-pixel line stays inside the box; jmax keeps a tiny box from
    // giving a negative size.
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(0.0f, w - 1.0f), juce::jmax(0.0f, h - 1.0f), 5.0f, 1.0f);

    makeTooltipLayout(text, findColour(juce::TooltipWindow::textColourId), tooltipScale, tooltipTypeface)
        .draw(g, {0.0f, 0.0f, w, h});
}

} // namespace velkor
