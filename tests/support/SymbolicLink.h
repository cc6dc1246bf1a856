#pragma once

#include <juce_core/juce_core.h>

namespace test_support
{
/** Makes a symbolic link at `at` that leads to `target`, a path as a user's tool writes it (absolute, or
    relative to the link's folder); false when no link was made (SymbolicLink_<platform>.cpp). */
bool makeSymbolicLink(const juce::String& target, const juce::File& at);

/** What the link at the path leads to, as it was written; empty for no link. */
juce::String readSymbolicLink(const juce::File& link);

inline bool makeSymbolicLink(const juce::File& target, const juce::File& at)
{
    return makeSymbolicLink(target.getFullPathName(), at);
}
} // namespace test_support
