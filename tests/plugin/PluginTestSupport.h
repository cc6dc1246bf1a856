#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace plugin_test
{

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
bool pumpMessagesUntil(const std::function<bool()>& condition, int timeoutMs = 2000);

/** Runs the message loop for a while. */
void pumpMessagesFor(int milliseconds);

/** The folder that HOME points at for this test binary. */
juce::File getTestHome();

} // namespace plugin_test
