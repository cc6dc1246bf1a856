#pragma once

#include "gui/behaviour/animation/Animation.h"
#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <memory>
#include <optional>

namespace velkor
{

/** The "Animate" layout node: an invisible item that animates a number when its trigger crosses a
    threshold. A rise runs the "on" animation from the start value to the end value, a fall (when asked)
    the "off" animation back; every step writes the value, and one minus it, to GUI state properties.
    The steps come at the display's refresh while the item is on screen. Message thread only. */
class AnimateItem : public fenwood::GuiItem, private juce::Timer
{
public:
    AnimateItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~AnimateItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &placeholder; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void valueChanged(juce::Value& value) override;

    /** Reads start, end, durations, pause, offset and bounces, once in the item's life. */
    void loadSettings();

    /** Reacts to the trigger's current value. */
    void handleTrigger();

    /** Builds and starts the "on" part (on) or the "off" part, or both with "both-directions". */
    void startAnimation(bool on);

    /** Writes the value and its complement to the outputs while the item is enabled. */
    void writeOutputs(float v);

    /** The updater of the item's animations; a test advances it to times of its own choosing. */
    animation::AnimatorUpdater& getAnimatorUpdater() noexcept { return updater; }

    bool isRunning() const noexcept { return running; }

    /** The value of the last animation step, or none before the first. */
    std::optional<float> getCurrentValue() const;

private:
    void timerCallback() override;
    bool hasRetriggerTimer() const;

    juce::Component placeholder;
    juce::Value triggerValue;
    juce::Value enableValue{juce::var(1)};
    std::unique_ptr<juce::ParameterAttachment> parameterAttachment;

    float start = 0.0f;
    float end = 1.0f;
    float onDurationMs = 1000.0f;
    float offDurationMs = 1000.0f;
    float midwayPauseMs = 0.0f;
    float offsetStart = 0.0f;
    int numberOfBounces = 4;
    bool settingsRead = false;

    float previousTrigger = std::numeric_limits<float>::lowest();
    float lastPolledTrigger = std::numeric_limits<float>::max();
    float currentValue = std::numeric_limits<float>::max();
    float fromValue = 0.0f;
    bool running = false;

    std::optional<animation::Animator> currentAnimation;
    animation::VBlankAnimatorUpdater updater{this};

    JUCE_DECLARE_NON_COPYABLE(AnimateItem)
};

} // namespace velkor
