#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** JUCE's version-4 look with alert windows set in the embedded Nunito Bold. The processor keeps one for
    its whole life. */
class DefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Nunito Bold at 14 pixels, from a typeface made anew on every call; JUCE's default font at that
        height if the embedded font cannot be read. */
    juce::Font getAlertWindowFont() override;
};

} // namespace velkor
