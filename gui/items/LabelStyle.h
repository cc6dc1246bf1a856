#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** What the text items share: text placement by name and the embedded font they draw with. */
struct LabelStyle
{
    /** The font resource used when a layout names none. */
    static constexpr const char* defaultFontName = "NunitoBold_ttf";

    /** The height of the text items' font. */
    static constexpr float itemFontHeight = 14.0f;

    /** The JUCE justification flags of one of the kit's justification names; centred-left (33) for an
        empty text or any other name. */
    static int justificationFor(const juce::String& name);

    /** The kit's justification names, as the layout editor offers them. */
    static juce::StringArray justificationNames();

    /** A new typeface from the named embedded font, or from the default font when the name is empty;
        null when no font resource has that name. */
    static juce::Typeface::Ptr loadTypeface(const juce::String& fontName);

    /** The typeface at the height; without a typeface JUCE's default font at that height, so that the
        texts still show. */
    static juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height);
};

} // namespace velkor
