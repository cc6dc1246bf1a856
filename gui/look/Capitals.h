#pragma once

#include <juce_core/juce_core.h>

namespace velkor
{

/** The text in capitals, the same in every process whatever its locale (juce::String::toUpperCase asks
    the C library, which in a plug-in's "C" locale leaves every letter beyond ASCII as it is). Each letter
    of the Latin, Greek, Cyrillic and Armenian alphabets that has a capital becomes that capital (Unicode's
    one-to-one mappings: é to É, ς and σ to Σ, ё to Ё, ǆ to Ǆ), and ß becomes "SS", as German writes it in
    capitals. Everything else stays as it is: digits, signs, letters without a capital (ĸ, ŉ), the micro
    sign of a unit (µs), and other scripts. */
juce::String toCapitals(const juce::String& text);

} // namespace velkor
