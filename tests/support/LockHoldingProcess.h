#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace test_support
{

/** A child process that holds the lock on a file until told to let go: another process holding the settings'
    lock (an fcntl lock on Linux, LockFileEx on Windows, as guikit/ProcessFileLock takes them). */
class LockHoldingProcess
{
public:
    /** Starts the child; returns once the child holds the lock (or failed to take it). */
    explicit LockHoldingProcess(const juce::File& lockFile);
    ~LockHoldingProcess();

    bool holdsLock() const noexcept { return holding; }

    /** Tells the child to release the lock and waits for it to end. */
    void release();

private:
    static constexpr std::intptr_t none = -1;
    std::intptr_t process = none; // a process id on Linux, a process handle on Windows
    std::intptr_t toChild = none; // the pipe to the child's input: a descriptor, a handle
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE(LockHoldingProcess)
};

} // namespace test_support
