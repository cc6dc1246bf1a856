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

    if (auto* grabbed = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                  (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes, ZPixmap))
    {
        const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel(grabbed, x, y);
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

std::set<juce::pointer_sized_uint> shownWindows()
{
    std::set<juce::pointer_sized_uint> shown;
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return shown;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            if (XWindowAttributes attributes{};
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                shown.insert((juce::pointer_sized_uint)children[i]);
        XFree(children);
    }
    XCloseDisplay(display);
    return shown;
}

void tolerateDisplayErrors()
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
} // namespace test_support
