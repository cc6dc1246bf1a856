#pragma once

#include "guikit/CanvasLevelSource.h"
#include "guikit/FrameTimer.h"
#include "guikit/GuiItem.h"

#include <vector>

namespace fenwood
{

/** Shows a level source as one bar per channel: the RMS level fills the bar and the held peak is a thin
    line, both on a decibel scale from -100 dB (empty) to 0 dB (full); the peak line shows only above
    -80 dB. Bars run horizontally when the meter is at least as wide as high. Looks at its source on its
    own timer (60 Hz by default) and repaints when a bar's level or peak line would be drawn at least a
    device pixel away from where it was drawn. Can be mirrored. Message thread only. */
class CanvasLevelMeter : public juce::Component, public juce::SettableTooltipClient, public FrameTimer
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x2002100,
        barBackgroundColourId = 0x2002101,
        barFillColourId = 0x2002102,
        outlineColourId = 0x2002103,
        tickmarkColourId = 0x2002104
    };

    /** A look-and-feel that implements this draws meters itself. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawMeter(juce::Graphics& g, CanvasLevelMeter& meter, CanvasLevelSource* source,
                               juce::Rectangle<int> bounds) = 0;
    };

    CanvasLevelMeter();

    void setLevelSource(CanvasLevelSource* source) { levelSource = source; }
    CanvasLevelSource* getLevelSource() const { return levelSource.get(); }

    /** The bars' corner size as a fraction of their thickness. */
    void setBarCorner(float corner) { barCorner = corner; }
    float getBarCorner() const noexcept { return barCorner; }

    /** The peak line's thickness as a factor of 1 % of the bar length; 0 means 1. */
    void setPeakLineThickness(float thickness) { peakLineThickness = thickness == 0.0f ? 1.0f : thickness; }
    float getPeakLineThickness() const noexcept { return peakLineThickness; }

    /** Horizontal flip mirrors left to right; vertical flip mirrors top to bottom and wins over the
        horizontal one when both are set. */
    void setFlips(bool horizontal, bool vertical);
    bool isHorizontallyFlipped() const noexcept { return horizontalFlip; }
    bool isVerticallyFlipped() const noexcept { return verticalFlip; }

    /** Restarts the repaint timer at the rate in Hz. */
    void setRefreshRate(int rateHz);
    int getRefreshRate() const noexcept { return refreshRate; }

    /** The mirroring applied to the drawing for the current size and flips. */
    juce::AffineTransform getMirroring() const;

    /** Whether the source's current levels would draw differently from the last paint: a level or peak
        line a device pixel or more away, a peak line that appears or goes, or other channels. */
    bool levelsMovedSinceDrawn() const;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    /** Where one channel's levels are drawn, in pixels along its bar. */
    struct DrawnLevel
    {
        float rmsLength = 0.0f;
        float peakPosition = 0.0f;
        bool peakShown = false;
    };

    /** The bars' dimensions for n channels in the current size. */
    struct BarLayout
    {
        bool horizontal = true;
        float slot = 0.0f, thickness = 0.0f, innerThickness = 0.0f, length = 0.0f, innerLength = 0.0f;
    };

    BarLayout layoutFor(int channels) const;
    static DrawnLevel levelOf(const CanvasLevelSource& source, int channel, float innerLength);
    void drawBars(juce::Graphics& g, const CanvasLevelSource& source);

    juce::WeakReference<CanvasLevelSource> levelSource;
    float barCorner = 0.0f;
    float peakLineThickness = 1.0f;
    bool horizontalFlip = false;
    bool verticalFlip = false;
    int refreshRate = 60;

    // What the last paint drew; -1 channels before the first paint.
    std::vector<DrawnLevel> drawn;
    int drawnChannels = -1;
    juce::Rectangle<int> drawnBounds;

    JUCE_DECLARE_NON_COPYABLE(CanvasLevelMeter)
};

/** A "Meter" layout node: a level meter on the level source that the node's own "source" names. */
class LevelMeterItem : public GuiItem
{
public:
    LevelMeterItem(CanvasGUIBuilder& builder, juce::ValueTree node);

    /** The builder's factory for "Meter". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &meter; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    CanvasLevelMeter& getMeter() noexcept { return meter; }

private:
    CanvasLevelMeter meter;

    JUCE_DECLARE_NON_COPYABLE(LevelMeterItem)
};

} // namespace fenwood
