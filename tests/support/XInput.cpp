/*
 * Builds clicks, drags, wheel turns and typing out of moveTo, press, release and key, so nothing
 * here calls the platform itself.
 */
#include "support/XInput.h"

namespace test_support
{
void XInput::click(juce::Point<int> p, int button)
{
    moveTo(p);
    press(button);
    release(button);
}

void XInput::drag(juce::Point<int> from, juce::Point<int> to, int steps)
{
    moveTo(from);
    press(1);
    // Multiplying before dividing makes the last step land exactly on the end point: over 100
    // pixels in 12 steps, the first offset is 8 and the last 100.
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

        // Key names stand for unshifted keys, so 'A' is sent as "a" with Shift_L held and '_' as
        // "minus" with Shift_L.
        if (c == '_' || juce::CharacterFunctions::isUpperCase(c))
            key(c == '_' ? "minus"
                         : juce::String::charToString(juce::CharacterFunctions::toLowerCase(c)).toRawUTF8(),
                {"Shift_L"});
        else
            key(name);
    }
}
} // namespace test_support
