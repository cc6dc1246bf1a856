#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support
{
/** While it lives, the calling thread cannot make, replace or remove a file in the folder: the folder loses
    its write permission, and a thread that may write anywhere (root's, with CAP_DAC_OVERRIDE) gives up that
    right meanwhile. Linux keeps capabilities per thread, so no other thread of the process is touched, and
    the right comes back with the destructor. Needs no other account and no child process. */
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const juce::File& folderToBlock) : folder(folderToBlock)
    {
        const auto path = folder.getFullPathName();
        struct stat info;
        if (::stat(path.toRawUTF8(), &info) != 0 || ::chmod(path.toRawUTF8(), 0555) != 0)
            return;
        previousMode = info.st_mode & 07777;

        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall(SYS_capget, &header, saved) == 0)
        {
            __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
            lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            capabilitiesLowered = ::syscall(SYS_capset, &header, lowered) == 0;
        }

        // Held when this thread really cannot make a file there.
        const auto probe = folder.getChildFile(".probe").getFullPathName();
        const int fd = ::open(probe.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        held = fd < 0 && errno == EACCES;
        if (fd >= 0)
        {
            ::close(fd);
            ::unlink(probe.toRawUTF8());
        }
    }

    ~UnwritableFolder()
    {
        if (capabilitiesLowered)
            ::syscall(SYS_capset, &header, saved);
        if (previousMode >= 0)
            ::chmod(folder.getFullPathName().toRawUTF8(), (mode_t)previousMode);
    }

    /** Whether the folder is unwritable for this thread now. */
    bool isHeld() const noexcept { return held; }

    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    juce::File folder;
    int previousMode = -1;
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool capabilitiesLowered = false;
    bool held = false;
};
} // namespace test_support
