/*
 * Copies a rectangle of the screen through GDI into a bitmap whose memory the program can read,
 * then pixel by pixel into a JUCE picture. The picture stays null until the copy has succeeded, so
 * a failure on the way returns an empty one. Both paths meet at the end, where the GDI objects are
 * released.
 */
#include "support/ScreenGrab.h"

#include <windows.h>

namespace test_support
{
juce::Image grabScreen(juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};

    // The screen's pixels as Windows composes them, copied into a 32-bit top-down bitmap.
    const HDC screen = ::GetDC(nullptr);
    if (screen == nullptr)
        return {};

    juce::Image picture;
    const HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    // A negative height puts the top row first, so pixel (5, 2) of an area 100 wide is
    // source[205]; 32-bit rows need no padding.
    info.bmiHeader.biHeight = -area.getHeight();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

    if (memory != nullptr && bitmap != nullptr)
    {
        const auto previous = ::SelectObject(memory, bitmap);
        if (::BitBlt(memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(),
                     SRCCOPY))
        {
            picture = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
            const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
            const auto* source = static_cast<const juce::uint32*>(bits);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    pixels.setPixelColour(x, y, juce::Colour(source[y * area.getWidth() + x] | 0xff000000u));
        }
        ::SelectObject(memory, previous);
    }

    // Deleted only after the old bitmap is selected back, since GDI does not delete one still
    // selected.
    if (bitmap != nullptr)
        ::DeleteObject(bitmap);
    if (memory != nullptr)
        ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return picture;
}
} // namespace test_support
