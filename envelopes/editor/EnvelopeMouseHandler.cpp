#include "envelopes/editor/EnvelopeMouseHandler.h"

#include "envelopes/editor/EnvelopeEditor.h"

#include <cmath>

namespace Harnwick
{

namespace
{
float endOf(const EnvelopeSegment& s)
{
    return s.getStart() + s.getLength();
}

// How close a dragged interior node may come to its neighbours: the wide gap, or the narrow one where the
// neighbouring segment beyond is itself wider than the wide gap.
constexpr float wideGap = 0.007f;
constexpr float narrowGap = 0.0003f;

// How far a vertical pixel of drag bends an Exponential segment.
constexpr float curvePerPixel = 0.006f;
} // namespace

float EnvelopeMouseHandler::snap(float value, int divisions)
{
    return std::round(value * (float)divisions) / (float)divisions;
}

bool EnvelopeMouseHandler::hasInnerArea() const
{
    const auto& geo = editor.getGeometry();
    return geo.innerWidth > 0 && geo.innerHeight > 0;
}

juce::Point<float> EnvelopeMouseHandler::normalise(juce::Point<float> position) const
{
    const auto& geo = editor.getGeometry();
    return {(position.x - geo.margin) / (float)geo.innerWidth,
            1.0f - (position.y - geo.margin) / (float)geo.innerHeight};
}

int EnvelopeMouseHandler::findNodeAt(juce::Point<float> position) const
{
    auto* generator = editor.getGenerator();

    if (generator == nullptr)
        return -1;

    const auto& geo = editor.getGeometry();
    const auto ax = (int)(position.x - geo.margin);
    const auto ay = (int)(position.y - geo.margin);
    const auto d = (int)(editor.nodePainter.hitRadius + editor.nodePainter.radius);
    const auto step = generator->getCurveMode() == CurveMode::Step;

    const juce::ScopedLock sl(generator->getLock());
    const auto& segments = generator->getSegments();
    const auto n = (int)segments.size();

    for (int i = 0; i < n; ++i)
    {
        const auto& s = segments[(size_t)i];

        if (geo.hitsNode(ax, ay, s.getStart(), s.getInitial(), d) ||
            (step && geo.hitsNode(ax, ay, endOf(s), s.getInitial(), d)))
            return i;
    }

    if (n > 0 && geo.hitsNode(ax, ay, endOf(segments.back()), segments.back().getFinal(), d))
        return n;

    return -1;
}

EnvelopeMouseHandler::Hit EnvelopeMouseHandler::classify(juce::Point<float> position,
                                                         const juce::MouseEvent& e)
{
    auto* generator = editor.getGenerator();

    if (generator == nullptr || !hasInnerArea())
        return {};

    const auto& geo = editor.getGeometry();
    const auto ax = (int)(position.x - geo.margin);
    const auto ay = (int)(position.y - geo.margin);
    const auto d = (int)(editor.nodePainter.hitRadius + editor.nodePainter.radius);
    const auto clicks = e.getNumberOfClicks();
    const auto mode = generator->getCurveMode();
    const auto step = mode == CurveMode::Step;

    const juce::ScopedLock sl(generator->getLock());
    const auto& segments = generator->getSegments();
    const auto n = (int)segments.size();
    auto hits = [&](float t, float v) { return geo.hitsNode(ax, ay, t, v, d); };

    if (hits(segments[0].getStart(), segments[0].getInitial()))
        return {firstNode, 0};

    if (step && hits(endOf(segments[0]), segments[0].getInitial()))
        return {firstStepEnd, 0};

    for (int i = 1; i < n; ++i)
    {
        const auto& s = segments[(size_t)i];

        if (hits(s.getStart(), s.getInitial()))
        {
            // Where nodes overlap, the highlighted one is meant; but only an interior node may stand in for
            // the one hit, never a stale index of the end node.
            const auto hover = editor.nodePainter.hoverIndex;
            const auto index = nodeHover && hover >= 1 && hover <= n - 1 ? hover : i;

            if (clicks == 2)
            {
                editor.curvePainter.hovered = false;
                return {deleteNode, index};
            }

            return {interiorNode, index};
        }

        if (step && hits(endOf(s), s.getInitial()))
        {
            if (clicks >= 2)
            {
                editor.curvePainter.hovered = false;
                return {deleteNode, i};
            }

            return {stepEnd, i};
        }
    }

    if (!step && hits(endOf(segments.back()), segments.back().getFinal()))
        return {endNode, n - 1};

    const auto k = generator->findSegmentAt(geo.pixelToX((float)ax));

    if (clicks >= 2 && 0 <= ay && ay <= geo.innerHeight && 0 <= ax && ax <= geo.innerWidth)
        return {addNode, k};

    if ((mode == CurveMode::Exponential || step) && dragStarted)
        return {curveArea, k};

    return {nothing, k};
}

void EnvelopeMouseHandler::mouseMove(const juce::MouseEvent& e)
{
    const auto index = findNodeAt(e.position);

    if (index >= 0)
    {
        // The highlighted node stays the same while the pointer stays over nodes.
        if (!nodeHover)
        {
            nodeHover = true;
            editor.curvePainter.hovered = true;
            editor.nodePainter.hoverIndex = index;
            editor.redraw();
        }
    }
    else
    {
        editor.redraw();
        nodeHover = false;
        editor.nodePainter.hoverIndex = -1;
    }

    // With the curve-hover test, the curve counts as hovered while the pointer is on it.
    auto& curve = editor.curvePainter;

    if (curve.curveHoverTest)
    {
        const auto onCurve = curve.isOnCurve(e.position);

        if (onCurve != curve.hovered)
        {
            curve.hovered = onCurve;
            editor.redraw();
        }
    }
}

void EnvelopeMouseHandler::mouseExit(const juce::MouseEvent&)
{
    if (nodeHover)
    {
        editor.redraw();
        nodeHover = false;
    }
}

void EnvelopeMouseHandler::mouseDown(const juce::MouseEvent& e)
{
    mouseIsDown = true;

    if (nodeHover || editor.curvePainter.usePressedColour)
        editor.redraw(); // the pressed colour

    hit = {};

    // Without an inner area the pointer has no place in the envelope.
    if (editor.getGenerator() == nullptr || !hasInnerArea())
        return;

    auto p = normalise(e.position);
    const auto& grid = editor.gridPainter;

    if (grid.snapHorizontalTime)
        p.x = snap(p.x);
    if (grid.snapVerticalValues)
        p.y = snap(p.y);

    hit = classify(e.position, e);

    if (hit.type == addNode)
    {
        addNodeAt(e.position, p.x, p.y);
    }
    else if (hit.type == deleteNode)
    {
        deleteHitNode();
    }
    else if (hit.index >= 0)
    {
        auto* generator = editor.getGenerator();
        const juce::ScopedLock sl(generator->getLock());
        const auto& segments = generator->getSegments();

        if (hit.index < (int)segments.size())
            curveAtMouseDown = segments[(size_t)hit.index].getCurve();
    }
}

void EnvelopeMouseHandler::addNodeAt(juce::Point<float> position, float x, float y)
{
    auto* generator = editor.getGenerator();
    const auto m = editor.getMargin();

    if (!allowAddAndDelete || position.x <= m || position.x >= (float)editor.getWidth() - m ||
        position.y <= m || position.y >= (float)editor.getHeight() - m)
        return;

    const juce::ScopedLock sl(generator->getLock());
    auto& segments = generator->getSegments();
    const auto n = (int)segments.size();
    const auto k = hit.index;

    if (n >= EnvelopeEditor::maximumNodes - 1 || k < 0 || k >= n)
        return;

    auto& split = segments[(size_t)k];
    const auto start = split.getStart();
    const auto end = endOf(split);

    // Strictly inside the segment: at a boundary, or just past it where the pixel lookup chose the
    // segment on the left, a split would leave a segment without length.
    if (!(start < x && x < end))
        return;

    y = juce::jlimit(0.0f, 1.0f, y);
    const EnvelopeSegment before{split.getInitial(), y, x - start, start, 0.0f};
    split.setInitial(y);
    split.setStart(x);
    split.setLength(end - x);
    split.setCurve(0.0f);
    segments.insert(segments.begin() + k, before);

    hit.index = k + 1;
    editor.nodePainter.hoverIndex = k + 1;
    nodeHover = true;
    added = true;
    generator->rebuildWithoutStateWrite();
    editor.redraw();
}

void EnvelopeMouseHandler::deleteHitNode()
{
    auto* generator = editor.getGenerator();

    if (!allowAddAndDelete)
        return;

    const juce::ScopedLock sl(generator->getLock());
    auto& segments = generator->getSegments();
    const auto k = juce::jmin(hit.index, (int)segments.size() - 1);

    // The first node and the end node stay.
    if (k < 1)
        return;

    auto& previous = segments[(size_t)k - 1];
    const auto& removed = segments[(size_t)k];
    previous.setFinal(removed.getFinal());
    previous.setLength(endOf(removed) - previous.getStart());
    segments.erase(segments.begin() + k);

    hit.index = k - 1;
    generator->rebuildWithoutStateWrite();
    nodeHover = false;
    deleted = true;
    editor.redraw();
}

void EnvelopeMouseHandler::updateSnapping(const juce::ModifierKeys& mods)
{
    const auto time = mods.isShiftDown() != editor.getHorizontalSnappingDefault();
    const auto value = mods.isCommandDown() != editor.getVerticalSnappingDefault();
    auto& grid = editor.gridPainter;
    const auto turnedOn = (time && !grid.snapHorizontalTime) || (value && !grid.snapVerticalValues);

    grid.snapHorizontalTime = time;
    grid.snapVerticalValues = value;

    // The grid is set up when a snapping flag turns on and stays as it is until the mouse goes up: letting
    // go of a key in the middle of a drag hides nothing.
    if (!turnedOn || !editor.showGridWhileSnapping)
        return;

    grid.hidden = false;
    grid.verticalDivisions = grid.horizontalDivisions = gridDivisions;
    grid.verticalAccentPeriod = grid.horizontalAccentPeriod = 1;
    grid.skipLastVertical = grid.skipLastHorizontal = false;
    grid.verticalCentreLine = grid.horizontalCentreLine = false;

    // The lines of the snapped axes, in the curve's colour.
    const auto line = editor.findColour(EnvelopeEditor::lineColourId);
    grid.verticalAccent = grid.verticalMinor = line.withAlpha(time ? 0.2f : 0.0f);
    grid.horizontalAccent = grid.horizontalMinor = line.withAlpha(value ? 0.2f : 0.0f);

    editor.redraw();
}

void EnvelopeMouseHandler::mouseDrag(const juce::MouseEvent& e)
{
    auto* generator = editor.getGenerator();

    if (generator == nullptr)
        return;

    updateSnapping(e.mods);
    dragStarted = true;

    // The next event applies the pointer's position then.
    if (generator->isRendering() || !hasInnerArea())
        return;

    if (added)
        hit.type = interiorNode; // the node just added follows the pointer

    const auto p = normalise(e.position);
    auto x = juce::jlimit(0.0f, 1.0f, p.x);
    auto y = juce::jlimit(0.0f, 1.0f, p.y);

    if (editor.gridPainter.snapHorizontalTime)
        x = snap(x);
    if (editor.gridPainter.snapVerticalValues)
        y = snap(y);

    y = juce::jmin(y, 1.0f);

    const juce::ScopedLock sl(generator->getLock());
    auto& segments = generator->getSegments();
    beforeDrag.assign(segments.begin(), segments.end());

    applyDrag(segments, generator->getCurveMode(), x, y, e);

    // A position that changes nothing (the same as the last one, or one the limits hold back) is not
    // applied: no render. The state is written when the gesture ends.
    if (segments != beforeDrag)
    {
        edited = true;
        generator->rebuildWithoutStateWrite();
        editor.redraw();
    }
}

void EnvelopeMouseHandler::applyDrag(std::vector<EnvelopeSegment>& segments, CurveMode mode, float x, float y,
                                     const juce::MouseEvent& e)
{
    const auto n = (int)segments.size();
    const auto k = hit.index;

    // A list that shrank under the gesture (an undo, a preset) no longer has the node pressed.
    if (k < 0 || k >= n)
        return;

    auto& segment = segments[(size_t)k];

    switch (hit.type)
    {
    case firstNode:
        if (allowFirstNodeValue)
        {
            segment.setInitial(y);

            if (mode != CurveMode::Step && linkFirstAndLast)
                segments.back().setFinal(y);
        }
        return;

    case endNode:
        if (allowEndNodeValue)
        {
            segment.setFinal(y);

            if (mode != CurveMode::Step && linkFirstAndLast)
                segments.front().setInitial(y);
        }
        return;

    case interiorNode:
        if (k >= 1)
            dragInteriorNode(segments, k, x, y);
        return;

    case firstStepEnd:
        if (allowFirstNodeValue)
        {
            dragStepEnd(segments, k, x);
            segment.setInitial(y);
        }
        return;

    case stepEnd:
        dragStepEnd(segments, k, x);
        segment.setInitial(y);
        segment.setFinal(y);
        return;

    default:
        if (mode == CurveMode::Step)
        {
            segment.setInitial(y);
            segment.setFinal(y);
        }
        else if (mode == CurveMode::Exponential)
        {
            // Dragging down pulls the segment below its straight line, dragging up lifts it above.
            auto c = curvePerPixel * (float)e.getDistanceFromDragStartY();

            if (segment.getFinal() < segment.getInitial())
                c = -c;

            // No further than a segment holds (-1..1, as the stored element is read back): a curve bent
            // beyond would come back flatter after a redo or from a saved preset than it was drawn.
            segment.setCurve(juce::jlimit(-1.0f, 1.0f, curveAtMouseDown - c));
        }
        return;
    }
}

void EnvelopeMouseHandler::dragInteriorNode(std::vector<EnvelopeSegment>& segments, int k, float x, float y)
{
    const auto n = (int)segments.size();
    auto& cur = segments[(size_t)k];
    auto& prev = segments[(size_t)k - 1];
    const auto& next = segments[(size_t)juce::jmin(k + 1, n - 1)];

    const auto sPrev = prev.getStart();
    const auto sPrevPrev = k < 2 ? 0.0f : segments[(size_t)k - 2].getStart();
    const auto endCur = endOf(cur);
    const auto beyond = endOf(next) - endCur;

    x = juce::jmax(x, sPrev + (sPrev - sPrevPrev > wideGap ? narrowGap : wideGap));
    x = juce::jmin(x, endCur - (beyond > wideGap ? narrowGap : wideGap));

    // Both neighbours keep their far ends exactly where they were.
    if (sPrev <= x && x <= endCur)
    {
        prev.setLength(x - sPrev);
        cur.setStart(x);
        cur.setLength(endCur - x);
    }

    cur.setInitial(y);
    prev.setFinal(y);
}

void EnvelopeMouseHandler::dragStepEnd(std::vector<EnvelopeSegment>& segments, int k, float x)
{
    const auto n = (int)segments.size();
    const auto nextIndex = juce::jmin(k + 1, n - 1);

    // The last segment's end point keeps time 1.
    if (nextIndex == k)
        return;

    auto& cur = segments[(size_t)k];
    auto& next = segments[(size_t)nextIndex];
    const auto endNext = endOf(next);

    if (cur.getStart() < x && x < endNext)
    {
        cur.setLength(x - cur.getStart());
        next.setStart(x);
        next.setLength(endNext - x);
    }
}

void EnvelopeMouseHandler::mouseUp(const juce::MouseEvent&)
{
    auto& grid = editor.gridPainter;
    const auto gridWasShown = !grid.hidden;
    grid.snapHorizontalTime = grid.snapVerticalValues = false;
    grid.hidden = true;

    finishGesture();
    mouseIsDown = false;
    dragStarted = false;

    if (nodeHover || gridWasShown || editor.curvePainter.usePressedColour)
        editor.redraw();
}

void EnvelopeMouseHandler::finishGesture()
{
    // The whole gesture is one state write and one undo step; none when the state already holds the
    // envelope (an undo in the middle of the gesture put it back).
    if (added || deleted || edited)
        if (auto* generator = editor.getGenerator())
        {
            if (!generator->getStateElement().isEquivalentTo(generator->toValueTree()))
                generator->writeToState();

            if (auto* undo = generator->getUndoManager())
                undo->beginNewTransaction();
        }

    added = deleted = edited = false;
}

} // namespace Harnwick
