#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fenwood
{

/** "ComboBox": a combo box offering the value texts of the choice parameter named by the node's own
    "parameter" (ids from 1) and following it both ways. */
class ComboBoxItem : public GuiItem
{
public:
    ComboBoxItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~ComboBoxItem() override;

    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &comboBox; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    juce::ComboBox comboBox;

private:
    std::unique_ptr<juce::ComboBoxParameterAttachment> comboAttachment;
};

} // namespace fenwood
