#include "GuikitTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace guikit_test
{

juce::File makeScratchFolder(const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                      .getChildFile("scratch")
                      .getChildFile(name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

} // namespace guikit_test

#include <X11/Xlib.h>

namespace guikit_test
{
void tolerateXErrors()
{
    // JUCE installs its own handler only in stand-alone applications; Xlib's default one ends the process
    // on the first error, such as a window-manager atom that Xvfb without a window manager lacks.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
} // namespace guikit_test
