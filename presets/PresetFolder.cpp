#include "presets/PresetFolder.h"

#include "runtime/UserFile.h"

#include <cerrno>

namespace velkor
{

namespace
{
/** A count with its thousands grouped ("4,095"). */
juce::String inFigures(std::size_t count)
{
    auto digits = juce::String((juce::uint64)count);
    for (auto at = digits.length() - 3; at > 0; at -= 3)
        digits = digits.substring(0, at) + "," + digits.substring(at);
    return digits;
}

/** The file's path for a message: whole up to a length that a box shows over the editor, else its start and
    its end (the name) around an ellipsis. */
juce::String pathInText(const juce::File& file)
{
    constexpr int longestShown = 1000, startShown = 400;
    const auto path = file.getFullPathName();
    if (path.length() <= longestShown)
        return path;
    return path.substring(0, startShown) + juce::String(juce::CharPointer_UTF8(" \xe2\x80\xa6 ")) +
           path.substring(path.length() - (longestShown - startShown));
}

/** Why a write into the file failed, in the user's words, from the system's error number; empty for none. */
juce::String reasonInText(const juce::File& file, int error)
{
    switch (error)
    {
    case 0:
        return {};
    case ENAMETOOLONG:
    {
        const auto path = UserFile::systemPath(file);
        const auto nameBytes = UserFile::lengthOfName(file);
        const auto limit = UserFile::longestName(file.getParentDirectory());
        if (nameBytes > limit)
            return "The name is too long for the file system: a file name may have at most " +
                   inFigures(limit) + " bytes there, and this one has " + inFigures(nameBytes) +
                   juce::String(juce::CharPointer_UTF8(" (a letter such as \xc3\xa9 takes two)")) +
                   ". Choose a shorter name.";
        for (const auto& folderName :
             juce::StringArray::fromTokens(juce::String(path), juce::File::getSeparatorString(), {}))
            if ((std::size_t)folderName.getNumBytesAsUTF8() > limit)
                return "A folder's name on the path is too long for the file system: a name may have at "
                       "most " +
                       inFigures(limit) + " bytes there. Choose another folder.";
        return "The path is too long for the file system: a path may have at most " +
               inFigures(UserFile::longestPath()) +
               " bytes. Choose a shorter name or a folder nearer the top.";
    }
    case EACCES:
    case EPERM:
        return "The folder cannot be written: you have no permission to save files in it. Choose another "
               "folder.";
    case EROFS:
        return "The folder cannot be written: it is on a disk that is read-only. Choose another folder.";
    case ENOSPC:
#ifdef EDQUOT // Windows reports a full quota as a full disk.
    case EDQUOT:
#endif
    case EFBIG:
        return "The disk is full (or the file is larger than the system allows): the file could not be "
               "written "
               "whole. The old file, if there was one, is unchanged.";
    case EISDIR:
        return "Something that is no file (a folder, say) has this name already. Choose another name.";
    case ENOTDIR:
        return "A file is in the way: a folder on the path is a file. Choose another folder.";
    default:
        return "The system reported: " + UserFile::errorInWords(error) + ".";
    }
}
} // namespace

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

bool PresetFolder::saveReporting(const juce::File& named)
{
    // Saved over a file the system finds by the name given (on Windows, one that differs in case), the
    // file keeps its own name, and the state names it as the menu lists it.
    const auto target = FolderWalk::asNamedInFolder(named);
    UserFile::forgetWriteError();
    if (handlers.save && handlers.save(target))
        return true;
    auto message = "The " + kindInText() + " could not be saved to\n" + pathInText(target);
    if (const auto reason = reasonInText(target, UserFile::lastWriteError()); reason.isNotEmpty())
        message << "\n\n" << reason;
    dialogs->warn("Save " + kindName, message, getDialogParent());
    return false;
}

void PresetFolder::askToOpen(const juce::File& start, std::function<void(const juce::File&)> load)
{
    juce::WeakReference<PresetFolder> self(this);
    dialogs->chooseFileToOpen("Load " + kindName, start, getFilePattern(), getDialogParent(),
                              [self, load = std::move(load)](const juce::File& chosen)
                              {
                                  if (self != nullptr && chosen.existsAsFile() && load)
                                      load(FolderWalk::asNamedInFolder(chosen));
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
    // A name the system takes for an existing file's (on Windows, one that differs only in case) is that
    // file: the question names it as the menu lists it, and the save keeps that name.
    target = FolderWalk::asNamedInFolder(target);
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
