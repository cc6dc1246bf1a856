#include "runtime/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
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

/** Why the last write of this thread failed (see UserFile::lastWriteError). */
thread_local int lastError = 0;

/** Notes the error of the step that failed; false, for the caller to return. */
bool failWith(int error)
{
    lastError = error != 0 ? error : EIO;
    return false;
}

/** The name of a file written beside the target: hidden, with a name no folder walk lists, and room left
    for what is added to a name at the system's length limit. */
std::string besideName(const std::string& target, juce::int64 number)
{
    const auto folderEnd = target.rfind('/') + 1;
    return target.substr(0, folderEnd) + "." + target.substr(folderEnd, 200) + "." +
           juce::String::toHexString(number).toStdString() + ".tmp";
}

/** The file system's limit on a name in the folder, asked of the nearest folder on the way that exists. */
std::size_t nameLimitIn(std::string folder)
{
    while (!folder.empty())
    {
        errno = 0;
        const auto limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);

        if (limit > 0)
            return (std::size_t)limit;

        if (errno != 0 && errno != ENOENT && errno != ENOTDIR)
            break;

        const auto slash = folder.rfind('/', folder.size() - 1);

        if (slash == std::string::npos || folder == "/")
            break;

        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }

    return NAME_MAX;
}

/** Whether the target's name and path, and those of the file written beside it, are within the limits. */
bool fitsTheLimits(const std::string& target)
{
    const auto folderEnd = target.rfind('/') + 1;
    const auto folder = folderEnd <= 1 ? std::string("/") : target.substr(0, folderEnd - 1);
    const auto longestBeside = besideName(target, -1);
    return target.size() - folderEnd <= nameLimitIn(folder) && target.size() < (std::size_t)PATH_MAX &&
           longestBeside.size() < (std::size_t)PATH_MAX;
}

/** Makes a new, empty file beside the target, open for writing with the permissions a new file gets; -1
    when none can be made (errno tells why). */
int makeFileBeside(const std::string& target, std::string& made)
{
    juce::Random random;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        made = besideName(target, random.nextInt64());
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

    if (::lstat(target.c_str(), &info) == 0)
    {
        errno = EEXIST;
        return false;
    }

    return errno == ENOENT && ::rename(made.c_str(), target.c_str()) == 0;
}

/** Writes all the bytes; 0, or the error of the first write that fails (full disk, size limit): ENOSPC for
    one that writes nothing without one. */
int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, std::min(size, (std::size_t)1 << 30));

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0)
            return errno;

        if (written == 0)
            return ENOSPC;

        data += written;
        size -= (std::size_t)written;
    }

    return 0;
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
    lastError = 0;

    if (file == juce::File() || (data == nullptr && size > 0))
        return failWith(EINVAL);

    const auto target = finalTarget(systemPath(file));

    if (target.empty())
        return failWith(ELOOP);

    if (target.back() == '/')
        return failWith(EISDIR);

    // Checked before anything is written: a name the file system cannot hold would otherwise be found out
    // only by the rename, after the whole file was written beside it.
    if (!fitsTheLimits(target))
        return failWith(ENAMETOOLONG);

    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;

    // Only a regular file is replaced: a folder, a device or a FIFO (the file a link leads to included)
    // stays what it is. Renaming over a device node would take it out of its folder for good.
    if (exists && !replacing)
        return failWith(EEXIST);

    if (exists && !S_ISREG(existing.st_mode))
        return failWith(EISDIR);

    std::string made;
    const int fd = makeFileBeside(target, made);

    if (fd < 0)
        return failWith(errno);

    // The file put in place keeps the permissions of the one it replaces.
    int error = !exists || ::fchmod(fd, existing.st_mode & 07777) == 0 ? 0 : errno;

    if (error == 0)
        error = writeAll(fd, static_cast<const char*>(data), size);

    if (error == 0 && sync == Sync::waitForDisk && ::fsync(fd) != 0)
        error = errno;

    if (::close(fd) != 0 && error == 0)
        error = errno;

    if (error == 0)
    {
        if (replacing ? ::rename(made.c_str(), target.c_str()) == 0 : renameToFreeName(made, target))
            return true;

        error = errno;
    }

    ::unlink(made.c_str());
    return failWith(error);
}

bool UserFile::makeFolderFor(const juce::File& file)
{
    lastError = 0;
    const auto folder = file.getParentDirectory();

    if (file == juce::File() || folder == file)
        return failWith(EINVAL);

    // No folder is made for a file that could not be written in it.
    if (!fitsTheLimits(systemPath(file)))
        return failWith(ENAMETOOLONG);

    const auto path = systemPath(folder);
    struct stat info;

    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) || failWith(ENOTDIR);

    // A folder on the way that cannot be looked into (EACCES), a file on the way (ENOTDIR), a path too
    // long: nothing to make.
    if (errno != ENOENT)
        return failWith(errno);

    if (!makeFolderFor(folder))
        return false;

    if (::mkdir(path.c_str(), 0777) == 0)
        return true;

    // Made meanwhile by someone else; or something else is in its place.
    const auto error = errno;
    return (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ||
           failWith(error == EEXIST ? ENOTDIR : error);
}

int UserFile::lastWriteError() noexcept
{
    return lastError;
}

void UserFile::forgetWriteError() noexcept
{
    lastError = 0;
}

std::size_t UserFile::longestName(const juce::File& folder)
{
    return nameLimitIn(systemPath(folder));
}

std::size_t UserFile::longestPath() noexcept
{
    // PATH_MAX counts the terminating zero.
    return PATH_MAX - 1;
}

std::size_t UserFile::lengthOfName(const juce::File& file)
{
    const auto path = systemPath(file);
    return path.size() - (path.rfind('/') + 1);
}

juce::String UserFile::errorInWords(int error)
{
    return std::generic_category().message(error);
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
