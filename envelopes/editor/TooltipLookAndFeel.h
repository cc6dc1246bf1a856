#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Harnwick
{

/** Tooltips as a dark rounded box centred above the pointer. */
class TooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TooltipLookAndFeel();

    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    /** The text as the box shows it: centred, balanced lines within 400 pixels. */
    juce::TextLayout layOutText(const juce::String& text, juce::Colour colour) const;

    /** The box for a laid-out text of the given size, above the screen position. */
    static juce::Rectangle<int> boxAbove(juce::Point<int> screenPos, float layoutWidth, float layoutHeight);

    static constexpr float cornerRadius = 2.5f;
    static constexpr float verticalSpacing = 5.0f;
    static constexpr float horizontalSpacing = 14.0f;
    static constexpr float maxTextWidth = 400.0f;

    juce::Colour backgroundColour{0xFF000000u};
    juce::Colour outlineColour{0xFF555555u};
    juce::Colour textColour{0xFFFFFFFFu};

    /** The default look's typeface for a default font, taken when the text is first laid out: loading a
        typeface costs far more than the rest of the look, which the envelope editor's value box makes
        with every editor and never draws. */
    juce::Typeface::Ptr getTypeface() const;

private:
    mutable juce::Typeface::Ptr typeface;
};

} // namespace Harnwick
