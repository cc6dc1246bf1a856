#pragma once

#include "guikit/GuiItem.h"

#include <memory>

namespace velkor
{

/** The "Setting" layout node: an invisible item that makes one GUI state property persistent across
    editors, plug-in instances and restarts. It restores the property from "gui-settings" of the shared
    settings tree when it is built and stores every later change there; the settings file follows by
    itself. Message thread only. */
class SettingItem : public fenwood::GuiItem
{
public:
    SettingItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~SettingItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &placeholder; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void valueChanged(juce::Value& value) override;

    /** True when the path can name a property of the settings file. The file is XML, and a property named
        by anything but an XML name (a blank, a leading digit, a "/") would make the whole file unreadable
        the next time it is loaded. */
    static bool canBeStored(const juce::String& path);

    static const juce::Identifier guiSettingsNode;

private:
    juce::String getPath() const;

    juce::Component placeholder;
    juce::Value storedValue;

    JUCE_DECLARE_NON_COPYABLE(SettingItem)
};

} // namespace velkor
