#pragma once

#include "guikit/GradientBackground.h"
#include "guikit/ScaledPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>

namespace fenwood
{

class CanvasGUIBuilder;

/** The box an item draws behind its component: background colour, gradient, image or vector drawing, a
    border with optional rounded corners, a caption, and the margin and padding around the content. It
    also carries the caption and colour of the item's tab. Message thread only. */
class ItemDecoration
{
public:
    /** Sizes of the four edges, in pixels. */
    struct Edges
    {
        float top = 0.0f;
        float left = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;

        /** One to four numbers separated by commas or blanks (all; vertical horizontal; top horizontal
            bottom; top right bottom left); any other count gives 0 all round. */
        static Edges parse(const juce::String& text);
    };

    /** Reads everything but the three colours from the style sheet for the node. */
    void configure(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    /** Reads "background-color", "border-color" and "caption-color". */
    void updateColours(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    /** The content rectangle for the wrapped component, and the caption rectangle (empty without
        caption). */
    std::pair<juce::Rectangle<int>, juce::Rectangle<int>> getClientBounds(juce::Rectangle<int> bounds) const;

    /** Paints the box into the bounds. */
    void paint(juce::Graphics& g, juce::Rectangle<int> bounds);

    /** Whether the background picture covers every pixel of the box (the bounds less the margin) with
        opaque paint: an opaque picture stretched or filled over a box on whole pixels, fully shown. */
    bool pictureCoversBox() const;

    /** Whether the gradient is painted as the background instead of the colour: it needs two colour
        stops, a colour to go from and one to go to. */
    bool paintsGradient() const;

    /** What must be painted opaquely for a component to be marked opaque: the whole item, or only the
        content rectangle (a container's viewport, which shows the same box). */
    enum class Area
    {
        wholeItem,
        content
    };

    /** Whether the background, as it is painted (the gradient, else the colour, and the picture), leaves
        no pixel of the area see-through. */
    bool paintsOpaquely(Area area) const;

    juce::Colour backgroundColour{0x00000000};
    juce::Colour borderColour{0xffc0c0c0};
    Edges margin;
    Edges padding;
    float border = 0.0f;
    float radius = 0.0f;
    juce::String caption;
    int captionPlacement = juce::Justification::centredTop;
    float captionSize = 20.0f;
    juce::Colour captionColour{0xffc0c0c0};
    juce::String tabCaption;
    juce::Colour tabColour{0x00000000};
    juce::Image backgroundImage;
    std::shared_ptr<const juce::Drawable> backgroundDrawable; // shared with other users of the resource
    float backgroundAlpha = 1.0f;
    int imagePlacement = juce::RectanglePlacement::centred;
    GradientBackground gradient;

private:
    /** The bounds less the margin. */
    juce::Rectangle<float> getBox(juce::Rectangle<int> bounds) const;

    /** Draws the background image placed in the box, within the bounds, from a copy scaled once per
        size. */
    void drawBackgroundImage(juce::Graphics& g, juce::Rectangle<float> box, juce::Rectangle<int> bounds);

    ScaledPicture scaledBackground;
};

} // namespace fenwood
