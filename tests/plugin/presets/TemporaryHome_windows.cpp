#include "PresetTestSupport.h"

#include <windows.h>

namespace presets_test
{
namespace
{
// The test user's "Local AppData" is this variable of the process (tools/wine-run.sh), which the shell reads
// again at every lookup of the folder.
constexpr const wchar_t* localAppDataVariable = L"GORVANTH_LOCAL_APP_DATA";
} // namespace

TemporaryHome::TemporaryHome() : folder(juce::String(), juce::TemporaryFile::useHiddenFile)
{
    folder.getFile().createDirectory();
    previous = juce::SystemStats::getEnvironmentVariable("GORVANTH_LOCAL_APP_DATA", {});
    ::SetEnvironmentVariableW(localAppDataVariable, folder.getFile().getFullPathName().toWideCharPointer());
    EXPECT_EQ(juce::File::getSpecialLocation(juce::File::windowsLocalAppData), folder.getFile())
        << "the local application-data folder follows " << juce::String(localAppDataVariable);
}

TemporaryHome::~TemporaryHome()
{
    ::SetEnvironmentVariableW(localAppDataVariable,
                              previous.isEmpty() ? nullptr : previous.toWideCharPointer());
    folder.getFile().deleteRecursively();
}

} // namespace presets_test
