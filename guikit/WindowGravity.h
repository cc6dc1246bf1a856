#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace fenwood
{

/** Asks the window system to keep a window's pixels, anchored at its top-left corner, when the window
    changes size, instead of throwing them away. A resize then exposes only the strips it adds, and a
    shrink exposes nothing, so the window is not painted a second time for contents it already shows.
    Does nothing where the window system has no such setting. */
void keepPixelsWhenResized(juce::ComponentPeer& peer);

} // namespace fenwood
