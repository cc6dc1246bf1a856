/*
 * Points HOME at a hidden temporary folder while the object lives, then puts the value read
 * beforehand back and deletes the folder with its contents.
 */
#include "PresetTestSupport.h"

#include <cstdlib>

namespace presets_test
{

// JUCE 7 finds the user's application-data folder below HOME.
TemporaryHome::TemporaryHome() : folder(juce::String(), juce::TemporaryFile::useHiddenFile)
{
    folder.getFile().createDirectory();
    previous = juce::SystemStats::getEnvironmentVariable("HOME", {});
    setenv("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    setenv("HOME", previous.toRawUTF8(), 1);
    folder.getFile().deleteRecursively();
}

} // namespace presets_test
