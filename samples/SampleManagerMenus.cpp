// The sample slot's menus, its stepping through the folder and its file operations.
#include "samples/SampleManager.h"

#include "runtime/UserFile.h"
#include "samples/SampleNode.h"

#include <cmath>

namespace Harnwick
{
namespace
{
// Ids of the entries that are not files. They are negative because listed files are numbered from
// 1 and JUCE keeps 0 for a menu closed without a choice. The tick loop in addFolderToMenu looks
// only at ids above 0, and entries sharing actionId are told apart by their own action, not by the
// id.
constexpr int actionId = -1;
constexpr int clearId = -2;
/** Column length when the options give none: no column breaks. */
constexpr int unbrokenColumn = 1 << 20;

using Action = std::function<void(SampleManager&)>;

// The work hangs on the item's action, which JUCE calls when the entry is chosen, so nobody has to
// switch on the shared ids. The item keeps its own copy of the action and only a weak reference to
// the slot.
juce::PopupMenu::Item makeEntry(SampleManager& manager, int id, const juce::String& text, bool enabled,
                                Action action)
{
    juce::PopupMenu::Item item(text);
    item.itemID = id;
    item.isEnabled = enabled;
    // The menu lives on in the panel's combo box: an entry chosen after the slot is gone does nothing.
    item.action = [self = juce::WeakReference<SampleManager>(&manager), action = std::move(action)]
    {
        if (auto* slot = self.get())
            action(*slot);
    };
    return item;
}

/** An index in [0, count) from a draw in [0, 1): every index equally likely. */
int pickIndex(float draw, int count)
{
    // With 5 files a draw of 0.75 gives 3.75 and so index 3. The product is taken in double
    // because in float a draw just below 1 could round up to count; the limit also catches a
    // source that returns 1 itself. count must be at least 1, which both callers check first.
    return juce::jlimit(0, count - 1, (int)std::floor((double)draw * (double)count));
}
} // namespace

void SampleManager::setFileBrowser(std::unique_ptr<FileBrowser> newBrowser)
{
    // Null is ignored and the present browser stays, because revealing and opening the folder call
    // through fileBrowser without a check.
    if (newBrowser != nullptr)
        fileBrowser = std::move(newBrowser);
}

void SampleManager::setRandomSource(std::function<float()> source)
{
    // An empty function is allowed and brings back JUCE's system generator, since nextRandom tests
    // the source at each draw.
    randomSource = std::move(source);
}

float SampleManager::nextRandom()
{
    return randomSource ? randomSource() : juce::Random::getSystemRandom().nextFloat();
}

velkor::FolderWalk SampleManager::audioFileWalk() const
{
    // "*.wav;*.aiff;..." -> "wav", "aiff", ...: the walk compares extensions without regard to case.
    auto extensions = juce::StringArray::fromTokens(reader.getWildcard().removeCharacters("*"), ";", {});
    // A wildcard written as "*.wav; *.aiff" leaves a space in front of the second token, which
    // would otherwise be part of the extension that is compared.
    extensions.trim();
    return velkor::FolderWalk(extensions);
}

// Tries the stored path first and this machine's form of it second, so a file that exists where
// the path says wins. An empty path gives an empty File, which addFolderToMenu takes as nothing to
// tick.
juce::File SampleManager::shownFile() const
{
    const auto current = path.toString();
    if (current.isEmpty())
        return {};
    const auto file = velkor::FolderWalk::fileOfPath(current);
    if (file.existsAsFile())
        return file;
    const auto localForm = SampleNode::getLocalForm(current);
    // juce::File expects an absolute path, hence the test before one is built. The local form is
    // returned without looking whether it exists; without a usable one the caller gets the missing
    // original.
    return localForm.isNotEmpty() && juce::File::isAbsolutePath(localForm) ? juce::File(localForm) : file;
}

//==================================================================================================
// Menus

juce::PopupMenu SampleManager::getSamplePopupMenu()
{
    if (!folder.isDirectory())
        return {};

    // The map is emptied first so that ids start from 1 again; loadRandomSample counts on them
    // running from 1 to the map's size. currentId falls back to 0, the value for an unlisted file,
    // until the listing finds the current one.
    idMap.clear();
    currentId = 0;
    rootMenu = addFolderToMenu(folder);
    rootMenu.addItem(
        makeEntry(*this, actionId, "Random Sample", true, [](auto& m) { m.loadRandomSample(); }));
    rootMenu.addSeparator();

    const bool wavetables = isWavetableManager();
    // The menu is a member, so it is emptied here or each new listing would add its entries to the
    // old ones.
    manageMenu = {};
    manageMenu.addItem(makeEntry(*this, actionId,
                                 wavetables ? "Load Wavetable File..." : "Load Sample File...", true,
                                 [](auto& m) { m.loadSampleFileMenuButton(); }));
    manageMenu.addItem(makeEntry(*this, clearId, wavetables ? "Clear Wavetable" : "Clear Sample",
                                 currentId >= 0, [](auto& m) { m.clearSample(); }));
    manageMenu.addSeparator();
    manageMenu.addItem(makeEntry(*this, actionId,
                                 wavetables ? "Open Wavetables Folder" : "Open Samples Folder", true,
                                 [](SampleManager& m)
                                 {
                                     // Tested again on choosing, because the menu can stay in use
                                     // long after the folder was listed and the folder may be gone
                                     // by then.
                                     if (m.folder.isDirectory())
                                         m.fileBrowser->openFolder(m.folder);
                                 }));
    addExtraPopupMenuItems();
    // addSubMenu takes a copy of the menu, so the extra entries have to be in it before this call.
    rootMenu.addSubMenu(wavetables ? "Manage Wavetables" : "Manage Samples", manageMenu, true);

    syncCurrentIdFromPath();
    return rootMenu;
}

juce::PopupMenu SampleManager::addFolderToMenu(juce::File folderToList)
{
    if (!folder.isDirectory())
        return {};

    auto listing = audioFileWalk().walk(folderToList);
    // Only files directly in the slot's own folder are left out; those in its sub-folders stay. A
    // file left out here gets neither a menu entry nor an id.
    if (folderToList == folder && !options.listTopLevelFiles)
        listing.files.clear();

    velkor::FolderWalk::MenuOptions menuOptions;
    menuOptions.itemsPerColumn = options.itemsPerColumn > 0 ? options.itemsPerColumn : unbrokenColumn;
    // Uses the local form where needed, so a path stored on another machine still ticks the
    // matching file of this one.
    menuOptions.currentFile = shownFile();
    auto menu = velkor::FolderWalk::buildMenu(listing, idMap, menuOptions);

    // The current file's entry is ticked and gives the current id.
    if (menuOptions.currentFile != juce::File())
        for (juce::PopupMenu::MenuItemIterator entries(menu, true); entries.next();)
        {
            // The iterator goes into sub-menus too and hands out references, so the tick lands in
            // the menu that is returned. The map is searched with find because operator[] would
            // insert an empty file for an unknown id.
            auto& item = entries.getItem();
            const auto listed = idMap.find(item.itemID);
            if (item.itemID > 0 && listed != idMap.end() && listed->second == menuOptions.currentFile)
            {
                item.isTicked = true;
                currentId = item.itemID;
            }
        }
    return menu;
}

void SampleManager::addExtraPopupMenuItems()
{
    // Without listed files there are no reveal, rename or delete entries at all, not even disabled
    // ones.
    if (manageMenu.getNumItems() == 0 || idMap.empty())
        return;

    const auto revealText =
        isWavetableManager() ? "Reveal Wavetable In Explorer" : "Reveal Sample In Explorer";
    const bool hasPath = path.toString().isNotEmpty();
    // With no path, showDisabledEntries decides between greyed entries and none: the entries are
    // added, but hasPath keeps them disabled.
    if (hasPath || options.showDisabledEntries)
    {
        if (options.showReveal)
            manageMenu.addItem(makeEntry(*this, actionId, revealText, hasPath && currentId >= 0,
                                         [](auto& m) { m.revealSample(); }));
        if (options.showRename)
            manageMenu.addItem(makeEntry(*this, actionId, "Rename Sample", hasPath,
                                         [](auto& m) { m.renameSampleMenuButton(); }));
    }
    // JUCE drops a separator that would directly follow another, so entries left out by the
    // options do not leave a double line.
    manageMenu.addSeparator();
    if (options.showDelete)
        manageMenu.addItem(
            makeEntry(*this, actionId, "Delete Sample", true, [](auto& m) { m.deleteSampleMenuButton(); }));
    manageMenu.addSeparator();
}

//==================================================================================================
// Stepping

void SampleManager::loadNextSample()
{
    stepThroughFolder(1);
}

void SampleManager::loadPreviousSample()
{
    stepThroughFolder(-1);
}

// Works in two ways: a nonzero currentId steps through the numbered listing, while 0 means the
// file is not listed and its neighbours are read afresh from its own folder.
void SampleManager::stepThroughFolder(int direction)
{
    if (!folder.isDirectory())
        return;

    if (currentId != 0)
    {
        const int count = (int)idMap.size();
        if (count == 0)
            return;
        loadSampleById(direction > 0 ? velkor::FolderWalk::nextId(currentId, count)
                                     : velkor::FolderWalk::previousId(currentId, count));
    }
    else
    {
        const auto current = velkor::FolderWalk::fileOfPath(path.toString());
        if (path.toString().isEmpty())
            return;
        const auto files = audioFileWalk().listFiles(current.getParentDirectory());
        int position = -1;
        for (int i = 0; i < files.size(); ++i)
            if (files.getReference(i) == current)
                position = i;
        // Noted before the position is raised to 0, because afterwards a file that was not found
        // would look like the first one.
        const bool found = position >= 0;
        position = juce::jmax(0, position);
        juce::File chosen;
        // The step wraps at both ends: among a, b and c, forward from c gives a and back from a
        // gives c. With a single file it loads that file again.
        if (!files.isEmpty())
        {
            if (direction > 0)
                chosen = position + 1 < files.size() ? files[position + 1] : files.getFirst();
            else
                chosen = (position == 0 || !found) ? files.getLast() : files[position - 1];
        }
        // An empty folder leaves chosen as an empty File, which fails this test as well.
        if (chosen.existsAsFile())
            loadSampleFile(chosen);
    }
    // Raised even when the folder offered no file to load; the early returns above leave it as it
    // was.
    steppedFlag = true;
}

void SampleManager::loadRandomSample()
{
    if (!folder.isDirectory())
        return;

    if (currentId != 0)
    {
        const int count = (int)idMap.size();
        if (count == 0)
            return;
        // Ids start at 1 and indices at 0, hence the added 1: with 5 files a draw of 0.5 gives
        // index 2 and id 3. The current file can be drawn again.
        loadSampleById(1 + pickIndex(nextRandom(), count));
    }
    else
    {
        if (path.toString().isEmpty())
            return;
        const auto current = velkor::FolderWalk::fileOfPath(path.toString());
        const auto walk = audioFileWalk();
        // The search does not go into sub-folders, so an unlisted file is exchanged only for one
        // lying beside it.
        juce::Array<juce::File> files;
        for (const auto& file : current.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*",
                                                                            juce::File::FollowSymlinks::no))
            if (walk.isChosen(file))
                files.add(file);
        if (!files.isEmpty())
        {
            const auto chosen = files[pickIndex(nextRandom(), files.size())];
            if (chosen.existsAsFile())
                loadSampleFile(chosen);
        }
    }
    steppedFlag = true;
}

//==================================================================================================
// Delete

void SampleManager::deleteSampleMenuButton()
{
    if (currentId < 0)
        return;

    // The answer deletes the file that is current now, whatever the slot holds when it arrives.
    const auto listed = idMap.find(currentId);
    // The file is kept rather than its id, because a new listing while the box is open can give
    // the same id to another file.
    const auto file = listed != idMap.end() && currentId != 0 ? listed->second : juce::File();
    dialogs->confirm("Delete Sample", "Are you sure you want to delete the selected sample?",
                     dialogParent.getComponent(),
                     [self = juce::WeakReference<SampleManager>(this), file](bool ok)
                     {
                         if (auto* manager = self.get())
                             if (ok && file != juce::File())
                                 manager->deleteSampleFile(file);
                     });
}

void SampleManager::deleteSampleById(const int& id)
{
    const auto listed = idMap.find(id);
    if (id == 0 || listed == idMap.end())
        return;
    deleteSampleFile(listed->second);
}

// The disk comes first: the slot is changed only after the file has really been removed, so a
// failed or needless deletion leaves path, data and node as they were.
void SampleManager::deleteSampleFile(const juce::File& file)
{
    // Found by the name it is listed under, also one that is no UTF-8.
    switch (velkor::UserFile::remove(file))
    {
    case velkor::UserFile::Removal::removed:
        break;
    case velkor::UserFile::Removal::nothingThere:
        return;
    case velkor::UserFile::Removal::failed:
        dialogs->reportNotDeleted("Sample", file, dialogParent.getComponent());
        return;
    }

    // A slot that has moved on to another file keeps it.
    if (velkor::FolderWalk::fileOfPath(path.toString()) == file)
    {
        dropCurrentData();
        path = juce::String();
        customFile = false;
        clearInformation();
        syncCurrentIdFromPath();
        // Stored last, so that the node records the emptied path and the cleared information
        // instead of the deleted file's.
        storeSampleNode(true);
    }
    // Also raised when the slot holds another file, since the folder's contents have changed
    // either way.
    refreshFlag = true;
}

//==================================================================================================
// Rename

bool SampleManager::isUsableFileName(const juce::String& name)
{
    // The name ends up in getChildFile, which follows separators and parent steps, so "../kick"
    // would leave the folder. Dots inside a name are fine: "kick.v2" becomes "kick.v2.wav" for a
    // wav file.
    return name.trim().isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf("/\\") &&
           !name.containsChar(0);
}

void SampleManager::renameSampleMenuButton()
{
    // The prompt is answered later, so path and id are taken now and the path is compared again in
    // the callback.
    const auto pathAtStart = path.toString();
    if (pathAtStart.isEmpty())
        return;
    const int idAtStart = currentId;
    dialogs->askForText("Rename Sample", "Enter the new name of the sample:", getCurrentSampleName(),
                        dialogParent.getComponent(),
                        [self = juce::WeakReference<SampleManager>(this), pathAtStart,
                         idAtStart](const juce::String& name, bool ok)
                        {
                            auto* manager = self.get();
                            // Only the file that was named when the prompt opened is renamed.
                            if (manager == nullptr || !ok || manager->path.toString() != pathAtStart)
                                return;
                            manager->renameSample(idAtStart, name);
                        });
}

// Ends in one of four ways: only the path changes when the file is missing or the disk is to be
// left alone, the file is moved when the new name is free, an overwrite is confirmed first when it
// is taken, or nothing happens for unusable input.
void SampleManager::renameSample(const int& id, const juce::String& newName)
{
    if (id != 0 && idMap.find(id) == idMap.end())
        return;
    if (!isUsableFileName(newName))
        return;
    const auto current = velkor::FolderWalk::fileOfPath(path.toString());
    if (current == juce::File())
        return;
    // The old extension is put back, so "snare" for kick.wav gives snare.wav in the same folder.
    // Where file names ignore case juce::File compares them that way too, so a change of case
    // alone counts as the file's own name.
    const auto target = current.getParentDirectory().getChildFile(newName + current.getFileExtension());
    // The file's own name: nothing to do (a move onto itself would delete it first).
    if (target == current || target.getParentDirectory() != current.getParentDirectory() ||
        target.isDirectory())
        return;

    // There is nothing to move on disk, so only the slot's path and node take the new name, and
    // only if the id is still the current one.
    if (!current.existsAsFile())
    {
        if (id == currentId)
        {
            path = target.getFullPathName();
            syncCurrentIdFromPath();
            refreshFlag = true;
            storeSampleNode(false);
        }
        return;
    }

    // An existing target is left untouched for an unlisted file unless replaceForCustomFiles is
    // set: id 0 is then merely repointed, while id 7 goes on to the overwrite question below.
    if (!options.renameFilesOnDisk || (target.exists() && id == 0 && !options.replaceForCustomFiles))
    {
        repointTo(id, target);
        return;
    }
    if (!target.exists())
    {
        moveTo(id, current, target);
        return;
    }

    const auto title = "\"" + newName + current.getFileExtension() + "\" already exists.";
    // id comes in as a reference, perhaps to currentId itself, but the capture copies its value,
    // so the callback compares the id from the time of asking with the one current when the answer
    // arrives.
    dialogs->confirm(title, "Are you sure you want to overwrite the sample?", dialogParent.getComponent(),
                     [self = juce::WeakReference<SampleManager>(this), id, current, target](bool ok)
                     {
                         auto* manager = self.get();
                         if (manager == nullptr || !ok || !current.existsAsFile() || target == current)
                             return;
                         // moveFileTo deletes the existing target first.
                         if (!current.moveFileTo(target))
                             return;
                         // By now the file has been renamed whatever the slot holds. The path and
                         // node follow only if the slot still has the same id and the same file;
                         // otherwise they belong to another sample.
                         if (id == manager->currentId &&
                             velkor::FolderWalk::fileOfPath(manager->path.toString()) == current)
                         {
                             manager->setCurrentIdFromPath(target.getFullPathName());
                             manager->path = target.getFullPathName();
                             manager->syncCurrentIdFromPath();
                             manager->refreshFlag = true;
                             manager->storeSampleNode(false);
                         }
                     });
}

void SampleManager::repointTo(const int& id, const juce::File& target)
{
    if (id != currentId)
        return;
    path = target.getFullPathName();
    // 0 marks the file as unlisted, so the next step goes through the folder of the new path
    // instead of the numbered listing.
    currentId = 0;
    refreshFlag = true;
    storeSampleNode(false);
}

void SampleManager::moveTo(const int& id, const juce::File& current, const juce::File& target)
{
    // The order of the two tests matters: the move is tried first, so a file that is no longer
    // current is still renamed on disk, and a failed move leaves the slot's path and node
    // unchanged.
    if (!current.moveFileTo(target) || id != currentId)
        return;
    path = target.getFullPathName();
    syncCurrentIdFromPath();
    refreshFlag = true;
    storeSampleNode(false);
}

//==================================================================================================
// Reveal

void SampleManager::revealSample()
{
    const auto current = path.toString();
    if (current.isEmpty())
        return;
    const auto file = velkor::FolderWalk::fileOfPath(current);
    if (file.existsAsFile())
    {
        fileBrowser->reveal(file);
        return;
    }
    // Unlike shownFile, this also requires the local form to exist, since there is nothing to show
    // for a missing file; if neither place has it, nothing happens.
    const auto localForm = SampleNode::getLocalForm(current);
    if (localForm.isNotEmpty() && juce::File::isAbsolutePath(localForm) &&
        juce::File(localForm).existsAsFile())
        fileBrowser->reveal(juce::File(localForm));
}

} // namespace Harnwick
