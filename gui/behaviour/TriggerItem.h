#pragma once

#include "guikit/ChangeChain.h"
#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <memory>

namespace velkor
{

/** The "Trigger" layout node: an invisible item that watches a value for crossings of a threshold and, on
    each crossing, runs a named trigger of the GUI state or writes fixed on, off and toggle values to GUI
    state properties. Message thread only. */
class TriggerItem : public fenwood::GuiItem
{
public:
    TriggerItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~TriggerItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &placeholder; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void valueChanged(juce::Value& value) override;

    /** Acts on a crossing: upward when on is not 0, downward when it is. Does nothing while disabled. */
    void handleTrigger(float on);

private:
    juce::Component placeholder;
    juce::Value triggerValue;
    fenwood::ChangeChain::Watch triggerWatch;
    juce::Value enableValue{juce::var(1)};
    std::unique_ptr<juce::ParameterAttachment> parameterAttachment;
    float previousTrigger = std::numeric_limits<float>::lowest();

    JUCE_DECLARE_NON_COPYABLE(TriggerItem)
};

} // namespace velkor
