/*
 * Opens the lock file with sharing allowed and then locks its entire byte range through
 * LockFileEx, turning system errors into the outcomes the class reports. Calls go open(),
 * tryTake(), close().
 */
#include "guikit/ProcessFileLock.h"

#include <windows.h>

namespace fenwood
{

ProcessFileLock::Opening ProcessFileLock::open(const juce::File& lockFile)
{
    // Shared for reading and writing: the lock, not the opening, keeps other processes out.
    const auto opened =
        ::CreateFileW(lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);

    if (opened == INVALID_HANDLE_VALUE)
    {
        const auto error = ::GetLastError();
        // A sharing violation comes from another opener that does not share the file, which can
        // end, so it is worth retrying like a lack of handles.
        return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_SHARING_VIOLATION ? Opening::failedForNow
                                                                                      : Opening::refused;
    }

    handle = reinterpret_cast<std::intptr_t>(opened);
    return Opening::opened;
}

ProcessFileLock::Attempt ProcessFileLock::tryTake()
{
    // The zeroed offset starts the range at byte 0, and the two MAXDWORD halves of the length
    // stretch it past any real end, so even an empty file can be locked.
    OVERLAPPED whole = {};

    if (::LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     MAXDWORD, MAXDWORD, &whole))
        return Attempt::taken;

    const auto error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Attempt::heldElsewhere
                                                                      : Attempt::unsupported;
}

void ProcessFileLock::close()
{
    if (handle == invalidHandle)
        return;

    // Closing the handle drops its lock.
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    // Marks the object as closed, so the destructor does not close the same handle twice.
    handle = invalidHandle;
}

} // namespace fenwood
