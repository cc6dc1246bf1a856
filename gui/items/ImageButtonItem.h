#pragma once

#include "gui/items/ImageButtonExtra.h"
#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velkor
{

/** The "ImageButton" layout node: a push or toggle button drawn from up to three embedded pictures. It runs
    named triggers on click ("onClick") and, when momentary, on press ("onDown"), follows and sets a
    parameter, and mirrors its state in a GUI state property ("value"). A parameter that rises from 0
    while the button is momentary runs "onDown" once, so a host, MIDI learn or OSC can fire the trigger. */
class ImageButtonItem : public fenwood::GuiItem, private juce::Button::Listener
{
public:
    ImageButtonItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~ImageButtonItem() override;

    juce::Component* getWrappedComponent() override { return &button; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    ImageButtonExtra& getButton() noexcept { return button; }

private:
    void buttonClicked(juce::Button*) override {}
    void buttonStateChanged(juce::Button*) override;

    /** Runs the trigger the "onDown" text names, if any. */
    void runDownTrigger();

    /** Whether the node's parameter exists and is away from 0. */
    bool isParameterOn() const;

    ImageButtonExtra button;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::Value valueProperty;
    bool parameterWasOn = false;

    JUCE_DECLARE_NON_COPYABLE(ImageButtonItem)
};

} // namespace velkor
