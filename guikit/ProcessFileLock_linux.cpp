/*
 * Takes a whole-file write lock through fcntl without waiting and sorts system errors into those
 * worth retrying and those that are final. Calls go open(), tryTake(), close().
 */
#include "guikit/ProcessFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fenwood
{

ProcessFileLock::Opening ProcessFileLock::open(const juce::File& lockFile)
{
    const int descriptor = ::open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (descriptor < 0)
    {
        // Out of descriptors passes; a folder or lock file this user cannot write does not.
        const auto error = errno;
        return error == EMFILE || error == ENFILE || error == EINTR ? Opening::failedForNow
                                                                    : Opening::refused;
    }

    handle = descriptor;
    return Opening::opened;
}

ProcessFileLock::Attempt ProcessFileLock::tryTake()
{
    // Zeroed start and length mean from the first byte to the end of the file, however far it
    // grows.
    struct flock request = {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;

    for (;;)
    {
        if (::fcntl((int)handle, F_SETLK, &request) == 0)
            return Attempt::taken;

        const auto error = errno;

        if (error == EINTR)
            continue;

        // POSIX lets a system report a conflicting lock with either of these two codes.
        return error == EACCES || error == EAGAIN ? Attempt::heldElsewhere : Attempt::unsupported;
    }
}

void ProcessFileLock::close()
{
    if (handle == invalidHandle)
        return;

    ::close((int)handle);
    // Resetting the handle makes a second close, such as the destructor's, do nothing.
    handle = invalidHandle;
}

} // namespace fenwood
