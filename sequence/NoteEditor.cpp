#include "sequence/NoteEditor.h"

#include "resources/BinaryData.h"
#include "sequence/MidiComponent.h"
#include "sequence/MidiState.h"

#include <array>
#include <cmath>
#include <limits>

namespace Harnwick
{
namespace
{
using Holder = juce::MidiMessageSequence::MidiEventHolder;

bool isWhiteKey(int note)
{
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

/** A note-on with a velocity above 0 that has its note-off. */
bool isNote(const Holder& holder)
{
    return holder.message.isNoteOn() && holder.noteOffObject != nullptr;
}

/** A straight line across the grid as the rectangle a stroke with flat ends covers: the same pixels, without
    building a path. */
void fillVerticalLine(juce::Graphics& g, float x, float top, float bottom, float thickness)
{
    g.fillRect(juce::Rectangle<float>(x - thickness / 2.0f, top, thickness, bottom - top));
}

void fillHorizontalLine(juce::Graphics& g, float y, float left, float right, float thickness)
{
    g.fillRect(juce::Rectangle<float>(left, y - thickness / 2.0f, right - left, thickness));
}

/** Beats within what ticks in an int can count: a stored time of 1e300 beats is finite, yet no tick. */
double countableBeats(double beats)
{
    constexpr double largest = (double)std::numeric_limits<int>::max() / 960.0 - 1.0;
    return std::isfinite(beats) ? juce::jlimit(-largest, largest, beats) : 0.0;
}

/** Beats to ticks, halves away from zero. */
int roundedTicks(double beats)
{
    return (int)std::lround(countableBeats(beats) * 960.0);
}

juce::Image loadPencilImage()
{
    int size = 0;

    if (const auto* data = BinaryData::getNamedResource("DrawingPencilCursor2x_png", size))
        return juce::ImageCache::getFromMemory(data, size);

    return {};
}
} // namespace

int beatsToTicks(double beats)
{
    return (int)(countableBeats(beats) * 960.0 + 0.5);
}

juce::String getNoteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[((note % 12) + 12) % 12];
}

int getNoteOctave(int note)
{
    return note / 12 - 2;
}

juce::String getNoteNameWithOctave(int note)
{
    return getNoteName(note) + juce::String(getNoteOctave(note));
}

void NoteEditor::DragRecords::clear()
{
    moved.clear();
    resized.clear();
    notes.clear();
    velocities.clear();
    starts.clear();
    ends.clear();
    currentNotes.clear();
}

NoteEditor::NoteEditor(MidiComponent& owner)
    : ZoomableComponent(horizontalScroll, horizontalZoom, verticalScroll, verticalZoom),
      pencilImage(loadPencilImage()), container(owner)
{
    setWantsKeyboardFocus(true);
}

NoteEditor::~NoteEditor() = default;

MidiState* NoteEditor::model() const
{
    return container.getMidiState();
}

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

NoteKey NoteEditor::keyOf(const Holder& noteOn)
{
    return {noteOn.message.getNoteNumber(), beatsToTicks(noteOn.message.getTimeStamp()),
            beatsToTicks(noteOn.noteOffObject->message.getTimeStamp())};
}

void NoteEditor::clearSelectionAndDrags()
{
    selection.clear();
    selectionAtPress.clear();
    dragRecords.clear();
    gesture.grabbedNote = nullptr;
}

float NoteEditor::textWidth(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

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
    const auto root = ((container.key + 12) % 12 + 12) % 12;

    for (int i = lo; i <= hi; ++i)
    {
        const auto y = (float)(hi - i) * rh - offset;

        if (y + h < 0.0f || y > h)
            continue;

        const bool light = alternatingRows ? (i % 2 == 0) : isWhiteKey(i);
        auto colour = container.findColour(highlighting || light ? MidiComponent::gridWhiteNoteColourId
                                                                 : MidiComponent::gridBlackNoteColourId);

        if (highlighting && container.isInScale(i))
        {
            colour = container.findColour(light ? MidiComponent::gridWhiteNoteHighlightedColourId
                                                : MidiComponent::gridBlackNoteHighlightedColourId);

            if ((i % 12 + 12) % 12 != root)
                colour = colour.darker(0.4f);
        }

        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>(0.0f, y, w, rh + 0.5f));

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

            if (std::abs(d) < 0.5f)
                continue;

            g.setColour(k % 4 == 0 ? strong : weak);
            fillVerticalLine(g, x + d, 0.0f, h, 0.5f);
        }
    }
}

void NoteEditor::paintNotes(juce::Graphics& g)
{
    auto* state = model();

    if (state == nullptr)
        return;

    paintedNotes.clear();
    {
        const juce::ScopedLock hold(state->lock);

        for (const auto* holder : state->sequence)
        {
            if (!isNote(*holder))
                continue;

            const auto start = holder->message.getTimeStamp();
            const auto end = holder->noteOffObject->message.getTimeStamp();
            const auto note = holder->message.getNoteNumber();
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
    std::array<juce::Colour, 128> selectedShades;
    for (int v = 0; v < 128; ++v)
    {
        shades[(size_t)v] = base.withMultipliedBrightness(0.5f + (float)v / 254.0f);
        selectedShades[(size_t)v] = selectedColour.withMultipliedBrightness(0.5f + (float)v / 254.0f);
    }

    g.setFont(labelFont);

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
                g.fillRect(r.reduced(0.5f));
            }

            if (r.getWidth() > 16.0f && r.getHeight() > 14.0f)
            {
                const auto name = getNoteName(note.note);
                const auto octave = juce::String(getNoteOctave(note.note));
                const auto room = r.getWidth() - 6.0f;
                juce::String label;

                if (textWidth(labelFont, name) + textWidth(labelFont, octave) <= room)
                    label = name + octave;
                else if (textWidth(labelFont, name) <= room)
                    label = name;

                if (label.isNotEmpty())
                {
                    g.setColour(textColour);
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
    if (!lassoActive || gesture.moving)
        return;

    const auto s = lassoStart.toFloat() -
                   juce::Point<float>((float)getWidth() * container.viewZoomX * container.viewScrollX,
                                      (float)getHeight() * container.viewZoomY * container.viewScrollY);
    const auto q = lassoPointer;
    const auto area = juce::Rectangle<float>(s, q);

    if (area.getWidth() > 2.0f && area.getHeight() > 2.0f)
    {
        g.setColour(container.findColour(MidiComponent::lassoFillColourId));
        g.fillRect(area.reduced(1.0f));
    }

    g.setColour(container.findColour(MidiComponent::lassoColourId));
    g.drawRect(area, 1.0f);
}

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
    auto* state = model();

    if (state == nullptr)
        return;

    {
        const juce::ScopedLock hold(state->lock);
        selection.clear();

        for (const auto* holder : state->sequence)
            if (isNote(*holder))
                selection.insert(keyOf(*holder));
    }

    repaint();
}

void NoteEditor::deleteSelectedNotes()
{
    auto* state = model();

    if (state == nullptr)
        return;

    {
        const juce::ScopedLock hold(state->lock);
        auto& sequence = state->sequence;
        const bool sounding = state->isPlaying.load() || state->isPreviewing.load();
        const auto p = state->playPosition.load();
        std::set<int> taken; // note-ons already found
        std::set<int> doomed;

        for (const auto& key : selection)
        {
            // Two keys may share note and start: each must take its own note-on, the one with its own
            // end first, so that no event is removed twice (which would take an unrelated one).
            int found = -1;

            for (int pass = 0; pass < 2 && found < 0; ++pass)
            {
                for (int i = 0; i < sequence.getNumEvents(); ++i)
                {
                    const auto* holder = sequence.getEventPointer(i);
                    const auto& message = holder->message;

                    if (!message.isNoteOn() || message.getNoteNumber() != key.note ||
                        beatsToTicks(message.getTimeStamp()) != key.startTick || taken.count(i) > 0)
                        continue;

                    if (pass == 0 &&
                        (holder->noteOffObject == nullptr ||
                         beatsToTicks(holder->noteOffObject->message.getTimeStamp()) != key.endTick))
                        continue;

                    found = i;
                    break;
                }
            }

            if (found < 0)
                continue;

            taken.insert(found);
            doomed.insert(found);
            const auto* holder = sequence.getEventPointer(found);

            if (holder->noteOffObject != nullptr)
            {
                const auto offIndex = sequence.getIndexOf(holder->noteOffObject);

                if (offIndex >= 0)
                    doomed.insert(offIndex);

                const auto start = holder->message.getTimeStamp();
                const auto end = holder->noteOffObject->message.getTimeStamp();

                if (sounding && start <= p && p < end)
                    state->noteOffRequests.push_back(key.note);
            }
        }

        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            if (*it >= 0 && *it < sequence.getNumEvents())
                sequence.deleteEvent(*it, false);

        selection.clear();
        sequence.updateMatchedPairs();
        sequence.sort();
    }

    state->storeInState();

    if (state->undoManager != nullptr)
        state->undoManager->beginNewTransaction();

    repaint();
}

void NoteEditor::nudgeSelectedNotes(const juce::KeyPress& key)
{
    auto* state = model();

    if (state == nullptr || selection.empty())
        return;

    const juce::ScopedLock hold(state->lock);
    const auto mods = key.getModifiers();
    const bool shiftOnly = mods.isShiftDown() && !mods.isCtrlDown();
    const auto code = key.getKeyCode();
    int semitones = 0;
    int stepTicks = 0;
    const auto division = container.snap ? juce::jmax(1, container.gridDivision.load()) : 960;
    const auto gridTicks = roundedTicks(4.0 / division);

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

    const auto lastTick = (juce::int64)state->bars.load() * 3840;

    for (const auto& k : selection)
    {
        const auto note = k.note + semitones;
        const auto start = (juce::int64)k.startTick + stepTicks;
        const auto end = (juce::int64)k.endTick + stepTicks;

        if (note < container.lowestNote || note > container.highestNote || start < 0 || end <= start ||
            end > lastTick)
            return;
    }

    auto& sequence = state->sequence;
    const auto p = state->playPosition.load() * 960.0;

    for (const auto& k : selection)
        if (k.startTick <= p && p < k.endTick)
            state->noteOffRequests.push_back(k.note);

    std::vector<Holder*> moved;
    std::set<NoteKey> moves;

    for (const auto& k : selection)
    {
        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            auto* holder = sequence.getEventPointer(i);

            if (!isNote(*holder) || holder->message.getNoteNumber() != k.note ||
                roundedTicks(holder->message.getTimeStamp()) != k.startTick ||
                roundedTicks(holder->noteOffObject->message.getTimeStamp()) != k.endTick ||
                std::find(moved.begin(), moved.end(), holder) != moved.end())
                continue;

            const auto note = k.note + semitones;
            holder->message.setNoteNumber(note);
            holder->message.setTimeStamp((k.startTick + stepTicks) / 960.0);
            holder->noteOffObject->message.setNoteNumber(note);
            holder->noteOffObject->message.setTimeStamp((k.endTick + stepTicks) / 960.0);
            moved.push_back(holder);
            moves.insert({note, k.startTick + stepTicks, k.endTick + stepTicks});
            break;
        }
    }

    // Notes that the moved ones now cover are removed (with their note-offs).
    std::set<int> doomed;

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        auto* other = sequence.getEventPointer(i);

        if (!other->message.isNoteOn() || std::find(moved.begin(), moved.end(), other) != moved.end())
            continue;

        const auto otherStart = other->message.getTimeStamp();
        const auto otherEnd =
            other->noteOffObject != nullptr ? other->noteOffObject->message.getTimeStamp() : otherStart;

        for (const auto* m : moved)
        {
            if (m->message.getNoteNumber() != other->message.getNoteNumber() ||
                m->message.getChannel() != other->message.getChannel())
                continue;

            const auto start = m->message.getTimeStamp();
            const auto end = m->noteOffObject->message.getTimeStamp();

            if (otherStart < end && start < otherEnd)
            {
                doomed.insert(i);

                if (other->noteOffObject != nullptr)
                {
                    const auto offIndex = sequence.getIndexOf(other->noteOffObject);

                    if (offIndex >= 0)
                        doomed.insert(offIndex);
                }
                break;
            }
        }
    }

    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        sequence.deleteEvent(*it, false);

    selection = moves;
    sequence.sort();
    sequence.updateMatchedPairs();
    state->storeInState();

    if (state->undoManager != nullptr)
        state->undoManager->beginNewTransaction();

    repaint();
}

juce::MidiMessageSequence::MidiEventHolder* NoteEditor::findNote(int note, int startTick, int endTick) const
{
    auto* state = model();

    if (state == nullptr)
        return nullptr;

    const juce::ScopedLock hold(state->lock);

    for (auto* holder : state->sequence)
        if (isNote(*holder) && holder->message.getNoteNumber() == note &&
            beatsToTicks(holder->message.getTimeStamp()) == startTick &&
            beatsToTicks(holder->noteOffObject->message.getTimeStamp()) == endTick)
            return holder;

    return nullptr;
}

void NoteEditor::showPencilCursor()
{
    if (!pencilImage.isValid())
    {
        setMouseCursor(juce::MouseCursor::NormalCursor);
        return;
    }

    auto s = juce::Component::getApproximateScaleFactorForComponent(this);

    if (!(s > 0.0f))
        s = 1.0f;

    setMouseCursor(juce::MouseCursor(juce::ScaledImage(pencilImage, s),
                                     {0, juce::roundToInt((float)pencilImage.getHeight() / s) - 1}));
}

void NoteEditor::mouseMove(const juce::MouseEvent& event)
{
    if (lassoActive)
    {
        lassoActive = false;
        repaint();
    }

    if (auto* state = model())
    {
        const juce::ScopedLock hold(state->lock);

        for (const auto* holder : state->sequence)
        {
            if (!isNote(*holder))
                continue;

            const auto r = noteBounds(holder->message.getNoteNumber(), holder->message.getTimeStamp(),
                                      holder->noteOffObject->message.getTimeStamp());
            const auto p = event.position;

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

} // namespace Harnwick
