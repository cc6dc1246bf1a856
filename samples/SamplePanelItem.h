#pragma once

#include "guikit/GuiItem.h"
#include "samples/SamplePanel.h"

namespace velkor
{
/** The "SamplePanel" layout node: a sample slot's combo box, with the menu nodes' ten combo colours,
    "justification" for its text and "text-padding", the inset of the text inside the box as a fraction of
    its height (applied while the panel has a slot). "ORVA-buffer" names the slot's patch buffer for the
    slot's owner; the item gives the panel no slot. */
class SamplePanelItem : public fenwood::GuiItem
{
public:
    SamplePanelItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &panel; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    Harnwick::SamplePanel& getPanel() noexcept { return panel; }
    const juce::String& getBufferName() const noexcept { return bufferName; }

private:
    Harnwick::SamplePanel panel;
    juce::String bufferName;

    JUCE_DECLARE_NON_COPYABLE(SamplePanelItem)
};
} // namespace velkor
