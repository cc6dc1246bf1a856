/*
 * Draws a strip of keys lined up with the note rows and turns pointer events into auditioned notes
 * or view changes. Row positions come from the container's zoom and vertical scroll; rowTop and
 * noteAt apply the same mapping in opposite directions, so a change to one must be matched in the
 * other. Pointer movement sets hoveredKey, a press sounds that key, and the release ends it
 * through soundingKey. A drag from the left half instead writes the container's scroll or has the
 * note editor zoom, then repaints the views that depend on those values.
 */
#include "sequence/PianoRoll.h"

#include "sequence/MidiComponent.h"

#include <cmath>

namespace Harnwick
{
namespace
{
bool isBlackKey(int note)
{
    // The second modulo brings negative remainders into 0 to 11: -1 becomes 11, a white key, while
    // 61 becomes 1, a black one.
    switch (((note % 12) + 12) % 12)
    {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

const juce::Colour labelColour{0x99ffffff};

void request(MidiState& state, int note, int velocity)
{
    // Note and velocity go into two parallel lists matched by index, so both pushes must happen
    // under one hold of the lock.
    const juce::ScopedLock hold(state.lock);

    if (velocity > 0)
    {
        state.noteOnRequests.push_back(note);
        state.noteOnVelocities.push_back(velocity);
    }
    else
    {
        state.noteOffRequests.push_back(note);
    }
}
} // namespace

PianoRoll::PianoRoll(MidiComponent& owner) : container(owner) {}

void PianoRoll::resized()
{
    setTooltip(juce::String("Notes: Drag vertically on the note name area to scroll ") +
               "up and down, drag horizontally to zoom in and out " +
               "horizontally. Click on a note to audition it");
}

// Zoom 1 fits the whole note range into the strip: 400 pixels for 128 notes give 3.125 per row,
// and zoom 2 gives 6.25.
float PianoRoll::rowHeight() const
{
    return (float)getHeight() * container.viewZoomY /
           (float)(container.highestNote - container.lowestNote + 1);
}

// The scroll is a fraction of the zoomed content, not of the strip. With notes 0 to 127, height
// 400, zoom 2 and scroll 0.5, note 63 lies 64 rows of 6.25 pixels down, less the 400 scrolled
// away, so its top is 0.
float PianoRoll::rowTop(int note) const
{
    return (float)(container.highestNote - note) * rowHeight() -
           (float)getHeight() * container.viewZoomY * container.viewScrollY;
}

int PianoRoll::noteAt(float y) const
{
    const auto h = (float)getHeight();
    const auto zy = container.viewZoomY;
    const auto n = container.highestNote - container.lowestNote + 1;

    // The height is a divisor below, so a strip not yet laid out has no key.
    if (h <= 0.0f)
        return -1;

    // Undoes rowTop: with the numbers given there, y = 0 yields 400 * 128 / 800 = row 64, hence
    // note 127 - 64 = 63.
    const auto r = (int)((y + h * zy * container.viewScrollY) * (float)n / (zy * h));
    const auto note = container.highestNote - r;
    return (r < 0 || note < container.lowestNote) ? -1 : note;
}

void PianoRoll::setHoveredKey(int note)
{
    if (hoveredKey != note)
    {
        hoveredKey = note;
        repaint();
    }
}

void PianoRoll::paint(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto rh = rowHeight();
    const auto lo = container.lowestNote;
    const auto hi = container.highestNote;

    g.fillAll(container.findColour(MidiComponent::gridWhiteNoteColourId));

    for (int i = lo; i <= hi; ++i)
    {
        const auto y = rowTop(i);

        if (y + rh + 0.5f < 0.0f || y > h)
            continue;

        const bool black = isBlackKey(i);
        auto id = black ? MidiComponent::blackNoteColourId : MidiComponent::whiteNoteColourId;

        // Hover wins over the scale highlight, so the key about to be auditioned stands out in
        // either mode.
        if (i == hoveredKey)
            id = MidiComponent::hoveredNoteColourId;
        else if (container.scaleHighlighting && container.isInScale(i))
            id = black ? MidiComponent::blackNoteHighlightedColourId
                       : MidiComponent::whiteNoteHighlightedColourId;

        g.setColour(container.findColour(id));
        // The extra half pixel overlaps the neighbouring row, so fractional row heights leave no
        // gaps between keys.
        g.fillRect(juce::Rectangle<float>(w / 2.0f, y, w / 2.0f, rh + 0.5f));

        if (!black && i < hi)
        {
            g.setColour(container.findColour(MidiComponent::diffLineColourId));
            g.drawLine(w / 2.0f, y, w, y, 1.5f);
        }
    }

    g.setFont(12.0f);
    const auto lineColour = container.findColour(MidiComponent::gridLineColour1Id);
    const bool hovering = hoveredKey >= lo && hoveredKey <= hi;

    for (int j = lo; j <= hi; ++j)
    {
        if (((j % 12) + 12) % 12 != 0)
            continue;

        const auto top = rowTop(j);
        const auto v = top + rh;

        if (v < 0.0f || top > h)
            continue;
        // A C label within 30 pixels of the hovered key's label gives way to it, as the two texts
        // could overlap.
        if (hovering && std::abs(rowTop(hoveredKey) - top) < 30.0f)
            continue;

        g.setColour(lineColour);
        g.drawLine(0.0f, v + 0.5f, w / 2.0f, v + 0.5f, 1.0f);
        g.setColour(labelColour);
        // Octaves are counted so that note 60 reads C3: 60 / 12 - 2 = 3.
        g.drawSingleLineText("C" + juce::String(j / 12 - 2), 5, juce::roundToInt(v - 5.0f));
    }

    if (hovering)
    {
        const auto top = rowTop(hoveredKey);
        const auto v = top + rh;

        if (v >= 0.0f && top <= h)
        {
            g.setColour(lineColour);
            g.drawLine(0.0f, v + 0.5f, w / 2.0f, v + 0.5f, 1.0f);
            g.setColour(labelColour);
            g.drawSingleLineText(getNoteNameWithOctave(hoveredKey), 5, juce::roundToInt(v - 5.0f));
        }
    }
}

void PianoRoll::mouseMove(const juce::MouseEvent& event)
{
    if (event.position.x < (float)getWidth() / 2.0f)
    {
        // With no hovered key, a press in this half cannot audition a note and is left to become a
        // drag.
        setHoveredKey(-1);
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
        return;
    }

    if (dragging)
        return;

    setHoveredKey(noteAt(event.position.y));
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void PianoRoll::mouseEnter(const juce::MouseEvent&)
{
    setHoveredKey(-1);
}

void PianoRoll::mouseExit(const juce::MouseEvent&)
{
    setHoveredKey(-1);
}

void PianoRoll::mouseDown(const juce::MouseEvent& event)
{
    lastPointer = event.position;
    auto* state = container.getMidiState();

    if (state != nullptr && hoveredKey >= 0)
    {
        soundingKey = hoveredKey;
        request(*state, soundingKey, 127);
        auditioning = true;
    }
}

void PianoRoll::mouseDrag(const juce::MouseEvent& event)
{
    const auto h = (float)getHeight();

    // A drag has to begin in the left half but may then cross into the keys; an auditioning press
    // never turns into one.
    if (!(dragging || event.position.x < (float)getWidth() / 2.0f) || auditioning)
        return;

    if (hoveredKey >= 0)
    {
        if (auto* state = container.getMidiState())
            request(*state, hoveredKey, 0);
        setHoveredKey(-1);
    }

    event.source.enableUnboundedMouseMovement(true);

    if (!dragging)
    {
        dragStart = event.position;
        // The anchor is the content fraction under the pointer: y 100 in a 400 pixel strip at zoom
        // 2 and scroll 0.25 gives 100 / 800 + 0.25 = 0.375.
        dragAnchor = event.position.y / (h * container.viewZoomY) + container.viewScrollY;
        dragging = true;
    }

    const auto dx = event.position.x - lastPointer.x;
    const auto dy = event.position.y - lastPointer.y;
    auto& grid = container.getNoteEditor();

    if (std::abs(dx) > std::abs(dy))
    {
        // The anchor is turned back into a strip pixel at the current zoom and scroll, so zooming
        // stays centred on the content first grabbed. Ten pixels to the right scale by 1.05.
        grid.zoomVertically((int)(h * container.viewZoomY * (dragAnchor - container.viewScrollY)),
                            1.0f + dx * 0.005f);
    }
    else
    {
        const auto zy = container.viewZoomY;
        // Dividing by the zoom slows scrolling as rows grow: at zoom 2, 20 pixels down change the
        // scroll by -0.015. The upper bound, 0.5 at that zoom, is where the content's end meets
        // the strip's; it needs a zoom of at least 1 to stay non-negative.
        const auto fy =
            juce::jlimit(0.0f, 1.0f - 1.0f / zy, container.viewScrollY + (1.0f / zy) * dy * -0.0015f);
        container.viewScrollY = fy;
        grid.verticalScroll = fy * 100.0f;
    }

    container.repaint();
    grid.repaint();
    container.getRuler().repaint();
    repaint();
    lastPointer = event.position;
}

void PianoRoll::mouseUp(const juce::MouseEvent& event)
{
    if (dragging)
    {
        dragging = false;
        event.source.enableUnboundedMouseMovement(false);
        // The event's source is const, so a copy, which controls the same pointer, puts it back
        // where the drag began.
        auto source = event.source;
        source.setScreenPosition(getScreenPosition().toFloat() + dragStart);
        setMouseCursor(juce::MouseCursor::NormalCursor);
        setHoveredKey(-1);
    }

    // The note to end is the one remembered at the press, whatever has become of hoveredKey since.
    if (auto* state = container.getMidiState(); state != nullptr && soundingKey >= 0)
    {
        request(*state, soundingKey, 0);
        soundingKey = -1;
    }

    lastPointer = {};
    auditioning = false;
}

} // namespace Harnwick
