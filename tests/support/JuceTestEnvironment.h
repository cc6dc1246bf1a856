#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
class Image;
}

#include <functional>

// Linked into every test binary that touches JUCE's message side or the user's folders: before the first
// test it gives the binary a private home folder (support/TestHome.h) and keeps JUCE's GUI side alive; after
// the last one it removes the folder.
namespace test_support
{

/** This test binary's private home folder. */
juce::File getTestHome();

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
bool pumpMessagesUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

/** Runs the message loop for a while. */
void pumpMessagesFor(int milliseconds);

/** Keeps a picture for a person to look at: "pictures/<name>.png" beside the test binary. */
void keepPicture(const juce::Image& image, const juce::String& name);

} // namespace test_support
