/*
 * Builds a small SVG document as text for one recipe. The recipe's shape selects either a tick box
 * or a glyph looked up by the recipe's detail, and the chosen body is wrapped in a common svg
 * element. Both bodies define their gradients first and refer to them by id, so an id and its url
 * reference must change together. Elements are written back to front, since SVG paints later ones
 * over earlier ones.
 */
#include "tools/art/ArtSvgWriter.h"

#include "tools/art/ArtGlyphs.h"
#include "tools/art/ArtPalette.h"

namespace velkor
{
namespace
{
juce::String hex(juce::Colour colour)
{
    // The alpha is dropped, leaving six digits such as #e8383d for the red, so transparency needs
    // an attribute of its own, like fill-opacity.
    return "#" + colour.toDisplayString(false).toLowerCase();
}

juce::String gradient(const juce::String& id, juce::Colour top, juce::Colour bottom, float y1, float y2)
{
    // With userSpaceOnUse, y1 and y2 are view box units, so the layers of an icon share one light
    // ramp, and a purely horizontal stroke, whose bounding box has no height, can still be
    // painted.
    return "    <linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" +
           juce::String(y1) + "\" x2=\"0\" y2=\"" + juce::String(y2) +
           "\">\n      <stop offset=\"0\" stop-color=\"" + hex(top) +
           "\"/>\n      <stop offset=\"1\" stop-color=\"" + hex(bottom) + "\"/>\n    </linearGradient>\n";
}

juce::String iconBody(const ArtGlyph& glyph)
{
    juce::String body;
    body << "  <defs>\n"
         << gradient("mark", ArtPalette::mark.brighter(0.2f), ArtPalette::markDim, 2.0f, 22.0f)
         << "  </defs>\n";
    for (const auto& layer : glyph.layers)
    {
        body << "  <path d=\"" << juce::String(layer.pathData) << "\" ";
        if (layer.strokeWidth > 0.0f)
            body << "fill=\"none\" stroke=\"url(#mark)\" stroke-width=\"" << juce::String(layer.strokeWidth)
                 << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
        else
            body << "fill=\"url(#mark)\"/>\n";
    }
    return body;
}

juce::String tickBoxBody(bool on)
{
    juce::String body;
    body << "  <defs>\n";
    if (on)
        body << gradient("face", ArtPalette::redBright, ArtPalette::red.darker(0.2f), 3.0f, 21.0f);
    else
        body << gradient("face", juce::Colour(0xff0e0f12), juce::Colour(0xff1a1b1f), 3.0f, 21.0f);
    body << gradient("rim", juce::Colour(0xff0b0c0e), juce::Colour(0xff5d5f66), 3.0f, 21.0f) << "  </defs>\n";
    body << "  <rect x=\"3.5\" y=\"3.5\" width=\"17\" height=\"17\" rx=\"4\" ry=\"4\" fill=\"url(#face)\" "
            "stroke=\"url(#rim)\" stroke-width=\"1.2\"/>\n";
    if (on)
        body << "  <path d=\"M7.5 12.5 L10.5 15.5 L16.5 8.5\" fill=\"none\" stroke=\""
             << hex(ArtPalette::mark)
             << "\" stroke-width=\"2.4\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
    else
        body << "  <rect x=\"5.5\" y=\"19\" width=\"13\" height=\"0.8\" fill=\"#ffffff\" "
                "fill-opacity=\"0.08\"/>\n";
    return body;
}
} // namespace

juce::String ArtSvgWriter::write(const ArtRecipe& recipe)
{
    juce::String body;
    // If no glyph matches the detail, the body stays empty and the result is a well-formed SVG
    // that draws nothing.
    if (recipe.shape == ArtShape::svgTickBox)
        body = tickBoxBody(recipe.state == ArtState::on);
    else if (const auto* glyph = findArtGlyph(recipe.detail))
        body = iconBody(*glyph);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n" +
           body + "</svg>\n";
}

} // namespace velkor
