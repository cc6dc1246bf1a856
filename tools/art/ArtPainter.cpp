/*
 * Turns a recipe into a finished picture: paint picks the knob strip painter or a transparent
 * canvas, paintPicture switches on the recipe's shape, and encode wraps the result as PNG. The
 * helpers above the class methods build recurring surfaces such as plates, wells, panels and
 * glyphs. Each works from back to front, with shadow or glow first, then the body, then highlights
 * and edges, so the order of the drawing calls decides what stays visible. Margins inside a
 * picture are there to hold blur and edge lines, because drawing stops at the image border.
 */
#include "tools/art/ArtPainter.h"

#include "tools/art/ArtEffects.h"
#include "tools/art/ArtGlyphs.h"
#include "tools/art/ArtPalette.h"
#include "tools/art/KnobStripPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velkor
{
namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Path;
using juce::Rectangle;

constexpr float twoPi = juce::MathConstants<float>::twoPi;

Path roundedBox(Rectangle<float> box, float corner)
{
    Path p;
    p.addRoundedRectangle(box, corner);
    return p;
}

/** A glyph's outline (strokes turned into areas) fitted into a box. */
Path glyphOutline(const ArtGlyph& glyph, Rectangle<float> box)
{
    // Only the width sets the scale, so the box is meant to be square; a taller box would leave
    // the glyph at its top. A box 48 wide gives a scale of 2, and a stroke of 1.8 becomes 3.6
    // pixels.
    const auto scale = box.getWidth() / 24.0f;
    const auto transform = juce::AffineTransform::scale(scale).translated(box.getX(), box.getY());
    Path outline;
    for (const auto& layer : glyph.layers)
    {
        auto path = juce::Drawable::parseSVGPath(juce::String(layer.pathData));
        // The path is scaled before it is stroked, which is why the stroke width has to be
        // multiplied by the same scale below.
        path.applyTransform(transform);
        if (layer.strokeWidth > 0.0f)
        {
            Path stroked;
            juce::PathStrokeType(layer.strokeWidth * scale, juce::PathStrokeType::curved,
                                 juce::PathStrokeType::rounded)
                .createStrokedPath(stroked, path);
            // Collecting the layers in one path lets the caller blur, shade and fill the whole
            // glyph in single calls, so overlapping layers do not darken a translucent glow twice.
            outline.addPath(stroked);
        }
        else
            outline.addPath(path);
    }
    return outline;
}

/** The colour a mark shows in a button state. */
Colour markFor(ArtState state)
{
    // The states without a highlight leave the switch and share the dim colour. With no default
    // label, the compiler can point out a state that is added later but not handled here.
    switch (state)
    {
    case ArtState::over:
        return ArtPalette::mark;
    case ArtState::down:
    case ArtState::on:
        return ArtPalette::red;
    case ArtState::none:
    case ArtState::normal:
    case ArtState::off:
        break;
    }
    return ArtPalette::markDim;
}

/** A glyph lit from above, with a glow in the active states. */
void drawGlyph(juce::Graphics& g, const ArtGlyph& glyph, Rectangle<float> box, ArtState state,
               Rectangle<int> area)
{
    const auto outline = glyphOutline(glyph, box);
    const auto colour = markFor(state);
    // The glow goes down first so that the dark shadow and the glyph cover its middle. Its radius
    // follows the box: a width of 28 gives 3 pixels, and small icons keep at least 2.
    if (state == ArtState::down || state == ArtState::on)
        ArtEffects::softFill(g, outline, area, ArtPalette::red.withAlpha(0.75f),
                             juce::jmax(2, juce::roundToInt(box.getWidth() * 0.12f)));
    else if (state == ArtState::over)
        ArtEffects::softFill(g, outline, area, Colours::white.withAlpha(0.22f),
                             juce::jmax(2, juce::roundToInt(box.getWidth() * 0.1f)));

    // A one pixel drop shadow separates the mark from the plate or glow behind it.
    ArtEffects::softFill(g, outline, area, Colours::black.withAlpha(0.55f), 1, {0.0f, 1.0f});
    const auto bright =
        state == ArtState::down || state == ArtState::on ? ArtPalette::redBright : colour.brighter(0.25f);
    // The gradient spans the box and not the outline, so a flat mark such as a single line takes
    // just the tone at its own height.
    g.setGradientFill(ArtEffects::vertical(bright, colour.darker(0.12f), box));
    g.fillPath(outline);
}

/** A raised plate for a button; pressed in for the down state. */
void drawPlate(juce::Graphics& g, Rectangle<float> box, float corner, ArtState state, Rectangle<int> area)
{
    const auto shape = roundedBox(box, corner);
    // A button that is on looks the same as one held down. A pressed plate gets no drop shadow, as
    // it no longer stands above the ground.
    const bool down = state == ArtState::down || state == ArtState::on;
    if (!down)
        ArtEffects::softFill(g, shape, area, Colours::black.withAlpha(0.7f), 2, {0.0f, 1.5f});

    const auto top = down                      ? Colour(0xff17181b)
                     : state == ArtState::over ? ArtPalette::plateOverTop
                                               : ArtPalette::plateTop;
    const auto bottom = down                      ? Colour(0xff24262a)
                        : state == ArtState::over ? ArtPalette::plateOverBottom
                                                  : ArtPalette::plateBottom;
    g.setGradientFill(ArtEffects::vertical(top, bottom, box));
    g.fillPath(shape);

    if (down)
    {
        // The shade ends after 35% of the height; below that the transparent end colour continues
        // and the plate's own gradient shows unchanged.
        juce::ColourGradient shade(Colours::black.withAlpha(0.5f), 0.0f, box.getY(),
                                   Colours::transparentBlack, 0.0f, box.getY() + box.getHeight() * 0.35f,
                                   false);
        g.setGradientFill(shade);
        g.fillPath(shape);
        g.setColour(Colours::white.withAlpha(0.06f));
        // This light line lies just under the plate and is shortened by the corner radius at both
        // ends. The box therefore needs at least a pixel of free space below it.
        g.drawLine(box.getX() + corner, box.getBottom() + 0.5f, box.getRight() - corner,
                   box.getBottom() + 0.5f, 1.0f);
    }
    else
    {
        juce::ColourGradient lip(Colours::white.withAlpha(0.2f), 0.0f, box.getY(), Colours::transparentWhite,
                                 0.0f, box.getY() + juce::jmin(box.getHeight() * 0.5f, 8.0f), false);
        g.setGradientFill(lip);
        // Pulling the outline in by half a pixel keeps the one pixel stroke inside the plate. The
        // gradient fades within 8 pixels or half the height, so just the upper edge looks lit. The
        // corner must be at least 0.5; callers pass 7 and 4.
        g.strokePath(roundedBox(box.reduced(0.5f), corner - 0.5f), juce::PathStrokeType(1.0f));
    }
    // Drawn last so that the dark edge lies over the outer ends of the fill and the lip.
    g.setColour(ArtPalette::edgeDark.withAlpha(0.95f));
    g.strokePath(shape, juce::PathStrokeType(1.0f));
}

/** A recessed area: darker at the top, lit lip at the bottom. */
void drawWell(juce::Graphics& g, Rectangle<float> box, float corner)
{
    const auto shape = roundedBox(box, corner);
    g.setGradientFill(ArtEffects::vertical(Colour(0xff0c0d0f), Colour(0xff15161a), box));
    g.fillPath(shape);
    // The shade is filled as a plain rectangle, so the clip is what keeps it out of the rounded
    // corners. The state is restored before the rim, which lies outside this clip.
    g.saveState();
    g.reduceClipRegion(shape);
    // The shadow is 12 pixels deep in a large well but 40% of the height in a low one: the 8 pixel
    // fader slot gets 3.2.
    juce::ColourGradient shade(Colours::black.withAlpha(0.6f), 0.0f, box.getY(), Colours::transparentBlack,
                               0.0f, box.getY() + juce::jmin(12.0f, box.getHeight() * 0.4f), false);
    g.setGradientFill(shade);
    g.fillRect(box);
    g.restoreState();
    g.setGradientFill(
        ArtEffects::vertical(Colours::black.withAlpha(0.8f), Colours::white.withAlpha(0.1f), box));
    // The rim runs half a pixel outside the box, so the stroke covers the pixel around the well.
    // Callers must leave that pixel free.
    g.strokePath(roundedBox(box.expanded(0.5f), corner + 0.5f), juce::PathStrokeType(1.0f));
}

/** A raised section panel filling the box. */
void drawPanel(juce::Graphics& g, Rectangle<float> box, float corner, Colour top, Colour bottom)
{
    const auto shape = roundedBox(box, corner);
    g.setGradientFill(ArtEffects::vertical(top, bottom, box));
    g.fillPath(shape);
    // The light reaches at most 14 pixels down, or half of a low panel, so the lip never shows
    // along the bottom edge.
    juce::ColourGradient lip(Colours::white.withAlpha(0.13f), 0.0f, box.getY(), Colours::transparentWhite,
                             0.0f, box.getY() + juce::jmin(box.getHeight() * 0.5f, 14.0f), false);
    g.setGradientFill(lip);
    // The limit keeps the inner radius from going negative when a caller asks for corners smaller
    // than half a pixel.
    g.strokePath(roundedBox(box.reduced(0.5f), juce::jmax(0.0f, corner - 0.5f)), juce::PathStrokeType(1.0f));
    g.setColour(ArtPalette::edgeDark);
    g.strokePath(shape, juce::PathStrokeType(1.0f));
}

// Gives the height of the curve drawn for a layer mode at t, which runs from 0 to 1 across the
// picture. The result is not normalised, since drawLayerMode divides by the peak it measures.
// Modes are compared exactly, and a name not listed gets the phase-modulated sine at the end.
float layerWave(const juce::String& mode, float t)
{
    // Both helpers count x in whole cycles, not radians: sine(2.0f * t) shows two full waves
    // across the width. saw rises from -1 towards 1 and then drops back.
    const auto sine = [](float x) { return std::sin(twoPi * x); };
    const auto saw = [](float x) { return 2.0f * (x - std::floor(x)) - 1.0f; };
    // The pairs of cycle counts follow the interval's frequency ratio: 2 to 3 here, 2 to 2.5 (4:5)
    // for the third, 2.5 to 3 (5:6) for the minor and 2 to 4 for the octave.
    if (mode == "Fifth")
        return sine(2.0f * t) + 0.7f * sine(3.0f * t);
    if (mode == "Third")
        return sine(2.0f * t) + 0.7f * sine(2.5f * t);
    if (mode == "Minor")
        return sine(2.5f * t) + 0.7f * sine(3.0f * t);
    if (mode == "Octave")
        return sine(2.0f * t) + 0.6f * sine(4.0f * t + 0.25f);
    // The two counts are close but unequal, so the waves drift apart by 0.35 of a cycle and the
    // height changes across the picture.
    if (mode == "Unison")
        return sine(3.0f * t) + sine(3.35f * t);
    if (mode == "Sub")
        return sine(2.0f * t) + 0.45f * sine(8.0f * t);
    // The phase grows with the square of t, so the waves crowd together to the right: the slope
    // 1.5 + 6t rises from 1.5 to 7.5 cycles per width, 4.5 cycles in total.
    if (mode == "Bendy")
        return sine(1.5f * t + 3.0f * t * t);
    if (mode == "Squelch")
    {
        // phase restarts at 0 with each of the three saw cycles. The ripple on top therefore
        // begins anew each time, makes six swings and fades to about 5% (exp(-3)) before the next
        // jump.
        const auto phase = 3.0f * t - std::floor(3.0f * t);
        return saw(3.0f * t) * 0.7f + 0.5f * std::sin(twoPi * 6.0f * phase) * std::exp(-3.0f * phase);
    }
    // tanh flattens the amplified sine: at its crest tanh(4) is about 0.999, so the wave looks
    // nearly square with rounded shoulders.
    if (mode == "Dirt")
        return std::tanh(4.0f * sine(3.0f * t));
    // Three saws lie 3% apart in frequency and start at different phases, so their jumps fall in
    // different places.
    if (mode == "Fat")
        return saw(2.0f * t) + saw(2.06f * t + 0.3f) + saw(1.94f * t + 0.6f);
    if (mode == "Noise")
    {
        // a fixed pseudo-random sequence, smoothed between its points
        const auto point = [](int i)
        {
            // Unsigned arithmetic wraps by definition, so the same i gives the same value on each
            // run and the picture is reproducible.
            auto x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
            x ^= x >> 13;
            x *= 0x5bd1e995u;
            x ^= x >> 15;
            // The remainder 0 to 2000 becomes -1 to 1 in steps of 0.001: 0 gives -1, 1000 gives 0
            // and 2000 gives 1.
            return static_cast<float>(x % 2001u) / 1000.0f - 1.0f;
        };
        // There are 40 random intervals across the width. With the 240 steps used by
        // drawLayerMode, each interval gets six samples.
        const auto x = t * 40.0f;
        const auto i = static_cast<int>(std::floor(x));
        const auto f = x - static_cast<float>(i);
        // The weight f * f * (3 - 2f) is 0 at one point and 1 at the next with a level slope at
        // both, so the pieces join without corners. At f = 0.25 it is about 0.16 instead of 0.25.
        return point(i) + (point(i + 1) - point(i)) * f * f * (3.0f - 2.0f * f);
    }
    return std::sin(twoPi * 3.0f * t + 2.2f * std::sin(twoPi * 3.0f * t));
}

// Draws the well, measures the wave and then strokes it three times: a wide blurred glow, the red
// line and a thin bright core.
void drawLayerMode(juce::Graphics& g, const ArtRecipe& recipe, Rectangle<int> area)
{
    const auto box = area.toFloat().reduced(2.0f);
    drawWell(g, box, 6.0f);
    const auto inner = box.reduced(8.0f, 9.0f);
    g.setColour(Colours::white.withAlpha(0.07f));
    g.drawHorizontalLine(juce::roundToInt(inner.getCentreY()), inner.getX(), inner.getRight());

    constexpr int points = 240;
    float peak = 0.0f;
    // This pass uses the same 241 sample positions as the one that builds the path, so no plotted
    // point exceeds the measured peak. A new mode must not be flat zero, because the peak is a
    // divisor below.
    for (int i = 0; i <= points; ++i)
        peak = juce::jmax(peak, std::abs(layerWave(recipe.detail, static_cast<float>(i) / points)));
    Path wave;
    for (int i = 0; i <= points; ++i)
    {
        const auto t = static_cast<float>(i) / points;
        // Screen y grows downwards, so the value is subtracted. A sample equal to the peak lands
        // on the top of the inner box, and one equal to minus the peak on its bottom.
        const auto y = inner.getCentreY() - layerWave(recipe.detail, t) / peak * inner.getHeight() * 0.5f;
        const auto x = inner.getX() + t * inner.getWidth();
        if (i == 0)
            wave.startNewSubPath(x, y);
        else
            wave.lineTo(x, y);
    }
    g.saveState();
    // The clip holds the glow inside the rounded well, since its blur could otherwise run over the
    // rim.
    g.reduceClipRegion(roundedBox(box, 6.0f));
    ArtEffects::softStroke(g, wave, juce::PathStrokeType(3.0f), area, ArtPalette::red.withAlpha(0.6f), 3);
    g.setColour(ArtPalette::red);
    g.strokePath(wave,
                 juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(ArtPalette::redBright.withAlpha(0.6f));
    g.strokePath(wave, juce::PathStrokeType(0.7f));
    g.restoreState();
}

/** The editor's ground: a dark vertical gradient, a soft light from above and darker
    corners, worked out per pixel and dithered (8 x 8 ordered), so that the large smooth
    areas show no bands. */
void drawMainBackground(juce::Graphics& g, Rectangle<int> area)
{
    // Holds each number from 0 to 63 once, scattered so that neighbouring cells differ widely. The
    // tile repeats every 8 pixels through the & 7 index below.
    static constexpr int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    const auto w = static_cast<float>(area.getWidth());
    const auto h = static_cast<float>(area.getHeight());
    const float top[] = {35.0f, 37.0f, 41.0f};
    const float bottom[] = {22.0f, 23.0f, 26.0f};
    const auto vignetteCentre = juce::Point<float>(w * 0.5f, h * 0.38f);
    // This is the distance from the centre to the top left corner. The centre lies above the
    // middle, so the bottom corners are farther away and are held at the full 35% darkening by the
    // limit below.
    const auto vignetteRadius = vignetteCentre.getDistanceFromOrigin();
    const auto lightCentre = juce::Point<float>(w * 0.5f, 0.0f);
    const auto lightRadius = h * 0.6f;

    // The image starts uncleared, so the loops have to write each pixel; Colour with three
    // channels makes them opaque.
    juce::Image ground(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    {
        // The inner block ends this pixel access before the image is drawn.
        const juce::Image::BitmapData pixels(ground, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = juce::Point<float>(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                const auto shade =
                    1.0f - 0.35f * juce::jmin(1.0f, p.getDistanceFrom(vignetteCentre) / vignetteRadius);
                const auto light =
                    0.035f * (1.0f - juce::jmin(1.0f, p.getDistanceFrom(lightCentre) / lightRadius));
                // Gives thresholds from about 0.008 to 0.992. After the floor below, a value of
                // 30.25 becomes 31 in the 16 cells of 64 whose threshold reaches 0.75 and 30 in
                // the others, so the average stays 30.25.
                const auto threshold = (static_cast<float>(bayer[y & 7][x & 7]) + 0.5f) / 64.0f;
                juce::uint8 channel[3];
                for (int c = 0; c < 3; ++c)
                {
                    auto value = top[c] + (bottom[c] - top[c]) * p.y / h;
                    // The darkening multiplies first and the light then moves the result towards
                    // white; swapping the two would dim the light as well.
                    value = value * shade;
                    value = value + (255.0f - value) * light;
                    // The top row is lifted by 6% of its distance to white, which gives the window
                    // a thin lit edge.
                    if (y == 0)
                        value = value + (255.0f - value) * 0.06f;
                    channel[c] =
                        static_cast<juce::uint8>(juce::jlimit(0.0f, 255.0f, std::floor(value + threshold)));
                }
                pixels.setPixelColour(x, y, Colour(channel[0], channel[1], channel[2]));
            }
    }
    g.drawImageAt(ground, area.getX(), area.getY());
}

/** A faint picture in the corner of a section panel: rings of a speaker for the kick,
    stacked sheets for the layer. */
void drawPanelMotif(juce::Graphics& g, Rectangle<float> box, const juce::String& motif)
{
    g.saveState();
    // The motif runs past the lower right corner on purpose of its size, and this clip cuts it to
    // the panel's rounded shape.
    g.reduceClipRegion(roundedBox(box.reduced(1.0f), 9.0f));
    const auto size = box.getHeight() * 0.9f;
    const auto centre = juce::Point<float>(box.getRight() - size * 0.3f, box.getBottom() - size * 0.25f);
    g.setColour(Colours::white.withAlpha(0.02f));
    // Any motif other than "kick" gets the stacked sheets.
    if (motif == "kick")
    {
        for (int ring = 1; ring <= 5; ++ring)
        {
            // The radii run from 12% to 60% of the size, so the outer rings are cut by the panel
            // edge. The innermost is drawn twice as thick.
            const auto r = size * 0.12f * static_cast<float>(ring);
            g.drawEllipse(Rectangle<float>(r * 2.0f, r * 2.0f).withCentre(centre), ring == 1 ? 4.0f : 2.0f);
        }
    }
    else
    {
        for (int sheet = 0; sheet < 4; ++sheet)
        {
            Path p;
            // The sheets are 16% of the size apart but 36% tall, so the diamonds overlap like a
            // pile seen at an angle.
            const auto y = centre.y - size * 0.35f + size * 0.16f * static_cast<float>(sheet);
            p.startNewSubPath(centre.x - size * 0.45f, y);
            p.lineTo(centre.x, y - size * 0.18f);
            p.lineTo(centre.x + size * 0.45f, y);
            p.lineTo(centre.x, y + size * 0.18f);
            p.closeSubPath();
            g.strokePath(p, juce::PathStrokeType(2.0f));
        }
    }
    g.restoreState();
}

// Draws in fixed pixel coordinates: the recipe's width and height do not scale the shape, so the
// canvas has to be large enough for it. A detail other than "pencil" or "eraser" gives the hand.
void drawCursor(juce::Graphics& g, const ArtRecipe& recipe)
{
    Path shape;
    Path details;
    const juce::String kind(recipe.detail);
    if (kind == "pencil")
    {
        // drawn along +x from the tip, then turned so that the tip is at the lower left
        shape.startNewSubPath(0.0f, 0.0f);
        shape.lineTo(10.0f, -4.3f);
        shape.lineTo(36.0f, -4.3f);
        shape.quadraticTo(41.5f, -4.3f, 41.5f, 0.0f);
        shape.quadraticTo(41.5f, 4.3f, 36.0f, 4.3f);
        shape.lineTo(10.0f, 4.3f);
        shape.closeSubPath();
        details.startNewSubPath(10.0f, -4.3f);
        details.lineTo(10.0f, 4.3f);
        details.startNewSubPath(34.0f, -4.3f);
        details.lineTo(34.0f, 4.3f);
        details.startNewSubPath(10.0f, 0.0f);
        details.lineTo(34.0f, 0.0f);
        Path lead;
        lead.startNewSubPath(0.0f, 0.0f);
        lead.lineTo(3.6f, -1.55f);
        lead.lineTo(3.6f, 1.55f);
        lead.closeSubPath();
        details.addPath(lead);
        // The tip is at the origin, so it lands exactly on the translation, (1.8, 35.2). The blunt
        // end at (41.5, 0) goes to about (31.1, 5.9), up and to the right.
        const auto turn =
            juce::AffineTransform::rotation(-juce::MathConstants<float>::pi * 0.25f).translated(1.8f, 35.2f);
        shape.applyTransform(turn);
        details.applyTransform(turn);
    }
    else if (kind == "eraser")
    {
        // Centred on the origin so that the turn below is about its middle, which then lands at
        // (18.5, 18.5).
        shape.addRoundedRectangle(-14.0f, -7.0f, 28.0f, 14.0f, 2.5f);
        details.startNewSubPath(-4.0f, -7.0f);
        details.lineTo(-4.0f, 7.0f);
        const auto turn =
            juce::AffineTransform::rotation(-juce::MathConstants<float>::pi * 0.25f).translated(18.5f, 18.5f);
        shape.applyTransform(turn);
        details.applyTransform(turn);
    }
    else
    {
        // an open hand, palm down, fingers up
        shape.addRoundedRectangle(9.0f, 16.0f, 19.0f, 17.0f, 6.0f);
        // Each row holds the left edge, the top and the width of a finger. The lower ends all lie
        // at y = 22, inside the palm that starts at 16, so the parts join without a gap.
        const float fingers[][3] = {
            {9.5f, 8.0f, 4.4f}, {14.0f, 4.0f, 4.4f}, {18.5f, 3.5f, 4.4f}, {23.0f, 7.0f, 4.4f}};
        for (const auto& f : fingers)
            shape.addRoundedRectangle(f[0], f[1], f[2], 22.0f - f[1], f[2] * 0.5f);
        Path thumb;
        thumb.addRoundedRectangle(0.0f, -2.2f, 11.0f, 4.4f, 2.2f);
        // The turn of -2.4 radians points the thumb up and to the left: its far end lands near
        // (2.9, 16.6), while the near end stays at the palm.
        thumb.applyTransform(juce::AffineTransform::rotation(-2.4f).translated(11.0f, 24.0f));
        shape.addPath(thumb);
        for (const auto& f : fingers)
        {
            // The fingers are only 0.1 pixel apart, so these short lines along their right edges
            // make them readable as separate fingers.
            details.startNewSubPath(f[0] + f[2], 12.5f);
            details.lineTo(f[0] + f[2], 17.0f);
        }
    }
    // a dark rim so that the white shape shows on light ground too
    g.setColour(Colours::black.withAlpha(0.85f));
    // The white fill comes afterwards and hides the inner half of this stroke, together with
    // outlines where parts overlap. About 1.1 pixels of rim remain outside.
    g.strokePath(shape,
                 juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(Colours::white);
    g.fillPath(shape);
    g.setColour(Colour(0xff55575e));
    g.strokePath(details, juce::PathStrokeType(1.0f));
    // Filling the details colours the pencil's lead, the one closed area among them; the straight
    // lines enclose nothing.
    if (kind == "pencil")
        g.fillPath(details);
}
} // namespace

// Both typefaces are held for the painter's lifetime and serve the envelope digits and the logo
// words. main refuses to start with a null one.
ArtPainter::ArtPainter(juce::Typeface::Ptr heavyTypeface, juce::Typeface::Ptr boldTypeface)
    : heavy(std::move(heavyTypeface)), bold(std::move(boldTypeface))
{
}

// Knob strips leave here before a canvas is made. Other shapes get an image cleared to
// transparent, which matters because most of them leave margins or holes unpainted.
juce::Image ArtPainter::paint(const ArtRecipe& recipe) const
{
    if (isKnobStrip(recipe.shape))
        return KnobStripPainter::paintStrip(recipe);
    juce::Image image(juce::Image::ARGB, recipe.width, recipe.height, true);
    juce::Graphics g(image);
    paintPicture(g, recipe);
    return image;
}

// The PNG is built in memory, so the caller receives it whole and can write the file in one call.
juce::MemoryBlock ArtPainter::encode(const ArtRecipe& recipe) const
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(paint(recipe), out);
    return out.getMemoryBlock();
}

// Sets the text with its baseline at y = 0, so letters rise into negative y; callers measure the
// bounds and move the path into place. Kerning is extra spacing as a fraction of the font height.
juce::Path ArtPainter::textPath(const juce::String& text, const juce::Typeface::Ptr& typeface, float height,
                                float kerning) const
{
    auto font = juce::Font(typeface).withHeight(height);
    font.setExtraKerningFactor(kerning);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    Path path;
    glyphs.createPath(path);
    return path;
}

void ArtPainter::paintPicture(juce::Graphics& g, const ArtRecipe& recipe) const
{
    const auto area = Rectangle<int>(recipe.width, recipe.height);
    const auto bounds = area.toFloat();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    const auto state = recipe.state;
    // Looked up for each shape, so the detail must be a valid string even where it is unused. The
    // result is dereferenced by the glyph, iconButton and stepButton cases, whose detail therefore
    // has to name an existing glyph.
    const auto* glyph = findArtGlyph(recipe.detail);

    switch (recipe.shape)
    {
    case ArtShape::glyph:
        drawGlyph(g, *glyph, bounds.reduced(w * 0.06f), state, area);
        break;

    case ArtShape::iconButton:
        // The 3 pixel inset leaves room for the drop shadow. Trimming one more pixel at the bottom
        // moves the plate's centre up by half a pixel, and the glyph below is shifted by -0.5 to
        // match.
        drawPlate(g, bounds.reduced(3.0f).withTrimmedBottom(1.0f), 7.0f, state, area);
        drawGlyph(g, *glyph, bounds.withSizeKeepingCentre(w * 0.56f, w * 0.56f).translated(0.0f, -0.5f),
                  state, area);
        break;

    case ArtShape::stepButton:
        drawPlate(g, bounds.reduced(2.0f).withTrimmedBottom(1.0f), 4.0f, state, area);
        // The glyph is sized from the height here, so it fits a step button that is wider than it
        // is tall.
        drawGlyph(g, *glyph, bounds.withSizeKeepingCentre(h * 0.62f, h * 0.62f).translated(0.0f, -0.5f),
                  state, area);
        break;

    case ArtShape::tab:
    case ArtShape::envelopeTab:
    {
        // Only the down state marks the selected tab; a recipe with the on state would be drawn
        // like a normal one.
        const bool down = state == ArtState::down;
        const auto box = bounds.withTrimmedLeft(1.0f).withTrimmedRight(1.0f).withTrimmedTop(2.0f);
        Path shape;
        // The last four flags round the two top corners and leave the bottom ones square, so the
        // tab stands flat on the lower edge of the image.
        shape.addRoundedRectangle(box.getX(), box.getY(), box.getWidth(), box.getHeight(), 6.0f, 6.0f, true,
                                  true, false, false);
        const auto top = down                      ? ArtPalette::plateOverTop
                         : state == ArtState::over ? Colour(0xff34373d)
                                                   : Colour(0xff26282d);
        const auto bottom = down                      ? ArtPalette::plateBottom
                            : state == ArtState::over ? Colour(0xff26282c)
                                                      : Colour(0xff1c1d21);
        g.setGradientFill(ArtEffects::vertical(top, bottom, box));
        g.fillPath(shape);
        juce::ColourGradient lip(Colours::white.withAlpha(down ? 0.2f : 0.1f), 0.0f, box.getY(),
                                 Colours::transparentWhite, 0.0f, box.getY() + 10.0f, false);
        g.setGradientFill(lip);
        g.strokePath(shape, juce::PathStrokeType(1.0f), juce::AffineTransform::translation(0.0f, 0.5f));
        g.setColour(ArtPalette::edgeDark);
        g.strokePath(shape, juce::PathStrokeType(1.0f));
        if (down)
        {
            // The bar is inset by 8 pixels on each side, so a tab must be clearly wider than 18
            // pixels for it to have any length.
            const auto bar =
                Rectangle<float>(box.getX() + 8.0f, box.getBottom() - 3.0f, box.getWidth() - 16.0f, 2.5f);
            ArtEffects::softFill(g, roundedBox(bar, 1.25f), area, ArtPalette::red.withAlpha(0.9f), 3);
            g.setColour(ArtPalette::red);
            g.fillRoundedRectangle(bar, 1.25f);
        }
        if (recipe.shape == ArtShape::envelopeTab)
        {
            // The digit is centred by its drawn bounds and not by its advance width, so digits of
            // different shapes all sit in the middle.
            auto digit = textPath(recipe.detail, heavy, 18.0f, 0.0f);
            const auto at = digit.getBounds();
            digit.applyTransform(juce::AffineTransform::translation(
                box.getCentreX() - at.getCentreX(), box.getCentreY() - 1.0f - at.getCentreY()));
            ArtEffects::softFill(g, digit, area, Colours::black.withAlpha(0.6f), 1, {0.0f, 1.0f});
            g.setColour(down                      ? ArtPalette::mark
                        : state == ArtState::over ? ArtPalette::markDim
                                                  : ArtPalette::markFaint.brighter(0.3f));
            g.fillPath(digit);
        }
        break;
    }

    case ArtShape::glowButton:
    case ArtShape::led:
    {
        const bool on = state == ArtState::on;
        const auto c = bounds.getCentre();
        // The smaller lamp of the led leaves 20% of the width free on each side for the glow, the
        // button 10%. At a width of 40 the button's radius is 16 and its lamp, after the inset
        // below, is about 18.6 across.
        const auto r = w * (recipe.shape == ArtShape::led ? 0.3f : 0.4f);
        const auto body = Rectangle<float>(r * 2.0f, r * 2.0f).withCentre(c);
        if (recipe.shape == ArtShape::glowButton)
        {
            ArtEffects::softFill(g, roundedBox(body, r), area, Colours::black.withAlpha(0.8f), 3,
                                 {0.0f, 2.0f});
            g.setGradientFill(ArtEffects::vertical(Colour(0xff5d616a), Colour(0xff141518), body));
            g.fillEllipse(body);
            const auto face = body.reduced(r * 0.16f);
            // The face runs from dark to light, the reverse of the ring around it, which makes it
            // look sunk into the ring.
            g.setGradientFill(ArtEffects::vertical(Colour(0xff2a2c31), Colour(0xff383b42), face));
            g.fillEllipse(face);
            g.setColour(ArtPalette::edgeDark);
            g.drawEllipse(body.reduced(0.25f), 1.0f);
        }
        const auto lamp = recipe.shape == ArtShape::led ? body : body.reduced(r * 0.42f);
        if (on)
        {
            Path glow;
            glow.addEllipse(lamp.expanded(lamp.getWidth() * 0.15f));
            ArtEffects::softFill(g, glow, area, ArtPalette::red,
                                 juce::jmax(2, juce::roundToInt(lamp.getWidth() * 0.35f)));
            // The last argument makes the gradient radial: it is brightest at 35% of the lamp's
            // height and reaches plain red at the bottom.
            juce::ColourGradient light(ArtPalette::redBright.brighter(0.3f), lamp.getCentreX(),
                                       lamp.getY() + lamp.getHeight() * 0.35f, ArtPalette::red,
                                       lamp.getCentreX(), lamp.getBottom(), true);
            g.setGradientFill(light);
        }
        else
            g.setGradientFill(ArtEffects::vertical(Colour(0xff2a1113), Colour(0xff4a1a1e), lamp));
        g.fillEllipse(lamp);
        g.setColour(Colours::black.withAlpha(0.7f));
        g.drawEllipse(lamp, 1.0f);
        g.setColour(Colours::white.withAlpha(on ? 0.55f : 0.16f));
        // A small flat ellipse in the upper part of the lamp reads as a reflection, weaker while
        // the lamp is off.
        g.fillEllipse(lamp.withSizeKeepingCentre(lamp.getWidth() * 0.45f, lamp.getHeight() * 0.22f)
                          .translated(0.0f, -lamp.getHeight() * 0.24f));
        break;
    }

    case ArtShape::checkBox:
        // Draws the empty box only; no check mark is part of this image.
        drawWell(g, bounds.reduced(3.5f), 4.0f);
        g.setColour(ArtPalette::markFaint);
        g.drawRoundedRectangle(bounds.reduced(3.5f), 4.0f, 1.2f);
        break;

    case ArtShape::knobPanel:
    {
        drawPanel(g, bounds.reduced(1.0f), 10.0f, ArtPalette::panelTop, ArtPalette::panelBottom);
        // The knob's bed is centred in the square at the top of the panel, 2 pixels lower, so the
        // panel should be taller than it is wide.
        const auto c = Rectangle<float>(w, w).getCentre().translated(0.0f, 2.0f);
        const auto bed = Rectangle<float>(w * 0.84f, w * 0.84f).withCentre(c);
        g.setGradientFill(ArtEffects::vertical(Colour(0xff1b1c20), Colour(0xff2b2d32), bed));
        g.fillEllipse(bed);
        g.setGradientFill(
            ArtEffects::vertical(Colours::black.withAlpha(0.7f), Colours::white.withAlpha(0.1f), bed));
        g.drawEllipse(bed.reduced(0.5f), 1.0f);
        // The groove lies in the strip below that square: with a width of 100 and a height of 140
        // it comes at 140 - 40 * 0.55 = 118.
        const auto label = Rectangle<float>(w * 0.2f, h - (h - w) * 0.55f, w * 0.6f, 1.0f);
        g.setColour(Colours::black.withAlpha(0.5f));
        g.fillRect(label);
        g.setColour(Colours::white.withAlpha(0.06f));
        g.fillRect(label.translated(0.0f, 1.0f));
        break;
    }

    case ArtShape::knobShadow:
    {
        Path disc;
        // Only the blurred shadow is painted, not a disc. At a width of 100 the disc spans 17 to
        // 83 and the blur adds at most 12 pixels, so the sides fade out before the border.
        disc.addEllipse(
            Rectangle<float>(w * 0.66f, w * 0.66f).withCentre(bounds.getCentre().translated(0.0f, 4.0f)));
        ArtEffects::softFill(g, disc, area, Colours::black.withAlpha(0.7f), juce::roundToInt(w * 0.08f));
        break;
    }

    case ArtShape::faderTrack:
    {
        const auto slot = Rectangle<float>(10.0f, h * 0.5f - 4.0f, w - 20.0f, 8.0f);
        drawWell(g, slot, 4.0f);
        constexpr int ticks = 21;
        for (int i = 0; i < ticks; ++i)
        {
            // Dividing by ticks - 1 puts the first and last marks on the centres of the slot's
            // round ends. At a width of 248 they stand at 14 and 234 before the half pixel, 11
            // apart.
            const auto x = std::round(slot.getX() + 4.0f + (slot.getWidth() - 8.0f) * i / (ticks - 1)) + 0.5f;
            // Marks 0, 5, 10, 15 and 20 are long, which covers both ends and the middle. They
            // reach 10 pixels beyond the 8 pixel slot, so the image needs a height of at least 28.
            const bool major = i % 5 == 0;
            g.setColour(major ? ArtPalette::markDim.withAlpha(0.7f) : ArtPalette::markFaint);
            g.drawLine(x - 0.5f, slot.getBottom() + 4.0f, x - 0.5f, slot.getBottom() + (major ? 10.0f : 7.0f),
                       1.0f);
            g.drawLine(x - 0.5f, slot.getY() - 4.0f, x - 0.5f, slot.getY() - (major ? 10.0f : 7.0f), 1.0f);
        }
        break;
    }

    case ArtShape::faderHandle:
    {
        const auto cap = bounds.reduced(2.5f, 2.0f).withTrimmedBottom(1.5f);
        ArtEffects::softFill(g, roundedBox(cap, 3.0f), area, Colours::black.withAlpha(0.85f), 2,
                             {0.0f, 1.5f});
        g.setGradientFill(ArtEffects::vertical(Colour(0xff6b6f78), Colour(0xff25272c), cap));
        g.fillRoundedRectangle(cap, 3.0f);
        // Each turn draws one groove near the top and one near the bottom, a dark line with a
        // light one directly below it. The top grooves start 5, 8 and 11 pixels down, clear of the
        // red line in the middle if the cap is tall enough.
        for (int i = 0; i < 3; ++i)
        {
            const auto y = cap.getY() + 5.0f + 3.0f * static_cast<float>(i);
            g.setColour(Colours::black.withAlpha(0.4f));
            g.fillRect(cap.getX() + 3.0f, y, cap.getWidth() - 6.0f, 1.0f);
            g.setColour(Colours::white.withAlpha(0.12f));
            g.fillRect(cap.getX() + 3.0f, y + 1.0f, cap.getWidth() - 6.0f, 1.0f);
            g.setColour(Colours::black.withAlpha(0.4f));
            g.fillRect(cap.getX() + 3.0f, cap.getBottom() - 6.0f - 3.0f * static_cast<float>(i),
                       cap.getWidth() - 6.0f, 1.0f);
            g.setColour(Colours::white.withAlpha(0.12f));
            g.fillRect(cap.getX() + 3.0f, cap.getBottom() - 5.0f - 3.0f * static_cast<float>(i),
                       cap.getWidth() - 6.0f, 1.0f);
        }
        const auto line = Rectangle<float>(cap.getCentreX() - 1.0f, cap.getCentreY() - 5.0f, 2.0f, 10.0f);
        ArtEffects::softFill(g, roundedBox(line, 1.0f), area, ArtPalette::red, 2);
        g.setColour(ArtPalette::redBright);
        g.fillRoundedRectangle(line, 1.0f);
        g.setColour(Colours::white.withAlpha(0.25f));
        g.drawRoundedRectangle(cap.reduced(0.5f), 2.5f, 1.0f);
        g.setColour(ArtPalette::edgeDark);
        g.drawRoundedRectangle(cap, 3.0f, 1.0f);
        break;
    }

    case ArtShape::meterStrip:
    {
        constexpr int segments = 26;
        // Two pixels of each step are gap, so the strip must be wider than 52. At a width of 260 a
        // step is 10 and a segment 8, the first from x = 1 to 9.
        const auto step = w / segments;
        for (int i = 0; i < segments; ++i)
        {
            const auto seg =
                Rectangle<float>(static_cast<float>(i) * step + 1.0f, 1.0f, step - 2.0f, h - 2.0f);
            // Runs from exactly 0 at the first segment to 1 at the last, so both end colours
            // appear unmixed.
            const auto t = static_cast<float>(i) / (segments - 1);
            const auto colour = ArtPalette::redDeep.interpolatedWith(ArtPalette::redBright, t);
            g.setGradientFill(ArtEffects::vertical(colour, colour.darker(0.35f), seg));
            g.fillRoundedRectangle(seg, 1.5f);
        }
        break;
    }

    case ArtShape::mainPanel:
        drawMainBackground(g, area);
        break;

    case ArtShape::headerPanel:
    case ArtShape::footerPanel:
    {
        const bool header = recipe.shape == ArtShape::headerPanel;
        g.setGradientFill(header ? ArtEffects::vertical(Colour(0xff303238), Colour(0xff222428), bounds)
                                 : ArtEffects::vertical(Colour(0xff222428), Colour(0xff1a1b1e), bounds));
        g.fillAll();
        g.setColour(Colours::white.withAlpha(header ? 0.09f : 0.05f));
        // The header has its light line on top and its dark edge at the bottom. The footer has the
        // dark edge on top, so its light line moves down to the second row.
        g.fillRect(0.0f, header ? 0.0f : 1.0f, w, 1.0f);
        g.setColour(ArtPalette::edgeDark);
        g.fillRect(0.0f, header ? h - 1.0f : 0.0f, w, 1.0f);
        break;
    }

    case ArtShape::panel:
    {
        const auto box = bounds.reduced(1.0f);
        drawPanel(g, box, 10.0f, ArtPalette::panelTop, ArtPalette::panelBottom);
        const auto band = box.withHeight(30.0f);
        g.saveState();
        // The band is a plain rectangle, so it is clipped to the panel's rounded inside. The
        // radius is one less than the panel's, matching the one pixel inset.
        g.reduceClipRegion(roundedBox(box.reduced(1.0f), 9.0f));
        g.setColour(Colours::white.withAlpha(0.03f));
        g.fillRect(band);
        g.restoreState();
        // The motif gets the panel without the title band, so its size follows the remaining
        // height.
        drawPanelMotif(g, box.withTrimmedTop(band.getHeight()), recipe.detail);
        g.setColour(Colours::black.withAlpha(0.45f));
        g.fillRect(box.getX() + 10.0f, band.getBottom(), box.getWidth() - 20.0f, 1.0f);
        g.setColour(Colours::white.withAlpha(0.06f));
        g.fillRect(box.getX() + 10.0f, band.getBottom() + 1.0f, box.getWidth() - 20.0f, 1.0f);
        break;
    }

    case ArtShape::displayWell:
    {
        drawPanel(g, bounds.reduced(1.0f), 9.0f, Colour(0xff2a2c31), Colour(0xff1f2024));
        const auto inner = bounds.reduced(7.0f);
        drawWell(g, inner, 5.0f);
        // The lines run to the edges of the well, and the clip keeps them out of its rounded
        // corners.
        g.saveState();
        g.reduceClipRegion(roundedBox(inner, 5.0f));
        g.setColour(Colours::white.withAlpha(0.035f));
        // Rounding to whole columns keeps them about 35 pixels wide and evenly spread: an inner
        // width of 350 gives 10 columns and, since both edges are skipped, 9 lines.
        const int columns = juce::roundToInt(inner.getWidth() / 35.0f);
        for (int i = 1; i < columns; ++i)
            g.fillRect(inner.getX() + std::round(inner.getWidth() * i / columns), inner.getY(), 1.0f,
                       inner.getHeight());
        for (int i = 1; i < 4; ++i)
            g.fillRect(inner.getX(), inner.getY() + std::round(inner.getHeight() * i / 4), inner.getWidth(),
                       1.0f);
        g.restoreState();
        break;
    }

    case ArtShape::keyboardPanel:
    {
        g.setGradientFill(ArtEffects::vertical(Colour(0xff1e2024), Colour(0xff111214), bounds));
        g.fillAll();
        const auto line = Rectangle<float>(0.0f, 1.0f, w, 2.0f);
        // The glow is laid down before the line so that the line stays sharp; the part that would
        // rise above the image is cut off.
        ArtEffects::softFill(g, roundedBox(line, 0.0f), area, ArtPalette::teal.withAlpha(0.55f), 6);
        g.setColour(ArtPalette::teal);
        g.fillRect(line);
        g.setColour(ArtPalette::tealDeep);
        g.fillRect(0.0f, 3.0f, w, 1.0f);
        g.setColour(Colours::white.withAlpha(0.05f));
        g.fillRect(0.0f, h - 1.0f, w, 1.0f);
        break;
    }

    case ArtShape::logo:
    {
        // One word is set as the large title with the heavy face and an underline. Any other text
        // is drawn smaller, lighter in weight and spaced more widely.
        const bool product = std::strcmp(recipe.detail, "GORVANTH") == 0;
        auto word = textPath(recipe.detail, product ? heavy : bold, product ? h * 0.66f : h * 0.58f,
                             product ? 0.1f : 0.28f);
        const auto at = word.getBounds();
        // Only shrinks, never enlarges. With a width of 200 and a word 240 wide the factor is 192
        // / 240 = 0.8, which leaves 4 pixels on each side.
        const auto fit = juce::jmin(1.0f, (w - 8.0f) / at.getWidth());
        // The title sits a little above the middle to make room for the bar beneath it.
        const auto centreY = product ? h * 0.44f : h * 0.5f;
        // The word is moved to the origin first, because scaling works about the origin; done
        // later, it would shift the word off its centre.
        word.applyTransform(juce::AffineTransform::translation(-at.getCentreX(), -at.getCentreY())
                                .scaled(fit)
                                .translated(w * 0.5f, centreY));
        // Measured again after the transform, since the gradient and the bar follow the word's
        // final size and place.
        const auto box = word.getBounds();
        ArtEffects::softFill(g, word, area, Colours::black.withAlpha(0.7f), 2, {0.0f, 1.5f});
        g.setGradientFill(product ? ArtEffects::vertical(Colour(0xfffbf8f2), Colour(0xffbdb9b1), box)
                                  : ArtEffects::vertical(ArtPalette::markDim.brighter(0.2f),
                                                         ArtPalette::markDim.darker(0.2f), box));
        g.fillPath(word);
        if (product)
        {
            const auto bar =
                Rectangle<float>(box.getWidth() * 0.3f, 3.0f).withCentre({w * 0.5f, box.getBottom() + 6.5f});
            ArtEffects::softFill(g, roundedBox(bar, 1.5f), area, ArtPalette::red, 4);
            g.setColour(ArtPalette::red);
            g.fillRoundedRectangle(bar, 1.5f);
        }
        break;
    }

    case ArtShape::cursor:
        drawCursor(g, recipe);
        break;

    case ArtShape::divider:
    {
        // The longer side decides the direction, and a square counts as horizontal. The two lines
        // lie at offsets 1 and 2, so the short side needs at least 3 pixels.
        const bool horizontal = w >= h;
        const auto fade = [&](Colour colour)
        {
            // The ends keep the colour and drop only the alpha, so the line fades in over the
            // first 15% and out over the last 15% of its length.
            juce::ColourGradient gradient(colour.withAlpha(0.0f), 0.0f, 0.0f, colour.withAlpha(0.0f),
                                          horizontal ? w : 0.0f, horizontal ? 0.0f : h, false);
            gradient.addColour(0.15, colour);
            gradient.addColour(0.85, colour);
            return gradient;
        };
        g.setGradientFill(fade(Colours::black.withAlpha(0.7f)));
        g.fillRect(horizontal ? Rectangle<float>(0.0f, 1.0f, w, 1.0f)
                              : Rectangle<float>(1.0f, 0.0f, 1.0f, h));
        g.setGradientFill(fade(Colours::white.withAlpha(0.09f)));
        g.fillRect(horizontal ? Rectangle<float>(0.0f, 2.0f, w, 1.0f)
                              : Rectangle<float>(2.0f, 0.0f, 1.0f, h));
        break;
    }

    case ArtShape::layerMode:
        drawLayerMode(g, recipe, area);
        break;

    case ArtShape::displayFrame:
    {
        const auto outer = bounds.reduced(1.0f);
        const auto inner = outer.reduced(9.0f);
        Path bezel;
        bezel.addRoundedRectangle(outer, 10.0f);
        bezel.addRoundedRectangle(inner, 5.0f);
        // With even-odd filling the inner rectangle becomes a hole, so the frame can be laid over
        // a display and lets it show through. Only the faint glass light below is painted inside
        // it.
        bezel.setUsingNonZeroWinding(false);
        g.setGradientFill(ArtEffects::vertical(Colour(0xff44474f), Colour(0xff1c1d21), outer));
        g.fillPath(bezel);
        g.setColour(ArtPalette::edgeDark);
        g.drawRoundedRectangle(outer, 10.0f, 1.0f);
        g.setGradientFill(
            ArtEffects::vertical(Colours::black.withAlpha(0.9f), Colours::white.withAlpha(0.14f), inner));
        g.drawRoundedRectangle(inner.expanded(0.5f), 5.5f, 1.0f);
        juce::ColourGradient glass(Colours::white.withAlpha(0.07f), 0.0f, inner.getY(),
                                   Colours::transparentWhite, 0.0f, inner.getY() + inner.getHeight() * 0.45f,
                                   false);
        g.setGradientFill(glass);
        g.fillRoundedRectangle(inner, 5.0f);
        break;
    }

    case ArtShape::grid:
    {
        constexpr int columns = 16;
        constexpr int rows = 8;
        for (int i = 0; i <= columns; ++i)
        {
            g.setColour(Colours::white.withAlpha(i % 4 == 0 ? 0.1f : 0.045f));
            g.fillRect(juce::jmin(w - 1.0f, std::round(w * i / columns)), 0.0f, 1.0f, h);
        }
        for (int i = 0; i <= rows; ++i)
        {
            // The middle row is brighter than the others, marking half height.
            g.setColour(Colours::white.withAlpha(i == rows / 2 ? 0.12f : 0.045f));
            g.fillRect(0.0f, juce::jmin(h - 1.0f, std::round(h * i / rows)), w, 1.0f);
        }
        break;
    }

    case ArtShape::popup:
        // Popups taller than 100 pixels get rounder corners. The inner border below uses a radius
        // one smaller, since it lies one pixel further in.
        drawPanel(g, bounds.reduced(0.5f), h > 100.0f ? 8.0f : 6.0f, Colour(0xff2e3035), Colour(0xff232529));
        g.setColour(Colour(0xff43464e));
        g.drawRoundedRectangle(bounds.reduced(1.5f), h > 100.0f ? 7.0f : 5.0f, 1.0f);
        break;

    // These shapes draw nothing here. paint hands knob strips to KnobStripPainter before this
    // switch, and main sends recipes for which isSvg holds to ArtSvgWriter.
    case ArtShape::knobPolar:
    case ArtShape::knobBipolar:
    case ArtShape::knobSmall:
    case ArtShape::knobPointer:
    case ArtShape::svgIcon:
    case ArtShape::svgTickBox:
        break;
    }
}

} // namespace velkor
