#include "GuikitTestSupport.h"

#include <gtest/gtest.h>

namespace guikit_test
{

juce::File makeScratchFolder(const juce::String& name)
{
    // The test binary's own folder (HOME on Linux; on Windows the user's home folder is the wine prefix's,
    // which every test program shares).
    auto folder = test_support::getTestHome().getChildFile("scratch").getChildFile(name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

} // namespace guikit_test
