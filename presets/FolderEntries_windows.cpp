/*
 * Answers a folder walk's questions with Win32 calls, turning UTF-8 paths into UTF-16 on the way
 * in and names back on the way out. A listing runs one entry ahead of its reader, because the call
 * that starts a search already delivers the first entry. Questions about a link's target open a
 * handle, so that the system follows the links, and close it before returning. The look-up of an
 * entry's name uses a search instead, which describes the link itself.
 */
#include "presets/FolderEntries.h"

#include <juce_core/juce_core.h>

#include <windows.h>

namespace velkor
{
namespace
{
std::wstring wide(const std::string& path)
{
    // The pointer belongs to the temporary juce::String, so the text is copied into the wstring
    // before that goes.
    return juce::String(juce::CharPointer_UTF8(path.c_str())).toWideCharPointer();
}

std::string utf8(const wchar_t* text)
{
    return juce::String(text).toStdString();
}

/** The folder or file the path leads to, opened for reading its information only; links are followed. */
HANDLE openFollowingLinks(const std::string& path)
{
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The caller closes the
    // handle.
    return ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}
} // namespace

struct FolderEntries::Listing
{
    HANDLE find = INVALID_HANDLE_VALUE;
    // The entry read ahead but not yet handed out; it counts only while haveEntry is true.
    WIN32_FIND_DATAW data = {};
    bool haveEntry = false;
    // Keeps the UTF-8 text alive behind the pointer that next() returns.
    std::string name;
};

FolderEntries::FolderEntries(const std::string& folderPath) : listing(std::make_unique<Listing>())
{
    listing->find =
        ::FindFirstFileExW(wide(childPath(folderPath, "*")).c_str(), FindExInfoBasic, &listing->data,
                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    listing->haveEntry = listing->find != INVALID_HANDLE_VALUE;
}

FolderEntries::~FolderEntries()
{
    if (listing->find != INVALID_HANDLE_VALUE)
        ::FindClose(listing->find);
}

const char* FolderEntries::next(Kind& kind)
{
    while (listing->haveEntry)
    {
        // Copied first, since FindNextFileW writes the following entry into the same structure.
        // When that call finds no more, haveEntry turns false but this last entry is still
        // returned.
        const auto data = listing->data;
        listing->haveEntry = ::FindNextFileW(listing->find, &listing->data) != 0;

        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0)
            continue;

        // Tested before the folder attribute, because a link to a folder carries both and would
        // otherwise pass as a plain folder.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            kind = Kind::mayBeLink;
        else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            kind = Kind::folder;
        else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
            kind = Kind::other;
        else
            kind = Kind::file;

        listing->name = utf8(data.cFileName);
        return listing->name.c_str();
    }

    return nullptr;
}

std::string FolderEntries::childPath(const std::string& folder, const char* name)
{
    // A drive's root brings its own separator: "C:\" and "a" give "C:\a", "C:\Kits" and "a" give
    // "C:\Kits\a".
    return !folder.empty() && isSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

bool FolderEntries::kindAfterLinks(const std::string& path, bool& isFile, bool& isFolder)
{
    const auto handle = openFollowingLinks(path);
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    BY_HANDLE_FILE_INFORMATION information = {};
    const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
    const auto type = ::GetFileType(handle);
    ::CloseHandle(handle);

    if (!known)
        return false;

    isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // What is neither a folder nor on disk leaves both flags false, though the call succeeds.
    isFile = !isFolder && type == FILE_TYPE_DISK;
    return true;
}

std::string FolderEntries::nameOfEntryAt(const std::string& path)
{
    // The listing's search for the name alone: it finds the entry as the file system finds a name (case
    // ignored, a short 8.3 name included) and tells the entry's own name. A name with the search's
    // wildcards, which no Windows name holds, finds nothing.
    const auto separator = path.find_last_of("\\/");
    // Only the last part is checked for wildcards, as a "\\?\" prefix holds a question mark
    // itself. A path ending in a separator has no last part and gives nothing.
    const auto name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (name.empty() || name.find_first_of("*?<>\"") != std::string::npos)
        return {};

    WIN32_FIND_DATAW data = {};
    const auto find =
        ::FindFirstFileExW(wide(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    ::FindClose(find);
    return utf8(data.cFileName);
}

std::string FolderEntries::realPathOf(const std::string& path)
{
    const auto handle = openFollowingLinks(path);
    if (handle == INVALID_HANDLE_VALUE)
        return {};

    std::wstring result(MAX_PATH, L'\0');
    auto length =
        ::GetFinalPathNameByHandleW(handle, result.data(), (DWORD)result.size(), FILE_NAME_NORMALIZED);
    // On success the length leaves out the closing null; when the buffer is too small it is the
    // size needed, null included. A path of 300 characters thus returns 301 for the first 260, and
    // the second call gets 302.
    if (length >= result.size())
    {
        result.resize(length + 1);
        length =
            ::GetFinalPathNameByHandleW(handle, result.data(), (DWORD)result.size(), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(handle);

    // Zero means failure; a length that still does not fit means the path grew between the calls.
    if (length == 0 || length >= result.size())
        return {};

    result.resize(length);

    // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share: the paths the walk itself uses.
    if (result.rfind(L"\\\\?\\UNC\\", 0) == 0)
        result = L"\\\\" + result.substr(8);
    else if (result.rfind(L"\\\\?\\", 0) == 0)
        result = result.substr(4);

    return utf8(result.c_str());
}

bool FolderEntries::isAncestorOrSelf(const std::string& ancestor, const std::string& path)
{
    if (ancestor.empty() || path.empty())
        return false;

    // Names are compared as Windows does, case ignored.
    const auto a = juce::String(juce::CharPointer_UTF8(ancestor.c_str()));
    const auto p = juce::String(juce::CharPointer_UTF8(path.c_str()));

    if (a.equalsIgnoreCase(p))
        return true;

    // A drive's root ("C:\") ends with its separator.
    if (isSeparator(ancestor.back()))
        return p.startsWithIgnoreCase(a);

    // Lengths and indexes count characters of the converted strings, not UTF-8 bytes. The
    // separator test keeps "C:\Kit" from being above "C:\Kits\a", where index 6 holds 's'.
    return p.length() > a.length() && p.startsWithIgnoreCase(a) &&
           (p[a.length()] == '\\' || p[a.length()] == '/');
}

bool FolderEntries::identifyFolder(const std::string& path, Identity& identity)
{
    const auto handle = openFollowingLinks(path);
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    BY_HANDLE_FILE_INFORMATION information = {};
    const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);

    if (!known || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;

    // The index is unique only within its volume. Its high half is widened before the shift, which
    // a 32-bit value could not take: high 1 and low 2 give 4294967298.
    identity = {(std::uint64_t)information.dwVolumeSerialNumber,
                ((std::uint64_t)information.nFileIndexHigh << 32) | information.nFileIndexLow};
    return true;
}

} // namespace velkor
