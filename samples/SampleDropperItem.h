#pragma once

#include "guikit/GuiItem.h"
#include "samples/SampleDropper.h"

namespace velkor
{
/** The "SampleDropper" layout node: a transparent drop target for a sample slot, its box drawn in
    "colour" with the corners of "corner-radius" (pixels, or "%" of its height). "ORVA-buffer" names the
    slot's patch buffer for the slot's owner; the item gives the dropper no reader. */
class SampleDropperItem : public fenwood::GuiItem
{
public:
    SampleDropperItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &dropper; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    Harnwick::SampleDropper& getDropper() noexcept { return dropper; }
    const juce::String& getBufferName() const noexcept { return bufferName; }

private:
    Harnwick::SampleDropper dropper;
    juce::String bufferName;

    JUCE_DECLARE_NON_COPYABLE(SampleDropperItem)
};
} // namespace velkor
