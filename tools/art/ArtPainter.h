#pragma once

#include "tools/art/ArtRecipes.h"

#include <juce_graphics/juce_graphics.h>

namespace velkor
{

/** Draws the PNG images of the recipe table. The word marks and tab numbers take their
    letters from the typefaces given, so the result does not depend on installed fonts. */
class ArtPainter
{
public:
    ArtPainter(juce::Typeface::Ptr heavyTypeface, juce::Typeface::Ptr boldTypeface);

    /** The image of a PNG recipe (knob recipes give the whole strip). */
    juce::Image paint(const ArtRecipe& recipe) const;

    /** The PNG file of a recipe. */
    juce::MemoryBlock encode(const ArtRecipe& recipe) const;

private:
    void paintPicture(juce::Graphics& g, const ArtRecipe& recipe) const;
    juce::Path textPath(const juce::String& text, const juce::Typeface::Ptr& typeface, float height,
                        float kerning) const;

    juce::Typeface::Ptr heavy;
    juce::Typeface::Ptr bold;
};

} // namespace velkor
