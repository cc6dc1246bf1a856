#pragma once

#include "guikit/GuiItem.h"

namespace velkor
{

/** The "Text" layout node: a fixed caption in an embedded font, placed by its justification. It controls
    no parameter and does nothing with the mouse. */
class textItem : public fenwood::GuiItem
{
public:
    textItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &label; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    juce::Label& getLabel() noexcept { return label; }
    const juce::Font& getItemFont() const noexcept { return itemFont; }

private:
    juce::Label label;
    juce::Typeface::Ptr typeface;
    juce::Font itemFont;

    JUCE_DECLARE_NON_COPYABLE(textItem)
};

} // namespace velkor
