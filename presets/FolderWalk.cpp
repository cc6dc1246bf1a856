#include "presets/FolderWalk.h"

#include <algorithm>
#include <filesystem>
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
    while (shared > 0 && start[shared - 1] != '/')
        --shared;
    return juce::jmax(0, shared - 1);
}

/** The real location of a folder, links resolved, or its own path when that fails. */
juce::String canonicalPath(const juce::File& folder)
{
    std::error_code error;
    const auto path = std::filesystem::canonical(folder.getFullPathName().toStdString(), error);
    return error ? folder.getFullPathName() : juce::String(path.string());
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
              [](const Entry& a, const Entry& b) { return a.key.compareNatural(b.key, false) < 0; });
    for (int i = 0; i < files.size(); ++i)
        files.getReference(i) = std::move(entries[static_cast<size_t>(i)].file);
}

juce::Array<juce::File> FolderWalk::listFiles(const juce::File& folder) const
{
    juce::Array<juce::File> files;
    listInto(folder, files, nullptr);
    return files;
}

void FolderWalk::listInto(const juce::File& folder, juce::Array<juce::File>& files,
                          juce::Array<juce::File>* folders) const
{
    // One pass over the folder's entries, each looked at once by the iterator, gives both lists.
    const auto wanted = folders != nullptr ? juce::File::findFilesAndDirectories : juce::File::findFiles;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, "*", wanted, juce::File::FollowSymlinks::no))
    {
        if (entry.isDirectory())
            folders->add(entry.getFile());
        else if (isChosen(entry.getFile()))
            files.add(entry.getFile());
    }
    sortNaturally(files);
    if (folders != nullptr)
        sortNaturally(*folders);
}

FolderWalk::Folder FolderWalk::walk(const juce::File& root) const
{
    Folder listing;
    listing.folder = root;
    juce::StringArray visited;
    if (root.isDirectory())
        walkInto(listing, 0, visited);
    return listing;
}

void FolderWalk::walkInto(Folder& listing, int depth, juce::StringArray& visited) const
{
    // A folder reached twice (through a link) or too deep down is not listed again.
    const auto realPath = canonicalPath(listing.folder);
    if (depth > maximumFolderDepth || visited.contains(realPath))
        return;
    visited.add(realPath);

    juce::Array<juce::File> folders;
    listInto(listing.folder, listing.files, &folders);
    for (const auto& child : folders)
    {
        Folder sub;
        sub.folder = child;
        walkInto(sub, depth + 1, visited);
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

int FolderWalk::findListedId(const std::map<int, juce::File>& ids, const juce::String& path)
{
    const auto current = fileOfPath(path);
    if (!current.existsAsFile())
        return -1;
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
    if (file == juce::File() || file.isDirectory())
        return false;
    return file.getParentDirectory().createDirectory() && xml.writeTo(file);
}

} // namespace velkor
