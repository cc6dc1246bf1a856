#pragma once

#include "guikit/FrameTimer.h"
#include "guikit/CanvasPlotSource.h"
#include "guikit/GradientBackground.h"
#include "guikit/GuiItem.h"

#include <memory>

namespace fenwood
{

class Stylesheet;

/** Draws the line and the filled area that a plot source builds for it, optionally with a fading trail,
    a gradient fill, rounded corners and a line width relative to its height. It holds its source weakly
    and draws nothing without it. The paths are rebuilt when the source has newer data, or at every paint
    in "always plot" mode, where the component's own timer looks at the source and repaints while it is
    shown and what it would draw has changed. Draws no background. Message thread only. */
class CanvasPlotComponent : public juce::Component, public juce::SettableTooltipClient, public FrameTimer
{
public:
    enum ColourIds
    {
        plotColourId = 0x2001000,
        plotInactiveColourId = 0x2001001,
        plotFillColourId = 0x2001002,
        plotInactiveFillColourId = 0x2001003
    };

    CanvasPlotComponent();

    void setPlotSource(CanvasPlotSource* source)
    {
        if (source != plotSource.get())
            pathsProbed = false;

        plotSource = source;
    }
    CanvasPlotSource* getPlotSource() const { return plotSource.get(); }

    /** The share of the earlier drawing's opacity kept at each paint; above 0 the plot draws into a trail
        image. */
    void setDecayFactor(float factor);
    float getDecayFactor() const noexcept { return decayFactor; }
    const juce::Image& getDecayImage() const noexcept { return decayImage; }

    /** Pixels, or a percentage of the height when the text ends with "%". */
    void setLineWidth(const juce::String& text) { lineWidth = text; }
    const juce::String& getLineWidth() const noexcept { return lineWidth; }
    float getLineWidthInPixels() const;

    /** A gradient text for the fill, or an empty text for none. */
    void setGradient(const juce::String& text, const Stylesheet& stylesheet);
    const GradientBackground* getGradient() const noexcept { return gradient.get(); }

    /** Rebuilds the paths at every paint and, at the rate (in Hz), repaints when they would change. */
    void setAlwaysPlot(bool shouldAlwaysPlot, int rateHz);
    bool isAlwaysPlotting() const noexcept { return alwaysPlot; }
    int getAlwaysPlotRate() const noexcept { return alwaysPlotRate; }

    /** Shrinks the drawing so that a stroke of the line width stays inside the component. */
    void setScaled(bool shouldBeScaled) { scaled = shouldBeScaled; }
    bool isScaled() const noexcept { return scaled; }

    void setCornerRadius(float radius) { cornerRadius = radius; }
    float getCornerRadius() const noexcept { return cornerRadius; }

    /** The source time stamp the paths were last built from. */
    juce::int64 getLastDataUpdate() const noexcept { return lastDataUpdate; }

    const juce::Path& getLinePath() const noexcept { return linePath; }
    const juce::Path& getFillPath() const noexcept { return fillPath; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    void recreateDecayImage();
    void drawPlot(juce::Graphics& g, CanvasPlotSource& source);

    juce::WeakReference<CanvasPlotSource> plotSource;
    juce::Path linePath;
    juce::Path fillPath;
    std::unique_ptr<GradientBackground> gradient;
    juce::int64 lastDataUpdate = 0;
    juce::Image decayImage;
    float decayFactor = 0.0f;
    juce::String lineWidth{"1.0"};
    bool alwaysPlot = false;
    int alwaysPlotRate = 30;
    bool scaled = false;
    float cornerRadius = 0.0f;

    // Scratch paths of each paint, kept so that a paint reuses their storage.
    juce::Path drawnLine;
    juce::Path drawnFill;

    // What the timer reads from the source, to compare with what was painted last.
    juce::Path probedLine;
    juce::Path probedFill;
    bool paintedActive = true;

    // Set while the paths hold what the timer read for the paint it asked for.
    bool pathsProbed = false;
    juce::Rectangle<float> probedBounds;

    JUCE_DECLARE_NON_COPYABLE(CanvasPlotComponent)
};

/** A "Plot" layout node: a plot component on the plot source that the node's own "source" names. */
class PlotItem : public GuiItem
{
public:
    PlotItem(CanvasGUIBuilder& builder, juce::ValueTree node);

    /** The builder's factory for "Plot". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &plot; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    CanvasPlotComponent& getPlotComponent() noexcept { return plot; }

private:
    CanvasPlotComponent plot;

    JUCE_DECLARE_NON_COPYABLE(PlotItem)
};

} // namespace fenwood
