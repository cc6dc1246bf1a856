#pragma once

#include <string>
#include <vector>

namespace velkor
{

/** One layer of a glyph: SVG path data in a 24 x 24 box, stroked or filled. */
struct ArtGlyphLayer
{
    std::string pathData;
    float strokeWidth = 0.0f; ///< 0 fills the path
};

/** A small line drawing used by the icons, both as PNG and as SVG. */
struct ArtGlyph
{
    std::string name;
    std::vector<ArtGlyphLayer> layers;
};

/** The glyph of that name, or nullptr. */
const ArtGlyph* findArtGlyph(const std::string& name);

/** Every glyph, in a fixed order. */
const std::vector<ArtGlyph>& getArtGlyphs();

} // namespace velkor
