#include "runtime/UserFile.h"

#include <windows.h>

#include <algorithm>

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
    writing; null when none can be made. */
HANDLE makeFileBeside(const juce::File& target, juce::File& made)
{
    juce::Random random;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        made = target.getSiblingFile("." + target.getFileName().substring(0, 200) + "." +
                                     juce::String::toHexString(random.nextInt64()) + ".tmp");
        const auto handle = ::CreateFileW(wide(made).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_HIDDEN, nullptr);

        if (handle != INVALID_HANDLE_VALUE)
            return handle;

        if (::GetLastError() != ERROR_FILE_EXISTS)
            return nullptr;
    }

    return nullptr;
}

/** Writes all the bytes; false at the first write that fails or writes nothing (full disk, quota). */
bool writeAll(HANDLE handle, const char* data, std::size_t size)
{
    while (size > 0)
    {
        DWORD written = 0;

        if (!::WriteFile(handle, data, (DWORD)std::min(size, (std::size_t)1 << 30), &written, nullptr) ||
            written == 0)
            return false;

        data += written;
        size -= (std::size_t)written;
    }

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
    if (file == juce::File() || (data == nullptr && size > 0))
        return false;

    const auto target = finalTarget(file);

    if (target == juce::File() || target.getParentDirectory() == target)
        return false;

    const auto attributes = attributesOf(target);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;

    // Only a regular file is replaced: a folder or a device stays what it is.
    if (exists && (!replacing || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0))
        return false;

    juce::File made;
    const auto handle = makeFileBeside(target, made);

    if (handle == nullptr)
        return false;

    bool written = writeAll(handle, static_cast<const char*>(data), size) &&
                   (sync == Sync::leaveToSystem || ::FlushFileBuffers(handle));
    written = ::CloseHandle(handle) && written;

    // The new file was made hidden, so that no folder walk lists it half written; the one put in place is
    // not, unless ReplaceFileW gives it the attributes of a hidden file it replaces.
    if (written && ::SetFileAttributesW(wide(made).c_str(), FILE_ATTRIBUTE_NORMAL) &&
        putInPlace(made, target, replacing, exists))
        return true;

    ::DeleteFileW(wide(made).c_str());
    return false;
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
