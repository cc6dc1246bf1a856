#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace fenwood
{

/** An exclusive lock on a lock file between processes, tried without waiting; the system's part of
    SettingsFileLock, one form per platform (ProcessFileLock_linux.cpp, ProcessFileLock_windows.cpp).

    Linux: an fcntl write lock, which belongs to the process (two in one process do not exclude each other,
    and closing one releases both). Windows: LockFileEx on the open handle, which excludes any other handle.
    Closing releases it either way. */
class ProcessFileLock
{
public:
    ProcessFileLock() = default;
    ~ProcessFileLock() { close(); }

    enum class Opening
    {
        opened,
        failedForNow, ///< out of handles, or interrupted: trying again later may work
        refused       ///< a folder or lock file this user cannot write
    };

    /** Opens the lock file for writing, making it when missing. */
    Opening open(const juce::File& lockFile);

    enum class Attempt
    {
        taken,
        heldElsewhere, ///< another process holds it
        unsupported    ///< the system refuses locks on this file (no locks on its file system, say)
    };

    /** Tries once to take the lock on the open file. */
    Attempt tryTake();

    /** Closes the file, which drops the lock. */
    void close();

    bool isOpen() const noexcept { return handle != invalidHandle; }

private:
    static constexpr std::intptr_t invalidHandle = -1;
    std::intptr_t handle = invalidHandle; // a descriptor on Linux, a HANDLE on Windows

    JUCE_DECLARE_NON_COPYABLE(ProcessFileLock)
};

} // namespace fenwood
