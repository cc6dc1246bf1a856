#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "support/JuceTestEnvironment.h"

namespace plugin_test
{

using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

using test_support::getTestHome;

/** A play head whose position the test sets between blocks. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

} // namespace plugin_test
