#include "GuikitTestSupport.h"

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
