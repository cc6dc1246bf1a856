#pragma once

#include "guikit/ChangeChain.h"
#include "guikit/GuiItem.h"

#include <limits>
#include <memory>

namespace velkor
{

/** The "Clock" layout node: an invisible item that writes a square wave to GUI state properties, a full
    period "frequency" times a second, and restarts it on the rising edge of a reset value. Message thread
    only. */
class ClockItem : public fenwood::GuiItem, private juce::Timer
{
public:
    ClockItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~ClockItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &placeholder; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void valueChanged(juce::Value& value) override;

    /** Writes the current half of the wave and turns to the other one, while enabled. */
    void tick();

    /** The timer's interval in ms, or 0 while the clock is stopped. */
    int getTickIntervalMs() const;

private:
    void timerCallback() override;

    /** Half-periods per second, truncated to whole hertz; below 1 the clock stands still. */
    int getTickRate() const;

    juce::Component placeholder;
    juce::Value resetValue;
    fenwood::ChangeChain::Watch resetWatch;
    juce::Value enableValue{juce::var(1)};
    float phase = 0.0f;
    float previousReset = std::numeric_limits<float>::lowest();

    JUCE_DECLARE_NON_COPYABLE(ClockItem)
};

} // namespace velkor
