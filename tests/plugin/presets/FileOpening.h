#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace presets_test
{
/** Tells a thread when a file is opened, from the moment this is made (the kernel reports each opening on
    Linux; Windows reports no opening, and isWatching() says no there). FileOpening_<platform>.cpp. */
class FileOpening
{
public:
    explicit FileOpening(const juce::File& file);
    ~FileOpening();

    bool isWatching() const;

    /** Waits until the file is opened, without giving the processor up (a thread woken by the kernel would
        come too late for a short load); false when it was not opened within the time. */
    bool await(int timeoutMs);

private:
    int watcher = -1, watch = -1;

    JUCE_DECLARE_NON_COPYABLE(FileOpening)
};
} // namespace presets_test
