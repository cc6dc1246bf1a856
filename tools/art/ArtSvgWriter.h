#pragma once

#include "tools/art/ArtRecipes.h"

#include <juce_core/juce_core.h>

namespace velkor
{

/** Writes the SVG images of the recipe table: a 24 x 24 view box, paths, basic shapes and
    linear gradients only, so that JUCE's SVG parser draws them fully. */
class ArtSvgWriter
{
public:
    static juce::String write(const ArtRecipe& recipe);
};

} // namespace velkor
