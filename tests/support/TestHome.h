#pragma once

#include <juce_core/juce_core.h>

namespace test_support
{
/** Makes a fresh folder that this test binary's user files go below, and returns its path (empty when none
    could be made). On Linux HOME points at it: JUCE 7 reads the settings and preset folders below HOME. On
    Windows the program runs as a Windows user of its own (tools/wine-run.sh), whose application-data folder
    holds them; the folder made here is the binary's scratch space. */
juce::String makePrivateHome();

/** Sets a variable of this process's environment, which the processes it starts inherit; an empty value
    removes it. */
void setEnvironmentVariable(const juce::String& name, const juce::String& value);
} // namespace test_support
