#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace test_support
{
/** A FIFO in place of a file, which notes whether anything opened it for reading. Such an open waits for a
    writer, so a watcher takes that part as soon as a reader waits: the reader's open returns and it reads an
    empty file, and the test goes on (and fails on wasOpenedForReading) instead of hanging. */
class Fifo
{
public:
    /** Makes the FIFO (none on Windows, whose FIFOs, named pipes, live only below \\.\pipe\, never in a
        folder: isMade() then says no). Fifo_<platform>.cpp. */
    explicit Fifo(const juce::File& fileToMake);
    ~Fifo();

    bool isMade() const noexcept { return made; }
    bool wasOpenedForReading() const noexcept { return opened; }
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    bool made = false;
    std::atomic<bool> stop{false}, opened{false};
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE(Fifo)
};
} // namespace test_support
