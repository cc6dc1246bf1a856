#include "runtime/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor
{
namespace
{
bool somethingIsAt(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isRegularPath(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/** The descriptor of the regular file, opened for reading without waiting, or -1. */
int openRegular(const std::string& path, juce::int64& size)
{
    // Checked before the open, so that no device or FIFO is opened at all, and again on the descriptor, in
    // case something else was put there meanwhile.
    if (!isRegularPath(path))
        return -1;

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return -1;

    struct stat info;

    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }

    size = (juce::int64)info.st_size;
    return fd;
}

/** The path of the file the path leads to through its links (the path itself when it is no link, or
    nothing is there), or empty when the links go round or cannot be read. */
std::string finalTarget(std::string path)
{
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops <= 40; ++hops)
    {
        struct stat info;

        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;

        char target[PATH_MAX];
        const auto length = ::readlink(path.c_str(), target, sizeof(target));

        if (length <= 0 || length >= (ssize_t)sizeof(target))
            return {};

        const std::string leadsTo(target, (size_t)length);

        // A relative link is read from the folder the link is in.
        if (leadsTo.front() == '/')
            path = leadsTo;
        else
            path = path.substr(0, path.rfind('/') + 1) + leadsTo;
    }

    return {};
}

/** Makes a new, empty file beside the target, hidden and with a name no folder walk lists, open for writing
    with the permissions a new file gets; -1 when none can be made. */
int makeFileBeside(const std::string& target, std::string& made)
{
    const auto folderEnd = target.rfind('/') + 1;
    // A name at the system's length limit still leaves room for what is added.
    const auto name = target.substr(folderEnd, 200);
    juce::Random random;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        made = target.substr(0, folderEnd) + "." + name + "." +
               juce::String::toHexString(random.nextInt64()).toStdString() + ".tmp";
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    return -1;
}

/** Renames the file to the target unless something is there by then (a file made meanwhile, by another
    thread or process). Where the file system cannot rename that way, it looks first and renames only when
    nothing is there. */
bool renameToFreeName(const std::string& made, const std::string& target)
{
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL)
        return false;

    struct stat info;
    return ::lstat(target.c_str(), &info) != 0 && errno == ENOENT &&
           ::rename(made.c_str(), target.c_str()) == 0;
}

/** Writes all the bytes; false at the first write that fails or writes nothing (full disk, size limit). */
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, std::min(size, (std::size_t)1 << 30));

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        size -= (std::size_t)written;
    }

    return true;
}

class DescriptorInputStream final : public juce::InputStream
{
public:
    DescriptorInputStream(int descriptor, juce::int64 size) : fd(descriptor), totalLength(size) {}
    ~DescriptorInputStream() override { ::close(fd); }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return failed || position >= totalLength; }
    juce::int64 getPosition() override { return position; }

    int read(void* destination, int maxBytes) override
    {
        if (failed || maxBytes <= 0)
            return 0;

        int done = 0;

        while (done < maxBytes)
        {
            const auto got = ::read(fd, static_cast<char*>(destination) + done, (size_t)(maxBytes - done));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                failed = got < 0;
                break;
            }

            done += (int)got;
        }

        position += done;
        return done;
    }

    bool setPosition(juce::int64 newPosition) override
    {
        if (newPosition < 0 || ::lseek(fd, (off_t)newPosition, SEEK_SET) < 0)
            return false;

        position = newPosition;
        failed = false;
        return true;
    }

private:
    int fd;
    juce::int64 totalLength;
    juce::int64 position = 0;
    bool failed = false;
};
} // namespace

std::string UserFile::systemPath(const juce::File& file)
{
    const std::string asWritten = file.getFullPathName().toStdString();
    const auto parentFile = file.getParentDirectory();

    if (asWritten.empty() || somethingIsAt(asWritten) || parentFile == file)
        return asWritten;

    // A name that no entry has as written: one of the names on the way may have come from nameOfEntry.
    const auto parent = systemPath(parentFile);
    const auto name = file.getFileName();
    const auto direct = parent + (parent == "/" ? "" : "/") + name.toStdString();

    if (somethingIsAt(direct))
        return direct;

    if (auto* folder = ::opendir(parent.c_str()))
    {
        std::string found;

        while (const auto* entry = ::readdir(folder))
            if (nameOfEntry(entry->d_name) == name)
            {
                found = parent + (parent == "/" ? "" : "/") + entry->d_name;
                break;
            }

        ::closedir(folder);

        if (!found.empty())
            return found;
    }

    return asWritten;
}

bool UserFile::isRegularFile(const juce::File& file)
{
    return file != juce::File() && isRegularPath(systemPath(file));
}

std::unique_ptr<juce::InputStream> UserFile::openForReading(const juce::File& file)
{
    if (file == juce::File())
        return nullptr;

    juce::int64 size = 0;
    const int fd = openRegular(systemPath(file), size);

    if (fd < 0)
        return nullptr;

    return std::make_unique<DescriptorInputStream>(fd, size);
}

bool UserFile::writeWhole(const juce::File& file, const void* data, std::size_t size, Sync sync,
                          bool replacing)
{
    if (file == juce::File() || (data == nullptr && size > 0))
        return false;

    const auto target = finalTarget(systemPath(file));

    if (target.empty() || target.back() == '/')
        return false;

    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;

    // Only a regular file is replaced: a folder, a device or a FIFO (the file a link leads to included)
    // stays what it is. Renaming over a device node would take it out of its folder for good.
    if (exists && (!replacing || !S_ISREG(existing.st_mode)))
        return false;

    std::string made;
    const int fd = makeFileBeside(target, made);

    if (fd < 0)
        return false;

    // The file put in place keeps the permissions of the one it replaces.
    bool written = (!exists || ::fchmod(fd, existing.st_mode & 07777) == 0) &&
                   writeAll(fd, static_cast<const char*>(data), size) &&
                   (sync == Sync::leaveToSystem || ::fsync(fd) == 0);
    written = ::close(fd) == 0 && written;

    if (written && (replacing ? ::rename(made.c_str(), target.c_str()) == 0 : renameToFreeName(made, target)))
        return true;

    ::unlink(made.c_str());
    return false;
}

UserFile::Removal UserFile::remove(const juce::File& file)
{
    if (file == juce::File())
        return Removal::nothingThere;

    const auto path = systemPath(file);

    // The top folder ("/").
    if (path.empty() || path.back() == '/')
        return Removal::failed;

    if (::unlink(path.c_str()) == 0)
        return Removal::removed;

    // unlink never removes a folder (EISDIR, or EPERM on some systems): one in the file's place fails.
    return errno == ENOENT || errno == ENOTDIR ? Removal::nothingThere : Removal::failed;
}

bool UserFile::isLink(const juce::File& file)
{
    struct stat info = {};
    return ::lstat(systemPath(file).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool UserFile::isWriteProtected(const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat existing = {};
    return ::stat(path.toRawUTF8(), &existing) == 0 && ::access(path.toRawUTF8(), W_OK) != 0;
}

} // namespace velkor
