#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace fenwood
{

/** Has the events that already wait in the window system's queue handled now. On X11, JUCE handles events
    only when the connection to the server has news, but any call that waits for the server's answer (JUCE
    waits so when it destroys a window, such as a menu that closes) reads every event that arrived meanwhile
    into the queue: the connection then has no news, and those events (the exposure that asks the editor to
    draw where the menu was, say) wait until some other event arrives, perhaps when the mouse moves. When
    events wait, this sends the window an event that means nothing, so that the connection has news and JUCE
    handles the whole queue. Costs no trip to the server when nothing waits. Message thread; does nothing
    where the window system has no such queue. */
void handleQueuedWindowEvents(juce::ComponentPeer& peer);

} // namespace fenwood
