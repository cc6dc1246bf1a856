#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "guikit/RadioButtonHandler.h"

namespace fenwood
{

/** "ToggleButton": a toggle button bound to a parameter, a radio group value or a GUI state property. */
class ToggleButtonItem : public GuiItem
{
public:
    ToggleButtonItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~ToggleButtonItem() override;

    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &button; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    juce::ToggleButton button;
    RadioButtonHandler radioHandler;

private:
    std::unique_ptr<juce::ButtonParameterAttachment> buttonAttachment;
};

} // namespace fenwood
