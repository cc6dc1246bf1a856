#include "presets/PresetFolder.h"

#include "runtime/UserFile.h"

namespace velkor
{

PresetFolder::PresetFolder(Settings settings, Handlers givenHandlers)
    : root(settings.root), extension(settings.extension.trimCharactersAtStart(".")),
      kindName(settings.kindName), overwriteShownQuestion(settings.overwriteShownQuestion),
      walk(juce::StringArray{extension}), handlers(std::move(givenHandlers)),
      dialogs(std::make_unique<NativePresetDialogs>())
{
    if (overwriteShownQuestion.isEmpty())
        overwriteShownQuestion = "Are you sure you want to overwrite the selected " + kindInText() + "?";
    menuOptions.itemsPerColumn = juce::jmax(1, settings.itemsPerColumn);
    menuOptions.folderTitle = std::move(settings.folderTitle);
}

void PresetFolder::setDialogs(std::unique_ptr<PresetDialogs> newDialogs)
{
    if (newDialogs != nullptr)
        dialogs = std::move(newDialogs);
}

//==================================================================================================
// Listing and menu

juce::PopupMenu PresetFolder::buildMenu(FolderWalk::Listing listing, const juce::File& currentFile)
{
    if (listing == FolderWalk::Listing::lastWalk && lastListing.has_value() &&
        lastMenuCurrentFile == currentFile)
        return lastMenu;

    if (listing == FolderWalk::Listing::walkAfresh || !lastListing.has_value())
        lastListing = walk.walk(root);

    files.clear();
    auto options = menuOptions;
    options.currentFile = currentFile;
    lastMenu = FolderWalk::buildMenu(*lastListing, files, options);
    lastMenuCurrentFile = currentFile;
    return lastMenu;
}

juce::File PresetFolder::getFile(int id) const
{
    const auto found = files.find(id);
    return found != files.end() ? found->second : juce::File();
}

int PresetFolder::stepFrom(int currentId, bool forwards) const noexcept
{
    const auto count = getNumFiles();
    if (count == 0)
        return 0;
    return forwards ? FolderWalk::nextId(currentId, count) : FolderWalk::previousId(currentId, count);
}

int PresetFolder::stepStart() const
{
    if (lastStep.has_value() && getFile(lastStep->id) == lastStep->file && shownNow() == lastStep->shownAfter)
        return lastStep->id;
    return handlers.currentId ? handlers.currentId() : -1;
}

void PresetFolder::loadStep(bool forwards)
{
    auto id = stepStart();
    // The record serves this one step only; it is made again below when this step fails too.
    lastStep.reset();
    if (!handlers.loadListed)
        return;
    // Files deleted since the menu was built are stepped past; every listed id is tried once at most.
    for (auto tries = getNumFiles(); tries > 0; --tries)
    {
        id = stepFrom(id, forwards);
        const auto file = getFile(id);
        if (!UserFile::isRegularFile(file))
            continue;
        if (!handlers.loadListed(id))
            return;
        if (const auto shown = shownNow(); shown != file)
            lastStep = Step{id, file, shown};
        return;
    }
}

//==================================================================================================
// Commands

bool PresetFolder::isStillShown(const juce::File& file) const
{
    return handlers.shownFile && handlers.shownFile() == file;
}

bool PresetFolder::saveReporting(const juce::File& target)
{
    if (handlers.save && handlers.save(target))
        return true;
    dialogs->warn("Save " + kindName,
                  "The " + kindInText() + " could not be saved to\n" + target.getFullPathName(),
                  getDialogParent());
    return false;
}

void PresetFolder::askToOpen(const juce::File& start, std::function<void(const juce::File&)> load)
{
    juce::WeakReference<PresetFolder> self(this);
    dialogs->chooseFileToOpen("Load " + kindName, start, getFilePattern(), getDialogParent(),
                              [self, load = std::move(load)](const juce::File& chosen)
                              {
                                  if (self != nullptr && chosen.existsAsFile() && load)
                                      load(chosen);
                              });
}

void PresetFolder::saveOverShown(const juce::File& target)
{
    if (!UserFile::isRegularFile(target) || juce::ModifierKeys::currentModifiers.isAltDown())
    {
        saveReporting(target);
        return;
    }
    juce::WeakReference<PresetFolder> self(this);
    dialogs->confirm("Overwrite " + kindName, overwriteShownQuestion, getDialogParent(),
                     [self, target](bool ok)
                     {
                         // Only when the same file is still the one shown.
                         if (auto* folder = self.get();
                             folder != nullptr && ok && folder->isStillShown(target))
                             folder->saveReporting(target);
                     });
}

void PresetFolder::askToSaveAs(const juce::File& start)
{
    juce::WeakReference<PresetFolder> self(this);
    dialogs->chooseFileToSave("Save " + kindName + " As", start, getFilePattern(), getDialogParent(),
                              [self](const juce::File& chosen)
                              {
                                  if (auto* folder = self.get())
                                      folder->saveChosen(chosen);
                              });
}

void PresetFolder::saveChosen(const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    // The menu lists only files of the extension: one without it would never show up there.
    auto target = chosen;
    if (!target.hasFileExtension(extension))
        target = target.getSiblingFile(target.getFileName() + "." + extension);
    if (!target.exists())
    {
        saveReporting(target);
        return;
    }
    juce::WeakReference<PresetFolder> self(this);
    dialogs->confirm("Overwrite " + kindName,
                     "\"" + target.getFileName() + "\" already exists. Do you want to replace it?",
                     getDialogParent(),
                     [self, target](bool ok)
                     {
                         if (auto* folder = self.get(); folder != nullptr && ok)
                             folder->saveReporting(target);
                     });
}

void PresetFolder::saveAsDefault(const juce::File& defaultFile)
{
    defaultFile.getParentDirectory().createDirectory();
    if (!defaultFile.exists())
    {
        saveReporting(defaultFile);
        return;
    }
    juce::WeakReference<PresetFolder> self(this);
    dialogs->confirm("Overwrite Default " + kindName,
                     "Are you sure you want to overwrite the default " + kindInText() + "?",
                     getDialogParent(),
                     [self, defaultFile](bool ok)
                     {
                         if (auto* folder = self.get(); folder != nullptr && ok)
                             folder->saveReporting(defaultFile);
                     });
}

void PresetFolder::askToDelete(const juce::File& shown, std::function<void()> deleted)
{
    juce::WeakReference<PresetFolder> self(this);
    dialogs->confirm("Delete " + kindName,
                     "Are you sure you want to delete the selected " + kindInText() + "?", getDialogParent(),
                     [self, shown, deleted = std::move(deleted)](bool ok)
                     {
                         // The file that was shown when asked, and only while it is still shown.
                         auto* folder = self.get();
                         if (folder == nullptr || !ok || !folder->isStillShown(shown))
                             return;
                         if (!deleteFile(shown))
                             folder->dialogs->reportNotDeleted(folder->kindName, shown,
                                                               folder->getDialogParent());
                         else if (deleted)
                             deleted();
                     });
}

bool PresetFolder::deleteFile(const juce::File& file)
{
    return UserFile::remove(file) != UserFile::Removal::failed;
}

void PresetFolder::openFolder() const
{
    if (root.isDirectory() || root.createDirectory())
        root.startAsProcess();
}

} // namespace velkor
