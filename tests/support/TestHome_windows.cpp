#include "support/TestHome.h"

#include <windows.h>

namespace test_support
{
juce::String makePrivateHome()
{
    // The application-data folder belongs to the Windows user, which is this program run's own; the
    // scratch folder is a fresh one in the user's temporary folder.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("gorvanth-test-home-", {}, false);
    return folder.createDirectory() ? folder.getFullPathName() : juce::String();
}

void setEnvironmentVariable(const juce::String& name, const juce::String& value)
{
    ::SetEnvironmentVariableW(name.toWideCharPointer(),
                              value.isEmpty() ? nullptr : value.toWideCharPointer());
}
} // namespace test_support
