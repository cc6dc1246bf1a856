#include "support/ScreenGrab.h"

#include <windows.h>

namespace test_support
{
juce::Image grabScreen(juce::Rectangle<int> area)
{
    // The screen's device context shows what the display shows, windows of other processes included (under
    // wine the X server's root window).
    auto* screen = GetDC(nullptr);
    if (screen == nullptr)
        return {};

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = area.getWidth();
    format.bmiHeader.biHeight = -area.getHeight(); // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    auto* memory = CreateCompatibleDC(screen);
    auto* bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image picture;

    if (memory != nullptr && bitmap != nullptr && bits != nullptr)
    {
        auto* previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(),
                   SRCCOPY | CAPTUREBLT))
        {
            GdiFlush();
            picture = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
            const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
            const auto* rows = static_cast<const juce::uint8*>(bits);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto* p =
                        rows + ((size_t)y * (size_t)area.getWidth() + (size_t)x) * 4; // B, G, R, x
                    pixels.setPixelColour(x, y, juce::Colour(p[2], p[1], p[0]));
                }
        }
        SelectObject(memory, previous);
    }

    if (bitmap != nullptr)
        DeleteObject(bitmap);
    if (memory != nullptr)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

std::set<juce::pointer_sized_uint> shownWindows()
{
    std::set<juce::pointer_sized_uint> shown;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL
        {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // Windows that let clicks through, such as the shadows JUCE puts around a window, belong to the
            // window they shade.
            const auto transparent = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
            if (process == GetCurrentProcessId() && IsWindowVisible(window) && !transparent)
                reinterpret_cast<std::set<juce::pointer_sized_uint>*>(found)->insert(
                    (juce::pointer_sized_uint)window);
            return TRUE;
        },
        (LPARAM)&shown);
    return shown;
}

void tolerateDisplayErrors() {}
} // namespace test_support
