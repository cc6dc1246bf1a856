#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkor
{

/** The embedded fonts: every resource name ending in "_ttf" or "_otf", in natural order. */
juce::StringArray getFontResourceNames();

/** Every resource name ending in "_" and the suffix (given without the underscore, "txt"), in natural
    order. */
juce::StringArray getResourceNamesWithSuffix(const juce::String& suffix);

/** The lines of the embedded text (UTF-8), split at "\n", "\r\n" or "\r"; none for an empty name or one that
    no resource has. */
juce::StringArray getResourceLines(const juce::String& resourceName);

/** The resource's picture, decoded once per process and shared by every caller; a null image when no
    resource has that name or its bytes are no picture. */
juce::Image getImageFromResource(const juce::String& resourceName);

/** The drawing of the resource (a drawable tree for SVG text, a drawable image for a picture), parsed once
    per process and shared by every caller: draw it, never change it; null when no resource has that name
    or its bytes are neither. */
std::shared_ptr<const juce::Drawable> getDrawableFromResource(const juce::String& resourceName);

/** The typeface of the font resource, made once per process and shared by every caller (one face, one
    glyph cache); null when no resource has that name. */
juce::Typeface::Ptr getTypefaceFromResource(const juce::String& resourceName);

/** The value as text: with decimals above 0 in fixed notation with that many decimals; otherwise rounded
    to the nearest whole number (halves to the even one) and written with at most six significant digits,
    switching to exponent form beyond them. */
juce::String formatNumber(double value, int decimals);

/** The juce::RectanglePlacement flags of a layout's horizontal justification ("left", "center",
    "right"), vertical justification ("top", "center", "bottom") and stretch mode ("original-size",
    "maintain-aspect", "stretch-to-fit", "fill", "only-reduce", "only-increase"). Texts are compared
    exactly; any other text centres, or keeps the aspect ratio while fitting. */
int toImagePlacement(const juce::String& horizontal, const juce::String& vertical,
                     const juce::String& stretchMode);

} // namespace velkor
