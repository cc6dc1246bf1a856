/*
 * Draws the piano roll's note grid and handles its keyboard commands, its selection and the cursor
 * shown while hovering. Painting goes in layers, rows, grid lines, notes and then the lasso, and
 * they take their pixel positions from the container's view values, which viewRangeChanged writes.
 * Key commands either change the selection or pass it to `edits`, while presses, drags and
 * releases go on to `gestures`. paintNotes copies the notes under the model's lock and draws from
 * the copy after releasing it. A selected note is identified by its number and its start and end
 * ticks, so the selection must be replaced whenever its notes move.
 */
#include "sequence/NoteEditor.h"

#include "resources/BinaryData.h"
#include "sequence/MidiComponent.h"
#include "sequence/MidiState.h"

#include <array>
#include <cmath>
#include <utility>

namespace Harnwick
{
namespace
{
bool isWhiteKey(int note)
{
    // The double remainder keeps the pitch class within 0 to 11 for a negative note too: -1 gives
    // -1, then 11, which is a white key.
    switch (((note % 12) + 12) % 12)
    {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return false;
    default:
        return true;
    }
}

/** A straight line across the grid as the rectangle a stroke with flat ends covers: the same pixels, without
    building a path. */
void fillVerticalLine(juce::Graphics& g, float x, float top, float bottom, float thickness)
{
    // The stroke is centred on x: at x = 100 with thickness 1 it covers 99.5 to 100.5.
    g.fillRect(juce::Rectangle<float>(x - thickness / 2.0f, top, thickness, bottom - top));
}

void fillHorizontalLine(juce::Graphics& g, float y, float left, float right, float thickness)
{
    g.fillRect(juce::Rectangle<float>(left, y - thickness / 2.0f, right - left, thickness));
}

juce::Image loadPencilImage()
{
    int size = 0;

    // The lookup gives null for an unknown resource name. The image cache shares one decoded image
    // between callers that pass the same data.
    if (const auto* data = BinaryData::getNamedResource("DrawingPencilCursor2x_png", size))
        return juce::ImageCache::getFromMemory(data, size);

    // An empty image is a valid result here: showPencilCursor tests for it and falls back to the
    // normal cursor.
    return {};
}
} // namespace

juce::String getNoteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[((note % 12) + 12) % 12];
}

int getNoteOctave(int note)
{
    // Integer division counts whole octaves from note 0: 127 / 12 is 10, so the top note is in
    // octave 8. It truncates towards zero, so the result is meant for notes from 0 up.
    return note / 12 - 2;
}

juce::String getNoteNameWithOctave(int note)
{
    return getNoteName(note) + juce::String(getNoteOctave(note));
}

// `edits` is declared before `gestures` and so is already built when `gestures` takes it. Both are
// given `owner` because `container` is declared after them and is not bound yet at that point.
NoteEditor::NoteEditor(MidiComponent& owner)
    : ZoomableComponent(horizontalScroll, horizontalZoom, verticalScroll, verticalZoom),
      pencilImage(loadPencilImage()), edits(owner), gestures(*this, owner, edits), container(owner)
{
    // Without this the component could not take the keyboard focus, and keyPressed would not
    // receive the editing keys.
    setWantsKeyboardFocus(true);
}

NoteEditor::~NoteEditor() = default;

// The container's copies must be written before the repaints are asked for, since the piano roll,
// the ruler and this grid draw from them.
void NoteEditor::viewRangeChanged(float zx, float fx, float zy, float fy)
{
    container.viewZoomX = zx;
    container.viewScrollX = fx;
    container.viewZoomY = zy;
    container.viewScrollY = fy;
    container.getPianoRoll().repaint();
    container.getRuler().repaint();
    repaint();
}

void NoteEditor::resized()
{
    setTooltip(container.getTooltip());
}

// The two go together: after a replacement, old selection keys would name notes that are gone, and
// a gesture must not go on with notes it held from the old content.
void NoteEditor::clearSelectionAndDrags()
{
    selection.clear();
    gestures.forgetNotes();
}

// Pixel x lies at beat (x + offsetX) / ppb. With a width of 800, zoom 1 and 4 bars, ppb is 800 /
// 16 = 50; a scroll fraction of 0.25 makes offsetX 200, so the left edge shows beat 4.
NoteEditor::Mapping NoteEditor::mapping() const
{
    Mapping m{};
    m.width = (double)getWidth();
    m.height = (double)getHeight();
    m.zoomX = (double)container.viewZoomX;
    m.zoomY = (double)container.viewZoomY;
    m.beats = 4.0 * container.getSequenceBars();
    m.lowest = container.lowestNote;
    m.highest = container.highestNote;
    // Both ends of the note range are included, hence the added 1: notes 0 to 127 make 128 rows.
    m.rows = m.highest - m.lowest + 1;
    m.ppb = m.width * m.zoomX / m.beats;
    m.rowHeight = m.height * m.zoomY / m.rows;
    m.offsetX = m.width * m.zoomX * (double)container.viewScrollX;
    m.offsetY = m.height * m.zoomY * (double)container.viewScrollY;
    return m;
}

float NoteEditor::textWidth(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

// Turns a note into component pixels, with the highest note in the top row. At 50 pixels per beat
// and no scroll, a note from beat 4 to 5 starts at x = 200 and is 50 wide. The result may lie
// outside the view, so paintNotes tests it before drawing.
juce::Rectangle<float> NoteEditor::noteBounds(int note, double start, double end) const
{
    const auto w = (double)getWidth();
    const auto h = (float)getHeight();
    const auto zx = (double)container.viewZoomX;
    const auto zy = container.viewZoomY;
    const auto beats = 4.0 * container.getSequenceBars();
    const auto ppb = w * zx / beats;
    const auto rows = container.highestNote - container.lowestNote + 1;
    const auto rh = h * zy / (float)rows;
    const auto x = start * ppb - w * zx * container.viewScrollX;
    const auto y = (float)(container.highestNote - note) * rh - h * zy * container.viewScrollY;
    return {(float)x, y, (float)((end - start) * ppb), rh};
}

// Later layers draw over earlier ones. The rows fill the background and therefore have to come
// first.
void NoteEditor::paint(juce::Graphics& g)
{
    paintRows(g);
    paintGridLines(g);
    paintNotes(g);
    paintLasso(g);
}

void NoteEditor::paintRows(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto lo = container.lowestNote;
    const auto hi = container.highestNote;
    const auto rh = h * container.viewZoomY / (float)(hi - lo + 1);
    const auto offset = h * container.viewZoomY * container.viewScrollY;
    const auto highlighting = container.scaleHighlighting;
    // Brings the key into 0 to 11, the form in which the loop compares pitch classes: -1 becomes
    // 11.
    const auto root = ((container.key + 12) % 12 + 12) % 12;

    for (int i = lo; i <= hi; ++i)
    {
        const auto y = (float)(hi - i) * rh - offset;

        if (y + h < 0.0f || y > h)
            continue;

        const bool light = alternatingRows ? (i % 2 == 0) : isWhiteKey(i);
        // With highlighting on, each row starts from the white-note colour, so the light and dark
        // distinction remains only on rows inside the scale.
        auto colour = container.findColour(highlighting || light ? MidiComponent::gridWhiteNoteColourId
                                                                 : MidiComponent::gridBlackNoteColourId);

        if (highlighting && container.isInScale(i))
        {
            colour = container.findColour(light ? MidiComponent::gridWhiteNoteHighlightedColourId
                                                : MidiComponent::gridBlackNoteHighlightedColourId);

            // Scale notes other than the root are darkened, which makes the root rows stand out.
            if ((i % 12 + 12) % 12 != root)
                colour = colour.darker(0.4f);
        }

        g.setColour(colour);
        // Rows are drawn from the bottom up, and the extra half pixel reaches over the row below,
        // already drawn, so fractional row heights leave no gaps.
        g.fillRect(juce::Rectangle<float>(0.0f, y, w, rh + 0.5f));

        // When rows follow the keys, this holds for E below F and B below C, the two places where
        // no black row separates the white ones.
        if (light && i < hi && isWhiteKey(i + 1))
        {
            g.setColour(container.findColour(MidiComponent::diffLineColourId));
            fillHorizontalLine(g, y, 0.0f, w, 1.5f);
        }
    }
}

void NoteEditor::paintGridLines(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto division = container.gridDivision.load();
    int lines = 16;

    // Multiples of 16 keep 16 lines per bar, so 32 and 48 do too; other multiples of 12 give 12,
    // and any other division is used as it is, such as 8. A division of 0 also stays at 16, which
    // keeps the divisor below from being zero.
    if (container.snap && division % 16 != 0)
        lines = division % 12 == 0 ? 12 : division;

    const auto b = container.getSequenceBars();
    const auto barWidth = w * container.viewZoomX / (float)b;
    const auto offset = w * container.viewZoomX * container.viewScrollX;
    const auto strong = container.findColour(MidiComponent::gridLineColour1Id);
    const auto weak = container.findColour(MidiComponent::gridLineColour2Id);

    const auto span = MidiComponent::visibleBars(b, barWidth, offset, w, 4.0f);

    for (int j = span.first; j < span.last; j += span.step)
    {
        const auto x = (float)j * barWidth - offset;

        if (x + barWidth < 0.0f || x > w)
            continue;

        g.setColour(strong);
        fillVerticalLine(g, x, 0.0f, h, 1.0f);

        for (int k = 1; k < lines; ++k)
        {
            const auto d = (float)k * barWidth / (float)lines;

            // Drops lines that would fall within half a pixel of the bar line. With bars 4 pixels
            // wide and 16 lines, k = 1 lies at 0.25 and is skipped, while k = 2 at 0.5 is drawn.
            if (std::abs(d) < 0.5f)
                continue;

            g.setColour(k % 4 == 0 ? strong : weak);
            fillVerticalLine(g, x + d, 0.0f, h, 0.5f);
        }
    }
}

void NoteEditor::paintNotes(juce::Graphics& g)
{
    auto* state = edits.model();

    if (state == nullptr)
        return;

    // Clearing keeps the vector's storage, so repeated repaints can reuse it without allocating.
    paintedNotes.clear();
    {
        const juce::ScopedLock hold(state->lock);

        for (const auto* holder : state->sequence)
        {
            // The end time is read through the linked note-off, so events that are not complete
            // notes must be passed over first.
            if (!NoteEdits::isNote(*holder))
                continue;

            const auto start = holder->message.getTimeStamp();
            const auto end = holder->noteOffObject->message.getTimeStamp();
            const auto note = holder->message.getNoteNumber();
            // Ticks are compared instead of the raw beat values, as the selection keys hold ticks.
            // The test for an empty selection avoids two conversions per note.
            const bool selected =
                !selection.empty() && selection.count({note, beatsToTicks(start), beatsToTicks(end)}) > 0;
            paintedNotes.push_back({start, end, note, holder->message.getVelocity(), selected});
        }
    }

    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto base = container.findColour(state->muted.load() ? MidiComponent::mutedNoteColourId
                                                               : MidiComponent::noteColourId);
    const auto selectedColour = container.findColour(MidiComponent::selectedNoteColourId);
    const auto textColour = container.findColour(MidiComponent::noteTextColourId);
    const auto outline = juce::Colour(0xff000000);

    // Velocity scales the brightness: 127 keeps it, 0 halves it.
    std::array<juce::Colour, 128> shades;
    // The 128 shades for each state are worked out once per paint, so a note needs only a table
    // lookup. Velocity 64 gives 0.5 + 64 / 254, about 0.75 of the brightness.
    std::array<juce::Colour, 128> selectedShades;
    for (int v = 0; v < 128; ++v)
    {
        shades[(size_t)v] = base.withMultipliedBrightness(0.5f + (float)v / 254.0f);
        selectedShades[(size_t)v] = selectedColour.withMultipliedBrightness(0.5f + (float)v / 254.0f);
    }

    g.setFont(labelFont);

    // Selected notes are drawn in a second pass so that they lie on top of unselected ones they
    // overlap.
    for (const bool selectedPass : {false, true})
    {
        for (const auto& note : paintedNotes)
        {
            if (note.selected != selectedPass)
                continue;

            const auto r = noteBounds(note.note, note.start, note.end);

            if (r.getRight() < 0.0f || r.getX() > w || r.getBottom() < 0.0f || r.getY() > h)
                continue;

            const auto corner = noteCornerFactor * r.getHeight() / 2.0f;
            const auto velocity = (size_t)juce::jlimit(0, 127, note.velocity);
            const auto colour = note.selected ? selectedShades[velocity] : shades[velocity];

            if (corner > 0.0f)
            {
                g.setColour(colour);
                g.fillRoundedRectangle(r, corner);
                g.setColour(outline);
                g.drawRoundedRectangle(r, corner, 1.0f);
            }
            else
            {
                // A one-pixel outline about the edge over the fill, in two fills instead of five.
                g.setColour(outline);
                g.fillRect(r.expanded(0.5f));
                g.setColour(colour);
                // The fill has to follow the outline, because the larger outline rectangle would
                // otherwise cover it.
                g.fillRect(r.reduced(0.5f));
            }

            if (r.getWidth() > 16.0f && r.getHeight() > 14.0f)
            {
                const auto name = getNoteName(note.note);
                const auto octave = juce::String(getNoteOctave(note.note));
                const auto room = r.getWidth() - 6.0f;
                juce::String label;

                // The label shrinks with the room left after a 3-pixel margin on each side: name
                // and octave, then the name alone, then nothing.
                if (textWidth(labelFont, name) + textWidth(labelFont, octave) <= room)
                    label = name + octave;
                else if (textWidth(labelFont, name) <= room)
                    label = name;

                if (label.isNotEmpty())
                {
                    g.setColour(textColour);
                    // Centres the text vertically: with the row centre at 10, an ascent of 9 and a
                    // descent of 3, the baseline is 13 and the text spans 4 to 16.
                    const auto baseline = r.getY() + r.getHeight() / 2.0f + labelFont.getAscent() / 2.0f -
                                          labelFont.getDescent() / 2.0f;
                    g.drawSingleLineText(label, juce::roundToInt(r.getX() + 3.0f),
                                         juce::roundToInt(baseline));
                }
            }
        }
    }
}

void NoteEditor::paintLasso(juce::Graphics& g)
{
    // `lassoActive` can also be set while notes are being moved, and no rectangle may appear then.
    if (!gestures.lassoActive || gestures.gesture.moving)
        return;

    // The lasso start is kept in scrolled grid pixels and the pointer in component pixels.
    // Subtracting the current scroll keeps the start fixed to the grid when the view scrolls: 500
    // with an offset of 200 is drawn at 300.
    const auto s = gestures.lassoStart.toFloat() -
                   juce::Point<float>((float)getWidth() * container.viewZoomX * container.viewScrollX,
                                      (float)getHeight() * container.viewZoomY * container.viewScrollY);
    const auto q = gestures.lassoPointer;
    const auto area = juce::Rectangle<float>(s, q);

    if (area.getWidth() > 2.0f && area.getHeight() > 2.0f)
    {
        g.setColour(container.findColour(MidiComponent::lassoFillColourId));
        g.fillRect(area.reduced(1.0f));
    }

    g.setColour(container.findColour(MidiComponent::lassoColourId));
    g.drawRect(area, 1.0f);
}

// Returning true consumes the key. Delete and the arrow keys are consumed even with nothing
// selected, so they do not reach a parent component.
bool NoteEditor::keyPressed(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    if ((code == 'a' || code == 'A') && key.getModifiers().isCommandDown())
    {
        selectAllNotes();
        return true;
    }

    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        deleteSelectedNotes();
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey ||
        code == juce::KeyPress::rightKey)
    {
        nudgeSelectedNotes(key);
        return true;
    }

    return false;
}

void NoteEditor::selectAllNotes()
{
    if (edits.model() == nullptr)
        return;

    selection = edits.allNotes();
    repaint();
}

void NoteEditor::deleteSelectedNotes()
{
    if (edits.model() == nullptr)
        return;

    // The notes are removed while the selection still names them; clearing it first would leave
    // nothing to remove.
    edits.removeNotes(selection);
    selection.clear();
    repaint();
}

void NoteEditor::nudgeSelectedNotes(const juce::KeyPress& key)
{
    if (edits.model() == nullptr || selection.empty())
        return;

    const auto mods = key.getModifiers();
    // Shift takes the larger step only without Ctrl: Shift and Up moves note 60 to 72, while Ctrl,
    // Shift and Up moves it to 61.
    const bool shiftOnly = mods.isShiftDown() && !mods.isCtrlDown();
    const auto code = key.getKeyCode();
    const auto gridTicks = edits.gridStepTicks();
    int semitones = 0;
    int stepTicks = 0;

    if (code == juce::KeyPress::upKey)
        semitones = shiftOnly ? 12 : 1;
    else if (code == juce::KeyPress::downKey)
        semitones = shiftOnly ? -12 : -1;
    else if (code == juce::KeyPress::rightKey)
        stepTicks = gridTicks * (shiftOnly ? 4 : 1);
    else if (code == juce::KeyPress::leftKey)
        stepTicks = -gridTicks * (shiftOnly ? 4 : 1);
    else
        return;

    // An empty result means that the move was refused, and the selection stays. Otherwise the new
    // keys must replace the old ones, which describe the former positions.
    if (auto moved = edits.nudgeNotes(selection, semitones, stepTicks))
    {
        selection = std::move(*moved);
        repaint();
    }
}

juce::MidiMessageSequence::MidiEventHolder* NoteEditor::findNote(int note, int startTick, int endTick) const
{
    return edits.findNote(note, startTick, endTick);
}

void NoteEditor::showPencilCursor()
{
    if (!pencilImage.isValid())
    {
        setMouseCursor(juce::MouseCursor::NormalCursor);
        return;
    }

    auto s = juce::Component::getApproximateScaleFactorForComponent(this);

    // The negated comparison also catches a scale that is not a number, which would spoil the
    // division below.
    if (!(s > 0.0f))
        s = 1.0f;

    // The hot spot is the bottom left pixel of the scaled image: a height of 48 at scale 2 gives y
    // = 23.
    setMouseCursor(juce::MouseCursor(juce::ScaledImage(pencilImage, s),
                                     {0, juce::roundToInt((float)pencilImage.getHeight() / s) - 1}));
}

void NoteEditor::mouseMove(const juce::MouseEvent& event)
{
    // Mouse moves arrive with no button held, so a lasso still active here belongs to a finished
    // drag.
    if (gestures.lassoActive)
    {
        gestures.lassoActive = false;
        repaint();
    }

    if (auto* state = edits.model())
    {
        const juce::ScopedLock hold(state->lock);

        for (const auto* holder : state->sequence)
        {
            if (!NoteEdits::isNote(*holder))
                continue;

            const auto r = noteBounds(holder->message.getNoteNumber(), holder->message.getTimeStamp(),
                                      holder->noteOffObject->message.getTimeStamp());
            const auto p = event.position;

            // The right and bottom borders are excluded, so adjoining notes do not share a pixel.
            // A note up to 10 pixels wide counts as edge over its whole width.
            if (r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom() &&
                (p.x - r.getX() <= 5.0f || r.getRight() - p.x <= 5.0f))
            {
                setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
                edgeHover = true;
                return;
            }
        }
    }

    if (pencilMode)
        showPencilCursor();
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);

    // Reached only when no edge was hit. The flag must be cleared here, or the grid would go on
    // reporting an edge after the pointer has left it.
    edgeHover = false;
}

void NoteEditor::mouseEnter(const juce::MouseEvent&)
{
    if (pencilMode)
        showPencilCursor();
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void NoteEditor::mouseExit(const juce::MouseEvent&)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void NoteEditor::mouseDown(const juce::MouseEvent& event)
{
    gestures.press(event);
}

void NoteEditor::mouseDrag(const juce::MouseEvent& event)
{
    gestures.drag(event);
}

void NoteEditor::mouseUp(const juce::MouseEvent& event)
{
    gestures.release(event);
}

void NoteEditor::mouseDoubleClick(const juce::MouseEvent& event)
{
    gestures.doubleClick(event);
}

void NoteEditor::updateLasso(const juce::MouseEvent& event)
{
    gestures.updateLasso(event);
}

} // namespace Harnwick
