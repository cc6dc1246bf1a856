#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "guikit/RadioButtonHandler.h"

#include <functional>

namespace fenwood
{

/** "TextButton": a text button bound to a parameter (toggling), a radio group value, a GUI state property
    that each click writes, and a named trigger that each click runs. */
class TextButtonItem : public GuiItem
{
public:
    TextButtonItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~TextButtonItem() override;

    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &button; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    juce::TextButton button;
    RadioButtonHandler radioHandler;

private:
    std::unique_ptr<juce::ButtonParameterAttachment> buttonAttachment;
    std::function<void()> onClickTrigger;
    juce::Value propertyValue;
};

} // namespace fenwood
