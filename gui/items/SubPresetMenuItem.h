#pragma once

#include "gui/items/PresetPanel.h"
#include "presets/ComboConventions.h"
#include "guikit/GuiItem.h"

namespace velkor
{

/** The "SubPresetMenu" layout node: the sub-preset panel, the preset menu's sibling for sub-presets, drawn
    with the pictures "normal-image" and "menu-shown-image" and publishing its mouse state into
    "mouse-value". Its panel works once bound to a sub-preset manager (SubPresetPanel::initialize); the
    instrument's processor keeps none, so in the instrument the panel stays inert and draws nothing. The
    manager settings the node names ("presets-folder-name", "extension" and the like) are offered to the
    layout editor but applied by nothing. */
class subPresetMenuItem : public fenwood::GuiItem
{
public:
    subPresetMenuItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~subPresetMenuItem() override;

    juce::Component* getWrappedComponent() override { return &panel; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    SubPresetPanel& getPanel() noexcept { return panel; }

private:
    SubPresetPanel panel;
    MouseValueTracker mouseValue{*this, panel};

    JUCE_DECLARE_NON_COPYABLE(subPresetMenuItem)
};

} // namespace velkor
