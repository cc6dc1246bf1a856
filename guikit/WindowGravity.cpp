// On X11, sets a window's bit gravity; elsewhere, or without a display or native window, it does
// nothing.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "guikit/WindowGravity.h"

namespace fenwood
{

void keepPixelsWhenResized(juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window)(juce::pointer_sized_uint)peer.getNativeHandle();

    if (display == nullptr || window == 0)
        return;

    XSetWindowAttributes attributes{};
    attributes.bit_gravity = NorthWestGravity;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // CWBitGravity makes the server take only that field, so the zeroed others change nothing.
    XChangeWindowAttributes(display, window, CWBitGravity, &attributes);
#else
    juce::ignoreUnused(peer);
#endif
}

} // namespace fenwood
