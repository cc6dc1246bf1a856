/*
 * Plays mouse and keyboard input into the X server through XTest, over a display connection that
 * lives as long as the object. Each action queues its fake events and ends in settle(), which
 * hands them to the server and then runs the message loop, so JUCE can react before the call
 * returns. Without a display the connection stays null and no events are sent.
 */
#include "support/XInput.h"

#include "support/JuceTestEnvironment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace test_support
{
namespace
{
Display* toX(void* native)
{
    return static_cast<Display*>(native);
}

// A keycode names a physical key, so the shift state has to come from separate modifier events.
// Code 0 means that no key of the current layout carries the symbol, and nothing is sent.
void sendKey(Display* display, KeySym keySymbol, bool down)
{
    if (const auto code = XKeysymToKeycode(display, keySymbol); code != 0)
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}
} // namespace

XInput::XInput()
{
    native = XOpenDisplay(nullptr);
}

XInput::~XInput()
{
    if (native != nullptr)
        XCloseDisplay(toX(native));
}

void XInput::settle(int milliseconds)
{
    // XSync waits until the server has processed the queued requests; False keeps events already
    // received in the queue.
    if (native != nullptr)
        XSync(toX(native), False);
    pumpMessagesFor(milliseconds);
}

void XInput::moveTo(juce::Point<int> p)
{
    if (native == nullptr)
        return;
    XTestFakeMotionEvent(toX(native), -1, p.x, p.y, CurrentTime);
    settle();
}

void XInput::press(int button)
{
    if (native == nullptr)
        return;
    XTestFakeButtonEvent(toX(native), (unsigned)button, True, CurrentTime);
    settle();
}

void XInput::release(int button)
{
    if (native == nullptr)
        return;
    XTestFakeButtonEvent(toX(native), (unsigned)button, False, CurrentTime);
    settle();
}

void XInput::doubleClick(juce::Point<int> p)
{
    moveTo(p);
    if (native == nullptr)
        return;

    // Both clicks in one go, so that a loaded machine cannot stretch them beyond a double-click's time.
    for (int i = 0; i < 2; ++i)
    {
        XTestFakeButtonEvent(toX(native), 1, True, CurrentTime);
        XTestFakeButtonEvent(toX(native), 1, False, CurrentTime);
    }
    settle();
}

bool XInput::isStackedAbove(void* upper, void* lower) const
{
    if (native == nullptr)
        return false;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Lists only the direct children of the root, so a window nested inside another, such as a
    // window manager's frame, keeps index -1 and the answer is false.
    if (XQueryTree(toX(native), DefaultRootWindow(toX(native)), &root, &parent, &children, &count) == 0)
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

void XInput::key(const char* keySymbol, juce::StringArray modifiers)
{
    if (native == nullptr)
        return;

    for (const auto& modifier : modifiers)
        sendKey(toX(native), XStringToKeysym(modifier.toRawUTF8()), true);

    const auto symbol = XStringToKeysym(keySymbol);
    sendKey(toX(native), symbol, true);
    sendKey(toX(native), symbol, false);

    // Released in reverse order, as fingers would: Control_L, Shift_L and "z" end with Shift_L up,
    // then Control_L up.
    for (int i = modifiers.size(); --i >= 0;)
        sendKey(toX(native), XStringToKeysym(modifiers[i].toRawUTF8()), false);

    settle();
}
} // namespace test_support
