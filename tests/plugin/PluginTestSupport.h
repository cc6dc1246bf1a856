#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "support/JuceTestEnvironment.h"

namespace plugin_test
{

using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

using test_support::getTestHome;

} // namespace plugin_test
