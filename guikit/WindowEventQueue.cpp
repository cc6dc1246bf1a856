#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "guikit/WindowEventQueue.h"

namespace fenwood
{

void handleQueuedWindowEvents(juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window)(juce::pointer_sized_uint)peer.getNativeHandle();

    if (display == nullptr || window == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only what the queue holds already: no reading from the connection, no trip to the server.
    if (XEventsQueued(display, QueuedAlready) == 0)
        return;

    // A client message of no type: the server hands it straight back, and JUCE lets it pass unhandled.
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = window;
    wake.xclient.message_type = None;
    wake.xclient.format = 32;
    XSendEvent(display, window, False, NoEventMask, &wake);
    XFlush(display);
#else
    juce::ignoreUnused(peer);
#endif
}

} // namespace fenwood
