/*
 * Shows an envelope and keeps its picture and play-position marker up to date. Changes only raise
 * redrawNeeded or playReadNeeded; the work happens later, in refresh() on a timer tick or in
 * paint(). paint() first lays out sizes, then rebuilds the cached picture if it is flagged, blits
 * it and draws the marker on top. The painters read geometry and the generator back through the
 * editor, so layout has to come before drawing. Without a generator, painting, refreshing and
 * mouse input do nothing.
 */
#include "envelopes/editor/EnvelopeEditor.h"

#include <cmath>

namespace Harnwick
{

namespace
{
// The play-position buffer is written by the audio thread while the editor reads it.
float loadRelaxed(const float* p)
{
    float v;
    __atomic_load(p, &v, __ATOMIC_RELAXED);
    return v;
}
} // namespace

EnvelopeEditor::EnvelopeEditor(const juce::String& componentName)
    : juce::Component(componentName), juce::ComponentMovementWatcher(this)
{
    // These defaults make sure findColour() in updateColours() finds a colour set on this
    // component even if the owner sets none.
    for (auto id : {lineColourId, handleNormalColourId, handleDownColourId, handleOverColourId})
        setColour(id, juce::Colours::white);

    startTimerHz(defaultRefreshRate);
    setOpaque(false);
    // One pixel less than the margin leaves room for the outline of a node at the edge. A handle
    // size text replaces both numbers in layOut().
    nodePainter.radius = geometry.margin - 1.0f;
    playhead.x = (int)geometry.margin;
}

EnvelopeEditor::~EnvelopeEditor()
{
    // The timer stops first so that no tick reaches a half-destroyed editor, and an open gesture
    // ends while the generator pointer is still set.
    stopTimer();
    mouseHandler.finishGesture();
}

void EnvelopeEditor::setGenerator(EnvelopeGenerator* newGenerator)
{
    if (generator == newGenerator)
        return;

    // A running drag has to end while getGenerator() still returns the envelope it began on.
    mouseHandler.finishGesture();

    generator = newGenerator;
    playReadNeeded = true;
    redrawNeeded = generator != nullptr;
    repaint();
}

void EnvelopeEditor::setRefreshRate(int hz)
{
    // The rate is kept even while the timer is off, so setOwnTimer(true) can start it at the
    // latest value.
    playhead.refreshRate = (double)hz;

    if (ownTimer)
        startTimerHz(hz);
}

void EnvelopeEditor::setOwnTimer(bool shouldRun)
{
    ownTimer = shouldRun;

    if (ownTimer)
        startTimerHz((int)playhead.refreshRate);
    else
        stopTimer();
}

// Copies the component's colours into the painters and sets up the marker. It does nothing without
// a generator, so it has to run after setGenerator(), and the cached picture shows the new colours
// only once redraw() or another change rebuilds it.
void EnvelopeEditor::updateColours()
{
    if (generator == nullptr)
        return;

    curvePainter.lineColour = findColour(lineColourId);
    nodePainter.normal = {findColour(handleNormalColourId), findColour(handleNormalColourId)};
    nodePainter.hovered = {findColour(handleOverColourId), findColour(handleOverColourId)};
    nodePainter.pressed = {findColour(handleDownColourId), findColour(handleDownColourId)};

    // For a dot this is the radius, so the marker is 40 pixels across until a marker size text
    // replaces it in layOut().
    playhead.size = 20;
    playhead.dot = true;
    playhead.visible = true;
    playhead.drawAtLeftEdge = true;
}

void EnvelopeEditor::redraw()
{
    if (generator == nullptr)
        return;

    // repaint() alone would blit the old picture again; the flag makes paint() rebuild it.
    redrawNeeded = true;
    repaint();
}

void EnvelopeEditor::setPlayPositionSource(const PlayPositionSource& source, int index)
{
    playSource = source;
    playIndex = index;
    // The new buffer may hold the same time as the old one, which readPlayPosition() would
    // otherwise skip.
    playReadNeeded = true;
}

float EnvelopeEditor::readSize(const juce::String& text, SizeLimits limits) const
{
    auto value = text.getFloatValue();

    // A percentage is taken of the editor's height: "12%" at a height of 200 gives 24.
    if (text.trimEnd().endsWithChar('%'))
        value = value * (float)getHeight() * 0.01f;

    // Size texts and their limits come from the layout: no number, a huge one or crossed limits must
    // still give a size that converts to whole pixels.
    constexpr float largest = 10000.0f;
    // The upper limit is itself held at or above the lower one, so crossed limits of 15 and 1 both
    // become 15 and jlimit() gets an ordered range.
    const auto lo = std::isfinite(limits.min) ? juce::jlimit(0.0f, largest, limits.min) : 0.0f;
    const auto hi = std::isfinite(limits.max) ? juce::jlimit(lo, largest, limits.max) : largest;
    return juce::jlimit(lo, hi, std::isfinite(value) ? value : lo);
}

void EnvelopeEditor::updateInnerSize()
{
    const auto m = (int)geometry.margin;
    geometry.innerWidth = juce::jmax(0, getWidth() - 2 * m);
    geometry.innerHeight = juce::jmax(0, getHeight() - 2 * m);
}

void EnvelopeEditor::layOut()
{
    if (lineWidthText.isNotEmpty())
        curvePainter.lineWidth = readSize(lineWidthText, lineWidthLimits);

    if (handleSizeText.isNotEmpty())
    {
        // The margin follows the radius so that edge nodes fit inside the component: radius 6
        // gives 7.9998, cut to 7. The inner size depends on the margin and must be worked out
        // again.
        nodePainter.radius = readSize(handleSizeText, handleSizeLimits);
        geometry.margin = (float)(int)(nodePainter.radius * 1.3333f);
        updateInnerSize();
    }

    if (markerSizeText.isNotEmpty())
        playhead.size = (int)readSize(markerSizeText, markerSizeLimits);

    // Margin or marker size may have changed, so the marker is placed again even if the time is
    // the same.
    playReadNeeded = true;
    readPlayPosition();
}

bool EnvelopeEditor::readPlayPosition()
{
    if (generator == nullptr || playSource.data == nullptr || playIndex < 0 ||
        playIndex >= playSource.sampleCount)
        return false;

    // Loaded once into a local, so the range test and the lookup use the same value while the
    // audio thread goes on writing.
    const auto time = loadRelaxed(playSource.data + playIndex);

    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(time >= 0.0f && time <= 1.0f))
        return false;

    if (time == playhead.position && playhead.external && !playReadNeeded)
    {
        playhead.moved = false;
        return false;
    }

    playReadNeeded = false;
    const auto previous = playhead.x;
    playhead.value = generator->getValueAt(time);
    playhead.setPosition(time);
    // Compared in whole pixels: with an inner width of 101, times 0.501 and 0.509 both give offset
    // 51, so no repaint follows.
    playhead.moved = playhead.x != previous;
    return playhead.moved;
}

// The mouse belongs to the handler, and only while there is an envelope to edit.
void EnvelopeEditor::mouseMove(const juce::MouseEvent& e)
{
    if (generator != nullptr)
        mouseHandler.mouseMove(e);
}

void EnvelopeEditor::mouseExit(const juce::MouseEvent& e)
{
    if (generator != nullptr)
        mouseHandler.mouseExit(e);
}

void EnvelopeEditor::mouseDown(const juce::MouseEvent& e)
{
    if (generator != nullptr)
        mouseHandler.mouseDown(e);
}

void EnvelopeEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (generator != nullptr)
        mouseHandler.mouseDrag(e);
}

void EnvelopeEditor::mouseUp(const juce::MouseEvent& e)
{
    if (generator != nullptr)
        mouseHandler.mouseUp(e);
}

void EnvelopeEditor::paint(juce::Graphics& g)
{
    if (generator == nullptr)
        return;

    layOut();

    if (useSnapshot && redrawNeeded)
        drawSnapshot(g);
    else if (!useSnapshot)
        paintFullPicture(g);

    if (useSnapshot && snapshot.isValid())
    {
        // The picture holds scale x scale device pixels per point: drawn back at 1/scale, the device sees
        // them one to one, and at scale 1 this is a plain blit.
        const auto scale = (float)snapshot.getWidth() / (float)juce::jmax(1, getWidth());
        g.drawImageTransformed(snapshot, juce::AffineTransform::scale(1.0f / scale));
    }

    if (playhead.visible)
    {
        playhead.update();
        playhead.draw(g);
    }
}

void EnvelopeEditor::paintFullPicture(juce::Graphics& g)
{
    // Painted from back to front. The default background is fully transparent, so whatever lies
    // behind the editor shows through.
    g.fillAll(backgroundColour);
    gridPainter.draw(g);
    curvePainter.draw(g);
    nodePainter.draw(g);
    nodePainter.drawMidpoints(g);
    valuePopup.draw(g);
}

void EnvelopeEditor::drawSnapshot(juce::Graphics& g)
{
    // Drawn again into the picture it replaces: a new picture only for a new size or pixel scale.
    const auto scale = juce::jmax(1, (int)g.getInternalContext().getPhysicalPixelScaleFactor());
    // The scale was cut to a whole number, so 1.5 counts as 1. At scale 2 an editor of 300 x 100
    // gets a picture of 600 x 200, and an empty editor still gets a valid one-pixel image.
    const auto width = juce::jmax(1, getWidth() * scale);
    const auto height = juce::jmax(1, getHeight() * scale);

    if (!snapshot.isValid() || snapshot.getWidth() != width || snapshot.getHeight() != height)
        snapshot = juce::Image(juce::Image::ARGB, width, height, true);
    else
        snapshot.clear(snapshot.getBounds());

    juce::Graphics picture(snapshot);
    picture.addTransform(juce::AffineTransform::scale((float)scale));
    paintFullPicture(picture);
    redrawNeeded = false;
}

void EnvelopeEditor::resized()
{
    updateInnerSize();
    playReadNeeded = true;

    if (getWidth() > 0 && getHeight() > 0)
        redrawNeeded = true;
}

void EnvelopeEditor::visibilityChanged()
{
    // refresh() does not repaint a hidden editor, so it catches up here when shown.
    if (generator != nullptr && isVisible())
        redraw();
}

void EnvelopeEditor::timerCallback()
{
    refresh();
}

void EnvelopeEditor::refresh()
{
    if (generator == nullptr)
        return;

    if (generator->takeDirtyFlag())
    {
        redrawNeeded = true;
        playReadNeeded = true;

        if (isVisible())
            repaint();

        // The coming paint reads the play position in layOut(), so the marker needs no step of its
        // own.
        return;
    }

    // The marker repaints only when the play position moves it to another pixel, and only where it was
    // and where it goes.
    const auto before = playhead.bounds;

    if (playhead.visible && readPlayPosition())
    {
        playhead.update();
        // The old bounds were saved before update() replaced them. The extra pixel takes in the
        // soft edge of the disc.
        repaint(before.getUnion(playhead.bounds).expanded(1));
    }
}

} // namespace Harnwick
