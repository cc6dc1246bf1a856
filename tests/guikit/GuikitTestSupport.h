#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "support/JuceTestEnvironment.h"
#include "support/LockHoldingProcess.h"

namespace guikit_test
{

using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

/** Keeps the process alive through X errors while windows go on an Xvfb desktop, as a host does. */
void tolerateXErrors();

/** A fresh, empty folder below the test's home folder. */
juce::File makeScratchFolder(const juce::String& name);

using test_support::LockHoldingProcess;

/** Stands in for a component's image cache to count the component's repaints: every repaint of a visible
    component invalidates its cache, with or without a window. */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++repaints;
        return false; // nothing to pass on
    }
    bool invalidate(const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

    int repaints = 0;
};

} // namespace guikit_test
