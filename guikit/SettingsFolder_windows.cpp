/*
 * Names the settings folder below the local application-data folder; it creates nothing.
 */
#include "guikit/SettingsFolder.h"

namespace fenwood
{

juce::File getSettingsFolder()
{
    return juce::File::getSpecialLocation(juce::File::windowsLocalAppData)
        .getChildFile("Velkor")
        .getChildFile("Gorvanth");
}

} // namespace fenwood
