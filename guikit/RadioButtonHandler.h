#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

namespace fenwood
{

/** Every radio-capable button of one editor, held weakly in the order they were added. Items wrap their
    buttons in components of their own, so JUCE's own radio grouping (siblings only) cannot reach the other
    buttons of a group; this list can. Message thread only. */
class RadioButtonManager
{
public:
    /** Appends the button unless the list already holds it. */
    void addButton(juce::Button* button);

    /** Drops the button and every entry whose button no longer exists; the rest keep their order. */
    void removeButton(juce::Button* button);

    /** Switches off, without notification, every other living button with the same non-zero radio group
        id. A group id of 0 changes nothing. */
    void buttonActivated(juce::Button* button);

    /** Entries, empty ones (destroyed buttons) included. */
    size_t size() const noexcept { return buttons.size(); }

    /** Drops every entry. */
    void clear() noexcept { buttons.clear(); }

private:
    std::vector<juce::Component::SafePointer<juce::Component>> buttons;
};

/** Makes one button stand for one value of a parameter: a click sets the parameter to that value and
    switches the group's other buttons off; the parameter taking that value switches the button on. */
class RadioButtonHandler : private juce::Button::Listener,
                           private juce::AudioProcessorParameter::Listener,
                           private juce::AsyncUpdater
{
public:
    /** Registers the button with the manager and listens to its clicks. */
    RadioButtonHandler(juce::Button& button, RadioButtonManager& manager);

    /** Stops listening to the parameter and the button, drops any switch-on still pending and unregisters
        the button. */
    ~RadioButtonHandler() override;

    /** The value (in the parameter's own range; void counts as 0) this button stands for, and the
        parameter or none. With a parameter the button's toggle state follows at once, without
        notification. Listens to one parameter at most. */
    void setRadioValue(const juce::var& value, juce::RangedAudioParameter* parameter);

    const juce::var& getRadioValue() const noexcept { return radioValue; }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

private:
    void buttonClicked(juce::Button*) override;
    void buttonStateChanged(juce::Button*) override {}

    /** May run on the audio thread: only marks the switch-on and posts it. */
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    void handleAsyncUpdate() override;

    juce::Button& button;
    RadioButtonManager& manager;
    juce::var radioValue;
    juce::RangedAudioParameter* parameter = nullptr;

    // Copies for the thread that changes the parameter.
    std::atomic<juce::RangedAudioParameter*> listenedParameter{nullptr};
    std::atomic<float> radioNumber{0.0f};
    std::atomic<bool> switchOnPending{false};

    JUCE_DECLARE_NON_COPYABLE(RadioButtonHandler)
};

} // namespace fenwood
