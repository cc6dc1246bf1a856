/*
 * Draws a rotary knob in layers: a cached image of the recessed well, then the parts that depend
 * on value and slider colour, and last a cached image of the knob body. The images are rendered
 * once per size and contain no slider colours, so sliders of equal size share them. The size also
 * selects the detail: the body is drawn from 20 pixels up, and the value dot from 60.
 */
#include "guikit/look/Skeuomorphic.h"

#include <cmath>

namespace fenwood
{

namespace
{
const juce::Colour wellColour(50, 51, 61);
const juce::Colour knobTop(55, 55, 66);
const juce::Colour knobBottom(34, 35, 41);
const juce::Colour transparentBlack(0x00000000u);
const juce::Colour transparentWhite(0x00ffffffu);

// The distance between the two points is the gradient's radius, and colour stops added later are
// fractions of it.
juce::ColourGradient radial(juce::Colour inner, float cx, float cy, juce::Colour outer, float ex, float ey)
{
    return juce::ColourGradient(inner, cx, cy, outer, ex, ey, true);
}

void strokeValueArc(juce::Graphics& g, float cx, float cy, float radius, float from, float to,
                    float thickness)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath(arc,
                 juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

// These translucent shades are baked into the images by renderKnobImages; a cached pair keeps the
// ones it was rendered with.
Skeuomorphic::Skeuomorphic()
    : wellHighlight(juce::Colour(0x0affffffu)), rimHighlight(juce::Colour(0x2affffffu)),
      knobEdge(juce::Colour(0x2a000000u)), outlineShade(juce::Colour(0x5c000000u)),
      deepShade(juce::Colour(0x7a000000u))
{
}

Skeuomorphic::~Skeuomorphic()
{
    knobImageCache.clear();
}

void Skeuomorphic::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto s = knobSizeFor(juce::jmin(width, height));

    if (s == 0)
        return;

    const auto c = s / 2;
    // Rounds half up to whole pixels, as the images are placed at integer positions: width 61
    // gives 31.
    const auto cx = x + (int)std::floor((float)width / 2.0f + 0.5f);
    const auto cy = y + (int)std::floor((float)height / 2.0f + 0.5f);
    const auto ix = cx - c;
    const auto iy = cy - c;
    const auto fs = (float)s;
    const auto fcx = (float)cx;
    const auto fcy = (float)cy;
    const auto fill = slider.findColour(juce::Slider::rotarySliderFillColourId);
    // The reference points into the cache and holds only until a later lookup clears it, so it
    // must not be kept beyond this call.
    const auto& images = getKnobImages(s);

    // Images are drawn with the opacity of the current colour, so an opaque one must be set first.
    g.setColour(juce::Colours::black);
    g.drawImageAt(images.first, ix, iy);

    const auto v = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (s >= 60)
    {
        // At size 100 the dot is 7.2 wide and circles at radius 41.25, just outside the body's
        // radius of 35. Subtracting 0.036 of the size turns its centre into its top-left corner.
        const auto d = 0.072f * fs;
        const auto dx = fcx - 0.036f * fs + 0.4125f * fs * std::sin(v);
        const auto dy = fcy - 0.036f * fs - 0.4125f * fs * std::cos(v);

        {
            juce::Graphics::ScopedSaveState state(g);
            g.setColour(fill);
            g.fillEllipse(dx, dy, d, d);

            juce::Path dot;
            dot.addEllipse(dx, dy, d, d);
            // With the clip, the shifted strokes leave a light rim mainly at the bottom of the dot
            // and a dark one at the top. The outline follows outside this scope because it lies
            // partly beyond the clip.
            g.reduceClipRegion(dot);

            g.setColour(fill.brighter(0.15f));
            g.drawEllipse(dx, dy - 1.0f, d, d, 1.5f);
            g.setColour(fill.darker(0.3f));
            g.drawEllipse(dx, dy + 0.5f, d, d, 1.5f);
        }

        g.setColour(outlineShade);
        g.drawEllipse(dx - 0.5f, dy - 0.5f, d + 1.0f, d + 1.0f, 1.0f);
    }

    if (s <= 19)
    {
        g.setColour(fill.brighter(0.5f));
        strokeValueArc(g, fcx, fcy, (float)c - 1.0f, rotaryStartAngle, v, 3.0f);
    }
    else
    {
        // The glow is clear inside 0.952 of its radius: only the ring outside that, less a pixel of margin,
        // is filled, which gives the same pixels for a fraction of the gradient work (and nothing at all
        // on knobs too small for the glow to show).
        const auto glowRadius = (float)c - 1.0f;
        const auto pieRadius = (fs - 3.0f) / 2.0f;
        // The pie segment expects its hole as a fraction of its own radius. Size 60 gives glow
        // radius 29 and pie radius 28.5, so the hole is about 0.93.
        const auto hole = juce::jmax(0.0f, 0.952f * glowRadius - 1.0f) / pieRadius;

        if (hole < 1.0f)
        {
            auto glow = radial(transparentWhite, fcx, fcy, fill.withAlpha(0.8f), fcx, fcy + glowRadius);
            glow.addColour(0.952, transparentWhite);
            g.setGradientFill(glow);

            juce::Path pie;
            pie.addPieSegment((float)ix + 1.5f, (float)iy + 1.5f, fs - 3.0f, fs - 3.0f, rotaryStartAngle, v,
                              hole);
            g.fillPath(pie);
        }

        g.setColour(fill.brighter(0.5f));
        strokeValueArc(g, fcx, fcy, (float)c - 1.0f, rotaryStartAngle, v, 1.5f);
    }

    g.setColour(outlineShade);
    g.drawEllipse((float)ix, (float)iy, fs, fs, 1.0f);

    // Restores full opacity; with the outline shade still set, the body would be drawn at about a
    // third of it.
    g.setColour(juce::Colours::black);

    if (s >= 20)
        g.drawImageAt(images.second, ix, iy);
}

const Skeuomorphic::KnobImages& Skeuomorphic::getKnobImages(int s)
{
    if (const auto found = knobImageCache.find(s); found != knobImageCache.end())
        return found->second;

    // Checked before inserting, so the cache can hold one entry more than the limit. It is emptied
    // as a whole, which invalidates references returned earlier but not the one about to be
    // returned.
    if (knobImageCache.size() > cacheLimit)
        knobImageCache.clear();

    return knobImageCache.emplace(s, renderKnobImages(s)).first->second;
}

std::vector<int> Skeuomorphic::getCachedKnobSizes() const
{
    std::vector<int> sizes;

    for (const auto& entry : knobImageCache)
        sizes.push_back(entry.first);

    return sizes;
}

// Returns the well first and the knob body second; both are rendered even for sizes at which only
// the well is drawn.
Skeuomorphic::KnobImages Skeuomorphic::renderKnobImages(int s) const
{
    const auto fs = (float)s;
    const auto c = (float)(s / 2);

    // The extra rows make room for the highlights, which are shifted down by 1 and 2 pixels and
    // stay visible only as a thin edge below the well.
    juce::Image well(juce::Image::ARGB, s, s + 3, true);
    {
        juce::Graphics g(well);
        g.setColour(wellHighlight);
        g.fillEllipse(0.0f, 1.0f, fs, fs);
        g.fillEllipse(0.0f, 2.0f, fs, fs);

        g.setColour(wellColour);
        g.fillEllipse(0.0f, 0.0f, fs, fs);

        if (s <= 19)
        {
            auto shade = radial(transparentBlack, c, c, deepShade, c, fs);
            shade.addColour(0.9, transparentBlack);
            g.setGradientFill(shade);
        }
        else
        {
            auto shade = radial(transparentBlack, c, c, outlineShade, c, fs);
            shade.addColour(0.52, outlineShade);
            shade.addColour(0.9, transparentBlack);
            // Keeps the rim shadow to about 4 pixels on large knobs: at size 160 it starts at 0.95
            // of the radius. Below size 80 the stop at 0.9 is the later one and sets the start.
            shade.addColour(1.0 - 8.0 / s, transparentBlack);
            g.setGradientFill(shade);
        }

        g.fillEllipse(0.0f, 0.0f, fs, fs);
    }

    juce::Image knob(juce::Image::ARGB, s, s, true);
    {
        juce::Graphics g(knob);
        // Body diameter and margin: at size 100 the body spans 15 to 85. Its shadow is offset by
        // 4.2 and 11.2 and ends at 96.2, still inside the image.
        const auto k = 0.7f * fs;
        const auto o = 0.15f * fs;

        auto shadow = radial(deepShade, c + 0.06f * k, c + 0.16f * k, transparentBlack, c, c + 0.66f * k);
        shadow.addColour(0.72, deepShade);
        g.setGradientFill(shadow);
        g.fillEllipse(o + 0.06f * k, o + 0.16f * k, k, k);

        {
            juce::Graphics::ScopedSaveState state(g);
            juce::Path body;
            body.addEllipse(o, o, k, k);
            g.reduceClipRegion(body);

            g.setGradientFill(juce::ColourGradient(knobTop, 0.0f, o, knobBottom, 0.0f, o + k, false));
            g.fillEllipse(o, o, k, k);

            auto edge = radial(transparentBlack, c, c, knobEdge, c, c + k / 2.0f);
            edge.addColour(0.72, transparentBlack);
            g.setGradientFill(edge);
            g.fillEllipse(o, o, k, k);

            g.setColour(rimHighlight);
            // Shifted down inside the clip, the line shows only along the upper edge, like light
            // from above; large knobs get a second one.
            g.drawEllipse(o, o + 1.0f, k, k, 1.0f);

            if (s >= 60)
                g.drawEllipse(o, o + 2.0f, k, k, 1.0f);
        }

        g.setColour(outlineShade);
        g.drawEllipse(o, o, k, k, 1.0f);
    }

    return {well, knob};
}

} // namespace fenwood
