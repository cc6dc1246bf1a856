/*
 * Feeds mouse and keyboard input to the Windows desktop through SendInput, for callers that name
 * buttons by X numbers and keys by X key symbol names. The helpers translate those numbers and
 * names into INPUT records; the public methods send them and then pump messages through settle(),
 * so that the input can be handled before the caller goes on. The input enters the system's own
 * stream and is addressed to no window, so the pointer's position and the keyboard focus decide
 * who receives it.
 */
#include "support/XInput.h"

#include "support/JuceTestEnvironment.h"

#include <windows.h>

namespace test_support
{
namespace
{
void send(INPUT input)
{
    SendInput(1, &input, sizeof(INPUT));
}

void sendMouse(DWORD flags, DWORD data = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    send(input);
}

// A virtual key of 0, which virtualKeyOf() returns for a name it does not know, sends nothing. The
// scan code is filled in beside the virtual key so that a receiver reading either one sees the
// same key.
void sendKey(WORD virtualKey, bool down)
{
    if (virtualKey == 0)
        return;
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = (WORD)MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    send(input);
}

/** The virtual key of an X key symbol name: the named keys the tests use, or a letter or digit. */
WORD virtualKeyOf(const juce::String& name)
{
    struct Named
    {
        const char* name;
        WORD key;
    };
    static constexpr Named named[] = {
        {"Escape", VK_ESCAPE},
        {"Return", VK_RETURN},
        {"BackSpace", VK_BACK},
        {"Tab", VK_TAB},
        {"Delete", VK_DELETE},
        {"space", VK_SPACE},
        {"Left", VK_LEFT},
        {"Right", VK_RIGHT},
        {"Up", VK_UP},
        {"Down", VK_DOWN},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"Control_L", VK_LCONTROL},
        {"Shift_L", VK_LSHIFT},
        {"Alt_L", VK_LMENU},
        {"period", VK_OEM_PERIOD},
        {"minus", VK_OEM_MINUS},
        {"Page_Up", VK_PRIOR},
        {"Page_Down", VK_NEXT},
    };
    for (const auto& n : named)
        if (name == n.name)
            return n.key;

    // The virtual keys of A to Z and 0 to 9 equal the ASCII codes of the upper-case characters, so
    // both "a" and "A" give 0x41. A capital letter therefore needs "Shift_L" among the modifiers.
    if (name.length() == 1 && juce::CharacterFunctions::isLetterOrDigit(name[0]))
        return (WORD)juce::CharacterFunctions::toUpperCase(name[0]);
    return 0;
}

// X counts the middle button as 2 and the right one as 3; every other number, 1 included, means
// the left button. press() and release() must sort out the wheel's 4 and 5 before they call this.
DWORD buttonFlag(int button, bool down)
{
    switch (button)
    {
    case 2:
        return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    case 3:
        return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    default:
        return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
}
} // namespace

XInput::XInput()
{
    // The methods below only test this handle for null; no input is addressed to it.
    native = GetDesktopWindow();
}

XInput::~XInput() = default;

void XInput::settle(int milliseconds)
{
    pumpMessagesFor(milliseconds);
}

void XInput::moveTo(juce::Point<int> p)
{
    if (native == nullptr)
        return;

    // Absolute positions count in 65536ths of the primary screen; rounded up, they land on the pixel itself.
    const auto width = juce::jmax(1, GetSystemMetrics(SM_CXSCREEN));
    const auto height = juce::jmax(1, GetSystemMetrics(SM_CYSCREEN));
    INPUT input{};
    input.type = INPUT_MOUSE;
    // On a screen 1920 wide, x = 100 gives 3413.33, sent as 3414, which maps back to 100.02; 3413
    // would map back to 99.99, one pixel short. The 64-bit product cannot overflow, as a 32-bit
    // one would from x = 32768.
    input.mi.dx = (LONG)(((juce::int64)p.x * 65536 + width - 1) / width);
    input.mi.dy = (LONG)(((juce::int64)p.y * 65536 + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send(input);
    settle();
}

void XInput::press(int button)
{
    if (native == nullptr)
        return;
    // X reports the wheel as buttons 4 (up) and 5 (down). Each press becomes one notch, negative
    // for down.
    if (button == 4 || button == 5)
        sendMouse(MOUSEEVENTF_WHEEL, (DWORD)(button == 4 ? WHEEL_DELTA : -WHEEL_DELTA));
    else
        sendMouse(buttonFlag(button, true));
    settle();
}

void XInput::release(int button)
{
    if (native == nullptr)
        return;
    // A wheel's notch is whole with its press.
    if (button != 4 && button != 5)
        sendMouse(buttonFlag(button, false));
    settle();
}

void XInput::doubleClick(juce::Point<int> p)
{
    // The clicks carry no position of their own, so the pointer has to be in place first.
    moveTo(p);
    if (native == nullptr)
        return;

    // Both clicks in one go, so that a loaded machine cannot stretch them beyond a double-click's time.
    INPUT clicks[4]{};
    for (int i = 0; i < 4; ++i)
    {
        clicks[i].type = INPUT_MOUSE;
        clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
    SendInput(4, clicks, sizeof(INPUT));
    settle();
}

// Walks the top-level windows and decides by whichever handle it meets first. A child window is
// never met, and the same top-level window passed twice gives true, since upper is compared first.
bool XInput::isStackedAbove(void* upper, void* lower) const
{
    if (native == nullptr || upper == nullptr || lower == nullptr)
        return false;

    // Top first.
    for (auto* window = GetTopWindow(nullptr); window != nullptr; window = GetWindow(window, GW_HWNDNEXT))
    {
        if (window == (HWND)upper)
            return true;
        if (window == (HWND)lower)
            return false;
    }
    return false;
}

// Modifiers enclose the key: "Control_L", "Shift_L" with "a" sends Control down, Shift down, A
// down, A up, Shift up, Control up.
void XInput::key(const char* keySymbol, juce::StringArray modifiers)
{
    if (native == nullptr)
        return;

    for (const auto& modifier : modifiers)
        sendKey(virtualKeyOf(modifier), true);

    const auto key = virtualKeyOf(keySymbol);
    sendKey(key, true);
    sendKey(key, false);

    // Without these releases the system would take the modifiers as still held for the input that
    // follows.
    for (int i = modifiers.size(); --i >= 0;)
        sendKey(virtualKeyOf(modifiers[i]), false);

    settle();
}
} // namespace test_support
