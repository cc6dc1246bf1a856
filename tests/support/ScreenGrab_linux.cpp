/*
 * Copies a rectangle of the X root window into an RGB picture, pixel by pixel, over a display
 * connection opened and closed within the call.
 */
#include "support/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support
{
juce::Image grabScreen(juce::Rectangle<int> area)
{
    juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};

    // A null result skips the copy, so the caller then gets a black picture of the asked size, not
    // an empty one.
    if (auto* grabbed = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                  (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes, ZPixmap))
    {
        const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel(grabbed, x, y);
                // The shifts fit colour masks of 0xff0000, 0xff00 and 0xff: pixel 0x336699 gives
                // red 0x33, green 0x66 and blue 0x99.
                pixels.setPixelColour(x, y,
                                      juce::Colour((juce::uint8)((p & grabbed->red_mask) >> 16),
                                                   (juce::uint8)((p & grabbed->green_mask) >> 8),
                                                   (juce::uint8)(p & grabbed->blue_mask)));
            }
        XDestroyImage(grabbed);
    }

    XCloseDisplay(display);
    return picture;
}
} // namespace test_support
