#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace fenwood
{
class CanvasGUIBuilder;
}

namespace velkor
{

/** "PluginLookAndFeel": JUCE's version-4 look under the program's own name. */
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~PluginLookAndFeel() override;
};

/** Registers a new instance of each of the program's five drawing looks with the builder, in this order:
    "CustomLookAndFeel", "PopupMenuLookAndFeel", "FileMenuLookAndFeel", "SettingsMenuLookAndFeel",
    "RootLookAndFeel". The builder owns them, so every editor starts from fresh menu colours. Message
    thread. */
void registerLookAndFeels(fenwood::CanvasGUIBuilder& builder);

/** Registers a new "PluginLookAndFeel" with the builder. Message thread. */
void registerPluginLookAndFeel(fenwood::CanvasGUIBuilder& builder);

} // namespace velkor
