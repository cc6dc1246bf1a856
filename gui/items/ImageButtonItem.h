#pragma once

#include "gui/items/ImageButtonExtra.h"
#include "guikit/GuiItem.h"
#include "plugin/MessageThreadRequests.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace velkor
{

/** The "ImageButton" layout node: a push or toggle button drawn from up to three embedded pictures. It runs
    named triggers on click ("onClick") and, when momentary, on press ("onDown"), follows and sets a
    parameter, and mirrors its state in a GUI state property ("value"). Each rise of the parameter from 0
    while the button is momentary runs "onDown" once, as sent when the parameter rose, so a host, MIDI learn
    or OSC can fire the trigger: the processor counts the rises where they are set (CommandRoad::risesOf),
    and a press that is over before the message thread comes round runs all the same. */
class ImageButtonItem : public fenwood::GuiItem,
                        private juce::Button::Listener,
                        private MessageThreadRequests::Client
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

    /** Runs the "onDown" trigger once for each rise of the parameter not seen yet, each as sent when its
        rise was set, once the call that asked is over. */
    void carryOutRequests() override;

    /** Runs the trigger the "onDown" text names, if any. */
    void runDownTrigger();

    /** How many times the parameter has risen from 0 so far. */
    std::uint64_t risesOfParameter();

    ImageButtonExtra button;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::Value valueProperty;
    juce::SharedResourcePointer<MessageThreadRequests> requests;
    std::uint64_t risesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE(ImageButtonItem)
};

} // namespace velkor
