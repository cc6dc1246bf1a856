#pragma once

#include "envelopes/EnvelopeGenerator.h"
#include "envelopes/editor/EnvelopeEditorPainters.h"
#include "envelopes/editor/EnvelopeMouseHandler.h"
#include "envelopes/editor/EnvelopeValuePopup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace Harnwick
{

/** Where the editor reads the play position: one float of a buffer the audio thread writes. The memory
    belongs to the processor and outlives the editor. */
struct PlayPositionSource
{
    juce::String fileName;
    juce::String id;
    float* data = nullptr;
    std::int32_t byteSize = 0;
    std::int32_t sampleCount = 0;
    bool unipolar = false;
};

/** Pixel mapping of the editor's inner area, inside a margin on every side. */
struct EnvelopeEditorGeometry
{
    float margin = 8.0f;
    int innerWidth = 0;
    int innerHeight = 0;

    /** Offset from the left margin of time x. */
    int xToPixel(float x) const { return (int)(x * (float)(innerWidth - 1) + 1.0f); }
    /** Offset of value v, for the curve hit test. */
    int yToPixel(float v) const { return (int)(v * (float)(innerHeight - 1) + 1.0f); }
    /** Time of a pixel offset from the left margin. */
    float pixelToX(float px) const { return px / (float)innerWidth; }
    /** Where value v is drawn. */
    float valueToY(float v) const { return margin + (1.0f - v) * (float)innerHeight; }
    /** Whether a pointer at offsets (ax, ay) from the margin is within d pixels of the node at time t,
        value v, on both axes. */
    bool hitsNode(int ax, int ay, float t, float v, int d) const
    {
        return std::abs(ax - xToPixel(t)) < d && std::abs(ay - (int)((1.0f - v) * (float)innerHeight)) < d;
    }
};

/** Shows one envelope: its curve, nodes, an optional grid and a play-position marker.

    Grid, curve and nodes are drawn once per change into a cached picture at the display's pixel scale;
    other repaints blit it and draw the marker over it. A timer repaints on a change of the generator or
    when the play position moves the marker. Message thread only. */
class EnvelopeEditor : public juce::Component,
                       public juce::ComponentMovementWatcher,
                       public juce::SettableTooltipClient,
                       public juce::Timer,
                       public AttachedEnvelopeEditor
{
public:
    enum ColourIds
    {
        lineColourId = 0,
        handleNormalColourId = 1,
        handleDownColourId = 2,
        handleOverColourId = 3
    };

    struct SizeLimits
    {
        float min, max;
    };

    explicit EnvelopeEditor(const juce::String& componentName = {});
    ~EnvelopeEditor() override;

    void setGenerator(EnvelopeGenerator* newGenerator);
    EnvelopeGenerator* getGenerator() const noexcept { return generator; }

    void setHitRadius(int radius) { nodePainter.hitRadius = (float)radius; }
    void setRefreshRate(int hz);
    int getRefreshRate() const noexcept { return (int)playhead.refreshRate; }

    /** What the editor's timer does at each tick: takes in a changed envelope and moves the play-position
        marker. An owner with a clock of its own calls it at the refresh rate and turns the timer off. */
    void refresh();
    void setOwnTimer(bool shouldRun);
    void updateColours();
    /** Rebuilds the cached picture and repaints. */
    void redraw();

    void setLineWidthText(const juce::String& text) { lineWidthText = text; }
    void setHandleSizeText(const juce::String& text) { handleSizeText = text; }
    void setMarkerSizeText(const juce::String& text) { markerSizeText = text; }
    void setLineWidthLimits(SizeLimits limits) { lineWidthLimits = limits; }
    void setHandleSizeLimits(SizeLimits limits) { handleSizeLimits = limits; }
    void setMarkerSizeLimits(SizeLimits limits) { markerSizeLimits = limits; }

    void setPlayPositionSource(const PlayPositionSource& source, int index);
    const PlayPositionSource& getPlayPositionSource() const noexcept { return playSource; }
    int getPlayPositionIndex() const noexcept { return playIndex; }

    /** Off: every paint draws the full picture (for comparison). */
    void setUseSnapshot(bool shouldUse) { useSnapshot = shouldUse; }
    void setBackgroundColour(juce::Colour colour) { backgroundColour = colour; }

    void setHorizontalSnappingDefault(bool enabled) override { horizontalSnappingDefault = enabled; }
    bool getHorizontalSnappingDefault() const noexcept { return horizontalSnappingDefault; }
    bool getVerticalSnappingDefault() const noexcept { return verticalSnappingDefault; }

    const EnvelopeEditorGeometry& getGeometry() const noexcept { return geometry; }
    float getMargin() const noexcept { return geometry.margin; }
    bool needsRedraw() const noexcept { return redrawNeeded; }
    const juce::Image& getSnapshot() const noexcept { return snapshot; }

    /** Applies the size texts to the current size (also the first step of every paint). */
    void layOut();

    EnvelopeValuePopup valuePopup{*this};
    EnvelopeCurvePainter curvePainter{*this};
    EnvelopeNodePainter nodePainter{*this};
    EnvelopeGridPainter gridPainter{*this};
    EnvelopePlayhead playhead{*this};
    EnvelopeMouseHandler mouseHandler{*this};

    /** The grid appears while a drag snaps. */
    bool showGridWhileSnapping = true;

    static constexpr int maximumNodes = 100;
    static constexpr int defaultRefreshRate = 60;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

private:
    float readSize(const juce::String& text, SizeLimits limits) const;
    void updateInnerSize();
    /** Moves the marker to the source's play position; true when its x changed. The curve is read (under
        its lock) only for a new time, or once the curve, the size or the source changed. */
    bool readPlayPosition();
    /** Draws grid, curve and nodes into the cached picture. */
    void drawSnapshot(juce::Graphics& g);
    void paintFullPicture(juce::Graphics& g);

    EnvelopeGenerator* generator = nullptr;
    EnvelopeEditorGeometry geometry;
    bool redrawNeeded = false;
    bool playReadNeeded = true;
    bool ownTimer = true;
    bool useSnapshot = true;
    juce::Colour backgroundColour{0x00FFFFFFu};
    juce::Image snapshot;

    juce::String lineWidthText, handleSizeText, markerSizeText;
    SizeLimits lineWidthLimits{1.0f, 15.0f}, handleSizeLimits{2.0f, 20.0f}, markerSizeLimits{2.0f, 10.0f};

    PlayPositionSource playSource;
    int playIndex = 0;

    bool verticalSnappingDefault = false;
    bool horizontalSnappingDefault = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvelopeEditor)
};

} // namespace Harnwick
