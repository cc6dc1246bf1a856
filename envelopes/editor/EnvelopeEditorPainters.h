#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Harnwick
{

class EnvelopeEditor;

/** Draws the envelope's curve across the editor's inner area, over optional guides: lines at the
    bottom, the top and the middle of the value range, and the envelope drawn with straight segments.
    Every option is off unless an owner turns it on. */
class EnvelopeCurvePainter
{
public:
    explicit EnvelopeCurvePainter(EnvelopeEditor& owner) : editor(owner) {}

    void draw(juce::Graphics& g);

    /** Whether a pointer at a position in the editor lies on the curve, within the line width (what the
        mouse handler makes the hovered flag with the curve-hover test on). */
    bool isOnCurve(juce::Point<float> position) const;

    float lineWidth = 3.0f;
    float dashLength = 10.0f; // dashes and gaps of the linear guide
    bool hovered = false;     // the pointer is over a node, or over the curve with the curve-hover test

    bool curveHoverTest = false; // hovered follows the pointer over the curve
    bool bottomGuide = false, topGuide = false, centreGuide = false;
    bool linearGuide = false;
    bool usePressedColour = false; // the line, and the guides while hovered, change while a button is held

    bool dashed = true;      // the linear guide is dashed
    float guideWidth = 0.5f; // stroke width of the linear guide

    juce::Colour lineColour{0xFFFFC0CB};
    juce::Colour linearGuideColour{juce::Colours::white};
    juce::Colour pressedLineColour{juce::Colours::white};
    juce::Colour bottomGuideColour{guideDefault()}, topGuideColour{guideDefault()};
    juce::Colour centreGuideColour{guideDefault()}, hoveredGuideColour{guideDefault()};

private:
    static juce::Colour guideDefault() { return juce::Colour((juce::uint8)235, 107, 239, (juce::uint8)35); }
    void drawGuides(juce::Graphics& g);

    EnvelopeEditor& editor;
    juce::Path curve;
    juce::Path linearPath;
};

/** Draws a disc at the start of every segment and at the end of the envelope. */
class EnvelopeNodePainter
{
public:
    explicit EnvelopeNodePainter(EnvelopeEditor& owner) : editor(owner) {}

    void draw(juce::Graphics& g);
    void drawMidpoints(juce::Graphics& g);

    /** The centre of a node at time x with value v. */
    juce::Point<float> centreOf(float x, float v) const;

    struct Look
    {
        juce::Colour fill, outline;
    };

    float radius = 7.0f;
    float hitRadius = 0.0f;
    float midpointSize = 5.0f;
    float outlineThickness = 1.0f;
    int hoverIndex = -1; // node under the pointer, highlighted while the mouse handler says it is hovered
    bool showMidpoints = false;

    Look normal{juce::Colours::white, juce::Colour(220, 220, 220)};
    Look hovered{juce::Colour(200, 200, 200), juce::Colour(190, 190, 190)};
    Look pressed{juce::Colour(170, 170, 170), juce::Colour(140, 140, 140)};
    Look midpoint{juce::Colours::white, juce::Colour(220, 220, 220)};

private:
    void drawNode(juce::Graphics& g, int index, float x, float v);

    EnvelopeEditor& editor;
};

/** Draws the snapping grid while it is shown. */
class EnvelopeGridPainter
{
public:
    explicit EnvelopeGridPainter(EnvelopeEditor& owner) : editor(owner) {}

    void draw(juce::Graphics& g);

    int verticalDivisions = 16, horizontalDivisions = 16;
    int verticalAccentPeriod = 4, horizontalAccentPeriod = 4;
    bool hidden = true;
    bool skipLastVertical = false, skipLastHorizontal = false;
    bool verticalCentreLine = false, horizontalCentreLine = false;
    bool snapVerticalValues = false, snapHorizontalTime = false;

    juce::Colour verticalAccent{37, 37, 37}, verticalMinor{22, 22, 22};
    juce::Colour horizontalAccent{37, 37, 37}, horizontalMinor{22, 22, 22};
    juce::Colour verticalCentre{60, 60, 60}, horizontalCentre{60, 60, 60};

private:
    EnvelopeEditor& editor;
};

/** The play-position marker, drawn over the cached picture on every repaint. */
class EnvelopePlayhead
{
public:
    explicit EnvelopePlayhead(EnvelopeEditor& owner) : editor(owner) {}

    /** Places the marker at a normalised time from the play-position source. */
    void setPosition(float time);

    void update();
    void draw(juce::Graphics& g);

    int x = 0;
    int size = 1;
    bool moved = true;
    bool external = false;
    bool dot = true;
    bool visible = true;
    bool drawAtLeftEdge = false;
    bool drawAtRightEdge = false;
    double refreshRate = 60.0;
    float position = 0.0f, value = 0.0f;
    juce::Colour colour{juce::Colours::white};
    juce::Rectangle<int> bounds;

private:
    EnvelopeEditor& editor;
};

} // namespace Harnwick
