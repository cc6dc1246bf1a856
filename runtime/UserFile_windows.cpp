#include "runtime/UserFile.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace velkor
{
namespace
{
std::wstring wide(const juce::File& file)
{
    return file.getFullPathName().toWideCharPointer();
}

DWORD attributesOf(const juce::File& file)
{
    return ::GetFileAttributesW(wide(file).c_str());
}

/** The file the name leads to through its links (the name itself when it is no link). */
juce::File finalTarget(const juce::File& file)
{
    return file.isSymbolicLink() ? file.getLinkedTarget() : file;
}

/** Why the last write of this thread failed (see UserFile::lastWriteError). */
thread_local int lastError = 0;

/** The errno counterpart of Windows' error code, for the reasons a failed save names; the negative of the
    code for the others, whose words errorInWords gives. */
int errorOf(DWORD code)
{
    switch (code)
    {
    case ERROR_SUCCESS:
        return EIO;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return -(int)code;
    }
}

/** Notes the error of the step that failed; false, for the caller to return. */
bool failWith(int error)
{
    lastError = error != 0 ? error : EIO;
    return false;
}

/** Notes Windows' error of the step that just failed. */
bool failWithSystemError()
{
    return failWith(errorOf(::GetLastError()));
}

/** The name of a file written beside the target: hidden, with a name no folder walk lists, and room left
    for what is added to a name at the system's length limit. */
juce::File besideName(const juce::File& target, juce::int64 number)
{
    return target.getSiblingFile("." + target.getFileName().substring(0, 200) + "." +
                                 juce::String::toHexString(number) + ".tmp");
}

/** UTF-16 units, as Windows counts a name's and a path's length. */
std::size_t unitsOf(const juce::String& text)
{
    return text.toUTF16().sizeInBytes() / sizeof(juce::CharPointer_UTF16::CharType) - 1;
}

/** A name's limit in UTF-16 units, on NTFS, FAT's long names and most others. */
constexpr std::size_t longestNameUnits = 255;

/** A path's limit where the program is not marked for long paths: MAX_PATH with its terminating zero. */
constexpr std::size_t longestPathUnits = MAX_PATH - 1;

/** Whether the target's name and path, and those of the file written beside it, are within the limits. */
bool fitsTheLimits(const juce::File& target)
{
    return unitsOf(target.getFileName()) <= longestNameUnits &&
           unitsOf(target.getFullPathName()) <= longestPathUnits &&
           unitsOf(besideName(target, -1).getFullPathName()) <= longestPathUnits;
}

/** Opens the regular file for reading without keeping others from writing, renaming or removing it; null
    when it is no regular file (a folder, a device, a pipe). */
HANDLE openRegular(const juce::File& file, juce::int64& size)
{
    const auto handle = ::CreateFileW(wide(file).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;

    LARGE_INTEGER length = {};

    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &length))
    {
        ::CloseHandle(handle);
        return nullptr;
    }

    size = (juce::int64)length.QuadPart;
    return handle;
}

class HandleInputStream final : public juce::InputStream
{
public:
    HandleInputStream(HANDLE h, juce::int64 size) : handle(h), totalLength(size) {}
    ~HandleInputStream() override { ::CloseHandle(handle); }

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
            DWORD got = 0;

            if (!::ReadFile(handle, static_cast<char*>(destination) + done, (DWORD)(maxBytes - done), &got,
                            nullptr))
            {
                failed = true;
                break;
            }

            if (got == 0)
                break;

            done += (int)got;
        }

        position += done;
        return done;
    }

    bool setPosition(juce::int64 newPosition) override
    {
        LARGE_INTEGER to = {};
        to.QuadPart = newPosition;

        if (newPosition < 0 || !::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN))
            return false;

        position = newPosition;
        failed = false;
        return true;
    }

private:
    HANDLE handle;
    juce::int64 totalLength;
    juce::int64 position = 0;
    bool failed = false;
};

/** Makes a new, empty file beside the target, hidden and with a name no folder walk lists, open for
    writing; null when none can be made (GetLastError tells why). */
HANDLE makeFileBeside(const juce::File& target, juce::File& made)
{
    juce::Random random;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        made = besideName(target, random.nextInt64());
        const auto handle = ::CreateFileW(wide(made).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_HIDDEN, nullptr);

        if (handle != INVALID_HANDLE_VALUE)
            return handle;

        if (::GetLastError() != ERROR_FILE_EXISTS)
            return nullptr;
    }

    return nullptr;
}

/** Writes all the bytes; 0, or the error of the first write that fails (full disk, quota): ENOSPC for one
    that writes nothing without one. */
int writeAll(HANDLE handle, const char* data, std::size_t size)
{
    while (size > 0)
    {
        DWORD written = 0;

        if (!::WriteFile(handle, data, (DWORD)std::min(size, (std::size_t)1 << 30), &written, nullptr))
            return errorOf(::GetLastError());

        if (written == 0)
            return ENOSPC;

        data += written;
        size -= (std::size_t)written;
    }

    return 0;
}

/** Whether nothing holds the file open that keeps it from being replaced (GetLastError tells why not). */
bool canBeReplaced(const juce::File& file)
{
    const auto handle =
        ::CreateFileW(wide(file).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError() != ERROR_SHARING_VIOLATION;

    ::CloseHandle(handle);
    return true;
}

/** Puts the made file in the target's place. Replacing, the file put in place keeps the attributes of the
    one it replaces (ReplaceFileW; else a rename over it); making, it takes the name only while the name is
    free. */
bool putInPlace(const juce::File& made, const juce::File& target, bool replacing, bool exists)
{
    if (replacing && exists)
    {
        // ReplaceFileW keeps the replaced file's attributes and security; where it cannot (another file
        // system, say), the new file is renamed over the old one.
        if (::ReplaceFileW(wide(target).c_str(), wide(made).c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                           nullptr, nullptr))
            return true;

        return ::MoveFileExW(wide(made).c_str(), wide(target).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    return ::MoveFileExW(wide(made).c_str(), wide(target).c_str(),
                         (replacing ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH) != 0;
}
} // namespace

std::string UserFile::systemPath(const juce::File& file)
{
    // Windows' names are UTF-16 and always read as they are written.
    return file.getFullPathName().toStdString();
}

bool UserFile::isRegularFile(const juce::File& file)
{
    if (file == juce::File())
        return false;

    const auto attributes = attributesOf(finalTarget(file));
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::unique_ptr<juce::InputStream> UserFile::openForReading(const juce::File& file)
{
    if (!isRegularFile(file))
        return nullptr;

    juce::int64 size = 0;
    const auto handle = openRegular(file, size);

    if (handle == nullptr)
        return nullptr;

    return std::make_unique<HandleInputStream>(handle, size);
}

bool UserFile::writeWhole(const juce::File& file, const void* data, std::size_t size, Sync sync,
                          bool replacing)
{
    lastError = 0;

    if (file == juce::File() || (data == nullptr && size > 0))
        return failWith(EINVAL);

    const auto target = finalTarget(file);

    if (target == juce::File() || target.getParentDirectory() == target)
        return failWith(EISDIR);

    // Checked before anything is written: a name or path over the limits would otherwise be found out only
    // when the file is put in place, after the whole file was written beside it.
    if (!fitsTheLimits(target))
        return failWith(ENAMETOOLONG);

    const auto attributes = attributesOf(target);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;

    // Only a regular file is replaced: a folder or a device stays what it is.
    if (exists && !replacing)
        return failWith(EEXIST);

    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return failWith(EISDIR);

    // A read-only file stays as it is, as Windows keeps it: refused before anything is written, and never
    // renamed over (which wine, for one, lets through).
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return failWith(EACCES);

    // A file that another program holds open without letting it be replaced (a scanner, another host)
    // cannot take the new bytes now: found out before they are written beside it, where a replacement that
    // fails part way may leave a file of its own.
    if (exists && !canBeReplaced(target))
        return failWithSystemError();

    juce::File made;
    const auto handle = makeFileBeside(target, made);

    if (handle == nullptr)
        return failWithSystemError();

    int error = writeAll(handle, static_cast<const char*>(data), size);

    if (error == 0 && sync == Sync::waitForDisk && !::FlushFileBuffers(handle))
        error = errorOf(::GetLastError());

    if (!::CloseHandle(handle) && error == 0)
        error = errorOf(::GetLastError());

    // The new file was made hidden, so that no folder walk lists it half written; the one put in place is
    // not, unless ReplaceFileW gives it the attributes of a hidden file it replaces.
    if (error == 0)
    {
        if (::SetFileAttributesW(wide(made).c_str(), FILE_ATTRIBUTE_NORMAL) &&
            putInPlace(made, target, replacing, exists))
            return true;

        const auto code = ::GetLastError();
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : errorOf(code);
    }

    ::DeleteFileW(wide(made).c_str());
    return failWith(error);
}

bool UserFile::makeFolderFor(const juce::File& file)
{
    lastError = 0;
    const auto folder = file.getParentDirectory();

    if (file == juce::File() || folder == file)
        return failWith(EINVAL);

    // No folder is made for a file that could not be written in it.
    if (!fitsTheLimits(file))
        return failWith(ENAMETOOLONG);

    const auto attributes = attributesOf(folder);

    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || failWith(ENOTDIR);

    const auto missing = ::GetLastError();

    // A folder on the way that cannot be looked into, a path too long: nothing to make.
    if (missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND)
        return failWith(errorOf(missing));

    if (!makeFolderFor(folder))
        return false;

    if (::CreateDirectoryW(wide(folder).c_str(), nullptr))
        return true;

    // Made meanwhile by someone else; or something else is in its place.
    const auto code = ::GetLastError();

    if (code == ERROR_ALREADY_EXISTS)
    {
        const auto now = attributesOf(folder);
        return (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) || failWith(ENOTDIR);
    }

    return failWith(errorOf(code));
}

int UserFile::lastWriteError() noexcept
{
    return lastError;
}

void UserFile::forgetWriteError() noexcept
{
    lastError = 0;
}

std::size_t UserFile::longestName(const juce::File&)
{
    return longestNameUnits;
}

std::size_t UserFile::longestPath() noexcept
{
    return longestPathUnits;
}

std::size_t UserFile::lengthOfName(const juce::File& file)
{
    return unitsOf(file.getFileName());
}

juce::String UserFile::errorInWords(int error)
{
    if (error >= 0)
        return std::generic_category().message(error);

    wchar_t* words = nullptr;
    const auto length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, (DWORD)-error, 0, (LPWSTR)&words, 0, nullptr);
    juce::String text = length > 0 ? juce::String(words, (size_t)length) : juce::String();
    ::LocalFree(words);
    text = text.trim().trimCharactersAtEnd(".");
    return text.isNotEmpty() ? text : "error " + juce::String(-error);
}

UserFile::Removal UserFile::remove(const juce::File& file)
{
    if (file == juce::File())
        return Removal::nothingThere;

    // A link is removed itself; a folder never is (DeleteFileW refuses one).
    const auto attributes = attributesOf(file);

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Removal::nothingThere;

    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return Removal::failed;

    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(wide(file).c_str())
                                                     : ::DeleteFileW(wide(file).c_str()))
        return Removal::removed;

    const auto error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Removal::nothingThere
                                                                          : Removal::failed;
}

bool UserFile::isLink(const juce::File& file)
{
    const auto attributes = attributesOf(file);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool UserFile::isWriteProtected(const juce::File& file)
{
    const auto attributes = attributesOf(finalTarget(file));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

} // namespace velkor
