#pragma once

#include <juce_graphics/juce_graphics.h>

namespace test_support
{
/** The screen's pixels in the area, read from the X root window as the server shows them (windows of
    other processes included); an empty picture when no display can be opened. On Linux link X11 to use it. */
juce::Image grabScreen(juce::Rectangle<int> area);
} // namespace test_support
