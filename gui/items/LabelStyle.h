#pragma once

#include "guikit/items/LabelStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** What the program's text items share besides the kit's label style: the embedded font they draw with,
    made once per process by the shared typeface cache, and the style step that reads an item's
    justification and fonts and sets them on its label. */
struct LabelStyle : fenwood::LabelStyle
{
    /** The font resource used when a layout names none. */
    static constexpr const char* defaultFontName = "NunitoBold_ttf";

    /** The height of the text items' font. */
    static constexpr float itemFontHeight = 14.0f;

    /** The shared typeface of the named embedded font, or of the default font when the name is empty;
        null when no font resource has that name. */
    static juce::Typeface::Ptr loadTypeface(const juce::String& fontName);

    /** The typeface at the height; without a typeface JUCE's default font at that height, so that the
        texts still show. */
    static juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height);

    /** Loads the named font's typeface (the default font for an empty name) into the reference and answers
        its font at the height. */
    static juce::Font loadFont(const juce::String& fontName, float height, juce::Typeface::Ptr& typeface);

    /** A font attribute's entry of an item's settable properties, offering the embedded fonts. */
    static fenwood::SettableProperty fontProperty(const juce::ValueTree& node, const juce::Identifier& name,
                                                  const juce::var& offeredDefault);

    /** The style step of an item drawn in the item font, from its "justification", "font-size",
        "stretch" and "font": the justification; the font the layout asks for (the label's height with
        "stretch", once it has one, otherwise "font-size"); then the item font that replaces it, the
        typeface of "font" at the item font height, kept in the two references. */
    static void applyItemStyle(const fenwood::GuiItem& item, juce::Label& label,
                               juce::Typeface::Ptr& typeface, juce::Font& itemFont);
};

} // namespace velkor
