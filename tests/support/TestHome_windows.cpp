#include "support/TestHome.h"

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
} // namespace test_support
