#include "support/XInput.h"

#include "support/JuceTestEnvironment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace test_support
{
XInput::XInput()
{
    display = XOpenDisplay(nullptr);
}

XInput::~XInput()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

void XInput::settle(int milliseconds)
{
    if (display != nullptr)
        XSync(display, False);
    pumpMessagesFor(milliseconds);
}

void XInput::moveTo(juce::Point<int> p)
{
    if (display == nullptr)
        return;
    XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime);
    settle();
}

void XInput::press(int button)
{
    if (display == nullptr)
        return;
    XTestFakeButtonEvent(display, (unsigned)button, True, CurrentTime);
    settle();
}

void XInput::release(int button)
{
    if (display == nullptr)
        return;
    XTestFakeButtonEvent(display, (unsigned)button, False, CurrentTime);
    settle();
}

void XInput::click(juce::Point<int> p, int button)
{
    moveTo(p);
    press(button);
    release(button);
}

void XInput::doubleClick(juce::Point<int> p)
{
    moveTo(p);
    if (display == nullptr)
        return;

    // Both clicks in one go, so that a loaded machine cannot stretch them beyond a double-click's time.
    for (int i = 0; i < 2; ++i)
    {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    settle();
}

void XInput::drag(juce::Point<int> from, juce::Point<int> to, int steps)
{
    moveTo(from);
    press(1);
    for (int i = 1; i <= steps; ++i)
        moveTo(from + (to - from) * i / steps);
    release(1);
}

void XInput::wheel(juce::Point<int> p, int notches)
{
    moveTo(p);
    for (int i = 0; i < std::abs(notches); ++i)
    {
        press(notches > 0 ? 4 : 5);
        release(notches > 0 ? 4 : 5);
    }
}

bool XInput::isStackedAbove(void* upper, void* lower) const
{
    if (display == nullptr)
        return false;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return false;

    // Bottom first.
    int upperIndex = -1, lowerIndex = -1;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (children[i] == (::Window)(juce::pointer_sized_uint)upper)
            upperIndex = (int)i;
        if (children[i] == (::Window)(juce::pointer_sized_uint)lower)
            lowerIndex = (int)i;
    }
    XFree(children);
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

void XInput::sendKey(unsigned long keySymbol, bool down)
{
    if (const auto code = XKeysymToKeycode(display, keySymbol); code != 0)
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

void XInput::key(const char* keySymbol, juce::StringArray modifiers)
{
    if (display == nullptr)
        return;

    for (const auto& modifier : modifiers)
        sendKey(XStringToKeysym(modifier.toRawUTF8()), true);

    const auto symbol = XStringToKeysym(keySymbol);
    sendKey(symbol, true);
    sendKey(symbol, false);

    for (int i = modifiers.size(); --i >= 0;)
        sendKey(XStringToKeysym(modifiers[i].toRawUTF8()), false);

    settle();
}

void XInput::type(const juce::String& text)
{
    for (auto c : text)
    {
        const char* name = nullptr;
        char letter[2] = {(char)c, 0};

        switch (c)
        {
        case '.':
            name = "period";
            break;
        case '-':
            name = "minus";
            break;
        case ' ':
            name = "space";
            break;
        case '_':
            name = "underscore";
            break;
        default:
            name = letter;
            break;
        }

        if (c == '_' || juce::CharacterFunctions::isUpperCase(c))
            key(c == '_' ? "minus"
                         : juce::String::charToString(juce::CharacterFunctions::toLowerCase(c)).toRawUTF8(),
                {"Shift_L"});
        else
            key(name);
    }
}
} // namespace test_support
