#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** "RootLookAndFeel": JUCE's version-4 look whose tooltips are set in Nunito Bold and grow and shrink with
    the editor, so that a tip keeps its size against the window. Sizes are those of the default editor
    width of 1120 pixels, scaled by the tooltip's parent width. Message thread only. */
class RootLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The editor width at which tooltips have their reference size. */
    static constexpr int referenceWidth = 1120;

    RootLookAndFeel();
    ~RootLookAndFeel() override;

    /** The tip's box beside the mouse, on the side away from the parent's centre, kept inside the parent;
        also remembers the parent's scale for the drawing that follows. */
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;

    /** A rounded box in this look's tooltip colours with the text centred in it. */
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    /** The centred text at 20 pixels times the scale, lines balanced within 300 pixels times the scale. */
    static juce::TextLayout makeTooltipLayout(const juce::String& text, juce::Colour colour, float scale,
                                              const juce::Typeface::Ptr& typeface);

    /** The scale of the last tooltip placed; 1 before any. */
    float tooltipScale = 1.0f;
    juce::Typeface::Ptr tooltipTypeface;

    JUCE_DECLARE_NON_COPYABLE(RootLookAndFeel)
};

} // namespace velkor
