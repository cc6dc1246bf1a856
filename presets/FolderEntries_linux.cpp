/*
 * Answers a folder walk's questions with POSIX calls, passing paths on as plain bytes. An object
 * owns one directory stream, opened by the constructor, read forward by next() and closed by the
 * destructor; the static functions keep no state. Where stat is used a link counts as its target,
 * where lstat is used as itself.
 */
#include "presets/FolderEntries.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace velkor
{

struct FolderEntries::Listing
{
    DIR* stream = nullptr;
};

FolderEntries::FolderEntries(const std::string& folderPath) : listing(std::make_unique<Listing>())
{
    listing->stream = ::opendir(folderPath.c_str());
}

FolderEntries::~FolderEntries()
{
    if (listing->stream != nullptr)
        ::closedir(listing->stream);
}

const char* FolderEntries::next(Kind& kind)
{
    // A folder that could not be opened looks to the caller like an empty one.
    if (listing->stream == nullptr)
        return nullptr;

    while (const auto* entry = ::readdir(listing->stream))
    {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;

        // Most file systems say what an entry is, so only links (and entries of file systems that do not
        // say) need a look-up.
        switch (entry->d_type)
        {
        case DT_REG:
            kind = Kind::file;
            break;
        case DT_DIR:
            kind = Kind::folder;
            break;
        case DT_LNK:
        case DT_UNKNOWN:
            kind = Kind::mayBeLink;
            break;
        default:
            kind = Kind::other;
            break;
        }
        return name;
    }

    return nullptr;
}

std::string FolderEntries::childPath(const std::string& folder, const char* name)
{
    return folder == "/" ? folder + name : folder + "/" + name;
}

bool FolderEntries::kindAfterLinks(const std::string& path, bool& isFile, bool& isFolder)
{
    struct stat info;
    // On failure both flags keep the caller's values; a socket or device succeeds with both false.
    if (::stat(path.c_str(), &info) != 0)
        return false;
    isFile = S_ISREG(info.st_mode);
    isFolder = S_ISDIR(info.st_mode);
    return true;
}

std::string FolderEntries::nameOfEntryAt(const std::string& path)
{
    struct stat info;
    const auto slash = path.find_last_of('/');
    // lstat lets a dangling link still give its name. A path ending in a slash gives nothing:
    // "/kits/a" gives "a", "/kits/" an empty name.
    if (::lstat(path.c_str(), &info) != 0 || slash == path.size() - 1)
        return {};
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderEntries::realPathOf(const std::string& path)
{
    // Given a null buffer, realpath allocates the result, which has to be freed here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool FolderEntries::isAncestorOrSelf(const std::string& ancestor, const std::string& path)
{
    if (ancestor.empty() || path.empty())
        return false;
    if (ancestor == "/" || ancestor == path)
        return true;
    // The slash test keeps siblings apart: "/a/b" begins "/a/bc", but the character at index 4 is
    // 'c'.
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '/';
}

bool FolderEntries::identifyFolder(const std::string& path, Identity& identity)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Inode numbers repeat across devices, so the device belongs to the identity.
    identity = {(std::uint64_t)info.st_dev, (std::uint64_t)info.st_ino};
    return true;
}

} // namespace velkor
