#include "presets/FolderWalk.h"

#include "presets/FolderEntries.h"
#include "runtime/UserFile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace velkor
{
namespace
{
/** Where the paths' comparison may start: at the last separator of the part all of them share. The natural
    order of the full paths walks that part in step in both and leaves it just past that separator, as a
    comparison that starts at the separator does, so both give the same order; the files of one folder then
    compare by little more than their names. */
int sharedFolderEnd(const juce::Array<juce::File>& files)
{
    const auto first = files.getReference(0).getFullPathName();
    const auto* const start = first.toRawUTF8();
    auto shared = static_cast<int>(first.getNumBytesAsUTF8());
    for (const auto& file : files)
    {
        const auto* other = file.getFullPathName().toRawUTF8();
        int same = 0;
        while (same < shared && start[same] == other[same])
            ++same;
        shared = same;
    }
    while (shared > 0 && start[shared - 1] != juce::File::getSeparatorChar())
        --shared;
    return juce::jmax(0, shared - 1);
}

} // namespace

FolderWalk::FolderWalk(juce::StringArray chosenExtensions) : extensions(std::move(chosenExtensions))
{
    for (auto& extension : extensions)
        extension = extension.trimCharactersAtStart(".");
    extensions.removeEmptyStrings();
}

bool FolderWalk::isChosen(const juce::File& file) const
{
    if (extensions.isEmpty())
        return true;
    for (const auto& extension : extensions)
        if (file.hasFileExtension(extension))
            return true;
    return false;
}

bool FolderWalk::isChosenName(const char* name) const
{
    if (extensions.isEmpty())
        return true;

    const auto length = std::strlen(name);
    for (const auto& extension : extensions)
    {
        const auto* wanted = extension.toRawUTF8();
        const auto wantedLength = std::strlen(wanted);
        if (length > wantedLength && name[length - wantedLength - 1] == '.' &&
            ::strncasecmp(name + length - wantedLength, wanted, wantedLength) == 0)
            return true;
    }
    return false;
}

void FolderWalk::sortNaturally(juce::Array<juce::File>& files)
{
    if (files.size() < 2)
        return;

    // Each path's key (from the shared folder's last separator on) is made once, not at every comparison.
    struct Entry
    {
        juce::String key;
        juce::File file;
    };
    const auto from = sharedFolderEnd(files);
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(files.size()));
    for (const auto& file : files)
        entries.push_back(
            {juce::String(juce::CharPointer_UTF8(file.getFullPathName().toRawUTF8() + from)), file});

    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b)
              {
                  const auto order = a.key.compareNatural(b.key, false);
                  return order != 0 ? order < 0 : a.key.compare(b.key) < 0;
              });
    for (int i = 0; i < files.size(); ++i)
        files.getReference(i) = std::move(entries[static_cast<size_t>(i)].file);
}

/** What one walk carries from folder to folder. */
struct FolderWalk::WalkState
{
    std::set<FolderEntries::Identity> visited;
    /** The root's real path: a link to it or to a folder above it is not followed. */
    std::string realRoot;
    int entriesLeft = maximumEntries;
};

juce::Array<juce::File> FolderWalk::listFiles(const juce::File& folder) const
{
    juce::Array<juce::File> files;
    WalkState state;
    listInto(folder, UserFile::systemPath(folder), files, nullptr, state);
    return files;
}

void FolderWalk::listInto(const juce::File& folder, const std::string& path, juce::Array<juce::File>& files,
                          std::vector<SubFolder>* folders, WalkState& state) const
{
    FolderEntries entries(path);

    // The folder's own real path, made only when a link in it needs it.
    std::string realFolder;
    bool haveRealFolder = false;

    // One pass over the entries: most say what they are, so only links (and entries of file systems that
    // do not say) are looked up. Only chosen files and folders become juce::Files; names that are no UTF-8
    // read as text (see UserFile::nameOfEntry), and their folders are entered by their bytes.
    auto kind = FolderEntries::Kind::other;
    while (const char* name = entries.next(kind))
    {
        if (--state.entriesLeft < 0)
            break;

        const bool chosen = isChosenName(name);
        bool isFile = kind == FolderEntries::Kind::file;
        bool isFolder = kind == FolderEntries::Kind::folder;
        const bool mayBeLink = kind == FolderEntries::Kind::mayBeLink;

        if (mayBeLink && (chosen || folders != nullptr))
        {
            if (!FolderEntries::kindAfterLinks(FolderEntries::childPath(path, name), isFile, isFolder))
                continue; // a dangling link

            if (isFolder && folders != nullptr)
            {
                // A link that leads back to the root, to a folder above it or above this folder would walk
                // a tree that holds the walk itself (a link to "/" holds every file of the system).
                const auto target = FolderEntries::realPathOf(FolderEntries::childPath(path, name));
                if (!haveRealFolder)
                {
                    realFolder = FolderEntries::realPathOf(path);
                    haveRealFolder = true;
                }
                if (target.empty() || FolderEntries::isAncestorOrSelf(target, state.realRoot) ||
                    FolderEntries::isAncestorOrSelf(target, realFolder))
                    continue;
            }
        }

        if (isFile && chosen)
            files.add(folder.getChildFile(UserFile::nameOfEntry(name)));
        else if (isFolder && folders != nullptr)
            folders->push_back(
                {folder.getChildFile(UserFile::nameOfEntry(name)), FolderEntries::childPath(path, name)});
    }

    sortNaturally(files);
    if (folders != nullptr && folders->size() > 1)
    {
        juce::Array<juce::File> sorted;
        std::multimap<juce::String, std::string> paths; // two names on disk may read as one
        for (auto& sub : *folders)
        {
            sorted.add(sub.file);
            paths.emplace(sub.file.getFullPathName(), std::move(sub.path));
        }
        sortNaturally(sorted);
        folders->clear();
        for (const auto& file : sorted)
        {
            const auto found = paths.find(file.getFullPathName());
            folders->push_back({file, found->second});
            paths.erase(found);
        }
    }
}

FolderWalk::Folder FolderWalk::walk(const juce::File& root) const
{
    Folder listing;
    listing.folder = root;
    const auto path = UserFile::systemPath(root);
    WalkState state;
    state.realRoot = FolderEntries::realPathOf(path);
    if (!state.realRoot.empty())
        walkInto(listing, path, 0, state);
    return listing;
}

void FolderWalk::walkInto(Folder& listing, const std::string& path, int depth, WalkState& state) const
{
    // A folder reached twice (through a link) or too deep down is not listed again.
    FolderEntries::Identity identity;
    if (depth > maximumFolderDepth || state.entriesLeft <= 0 ||
        !FolderEntries::identifyFolder(path, identity) || !state.visited.insert(identity).second)
        return;

    std::vector<SubFolder> folders;
    listInto(listing.folder, path, listing.files, &folders, state);
    for (const auto& child : folders)
    {
        Folder sub;
        sub.folder = child.file;
        walkInto(sub, child.path, depth + 1, state);
        listing.subFolders.push_back(std::move(sub));
    }
}

juce::PopupMenu FolderWalk::buildMenu(const Folder& listing, std::map<int, juce::File>& ids,
                                      const MenuOptions& options)
{
    juce::PopupMenu menu;
    const auto& current = options.currentFile;
    for (const auto& sub : listing.subFolders)
    {
        auto subMenu = buildMenu(sub, ids, options);
        if (subMenu.getNumItems() == 0)
            continue;
        const auto title = options.folderTitle ? options.folderTitle(sub.folder) : sub.folder.getFileName();
        menu.addSubMenu(title, subMenu, true, nullptr,
                        current != juce::File() && current.isAChildOf(sub.folder));
    }
    menu.addSeparator();

    const auto columns = juce::jmax(1, options.itemsPerColumn);
    const auto breakColumns = listing.files.size() <= 5 * columns;
    for (const auto& file : listing.files)
    {
        const auto id = static_cast<int>(ids.size()) + 1;
        ids[id] = file;
        menu.addItem(id, file.getFileNameWithoutExtension(), true, false);
        if (breakColumns && menu.getNumItems() % columns == 0)
            menu.addColumnBreak();
    }
    return menu;
}

juce::String FolderWalk::titleAfterPrefix(const juce::File& folder)
{
    const auto name = folder.getFileName();
    return name.contains(" - ") ? name.fromFirstOccurrenceOf(" - ", false, false) : name;
}

juce::File FolderWalk::fileOfPath(const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

juce::File FolderWalk::asNamedInFolder(const juce::File& file)
{
    if (file == juce::File())
        return file;
    const auto name = FolderEntries::nameOfEntryAt(UserFile::systemPath(file));
    if (name.empty())
        return file;
    // A name that is no UTF-8 reads as the walk lists it, which is how the file was named already.
    const auto own = UserFile::nameOfEntry(name.c_str());
    return own == file.getFileName() ? file : file.getSiblingFile(own);
}

int FolderWalk::findListedId(const std::map<int, juce::File>& ids, const juce::String& path, int currentId)
{
    const auto current = fileOfPath(path);
    if (!UserFile::isRegularFile(current))
        return -1;
    if (const auto listed = ids.find(currentId); listed != ids.end() && listed->second == current)
        return currentId;
    for (const auto& [id, file] : ids)
        if (file == current)
            return id;
    // An unlisted file is not a menu entry: nothing in the menu is current.
    return -1;
}

int FolderWalk::nextId(int currentId, int count)
{
    return (currentId >= count || currentId < 1) ? 1 : currentId + 1;
}

int FolderWalk::previousId(int currentId, int count)
{
    return (currentId <= 1 || currentId > count) ? count : currentId - 1;
}

bool FolderWalk::writeXmlFile(const juce::XmlElement& xml, const juce::File& file)
{
    // A folder in the file's place is refused by the write, which tells why.
    if (!UserFile::makeFolderFor(file))
        return false;
    juce::MemoryOutputStream text;
    xml.writeTo(text);
    return UserFile::replaceWhole(file, text.getData(), text.getDataSize());
}

} // namespace velkor
