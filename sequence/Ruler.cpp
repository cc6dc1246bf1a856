/*
 * Draws the time strip with its loop band and maps pointer gestures to the loop, the play position
 * or the view. Painting leaves loopRectangle behind, and the hit tests work on that rectangle, so
 * they follow what was last drawn. mouseMove sets the hover flags, mouseDown turns them into a
 * kind of loop drag and records the bounds at that moment, mouseDrag acts on it, and mouseUp
 * clears it and puts the pointer back. Loop and play position are written to the shared MidiState,
 * while scroll and zoom go to the container and its note editor.
 */
#include "sequence/Ruler.h"

#include "sequence/MidiComponent.h"

#include <cmath>

namespace Harnwick
{
Ruler::Ruler(MidiComponent& owner) : container(owner) {}

void Ruler::resized()
{
    setTooltip(juce::String("Ruler: Drag horizontally to scroll left and right, ") +
               "drag vertically to zoom in and out vertically");
}

void Ruler::paint(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto zx = container.viewZoomX;
    const auto fx = container.viewScrollX;
    const auto bars = container.getSequenceBars();
    const auto beats = 4.0f * (float)bars;

    g.fillAll(container.findColour(MidiComponent::backgroundColourId));

    if (auto* state = container.getMidiState())
    {
        // Beats become a share of the sequence, less the scroll, times the zoomed width. In 16
        // beats on 800 pixels at zoom 2 and scroll 0.125, a loop from 4 to 8 runs from 1600 *
        // 0.125 = 200 to 1600 * 0.375 = 600.
        const auto xs = w * zx * ((float)state->loopStart.load() / beats - fx);
        const auto xe = w * zx * ((float)state->loopEnd.load() / beats - fx);
        loopRectangle = {xs, 1.0f, xe - xs, 11.0f};

        // An empty or reversed loop has no positive width and is not drawn, though its rectangle
        // is still kept for the hit tests.
        if (loopRectangle.getWidth() > 0.0f)
        {
            g.setColour(container.findColour(state->loopEnabled.load()
                                                 ? MidiComponent::loopEnabledColourId
                                                 : MidiComponent::loopDisabledColourId));
            g.fillRect(loopRectangle);

            const auto outline = container.findColour(MidiComponent::loopOutlineColourId);
            g.setColour(outline);
            g.drawRect(loopRectangle, 1.0f);

            juce::Path markers;
            markers.addTriangle(xs, 2.0f, xs, 11.0f, xs + 8.0f, 6.5f);
            markers.addTriangle(xe, 2.0f, xe, 11.0f, xe - 8.0f, 6.5f);
            g.fillPath(markers);
        }
    }

    const auto division = container.gridDivision.load();
    // Multiples of 16 are capped at 16 sub-ticks per bar, so 32 draws as 16; others, such as 12,
    // are used as they are. A division of 0 draws bar ticks only.
    const auto count = (division > 0 && division % 16 == 0) ? 16 : division;
    const auto barWidth = w * zx / (float)bars;
    const auto tickColour = container.findColour(MidiComponent::rulerTickColourId);
    const auto numberColour = container.findColour(MidiComponent::textColourId);

    g.setFont(12.0f);

    // Every bar gets its tick and its number, however closely they crowd. A number reaches right of its
    // tick, so bars left of the strip whose number still shows are drawn too. Only where bars are
    // narrower than a pixel is one bar drawn per pixel: their ticks fill every pixel column all the same,
    // and a stored sequence of a billion bars would otherwise hold the editor for minutes.
    const auto offset = w * zx * fx;
    // Sized by the digits of the highest bar number, so it suffices for every bar: 120 bars allow
    // 5 + 3 * 12 = 41 pixels.
    const auto numberReach = 5.0f + 12.0f * (float)juce::String(bars).length();
    const auto span = MidiComponent::visibleBars(bars, barWidth, offset - numberReach, w + numberReach, 1.0f);

    for (int i = span.first; i < span.last; i += span.step)
    {
        const auto x = (float)i * barWidth - offset;

        // A bar whose tick, sub-ticks and number all lie outside the strip draws nothing visible.
        if (x + juce::jmax(barWidth, numberReach) < 0.0f || x > w)
            continue;

        g.setColour(tickColour);
        g.drawLine(x, h - 2.0f, x, h - 14.5f, 1.0f);
        g.setColour(numberColour);
        g.drawSingleLineText(juce::String(i + 1), juce::roundToInt(x + 5.0f), juce::roundToInt(h - 6.0f));
        g.setColour(tickColour);

        for (int k = 1; k < count; ++k)
        {
            const auto d = (float)k * barWidth / (float)count;

            // Sub-ticks closer than half a pixel to the bar's own tick would only be drawn on top
            // of it.
            if (std::abs(d) < 0.5f)
                continue;

            // Every fourth sub-tick is taller; with 16 to a bar these are the beats.
            g.drawLine(x + d, h - 2.0f, x + d, k % 4 == 0 ? h - 10.4375f : h - 6.375f, 0.5f);
        }
    }
}

bool Ruler::isOverLoopBand(juce::Point<float> p) const
{
    // The band is taken from the strip's top edge, one pixel above the painted rectangle, and its
    // right edge is excluded.
    return p.x >= loopRectangle.getX() && p.x < loopRectangle.getRight() && p.y >= 0.0f &&
           p.y < loopRectangle.getBottom();
}

double Ruler::beatAt(float x) const
{
    const auto beats = 4.0 * container.getSequenceBars();
    // At width 800, zoom 2 and scroll 0.25, x = 400 gives 400 / 1600 + 0.25 = 0.5, which is beat 8
    // of 16. Clamping comes before the rounding, so a pointer outside the sequence counts as its
    // nearest end.
    const auto share = (double)x / ((double)getWidth() * container.viewZoomX) + container.viewScrollX;
    return container.roundToGrid(beats * juce::jlimit(0.0, 1.0, share));
}

void Ruler::mouseMove(const juce::MouseEvent& event)
{
    const auto p = event.position;
    const auto& r = loopRectangle;
    const bool inBandRows = r.getY() <= p.y && p.y < r.getBottom();

    startEdgeHover = false;
    endEdgeHover = false;

    // Each edge can be grabbed 3.5 pixels to either side. The start is tested first, so it wins
    // where a short loop makes the two zones overlap.
    if (r.getX() - 3.5f <= p.x && p.x < r.getX() + 3.5f && inBandRows)
    {
        startEdgeHover = true;
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    }
    else if (r.getRight() - 3.5f <= p.x && p.x < r.getRight() + 3.5f && inBandRows)
    {
        endEdgeHover = true;
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    }
    else if (p.x < r.getX() || !isOverLoopBand(p))
    {
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    }
    else
    {
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }

    const auto wasHovered = playheadHover;

    if (!container.playheadShape.isEmpty())
    {
        // The play position marker is held in the container's coordinates, so the pointer is
        // shifted by this strip's position in its parent. The marker's bounds are widened by 5
        // pixels at each side and 2 above and below: a marker from x 100 to 110 is hit from 95 up
        // to 115.
        const auto q = p + getPosition().toFloat();
        const auto b = container.playheadShape.getBounds();
        playheadHover = q.x >= b.getX() - 5.0f && q.y >= b.getY() - 2.0f &&
                        q.x < b.getX() - 5.0f + juce::jmax(b.getWidth() + 10.0f, 0.0f) &&
                        q.y < b.getY() - 2.0f + juce::jmax(b.getHeight() + 4.0f, 0.0f);
    }

    const bool overBand = isOverLoopBand(p);

    // The cursor chosen above for the loop band and its edges takes precedence over the marker's.
    if (playheadHover && !overBand && !startEdgeHover && !endEdgeHover)
    {
        container.repaint();
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    else if (wasHovered && !playheadHover && !overBand)
    {
        container.repaint();
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    }
}

void Ruler::mouseExit(const juce::MouseEvent&)
{
    if (playheadHover)
    {
        // A repaint is only queued here and painted later, by which time the flag is already
        // cleared.
        container.repaint();
        playheadHover = false;
    }
}

void Ruler::mouseDown(const juce::MouseEvent& event)
{
    auto* state = container.getMidiState();

    if (state == nullptr)
        return;

    lastPointer = event.position;
    const auto p = event.position;
    const auto& r = loopRectangle;

    // Relies on the flags from the last mouseMove. The bounds are copied at the press because each
    // drag step computes from them, not from the values it has just written.
    if (startEdgeHover)
    {
        draggingStartEdge = true;
        loopStartAtPress = (float)state->loopStart.load();
    }
    else if (endEdgeHover)
    {
        draggingEndEdge = true;
        loopEndAtPress = (float)state->loopEnd.load();
    }
    else if (r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom())
    {
        pressInLoop = true;
        loopStartAtPress = (float)state->loopStart.load();
        loopEndAtPress = (float)state->loopEnd.load();
    }
    else
    {
        // A press outside the loop records nothing more: a view drag sets its own start and anchor
        // at its first drag event.
        return;
    }

    dragStart.x = p.x;
}

void Ruler::mouseDrag(const juce::MouseEvent& event)
{
    auto* state = container.getMidiState();

    if (state == nullptr)
        return;

    const auto w = (float)getWidth();
    const auto x = event.position.x;
    const auto dx = event.position.x - lastPointer.x;
    const auto dy = event.position.y - lastPointer.y;
    const auto beats = 4.0 * container.getSequenceBars();
    const auto zx = container.viewZoomX;
    // Beats travelled since the press, valid for loop drags, whose dragStart.x comes from
    // mouseDown. In 16 beats over 800 pixels at zoom 2, 100 pixels are 1 beat. Measuring from the
    // press keeps grid rounding from adding up over the steps.
    const auto moved = [&] { return beats * (double)(x - dragStart.x) / ((double)w * zx); };
    // Unbounded movement lets the pointer leave the strip; loop changes pause until it is back
    // inside.
    const bool inside = 0.0f <= x && x <= w;

    // During playback, a drag begun on the play position marker changes nothing.
    if (playheadHover && state->isPlaying.load())
        return;

    event.source.enableUnboundedMouseMovement(true);

    if (draggingStartEdge || draggingEndEdge || pressInLoop)
    {
        if (inside)
        {
            const auto start = state->loopStart.load();
            const auto end = state->loopEnd.load();

            if (draggingStartEdge)
            {
                // A stored loop may be reversed or shorter than a beat: then the edge stays.
                if (end - 1.0 >= 0.0)
                {
                    state->loopFlag = false;
                    // Clamping follows the rounding, so the one-beat minimum wins over the grid:
                    // with the end at 8, a start dragged to 9 stops at 7, and with the end at 4.5
                    // it can stop at 3.5.
                    state->loopStart =
                        juce::jlimit(0.0, end - 1.0, container.roundToGrid(moved() + loopStartAtPress));
                }
            }
            else if (draggingEndEdge)
            {
                // Keeps the limits below in order: a start at 15.5 of 16 beats leaves no room for
                // a one-beat loop.
                if (start + 1.0 <= beats)
                {
                    state->loopFlag = false;
                    state->loopEnd =
                        juce::jlimit(start + 1.0, beats, container.roundToGrid(moved() + loopEndAtPress));
                }
            }
            else
            {
                // Any drag step inside the strip makes this a move, even when its distance rounds
                // to 0, so the release will not toggle looping.
                loopMoved = true;
                // The distance is rounded rather than the bounds, so the loop keeps its length and
                // its offset from the grid: 1.5 to 3.5 moved by 2 becomes 3.5 to 5.5.
                const auto v = container.roundToGrid(moved());
                const auto length = (double)loopEndAtPress - loopStartAtPress;
                auto s = loopStartAtPress + v;
                auto e = loopEndAtPress + v;

                // At either end of the sequence the loop stops with its length intact. In 16
                // beats, 4 to 8 moved by 10 would be 14 to 18 and becomes 12 to 16.
                if (s < 0.0)
                {
                    s = 0.0;
                    e = length;
                }
                else if (e > beats)
                {
                    s = beats - length;
                    e = beats;
                }

                state->loopFlag = false;
                state->loopStart = s;
                state->loopEnd = e;
            }

            state->storeInState();
            repaint();
        }
    }
    else if (playheadHover)
    {
        // The exchange returns the previous value, so the reset is requested once, at the first
        // step of the drag.
        if (!state->playheadDragging.exchange(true))
            state->needsReset = true;

        state->playPosition = beatAt(x);
        container.repaint();
    }
    else
    {
        if (!viewDragging)
        {
            dragStart = event.position;
            // The content fraction under the pointer, kept for the whole drag; zooming and the
            // release turn it back into a pixel.
            dragAnchor = x / (w * zx) + container.viewScrollX;
            viewDragging = true;
        }

        auto& grid = container.getNoteEditor();

        if (std::abs(dx) > std::abs(dy))
        {
            // Dragging right reveals earlier time: at zoom 2, 40 pixels change the scroll by 0.5 *
            // 40 * -0.0015 = -0.03. The upper limit lets the sequence's end reach the strip's
            // right edge and no further.
            const auto fx =
                juce::jlimit(0.0f, 1.0f - 1.0f / zx, container.viewScrollX + (1.0f / zx) * dx * -0.0015f);
            container.viewScrollX = fx;
            grid.horizontalScroll = fx * 100.0f;
        }
        else
        {
            // Time is zoomed about the anchored content; 20 pixels down scale by 1.1, 20 up by
            // 0.9.
            grid.zoomHorizontally((int)(w * zx * (dragAnchor - container.viewScrollX)), 1.0f + dy * 0.005f);
        }
    }

    // While the play position is dragged neither view nor loop changes, and the container's
    // repaint above is enough.
    if (!state->playheadDragging.load())
    {
        container.repaint();
        container.getNoteEditor().repaint();
        repaint();
        container.getPianoRoll().repaint();
    }

    lastPointer = event.position;
}

void Ruler::placePointer(const juce::MouseEvent& event, juce::Point<float> local)
{
    // Switching unbounded movement off can itself move the pointer back into the component, so the
    // wanted position has to be set afterwards.
    event.source.enableUnboundedMouseMovement(false);
    auto source = event.source;
    source.setScreenPosition(getScreenPosition().toFloat() + local);
}

void Ruler::mouseUp(const juce::MouseEvent& event)
{
    auto* state = container.getMidiState();
    const auto w = (float)getWidth();
    const auto p = event.position;

    if (state != nullptr && state->playheadDragging.load())
        state->playheadDragging = false;

    if (draggingStartEdge || draggingEndEdge)
    {
        draggingStartEdge = false;
        draggingEndEdge = false;
        // The pointer may have ended far outside, so its x is brought back to the strip's nearest
        // edge.
        placePointer(event, {juce::jlimit(0.0f, w, p.x), p.y});
    }

    if (pressInLoop && state != nullptr)
    {
        // A press that never moved the loop counts as a click and toggles looping; after a move
        // the pointer is set at half the band's height, over the loop again.
        if (loopMoved)
        {
            loopMoved = false;
            placePointer(
                event, {juce::jlimit(0.0f, w, p.x), loopRectangle.getY() + loopRectangle.getHeight() / 2.0f});
        }
        else
        {
            state->loopEnabled = !state->loopEnabled.load();
            state->loopFlag = false;
            state->storeInState();
            repaint();
        }
    }

    pressInLoop = false;

    if (viewDragging)
    {
        viewDragging = false;
        // The pointer returns to the content it grabbed, wherever that lies now, not to where the
        // drag began: anchor 0.5 with scroll 0.3 on 800 pixels at zoom 2 is x = 320. Content
        // scrolled out of view gives the nearest edge.
        const auto a = juce::jlimit(0.0f, w, w * container.viewZoomX * (dragAnchor - container.viewScrollX));
        placePointer(event, {a, dragStart.y});
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }

    lastPointer = {};
}

void Ruler::mouseDoubleClick(const juce::MouseEvent& event)
{
    auto* state = container.getMidiState();

    if (state == nullptr || state->isPlaying.load())
        return;

    // A second double-click stops the preview wherever it lands, and the notes still sounding are
    // asked to end.
    if (state->isPreviewing.load())
    {
        state->isPreviewing = false;
        state->needsReset = true;
        state->requestAllNotesOff();
        return;
    }

    // The position is written before the flag, so whatever sees the preview switched on finds its
    // starting beat in place.
    state->playPosition = beatAt(event.position.x);
    state->isPreviewing = true;
}

} // namespace Harnwick
