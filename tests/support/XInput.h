#pragma once

#include <juce_graphics/juce_graphics.h>

namespace test_support
{
/** A user's mouse and keyboard, sent to whatever window lies under the pointer or holds the keyboard focus,
    exactly as a real device's events arrive: through the X server (XTest; link X11 and Xtst) on Linux,
   through the system's input queue (SendInput) on Windows. Each call flushes its events and then runs JUCE's
   message loop for a moment so they are handled. Without a display every call does nothing. */
class XInput
{
public:
    XInput();
    ~XInput();

    bool isAvailable() const noexcept { return native != nullptr; }

    void moveTo(juce::Point<int> screenPosition);
    /** Button 1 is the left, 3 the right; 4 and 5 turn the wheel up and down by one notch. */
    void press(int button = 1);
    void release(int button = 1);
    void click(juce::Point<int> screenPosition, int button = 1);
    void doubleClick(juce::Point<int> screenPosition);
    /** Presses at one point, moves there in steps and lets go. */
    void drag(juce::Point<int> from, juce::Point<int> to, int steps = 12);
    /** Notches of the wheel at the point: positive turns it up (away from the user). */
    void wheel(juce::Point<int> screenPosition, int notches);

    /** Presses and releases the key of an X key symbol name ("Escape", "Return", "z", "BackSpace"), with
        the named modifier keys held ("Control_L", "Shift_L", "Alt_L"). */
    void key(const char* keySymbol, juce::StringArray modifiers = {});
    /** Types the text one key at a time (letters, digits, '.', '-', ' '). */
    void type(const juce::String& text);

    /** Whether the first native window lies above the second in the screen's stacking order (both
        top-level windows, given by their JUCE peers' native handles). */
    bool isStackedAbove(void* upper, void* lower) const;

    /** Lets JUCE handle what arrived. */
    void settle(int milliseconds = 40);

private:
    /** The X display on Linux; the desktop window on Windows. */
    void* native = nullptr;
};
} // namespace test_support
