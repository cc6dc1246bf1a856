#pragma once

#include "guikit/ChangeChain.h"
#include "guikit/FrameTimer.h"
#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace fenwood
{

/** A slider that picks its style from its size (unless told otherwise), draws a frame of a filmstrip or a
    moving or turning image in place of its look-and-feel's drawing, and snaps to an interval only while the
    mouse drags it. */
class AutoOrientationSlider : public juce::Slider
{
public:
    /** How the image (not the filmstrip) follows the value. */
    enum ImageMode
    {
        rotaryImage = 0,
        horizontalImage = 1,
        verticalImage = 2
    };

    /** The start fraction of a start angle of -2.25 radians. */
    static constexpr float defaultStartFraction = 0.1419014f;

    AutoOrientationSlider();
    ~AutoOrientationSlider() override;

    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Every change of the value that its listeners hear of, now or later, notes the link of the chain
        that made it. */
    void valueChanged() override;

    /** The latest link that set the value since its value object's listeners last took it. */
    ChangeChain::Watch positionWatch;

    /** The strip's frame for the present value, or -1 when the strip cannot be drawn (no image, no frames,
        or more frames than the image has rows). */
    int getFilmstripFrameIndex();

    /** Where that frame goes: aspect-fitted and centred in the slider part of the slider's layout. */
    juce::Rectangle<float> getFilmstripFrameArea();

    /** Where the image goes and how it is turned for the present value (identity when there is none). */
    juce::AffineTransform getImageTransform();

    /** When set, every resize picks the style from the aspect ratio. */
    bool orientationFollowsSize = true;

    /** Frames stacked top to bottom, each the full width of the image. */
    juce::Image filmstripImage;
    int frameCount = 0;

    int imageMode = rotaryImage;

    /** The start angle as a fraction of a turn, plus one half. */
    float startFraction = defaultStartFraction;

    /** Drawn instead of the look-and-feel's slider when there is no usable filmstrip. */
    std::unique_ptr<juce::Drawable> image;

    bool snapRangeSet = false;
    bool modifierSnap = false;
    float snapInterval = 0.0f;
    float snapMinimum = 0.0f;
    float snapMaximum = 1.0f;

private:
    /** The snap range with the given step, when it is not empty. */
    void applySnapRange(float step);

    // The frame shown, scaled to the knob's size once and copied at each paint until it turns.
    ScaledPicture filmstripFrame;

    JUCE_DECLARE_NON_COPYABLE(AutoOrientationSlider)
};

/** The layout node type "Slider": a slider or knob bound to a parameter ("parameter"), to a GUI state
    property ("value") or to both, with the shared "dynamic-knobs" setting switching velocity-sensitive
    dragging. */
class SliderItem : public GuiItem, private FrameTimer
{
public:
    SliderItem(CanvasGUIBuilder& builder, const juce::ValueTree& node);
    ~SliderItem() override;

    /** The builder's factory for "Slider". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &slider; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;
    juce::String getControlledParameterID() override;
    void valueChanged(juce::Value& value) override;

    AutoOrientationSlider& getSlider() noexcept { return slider; }
    bool hasAttachment() const noexcept { return attachment != nullptr; }

    /** Reads the shared "controls"/"dynamic-knobs" setting into the slider's drag mode (the timer's work). */
    void followDynamicKnobsSetting();

private:
    void timerCallback() override { followDynamicKnobsSetting(); }

    AutoOrientationSlider slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::Value boundValue;
    ChangeChain::Watch boundWatch; // the state property that "value-sets-parameter" follows

    JUCE_DECLARE_NON_COPYABLE(SliderItem)
};

} // namespace fenwood
