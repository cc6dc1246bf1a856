/*
 * Draws the parts of the envelope editor: curve with guides, nodes, snapping grid and
 * play-position marker. Each painter takes margin, inner size and generator from the editor at the
 * time of the call, so the editor's layout must be current. Curve, nodes and grid go into the
 * editor's cached picture, so a changed option shows only after a redraw. The marker works in two
 * steps, update() to compute its bounds and draw() to paint them, because the editor also needs
 * the bounds to repaint a small area.
 */
#include "envelopes/editor/EnvelopeEditorPainters.h"

#include "envelopes/editor/EnvelopeEditor.h"

namespace Harnwick
{

void EnvelopeCurvePainter::draw(juce::Graphics& g)
{
    auto* generator = editor.getGenerator();

    if (generator == nullptr)
        return;

    const auto& geo = editor.getGeometry();
    const auto m = geo.margin;

    curve.clear();
    // A path point takes three floats, a marker and two coordinates. An inner width of 100 needs
    // the start and 101 line ends, 102 points in all.
    curve.preallocateSpace(3 * (geo.innerWidth + 2));
    curve.startNewSubPath(m, geo.valueToY(generator->getValueAt(0.0f)));

    // One sample per pixel column, with the right edge included so that the last point falls on
    // time 1.
    for (int i = 0; i <= geo.innerWidth; ++i)
        curve.lineTo(m + (float)i, geo.valueToY(generator->getValueAt(geo.pixelToX((float)i))));

    // Guides go first so that the curve lies over them.
    drawGuides(g);

    const auto pressed = usePressedColour && editor.mouseHandler.isMouseDown();
    g.setColour(pressed ? pressedLineColour : lineColour);
    g.strokePath(curve, juce::PathStrokeType(lineWidth));
}

void EnvelopeCurvePainter::drawGuides(juce::Graphics& g)
{
    const auto& geo = editor.getGeometry();
    const auto m = geo.margin;
    const auto w = (float)editor.getWidth();
    const auto h = (float)editor.getHeight();
    // Hovering alone does not recolour the guides; it takes the curve-hover test, or a held button
    // with the pressed colour enabled.
    const auto hoverLook =
        hovered && (curveHoverTest || (usePressedColour && editor.mouseHandler.isMouseDown()));

    auto guide = [&](bool shown, juce::Colour colour, float y)
    {
        if (!shown)
            return;

        g.setColour(hoverLook ? hoveredGuideColour : colour);
        g.drawLine(w - m, y, m, y);
    };

    // These heights match valueToY(): with margin 8 and height 116, value 0 lies at 108 and value
    // 1 at 8.
    guide(bottomGuide, bottomGuideColour, h - m);
    guide(topGuide, topGuideColour, m);
    // Midway between the top and the bottom guide: the value 0.5.
    guide(centreGuide, centreGuideColour, m + (float)geo.innerHeight * 0.5f);

    if (!linearGuide)
        return;

    // Not null here, because draw() has already returned if there is no generator.
    auto* generator = editor.getGenerator();
    linearPath.clear();
    linearPath.preallocateSpace(3 * (geo.innerWidth + 2));
    linearPath.startNewSubPath(m, geo.valueToY(generator->getLinearValueAt(0.0f)));

    for (int i = 0; i <= geo.innerWidth; ++i)
        linearPath.lineTo(m + (float)i, geo.valueToY(generator->getLinearValueAt(geo.pixelToX((float)i))));

    const juce::PathStrokeType stroke(guideWidth);
    g.setColour(linearGuideColour);

    if (dashed && dashLength > 0.0f)
    {
        const float dashes[] = {dashLength, dashLength};
        juce::Path dashedPath;
        // The dashed result is already an outline of the given width, so it is filled, not stroked
        // again. A dash length of 0 falls through to the solid line.
        stroke.createDashedStroke(dashedPath, linearPath, dashes, 2);
        g.fillPath(dashedPath);
    }
    else
    {
        g.strokePath(linearPath, stroke);
    }
}

bool EnvelopeCurvePainter::isOnCurve(juce::Point<float> position) const
{
    auto* generator = editor.getGenerator();

    if (generator == nullptr)
        return false;

    const auto& geo = editor.getGeometry();
    const auto m = geo.margin;
    const auto w = lineWidth;
    // Turned into a height above the bottom of the inner area, since yToPixel() counts upwards
    // while the pointer's y counts down.
    const auto above = (float)editor.getHeight() - (m + position.y);
    const auto curveAt = (float)geo.yToPixel(generator->getValueAt(geo.pixelToX(position.x - m)));
    // From half a line width upwards the inner term is just the curve's height; below that it is
    // mirrored to stay above the bottom edge. With width 3, a curve at 51 is hit from 48 to 54,
    // and one at 1 is treated as 2.
    return std::abs(above - (0.5f * w + std::abs(curveAt - 0.5f * w))) <= w;
}

juce::Point<float> EnvelopeNodePainter::centreOf(float x, float v) const
{
    const auto& geo = editor.getGeometry();
    // The x offset is a whole pixel, from 1 at time 0 to the inner width at time 1, while y keeps
    // its fraction.
    return {geo.margin + (float)geo.xToPixel(x), geo.valueToY(v)};
}

void EnvelopeNodePainter::drawNode(juce::Graphics& g, int index, float x, float v)
{
    auto look = normal;

    const auto& mouse = editor.mouseHandler;

    // hoverIndex may still name a node the pointer has left, so the mouse handler has to confirm
    // the hover.
    if (index == hoverIndex && mouse.isNodeHovered())
        look = mouse.isMouseDown() ? pressed : hovered;

    const auto centre = centreOf(x, v);
    const juce::Rectangle<float> disc(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour(look.fill);
    g.fillEllipse(disc);
    g.setColour(look.outline);
    g.drawEllipse(disc, outlineThickness);
}

void EnvelopeNodePainter::draw(juce::Graphics& g)
{
    auto* generator = editor.getGenerator();

    if (generator == nullptr)
        return;

    // getSegments() hands out the generator's own list, so the lock is held until the last node is
    // drawn.
    const juce::ScopedLock locked(generator->getLock());
    const auto& segments = generator->getSegments();
    const auto n = (int)segments.size();

    for (int i = 0; i < n; ++i)
        drawNode(g, i, segments[(size_t)i].getStart(), segments[(size_t)i].getInitial());

    if (n == 0)
        return;

    // In step mode both ends of a segment are drawn at its initial value and share index i, so
    // they highlight together. In the other modes a segment's end is covered by the next one's
    // start, and only the last end needs a node, with index n. Three segments give six nodes in
    // step mode and four otherwise.
    if (generator->getCurveMode() == CurveMode::Step)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto& s = segments[(size_t)i];
            drawNode(g, i, s.getStart() + s.getLength(), s.getInitial());
        }
    }
    else
    {
        const auto& last = segments.back();
        drawNode(g, n, last.getStart() + last.getLength(), last.getFinal());
    }
}

void EnvelopeNodePainter::drawMidpoints(juce::Graphics& g)
{
    auto* generator = editor.getGenerator();

    if (!showMidpoints || generator == nullptr)
        return;

    // Works on a copy, so the list's lock is not held across the drawing.
    for (const auto& s : generator->getSegmentsCopy())
    {
        const auto x = s.getStart() + s.getLength() * 0.5f;
        // The value is read from the curve, not averaged from the two ends, so the disc sits on a
        // bent segment too.
        const auto centre = centreOf(x, generator->getValueAt(x));
        const auto disc = juce::Rectangle<float>(midpointSize, midpointSize).withCentre(centre);
        g.setColour(midpoint.fill);
        g.fillEllipse(disc);
        g.setColour(midpoint.outline);
        g.drawEllipse(disc, outlineThickness);
    }
}

void EnvelopeGridPainter::draw(juce::Graphics& g)
{
    if (hidden)
        return;

    const auto m = editor.getMargin();
    const auto w = (float)editor.getWidth();
    const auto h = (float)editor.getHeight();

    if (verticalDivisions > 0)
    {
        auto line = [&](float x, juce::Colour c)
        {
            g.setColour(c);
            g.drawLine(x, m, x, h - m);
        };

        // The skip flag drops both outer lines, this one at the left margin and the last one in
        // the loop.
        if (!skipLastVertical)
            line((float)(int)m, verticalAccent);

        for (int j = 1; j <= verticalDivisions; ++j)
        {
            if (j == verticalDivisions && skipLastVertical)
                continue;

            const auto accent = verticalAccentPeriod > 0 && j % verticalAccentPeriod == 0;
            line((float)(int)(m + (w - 2.0f * m) * (float)j / (float)verticalDivisions),
                 accent ? verticalAccent : verticalMinor);
        }

        // Drawn last so that its colour covers a division line in the same place.
        if (verticalCentreLine)
            line((float)(int)(w / 2.0f), verticalCentre);
    }

    if (horizontalDivisions > 0)
    {
        auto line = [&](float y, juce::Colour c)
        {
            g.setColour(c);
            g.drawLine(m, y, w - m, y);
        };

        if (!skipLastHorizontal)
            line((float)(int)m, horizontalAccent);

        for (int i = 1; i <= horizontalDivisions; ++i)
        {
            if (i == horizontalDivisions && skipLastHorizontal)
                continue;

            const auto accent = horizontalAccentPeriod > 0 && i % horizontalAccentPeriod == 0;
            line((float)(int)(m + (h - 2.0f * m) * (float)i / (float)horizontalDivisions),
                 accent ? horizontalAccent : horizontalMinor);
        }

        if (horizontalCentreLine)
            line((float)(int)(h / 2.0f), horizontalCentre);
    }
}

void EnvelopePlayhead::setPosition(float time)
{
    position = time;
    x = (int)(editor.getMargin() + (float)editor.getGeometry().xToPixel(time));
    // From here on update() keeps this position and no longer follows the generator's voice. The
    // caller sets value itself.
    external = true;
}

void EnvelopePlayhead::update()
{
    auto* generator = editor.getGenerator();
    const auto m = editor.getMargin();

    // Without a position from outside, the marker follows voice 0, held within 0..1 for the lookup
    // and the pixel mapping.
    if (!external && generator != nullptr)
    {
        position = juce::jlimit(0.0f, 1.0f, generator->getVoicePositionX(0));
        value = generator->getValueAt(position);
        x = (int)(m + (float)editor.getGeometry().xToPixel(position));
        moved = true;
    }

    const auto h = (float)editor.getHeight();

    // A dot is centred on the curve with size as its radius: with size 10, margin 8, height 116
    // and value 0.25 the box runs from 73 to 93, around 83. Otherwise the marker is a bar of that
    // width over the inner height.
    if (dot)
        bounds = {x - size, (int)(m - (float)size + (1.0f - value) * (h - 2.0f * m)), 2 * size, 2 * size};
    else
        bounds = {x, (int)m, size, (int)(h - 2.0f * m)};
}

void EnvelopePlayhead::draw(juce::Graphics& g)
{
    g.setColour(colour);
    const auto m = editor.getMargin();

    // Time 0 maps to one pixel past the margin and so counts as the left edge, and time 1 falls on
    // the right edge. A marker at either end stays hidden unless its flag is set.
    if (((float)x <= m + 1.0f && !drawAtLeftEdge) ||
        ((float)x >= (float)editor.getWidth() - m && !drawAtRightEdge))
        return;

    if (dot)
        g.fillEllipse(bounds.toFloat());
    else
        g.fillRect(bounds);
}

} // namespace Harnwick
