#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fenwood
{

/** "Label": a text, optionally editable, showing and setting the value text of a parameter or following a
    GUI state property. */
class LabelItem : public GuiItem
{
public:
    LabelItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~LabelItem() override;

    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &label; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    juce::Label label;

private:
    std::unique_ptr<juce::ParameterAttachment> labelAttachment;
};

} // namespace fenwood
