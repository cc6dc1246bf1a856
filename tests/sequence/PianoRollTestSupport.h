#pragma once

#include "SequenceTestSupport.h"
#include "guikit/PixelProbes.h"

#include "sequence/MidiComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sequence_test
{
using guikit_test::countNear;
using guikit_test::countPixels;
using guikit_test::isNear;
using guikit_test::snapshotOf;
using guikit_test::writePng;

/** An editor of 875 x 670, so that its note grid is 800 x 640 beside the piano roll (75) and below
    the ruler (30), with a model attached (or not). */
struct EditorFixture
{
    explicit EditorFixture(bool attach = true)
    {
        editor.setSize(875, 670);

        if (attach)
            editor.setMidiState(&model.state);
    }

    Harnwick::NoteEditor& grid() { return editor.getNoteEditor(); }
    Harnwick::PianoRoll& pianoRoll() { return editor.getPianoRoll(); }
    Harnwick::Ruler& ruler() { return editor.getRuler(); }
    Harnwick::MidiState& state() { return model.state; }

    /** Sets the grid's view (scrolls in percent) and reports it. */
    void setView(float zoomX, float scrollX, float zoomY, float scrollY)
    {
        grid().horizontalZoom = zoomX;
        grid().horizontalScroll = scrollX;
        grid().verticalZoom = zoomY;
        grid().verticalScroll = scrollY;
        grid().applyViewChange();
    }

    /** Adds a note to the model's sequence under its lock. */
    void add(int note, double start, double end, juce::uint8 velocity = 127)
    {
        const juce::ScopedLock hold(state().lock);
        addNote(state().sequence, note, start, end, velocity);
    }

    Model model;
    Harnwick::MidiComponent editor;
};

/** A synthetic mouse event at a position of the component. */
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position,
                                juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, now, position, now, clicks, false);
}

inline juce::MouseWheelDetails wheelOf(float dx, float dy, bool reversed = false)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaX = dx;
    wheel.deltaY = dy;
    wheel.isReversed = reversed;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

/** Runs of pixels along a row (within [from, to)) that differ from the colour by more than the tolerance:
    each line crossing the row gives one run. */
inline int runsAlongRow(const juce::Image& image, int y, int from, int to, juce::Colour background,
                        int tolerance = 1)
{
    int runs = 0;
    bool inRun = false;

    for (int x = from; x < to; ++x)
    {
        const bool differs = !isNear(image.getPixelAt(x, y), background, tolerance);

        if (differs && !inRun)
            ++runs;

        inRun = differs;
    }

    return runs;
}

inline juce::Colour colourOf(Harnwick::MidiComponent& editor, int id)
{
    return editor.findColour(id);
}

} // namespace sequence_test
