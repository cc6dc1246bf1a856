#pragma once

#include <juce_core/juce_core.h>

namespace test_support
{

/** A child process that holds the fcntl lock on a file until told to let go: another process holding the
    settings' lock. */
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

    JUCE_DECLARE_NON_COPYABLE(LockHoldingProcess)
};

} // namespace test_support
