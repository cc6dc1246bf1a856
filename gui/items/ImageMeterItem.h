#pragma once

#include "guikit/GuiItem.h"
#include "runtime/DataRefInfo.h"

#include <limits>

namespace velkor
{

/** A filmstrip meter: shows a value between 0 and 1 as one frame of a strip of equal frames (stacked top
    to bottom, or side by side), fitted into the meter with its aspect ratio kept and centred. The value
    comes from one float of a patch buffer while its index is valid, else from setValue. A value that is no
    number counts as 0; values outside 0..1 show the first or last frame. */
class ImageMeter : public juce::Component, private juce::Timer
{
public:
    static constexpr int refreshHz = 60;

    /** Starts refreshing at once. */
    ImageMeter();
    ~ImageMeter() override;

    /** A copy of the buffer's description and the index of the float to show; an empty source, or an
        index outside the buffer, leaves the value to setValue. */
    void setValueSource(const DataRefInfo& source, int index);
    void setImage(const juce::Image& filmstrip);
    void setFrames(int count, bool sideBySide);

    /** The value to show while the buffer gives none; shown from the next refresh on. */
    void setValue(float newValue) noexcept;
    float getValue() const noexcept { return value; }

    /** The frame that a value shows: trunc(value x (frames - 1)) for the value kept in 0..1. */
    int getFrameFor(float newValue) const noexcept;

    /** Takes the buffer's float (when it has one) and repaints when the value shown changed; answers
        whether it repainted. The timer's work. */
    bool refresh() noexcept;

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override { refresh(); }

    /** Takes the buffer's float when the source has one at the index. */
    void readSource() noexcept;

    DataRefInfo source;
    int index = 0;
    juce::Image filmstrip;
    int frameCount = 0;
    bool horizontal = false;
    float value = 0.0f;
    float lastPaintedValue = std::numeric_limits<float>::max();

    JUCE_DECLARE_NON_COPYABLE(ImageMeter)
};

/** The "ImageMeter" layout node: a filmstrip meter fed by a patch buffer's float or a GUI state property,
    which can publish the value it shows into another GUI state property. */
class imageMeterItem : public fenwood::GuiItem, private juce::Timer
{
public:
    static constexpr int publishHz = 60;

    imageMeterItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~imageMeterItem() override;

    juce::Component* getWrappedComponent() override { return &meter; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void valueChanged(juce::Value& changed) override;

    /** Writes the meter's value into the "output-value" property when it changed since the last call or
        the property was bound anew by an update; the timer's work. */
    void publish();

    ImageMeter& getMeter() noexcept { return meter; }
    bool isPublishing() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override { publish(); }

    ImageMeter meter;
    juce::Value value;
    juce::Value output;
    float lastPublished = std::numeric_limits<float>::max();

    JUCE_DECLARE_NON_COPYABLE(imageMeterItem)
};

} // namespace velkor
