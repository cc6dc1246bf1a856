#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "support/JuceTestEnvironment.h"

namespace guikit_test
{

using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

/** Keeps the process alive through X errors while windows go on an Xvfb desktop, as a host does. */
void tolerateXErrors();

/** A fresh, empty folder below the test's home folder. */
juce::File makeScratchFolder(const juce::String& name);

/** A child process that holds the fcntl lock on a file until told to let go. */
class LockHoldingProcess
{
public:
    /** Forks; returns once the child holds the lock (or failed to take it). */
    explicit LockHoldingProcess(const juce::File& lockFile);
    ~LockHoldingProcess();

    bool holdsLock() const noexcept { return holding; }

    /** Tells the child to release the lock and waits for it to end. */
    void release();

private:
    int pid = -1;
    int toChild = -1;
    bool holding = false;
};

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
