#pragma once

#include <juce_core/juce_core.h>

namespace fenwood
{

/** The folder below the user's application-data folder that holds the settings file, the presets, the
    layout override and every other file the plug-in keeps for the user ($HOME/.config/Velkor/Gorvanth
    on Linux, the local application-data folder's Velkor\Gorvanth on Windows). The one place that knows
    where that is, one form per platform (SettingsFolder_linux.cpp, SettingsFolder_windows.cpp). */
juce::File getSettingsFolder();

} // namespace fenwood
