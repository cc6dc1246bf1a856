#pragma once

#include "guikit/ProcessFileLock.h"

#include <juce_core/juce_core.h>

namespace fenwood
{

/** Lock that keeps processes sharing one settings file from reading and writing it at the same time.

    It is a lock between processes on a lock file beside the settings file (ProcessFileLock). On Linux that
    lock belongs to the process, so there must be exactly one of these per settings file in a process;
    within the process the lock is re-entrant (a counter), which lets a save run while a load holds it. Not
    thread-safe: use it from one thread (the message thread). */
class SettingsFileLock
{
public:
    SettingsFileLock() = default;
    ~SettingsFileLock();

    /** Chooses the lock file. Must not be called while the lock is held. */
    void setLockFile(const juce::File& file);
    const juce::File& getLockFile() const noexcept { return lockFile; }

    enum class Outcome
    {
        held,       ///< taken; must be matched by exit()
        busy,       ///< another process kept it for the whole wait
        unavailable ///< the lock file cannot be made or opened for writing (a folder or lock file this user
                    ///< cannot write), or the system refuses locks on it: waiting would not help
    };

    /** Takes the lock, waiting at most timeoutMs (0 = try once) while another process holds it. */
    Outcome enter(int timeoutMs);
    void exit();

    bool isHeld() const noexcept { return depth > 0; }

    /** Holds the lock for a scope when it was obtained in time. */
    class ScopedHold
    {
    public:
        ScopedHold(SettingsFileLock& l, int timeoutMs) : lock(l), outcome(l.enter(timeoutMs)) {}
        ~ScopedHold()
        {
            if (isHeld())
                lock.exit();
        }
        bool isHeld() const noexcept { return outcome == Outcome::held; }
        bool isBusy() const noexcept { return outcome == Outcome::busy; }

    private:
        SettingsFileLock& lock;
        const Outcome outcome;
        JUCE_DECLARE_NON_COPYABLE(ScopedHold)
    };

private:
    juce::File lockFile;
    ProcessFileLock processLock;
    int depth = 0;

    JUCE_DECLARE_NON_COPYABLE(SettingsFileLock)
};

} // namespace fenwood
