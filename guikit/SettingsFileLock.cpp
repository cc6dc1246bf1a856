#include "guikit/SettingsFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fenwood
{

SettingsFileLock::~SettingsFileLock()
{
    if (handle >= 0)
        ::close(handle);
}

void SettingsFileLock::setLockFile(const juce::File& file)
{
    jassert(depth == 0);
    lockFile = file;
}

SettingsFileLock::Outcome SettingsFileLock::enter(int timeoutMs)
{
    if (depth > 0)
    {
        ++depth;
        return Outcome::held;
    }

    if (lockFile == juce::File())
        return Outcome::unavailable;

    lockFile.getParentDirectory().createDirectory();
    handle = ::open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (handle < 0)
    {
        // Out of descriptors passes; a folder or lock file this user cannot write does not.
        const auto error = errno;
        return error == EMFILE || error == ENFILE || error == EINTR ? Outcome::busy : Outcome::unavailable;
    }

    struct flock request = {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;

    const auto endTime = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax(0, timeoutMs);

    auto outcome = Outcome::busy;

    for (;;)
    {
        if (::fcntl(handle, F_SETLK, &request) == 0)
        {
            depth = 1;
            return Outcome::held;
        }

        const auto error = errno;

        if (error == EINTR)
            continue;

        if (error != EACCES && error != EAGAIN)
        {
            outcome = Outcome::unavailable; // no locks on this file system, say
            break;
        }

        if (juce::Time::getMillisecondCounter() >= endTime)
            break;

        juce::Thread::sleep(5);
    }

    ::close(handle);
    handle = -1;
    return outcome;
}

void SettingsFileLock::exit()
{
    jassert(depth > 0);

    if (depth <= 0 || --depth > 0)
        return;

    // Closing the descriptor drops the fcntl lock.
    ::close(handle);
    handle = -1;
}

} // namespace fenwood
