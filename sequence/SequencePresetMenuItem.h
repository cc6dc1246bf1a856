#pragma once

#include "presets/ComboConventions.h"
#include "guikit/GuiItem.h"
#include "sequence/SequencePresetPanel.h"

#include <array>

namespace velkor
{

/** The "SequencePresetMenu" layout node: the preset panel of the sequence of "midi-state-index". The
    four editor properties it watches ("editor-bars-value" as a bar choice 0 to 4, "editor-key-value",
    "editor-scale-value", "editor-snap-enabled-value") set the preset manager's settings when they change,
    and take the settings back after every preset load, so a preset brings its bar count, key, scale and
    snapping along. "mouse-value" receives the panel's mouse state. Inert without a stored sequence. */
class SequencePresetMenuItem : public fenwood::GuiItem, private juce::Timer
{
public:
    static constexpr int pollRateHz = 20;
    static constexpr int numBarChoices = 5;

    SequencePresetMenuItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~SequencePresetMenuItem() override;

    juce::Component* getWrappedComponent() override { return &panel; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;
    void valueChanged(juce::Value& value) override;

    SequencePresetPanel& getPanel() noexcept { return panel; }

    /** One poll (the timer calls it). */
    void timerCallback() override;

private:
    enum Watched
    {
        bars,
        key,
        scale,
        snap,
        numWatched
    };

    Harnwick::SequencePresetManager* findManager();

    SequencePresetPanel panel;
    MouseValueTracker mouseValue{*this, panel};
    std::array<juce::Value, numWatched> watched;
    std::array<bool, numWatched> bound{};

    JUCE_DECLARE_NON_COPYABLE(SequencePresetMenuItem)
};

} // namespace velkor
