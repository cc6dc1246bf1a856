/*
 * Joins a note grid, a piano roll and a ruler into one editor and draws the playhead and the
 * file-drop highlight over them. A change message from the attached model leads to syncFromState,
 * which refits the grid's zoom and scroll to the notes. The mirrored view values place the
 * playhead in paintOverChildren and tell checkPlayPosition whether a move needs a repaint. Wheel
 * gestures over the roll or ruler are passed on to the grid, which holds the zoom and scroll.
 */
#include "sequence/MidiComponent.h"

#include <cmath>

namespace Harnwick
{
// The rows do not follow the numeric order of the ids, so find a colour by its id, never by using
// the id as an index.
const std::array<MidiComponent::ColourEntry, 27> MidiComponent::colourTable{{
    {textColourId, 0x99ffffff, "text-colour"},
    {noteTextColourId, 0xff000000, "note-text-colour"},
    {backgroundColourId, 0xff262626, "background-colour"},
    {noteColourId, 0xffff0000, "note-colour"},
    {mutedNoteColourId, 0xff808080, ""},
    {selectedNoteColourId, 0xffffffff, ""},
    {gridWhiteNoteColourId, 0xff232323, "grid-white-note-colour"},
    {gridBlackNoteColourId, 0xff202020, "grid-black-note-colour"},
    {gridLineColour1Id, 0xff373737, "grid-line-colour-1"},
    {gridLineColour2Id, 0xff353535, "grid-line-colour-2"},
    {rulerTickColourId, 0xff414141, "ruler-tick-colour"},
    {diffLineColourId, 0xff2d2d2d, "diff-line-colour"},
    {lassoColourId, 0xafffffff, "lasso-colour"},
    {lassoFillColourId, 0x28ffffff, "lasso-fill-colour"},
    {whiteNoteColourId, 0xffbebebe, "white-note-colour"},
    {hoveredNoteColourId, 0xffff0000, "hovered-note-colour"},
    {playheadColourId, 0xffffffff, "playhead-colour"},
    {playheadHoverColourId, 0xff969696, "playhead-hover-colour"},
    {blackNoteColourId, 0xff141414, "black-note-colour"},
    {whiteNoteHighlightedColourId, 0xffd7bebe, "white-note-highlighted-colour"},
    {blackNoteHighlightedColourId, 0xff2a1414, "black-note-highlighted-colour"},
    {gridWhiteNoteHighlightedColourId, 0xff2e2323, "grid-white-note-highlighted-colour"},
    {gridBlackNoteHighlightedColourId, 0xff282020, "grid-black-note-highlighted-colour"},
    {dragAndDropColourId, 0xff000000, "drag-and-drop-colour"},
    {loopEnabledColourId, 0xffff0000, "loop-enabled-colour"},
    {loopDisabledColourId, 0x00ffffff, "loop-disabled-colour"},
    {loopOutlineColourId, 0xff414141, "loop-outline-colour"},
}};

// The member `scale` is the index into this table, so reordering the rows changes what a given
// scale number means.
const std::array<std::vector<int>, 7> MidiComponent::scaleTable{{
    {0, 2, 4, 5, 7, 9, 11}, // major
    {0, 2, 3, 5, 7, 8, 10}, // natural minor
    {0, 2, 4, 7, 9},        // major pentatonic
    {0, 3, 5, 7, 10},       // minor pentatonic
    {0, 2, 3, 5, 7, 8, 11}, // harmonic minor
    {0, 1, 3, 5, 7, 8, 10}, // Phrygian
    {0, 1, 4, 5, 7, 8, 10}, // Phrygian dominant
}};

MidiComponent::MidiComponent()
    : attachment(this, [this] { checkPlayPosition(); }), noteEditor(*this), pianoRoll(*this), ruler(*this),
      velocityEditor(*this)
{
    for (const auto& entry : colourTable)
        setColour(entry.id, juce::Colour(entry.argb));

    for (auto* part : std::initializer_list<juce::Component*>{&noteEditor, &pianoRoll, &ruler})
    {
        addAndMakeVisible(part);
        part->toFront(false);
        // A buffered part keeps its image when only the container repaints, so a moving playhead
        // does not redraw the notes.
        part->setBufferedToImage(true);
        part->setOpaque(true); // each part fills all of itself
    }

    syncFromState();
}

MidiComponent::~MidiComponent()
{
    // Detaching here, while the parts still exist, keeps the model from holding a pointer to a
    // destroyed listener.
    setMidiState(nullptr);
}

void MidiComponent::setMidiState(MidiState* state)
{
    if (model == state)
        return;

    if (model != nullptr)
    {
        // The model has a single listener slot; it is cleared only if it is still ours, so another
        // listener set since then stays.
        if (model->listener == this)
            model->listener = nullptr;
        model->removeChangeListener(this);
    }

    model = state;
    // The drop target base has its own pointer; both must name the same model, or a drop would
    // import into another one.
    midiState = state;

    if (model != nullptr)
    {
        model->listener = this;
        model->addChangeListener(this);
        syncFromState();
    }
    else
    {
        // syncFromState returns at once without a model, so the now empty parts are repainted
        // directly.
        refresh();
    }
}

void MidiComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The roll's column keeps its width even when the roll is hidden; pianoRollWidth alone decides
    // where the grid starts.
    noteEditor.setBounds(pianoRollWidth, rulerHeight, w - pianoRollWidth, h - rulerHeight);
    pianoRoll.setBounds(0, rulerHeight, pianoRollWidth, h - rulerHeight);
    ruler.setBounds(pianoRollWidth, 0, w - pianoRollWidth, rulerHeight);
    pianoRoll.setVisible(!pianoRollHidden);
    refresh();
}

void MidiComponent::refresh()
{
    // Repainting the container does not renew the parts' buffered images, so each part needs its
    // own call.
    repaint();
    noteEditor.repaint();
    pianoRoll.repaint();
    ruler.repaint();
}

void MidiComponent::setKeyAndScale(int newKey, int newScale)
{
    key = newKey;
    scale = newScale;
    refresh();
}

// Compares pitch classes, so octaves do not matter. With key 9 and scale 1, note 60 has class 0
// and matches (9 + 3) % 12; note 61 has class 1 and matches no interval. A scale number outside
// the table puts no note in the scale.
bool MidiComponent::isInScale(int note) const
{
    if (scale < 0 || scale >= (int)scaleTable.size())
        return false;

    const auto pitchClass = ((note % 12) + 12) % 12;
    const auto root = ((key + 12) % 12 + 12) % 12;

    for (const auto interval : scaleTable[(size_t)scale])
        if (pitchClass == (root + interval) % 12)
            return true;

    return false;
}

int MidiComponent::getSequenceBars() const
{
    return model != nullptr ? model->bars.load() : 4;
}

// For 1000 bars of 2 pixels, offset 106, width 400 and spacing 10, the step is 5, the first bar 53
// drops to 50 and the end is 254.
MidiComponent::BarSpan MidiComponent::visibleBars(int bars, float barWidth, float offset, float width,
                                                  float minimumSpacing)
{
    if (bars <= 0 || !(barWidth > 0.0f) || !std::isfinite(barWidth) || !std::isfinite(offset))
        return {};

    // Limits are applied as doubles before the casts, so a tiny bar width cannot overflow an int.
    // The step is at least 1, which keeps the division below valid.
    const auto step = (int)juce::jlimit(1.0, (double)bars, (double)std::ceil(minimumSpacing / barWidth));
    const auto first = juce::jlimit(0.0, (double)bars, (double)std::floor(offset / barWidth));
    const auto last = juce::jlimit(0.0, (double)bars, (double)std::ceil((offset + width) / barWidth) + 1.0);
    // Start on a multiple of the step, so the drawn bars do not shift as the view scrolls.
    return {((int)first / step) * step, (int)last, step};
}

double MidiComponent::getGridStep() const
{
    // Division 16 gives 0.25 beats. The lower limit of 1 keeps a zero division from dividing by
    // zero.
    return snap ? 4.0 / juce::jmax(1, gridDivision.load()) : 4.0 / 960.0;
}

double MidiComponent::roundToGrid(double beats) const
{
    // With a step of 0.25, 1.3 beats is 5.2 steps, rounds to 5 and gives 1.25.
    const auto step = getGridStep();
    return std::round(beats / step) * step;
}

float MidiComponent::getDropCorner() const
{
    const auto text = dropCornerText.trim();

    if (text.isEmpty())
        return 4.0f;
    // "10%" at a height of 300 gives 30 pixels. Text that does not start with a number reads as 0,
    // a square corner.
    if (text.endsWithChar('%'))
        return (float)getHeight() * 0.01f * text.dropLastCharacters(1).getFloatValue();
    return text.getFloatValue();
}

void MidiComponent::syncFromState()
{
    if (model == nullptr)
        return;

    if (model->keepView)
    {
        // The request holds for one sync only; the next one fits the view again.
        model->keepView = false;
        refresh();
        return;
    }

    noteEditor.horizontalZoom = 1.0f;
    noteEditor.horizontalScroll = 0.0f;
    bars = model->bars.load();
    noteEditor.clearSelectionAndDrags();

    // Held until the function returns, so it also covers applyViewChange and refresh.
    const juce::ScopedLock hold(model->lock);
    // Both start outside the note range 0 to 127, so hi stays negative exactly when there is no
    // note-on.
    int lo = 128;
    int hi = -1;

    for (const auto* holder : model->sequence)
    {
        const auto& message = holder->message;

        if (message.isNoteOn())
        {
            lo = juce::jmin(lo, message.getNoteNumber());
            hi = juce::jmax(hi, message.getNoteNumber());
        }
    }

    if (hi < 0)
    {
        lo = 48;
        hi = 72;
    }

    auto span = hi - lo;

    // Widens a narrow range to 11 semitones around the notes: a lone 60 becomes 55 to 66. At the
    // ends of the keyboard the span comes out smaller, as for a lone 127, which gives 122 to 127
    // and a span of 5.
    if (span < 11)
    {
        lo -= (11 - span) / 2;
        hi = juce::jmin(lo + 11, 127);
        span = hi - juce::jmax(lo, 0);
    }

    // Shows span + 5 of the 128 keys. The factor 0.78125 is 100 / 128, one key's share in percent.
    // For 55 to 66 the zoom is 128 / 16 = 8 and the scroll 100 - 0.78125 * 69, about 46.1.
    noteEditor.verticalZoom = juce::jmax(128.0f / (float)(span + 5), 1.0f);
    noteEditor.verticalScroll = juce::jmax(100.0f - 0.78125f * (float)(hi + 3), 0.0f);
    noteEditor.applyViewChange();
    refresh();
}

void MidiComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // Change messages arrive asynchronously on the message thread, so after an import the view is
    // refitted only once importMidiFile has returned.
    if (model != nullptr && source == model)
        syncFromState();
}

void MidiComponent::dragStateChanged()
{
    // The highlight is drawn in paintOverChildren, so the container's own repaint is enough.
    repaint();
}

void MidiComponent::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto position = event.getEventRelativeTo(this).position;
    const auto onGrid = event.getEventRelativeTo(&noteEditor);
    const auto dx = std::abs(wheel.deltaX);
    const auto dy = std::abs(wheel.deltaY);

    // The roll passes on mainly vertical movement and the ruler mainly horizontal, so each strip
    // scrolls only along its own axis. The event is made relative to the grid first, since the
    // grid expects its own coordinates.
    if (pianoRoll.getBounds().toFloat().contains(position))
    {
        if (position.x - (float)pianoRoll.getX() >= (float)pianoRoll.getWidth() / 2.0f)
            pianoRoll.setHoveredKey(pianoRoll.noteAt(position.y - (float)pianoRoll.getY()));

        if (dy > dx)
            noteEditor.mouseWheelMove(onGrid, wheel);
    }
    else if (ruler.getBounds().toFloat().contains(position))
    {
        if (dx > dy)
            noteEditor.mouseWheelMove(onGrid, wheel);
    }
}

void MidiComponent::mouseMagnify(const juce::MouseEvent& event, float scaleFactor)
{
    if (ruler.getBounds().toFloat().contains(event.getEventRelativeTo(this).position))
        noteEditor.mouseMagnify(event.getEventRelativeTo(&noteEditor), scaleFactor);
}

bool MidiComponent::keyPressed(const juce::KeyPress& keyPress)
{
    const auto code = keyPress.getKeyCode();

    // Returning false for other keys lets JUCE offer them to the parent components.
    if (code != 'B' && code != 'b')
        return false;

    noteEditor.pencilMode = !noteEditor.pencilMode;

    if (noteEditor.pencilMode)
        noteEditor.showPencilCursor();
    else
        noteEditor.setMouseCursor(juce::MouseCursor::NormalCursor);

    return true;
}

void MidiComponent::paintOverChildren(juce::Graphics& g)
{
    g.setColour(findColour(gridLineColour2Id));
    g.drawLine(0.0f, (float)rulerHeight - 1.0f, (float)getWidth(), (float)rulerHeight - 1.0f, 1.0f);

    if (model != nullptr)
    {
        const auto w = (float)noteEditor.getWidth();
        const auto beats = (double)juce::jmax(1, bars.load()) * 4.0;
        // Relative to the grid's left edge. With a width of 800, 4 bars, zoom 2 and scroll 0.25,
        // beat 4 gives 400 - 400 = 0, the left edge.
        auto x =
            (float)((double)w * viewZoomX * model->playPosition.load() / beats) - w * viewScrollX * viewZoomX;

        if (x >= 0.0f && x <= w)
        {
            x += (float)pianoRollWidth;
            const auto top = (float)noteEditor.getY();
            g.setColour(findColour(playheadColourId));
            g.drawLine(x, top, x, (float)noteEditor.getBottom(), 1.0f);

            // The path is a member that is reused; without clearing, the triangles of earlier
            // paints would be filled too.
            playheadShape.clear();
            playheadShape.addTriangle(x - 5.0f, top - 10.0f, x + 5.0f, top - 10.0f, x, top);
            g.setColour(findColour(ruler.playheadHover ? playheadHoverColourId : playheadColourId));
            g.fillPath(playheadShape);
        }
    }

    // Drawn last, so it covers the playhead as well. If both flags are set, the folder caption
    // wins.
    if (midiFileHovering || folderHovering)
    {
        juce::String caption;

        if (midiFileHovering)
            caption = midiFileCaption;
        if (folderHovering)
            caption = folderCaption;

        g.setColour(findColour(dragAndDropColourId));
        g.fillRoundedRectangle(getLocalBounds().toFloat(), getDropCorner());

        if (showCaption)
        {
            g.setColour(captionColour);
            g.setFont(15.0f);
            g.drawText(caption, getLocalBounds().translated(0, captionOffset.load()),
                       juce::Justification::centred, false);
        }
    }
}

void MidiComponent::checkPlayPosition()
{
    if (model == nullptr)
        return;

    const auto p = model->playPosition.load();
    const auto q = lastDrawnPlayPosition;

    // The last position is left as it is here, so very small moves add up until they pass the
    // threshold.
    if (std::abs(q - p) <= 0.0001)
        return;

    const auto b = (double)bars.load();
    // The visible range in bars: 4 bars at scroll 0.25 and zoom 2 show bars 1 to 3, which is beats
    // 4 to 12.
    const auto lo = b * viewScrollX;
    const auto hi = lo + b / viewZoomX;
    const auto inView = [lo, hi](double beats) { return beats / 4.0 >= lo && beats / 4.0 <= hi; };

    // The old position counts too, so that the line is erased when the playhead leaves the view.
    if (inView(p) || inView(q))
        repaint();

    lastDrawnPlayPosition = p;
}

} // namespace Harnwick
