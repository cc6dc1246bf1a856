#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velkor
{

/** The system's part of FolderWalk, one form per platform (FolderEntries_linux.cpp: opendir, stat and
    realpath; FolderEntries_windows.cpp: FindFirstFileW and the handle of a folder): a folder's entries, as
    the listing tells what they are, and what a path leads to. Paths are the system's: bytes on Linux,
    UTF-8 on Windows. */
class FolderEntries
{
public:
    enum class Kind
    {
        file,
        folder,
        /** A link, or an entry the listing does not tell: kindAfterLinks says what it leads to. */
        mayBeLink,
        other
    };

    /** Opens the folder's listing; nothing is listed when it cannot be read. */
    explicit FolderEntries(const std::string& folderPath);
    ~FolderEntries();

    /** The next entry's name ("." and ".." left out) and what it is; null at the end. The name lasts until
        the next call. */
    const char* next(Kind& kind);

    /** The path of the entry of the folder. */
    static std::string childPath(const std::string& folder, const char* name);

    /** What the path leads to after links; false when nothing is there (a dangling link). */
    static bool kindAfterLinks(const std::string& path, bool& isFile, bool& isFolder);

    /** The name the folder holds the path's entry under, or empty when nothing is there. The system may
        find an entry by a name that is not its own: Windows' file systems ignore case in names (and keep
        it), so "my kick.preset" finds "My Kick.preset", and this gives "My Kick.preset"; Linux finds a name
        only as it is written. A link's own name, not its target's. */
    static std::string nameOfEntryAt(const std::string& path);

    /** The real location of a path, links resolved, or empty when that fails. */
    static std::string realPathOf(const std::string& path);

    /** Whether `ancestor` is the real path `path` or one of the folders above it. */
    static bool isAncestorOrSelf(const std::string& ancestor, const std::string& path);

    /** A folder's identity on disk: links to one folder lead to the same. */
    struct Identity
    {
        std::uint64_t volume = 0;
        std::uint64_t index = 0;

        bool operator<(const Identity& other) const
        {
            return volume != other.volume ? volume < other.volume : index < other.index;
        }
    };

    /** The identity of the folder the path leads to; false when it leads to no folder. */
    static bool identifyFolder(const std::string& path, Identity& identity);

private:
    struct Listing;
    std::unique_ptr<Listing> listing;

    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;
};

} // namespace velkor
