/*
 * Paints knob images frame by frame into one tall strip, each frame showing the knob at a slightly
 * higher value. The strip loop turns the frame number into a value from 0 to 1 and gives each
 * frame its own origin and clip. A frame is either a lone pointer or a track with the knob body
 * over it, in that order because the body's shadow falls on the track. Angles are in radians,
 * clockwise from twelve o'clock, and sizes are mostly fractions of the frame width, with fine
 * lines in pixels.
 */
#include "tools/art/KnobStripPainter.h"

#include "tools/art/ArtEffects.h"
#include "tools/art/ArtPalette.h"

#include <cmath>
#include <cstring>

namespace velkor
{
namespace
{
/** Proportions of a knob, as fractions of the frame size. */
struct KnobGeometry
{
    // Measured to the middle of the groove, so half of trackWidth lies on either side of it.
    float trackRadius;
    float trackWidth;
    float bodyRadius;
    // Width of the ring between the body's edge and the face: a 100 pixel main knob has a body
    // radius of 33 and a face radius of 29.4.
    float bevel;
    // An inner radius below the outer one gives a line; equal radii, as in smallKnob, give a dot
    // with pointerWidth as its diameter.
    float pointerInner;
    float pointerOuter;
    float pointerWidth;
    bool grip;
};

constexpr KnobGeometry mainKnob{0.425f, 0.052f, 0.33f, 0.036f, 0.1f, 0.265f, 0.044f, true};
constexpr KnobGeometry smallKnob{0.42f, 0.05f, 0.295f, 0.03f, 0.2f, 0.2f, 0.085f, false};

juce::Point<float> onCircle(float centre, float radius, float angle)
{
    // Sine goes to x and the negated cosine to y because y grows downwards: angle 0 is the top and
    // a quarter turn is the right-hand side, matching JUCE's addCentredArc.
    return {centre + std::sin(angle) * radius, centre - std::cos(angle) * radius};
}

juce::Path arcPath(float centre, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc(centre, centre, radius, radius, 0.0f, from, to, true);
    return p;
}

juce::Path circlePath(float x, float y, float radius)
{
    juce::Path p;
    p.addEllipse(x - radius, y - radius, radius * 2.0f, radius * 2.0f);
    return p;
}

void paintTrack(juce::Graphics& g, const ArtRecipe& recipe, const KnobGeometry& k, float value)
{
    const auto s = static_cast<float>(recipe.width);
    const auto c = s * 0.5f;
    const auto r = k.trackRadius * s;
    const auto w = k.trackWidth * s;
    const auto area = juce::Rectangle<int>(recipe.width, recipe.width);
    // The detail is compared as a C string, so it must not be null; a text other than "grey" gives
    // the red scheme.
    const bool grey = std::strcmp(recipe.detail, "grey") == 0;
    const auto accent = grey ? ArtPalette::grey : ArtPalette::red;
    const auto core = grey ? ArtPalette::mark : ArtPalette::redBright;

    // the groove: dark, with a faint lit lip on its outer edge
    const auto sweep = arcPath(c, r, KnobStripPainter::startAngle, KnobStripPainter::endAngle);
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    // Two pixels wider than the groove painted next, so one pixel of it stays visible along either
    // side.
    g.strokePath(sweep,
                 juce::PathStrokeType(w + 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(ArtPalette::well);
    g.strokePath(sweep, juce::PathStrokeType(w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(juce::Colours::white.withAlpha(0.07f));
    g.strokePath(arcPath(c, r + w * 0.5f + 0.5f, KnobStripPainter::startAngle, KnobStripPainter::endAngle),
                 juce::PathStrokeType(1.0f));

    // end ticks, and the centre tick of a bipolar knob
    const auto tickRadius = r + w * 0.5f + s * 0.032f;
    g.setColour(ArtPalette::markFaint);
    for (auto a : {KnobStripPainter::startAngle, KnobStripPainter::endAngle})
    {
        const auto p = onCircle(c, tickRadius, a);
        g.fillPath(circlePath(p.x, p.y, s * 0.012f));
    }
    if (recipe.shape == ArtShape::knobBipolar)
    {
        g.setColour(ArtPalette::markDim);
        const auto p = onCircle(c, tickRadius, 0.0f);
        g.fillPath(circlePath(p.x, p.y, s * 0.014f));
    }

    const auto from = recipe.shape == ArtShape::knobBipolar ? 0.0f : KnobStripPainter::startAngle;
    const auto to = KnobStripPainter::angleFor(value);
    // With the value at the arc's origin there is nothing to show, so the glow and round caps are
    // skipped and the groove stays dark.
    if (std::abs(to - from) < 1.0e-4f)
        return;

    // A bipolar value left of twelve o'clock has a negative angle, so the ends are sorted to keep
    // the arc running clockwise.
    const auto arc = arcPath(c, r, juce::jmin(from, to), juce::jmax(from, to));
    const juce::PathStrokeType stroke(w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The glow goes down before the solid arc, which would otherwise be veiled by it; the thin
    // bright core comes last.
    ArtEffects::softStroke(g, arc, juce::PathStrokeType(w * 1.7f), area, accent.withAlpha(0.6f),
                           juce::roundToInt(s * 0.045f));
    g.setColour(accent);
    g.strokePath(arc, stroke);
    g.setColour(core.withAlpha(0.55f));
    g.strokePath(
        arc, juce::PathStrokeType(w * 0.34f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintBody(juce::Graphics& g, const ArtRecipe& recipe, const KnobGeometry& k, float angle)
{
    const auto s = static_cast<float>(recipe.width);
    const auto c = s * 0.5f;
    const auto body = k.bodyRadius * s;
    const auto face = body - k.bevel * s;
    const auto area = juce::Rectangle<int>(recipe.width, recipe.width);

    // cast shadow, then the lit bevel and its dark outline
    ArtEffects::softFill(g, circlePath(c, c, body), area, juce::Colours::black.withAlpha(0.8f),
                         juce::roundToInt(s * 0.05f), {0.0f, s * 0.04f});
    const auto bodyBox = juce::Rectangle<float>(c - body, c - body, body * 2.0f, body * 2.0f);
    g.setGradientFill(ArtEffects::vertical(juce::Colour(0xff7b808a), juce::Colour(0xff131417), bodyBox));
    g.fillEllipse(bodyBox);

    if (k.grip)
    {
        constexpr int ridges = 36;
        g.setColour(juce::Colours::black.withAlpha(0.28f));
        for (int i = 0; i < ridges; ++i)
        {
            // Adding the knob's angle makes the ridges, ten degrees apart, turn with the pointer
            // from frame to frame, while the gradients and shadows stay put as if lit from a fixed
            // place.
            const auto a = angle + juce::MathConstants<float>::twoPi * static_cast<float>(i) / ridges;
            // The ridges stay inside the bevel and end 0.7 pixels short of the body's edge, where
            // the inner side of the outline drawn below begins.
            g.drawLine(juce::Line<float>(onCircle(c, face + 0.8f, a), onCircle(c, body - 0.7f, a)), 1.0f);
        }
    }
    g.setColour(ArtPalette::edgeDark.withAlpha(0.9f));
    g.drawEllipse(bodyBox.reduced(0.25f), 0.9f);

    // the face: a shallow dish, darker at the top edge and lit at the bottom edge
    const auto faceBox = juce::Rectangle<float>(c - face, c - face, face * 2.0f, face * 2.0f);
    g.setGradientFill(ArtEffects::vertical(juce::Colour(0xff383b42), juce::Colour(0xff2a2c31), faceBox));
    g.fillEllipse(faceBox);
    // A radial gradient centred 0.55 of the face radius above the middle; it fades out 0.95 of
    // that radius away, so straight down it ends 0.4 below the middle.
    juce::ColourGradient sheen(juce::Colours::white.withAlpha(0.09f), c, c - face * 0.55f,
                               juce::Colours::white.withAlpha(0.0f), c, c - face * 0.55f + face * 0.95f,
                               true);
    g.setGradientFill(sheen);
    g.fillEllipse(faceBox);
    g.setGradientFill(ArtEffects::vertical(juce::Colours::black.withAlpha(0.55f),
                                           juce::Colours::white.withAlpha(0.16f), faceBox));
    g.drawEllipse(faceBox.reduced(0.5f), 1.0f);

    // the pointer: a line on the main knob, a dot on the small one
    const auto inner = onCircle(c, k.pointerInner * s, angle);
    const auto outer = onCircle(c, k.pointerOuter * s, angle);
    const auto width = k.pointerWidth * s;
    if (k.pointerInner < k.pointerOuter)
    {
        const juce::PathStrokeType stroke(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        juce::Path line;
        line.startNewSubPath(inner);
        line.lineTo(outer);
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        // The shadow is moved down the frame rather than along the pointer, so it falls the same
        // way at any angle.
        g.strokePath(line, stroke, juce::AffineTransform::translation(0.0f, s * 0.012f));
        g.setColour(ArtPalette::mark);
        g.strokePath(line, stroke);
    }
    else
    {
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        g.fillPath(circlePath(outer.x, outer.y + s * 0.012f, width * 0.5f));
        g.setColour(ArtPalette::mark);
        g.fillPath(circlePath(outer.x, outer.y, width * 0.5f));
    }
}

void paintPointerOnly(juce::Graphics& g, const ArtRecipe& recipe, float angle)
{
    const auto s = static_cast<float>(recipe.width);
    const auto c = s * 0.5f;
    const bool grey = std::strcmp(recipe.detail, "grey") == 0;
    // Here "grey" selects the off-white mark colour, not the palette grey used for the value arc.
    const auto accent = grey ? ArtPalette::mark : ArtPalette::red;

    juce::Path pointer;
    // A narrow triangle pointing outwards: at 100 pixels the tip is 47 from the middle and the
    // base corners 33.5, about 8.7 apart.
    const auto tip = onCircle(c, s * 0.47f, angle);
    const auto left = onCircle(c, s * 0.335f, angle - 0.13f);
    const auto right = onCircle(c, s * 0.335f, angle + 0.13f);
    pointer.startNewSubPath(tip);
    pointer.lineTo(right);
    pointer.lineTo(left);
    pointer.closeSubPath();
    const auto rounded = pointer.createPathWithRoundedCorners(s * 0.012f);

    ArtEffects::softFill(g, rounded, juce::Rectangle<int>(recipe.width, recipe.width), accent.withAlpha(0.9f),
                         juce::roundToInt(s * 0.05f));
    g.setColour(accent);
    g.fillPath(rounded);
    g.setColour(juce::Colours::white.withAlpha(0.35f));
    g.strokePath(rounded, juce::PathStrokeType(0.8f));
}
} // namespace

void KnobStripPainter::paintFrame(juce::Graphics& g, const ArtRecipe& recipe, float value)
{
    const auto angle = angleFor(value);
    if (recipe.shape == ArtShape::knobPointer)
    {
        paintPointerOnly(g, recipe, angle);
        return;
    }
    // Bipolar knobs share the main proportions; their difference lies in the track alone.
    const auto& geometry = recipe.shape == ArtShape::knobSmall ? smallKnob : mainKnob;
    paintTrack(g, recipe, geometry, value);
    paintBody(g, recipe, geometry, angle);
}

juce::Image KnobStripPainter::paintStrip(const ArtRecipe& recipe)
{
    const int size = recipe.width;
    // The image starts cleared to transparent, so what a frame leaves unpainted stays see-through.
    juce::Image strip(juce::Image::ARGB, size, size * artKnobFrames, true);
    for (int frame = 0; frame < artKnobFrames; ++frame)
    {
        // A fresh context per frame keeps origins and clips from adding up. The origin is set
        // before the clip because the clip is relative to it, and the clip keeps glows and shadows
        // out of neighbouring frames.
        juce::Graphics g(strip);
        g.setOrigin(0, frame * size);
        g.reduceClipRegion(0, 0, size, size);
        // Dividing by 127 makes the first frame exactly 0 and the last exactly 1. Frames 63 and 64
        // are about 0.496 and 0.504, on either side of one half.
        paintFrame(g, recipe, static_cast<float>(frame) / static_cast<float>(artKnobFrames - 1));
    }
    return strip;
}

} // namespace velkor
