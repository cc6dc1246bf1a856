#pragma once

#include "gui/items/PresetPanel.h"
#include "presets/ComboConventions.h"
#include "guikit/GuiItem.h"

namespace velkor
{

/** The "PresetMenu" layout node: the preset panel on the processor's preset manager, drawn with the
    pictures "normal-image" and "menu-shown-image". "extra-menu" names an embedded text whose lines the
    manager appends to its menu; "mouse-value" receives the panel's mouse state. The panel is where the
    manager's file choosers and questions open. */
class PresetMenuItem : public fenwood::GuiItem
{
public:
    PresetMenuItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~PresetMenuItem() override;

    juce::Component* getWrappedComponent() override { return &panel; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    PresetPanel& getPanel() noexcept { return panel; }

private:
    PresetPanel panel;
    MouseValueTracker mouseValue{*this, panel};

    JUCE_DECLARE_NON_COPYABLE(PresetMenuItem)
};

} // namespace velkor
