#pragma once

#include "gui/items/ImageButtonExtra.h"
#include "guikit/FrameTimer.h"
#include "guikit/GuiItem.h"
#include "guikit/RadioButtonHandler.h"
#include "runtime/DataRefInfo.h"

#include <functional>

namespace velkor
{

/** The "ImageRadioButton" layout node: a picture button that stands for one value of a radio group. A click
    stores the value in a GUI state property ("property") and in a parameter, switches the group's other
    buttons off and runs "onClick". When the editor opens, the button whose value the property holds clicks
    itself once. A button bound to a parameter instead follows it: it shows itself on, and the group's
    other buttons off, when the editor opens with the parameter at its value and whenever the parameter
    steps onto it, without a click (no gesture, no value sent back, no "onClick"). */
class ImageRadioButtonItem : public fenwood::GuiItem, protected fenwood::FrameTimer
{
public:
    static constexpr int parameterPollMs = 100;

    ImageRadioButtonItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~ImageRadioButtonItem() override;

    juce::Component* getWrappedComponent() override { return &button; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    ImageButtonExtra& getButton() noexcept { return button; }
    using fenwood::FrameTimer::getTimerInterval;

    /** Shows the button on, and the group's other buttons off, when the parameter has stepped onto the
        button's value since the last look; called by the poll. */
    void followParameter();

protected:
    /** Everything both radio node types read: value, property, group, click behaviour, click function,
        parameter link and pictures. */
    void updateRadioButton();

    /** Shows the button on when the parameter holds the button's value, or, without a parameter,
        clicks it (through the message queue) once after the first update when the property holds that
        value. */
    void restoreSelection();

    /** The button on and the group's other buttons off, without notification. */
    void showParameterValue();

    /** Whether the named parameter exists and holds the button's value: its value in its own units, rounded
        to a whole number, equals the value as a whole number. */
    bool parameterHoldsValue() const;

    void timerCallback() override;

    /** The attributes the two node types share, in the layout editor's order. */
    std::vector<fenwood::SettableProperty> getRadioProperties() const;

    ImageButtonExtra button;
    fenwood::RadioButtonHandler radioHandler;
    std::function<void()> clickTrigger;
    juce::Value propertyValue;
    juce::String parameterId;
    juce::var radioValue;
    bool firstUpdate = true;

private:
    bool parameterWasAtValue = false;

    JUCE_DECLARE_NON_COPYABLE(ImageRadioButtonItem)
};

/** The "GlowingRadioButton" layout node: an image radio button whose opacity follows one float of a patch
    buffer 60 times a second, from "glow-min" at 0 to "glow-max" at 1. */
class GlowingRadioButtonItem : public ImageRadioButtonItem
{
public:
    static constexpr int glowHz = 60;

    GlowingRadioButtonItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    /** Reads the buffer's float and sets the button's opacity from it; called by the timer. */
    void updateGlow() noexcept;

private:
    void timerCallback() override { updateGlow(); }

    DataRefInfo bufferSlot;
    int parameterIndex = 0;
    float glowMin = 0.5f;
    float glowMax = 1.0f;

    JUCE_DECLARE_NON_COPYABLE(GlowingRadioButtonItem)
};

} // namespace velkor
