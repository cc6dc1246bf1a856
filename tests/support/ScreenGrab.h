#pragma once

#include <juce_graphics/juce_graphics.h>

#include <set>

namespace test_support
{
/** The screen's pixels in the area as the display shows them (windows of other processes included): the X
    root window on Linux (link X11), the screen's device context on Windows; an empty picture when no display
    can be opened. */
juce::Image grabScreen(juce::Rectangle<int> area);

/** The native handles of the top-level windows shown now: every client's on the X server; on Windows this
    process's (programs that share a wine server share its desktop), without the shadows around them. */
std::set<juce::pointer_sized_uint> shownWindows();

/** Keeps the process alive through the display's errors while windows come and go on a screen without a
    window manager, as a host does (Xlib's default handler ends the process on the first one, such as an atom
    that Xvfb lacks). Nothing to do on Windows. */
void tolerateDisplayErrors();
} // namespace test_support
