#pragma once

#include "presets/FolderWalk.h"
#include "presets/PresetDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velkor
{

/** A folder of one kind of preset file (presets, sub-presets, sequences) and the work every manager of such a
    folder does the same way: the folder walk and its numbered menu (the last walk and menu kept for the many
    panels an editor may make), stepping through the listed files, the file commands with their questions
    (load a file, save over the shown file, save as, save as the default file, delete), and opening the
    folder.

    The manager keeps what differs: what a file holds and what a load applies (it writes through the save
    handler), which file is shown, what a delete does besides removing the file, and its own menu entries.
    Every save and every delete a command makes reports a failure with the same notice. The dialogs open
    over the dialog parent, held weakly, so an editor that closes while a manager lives on leaves no
    dangling parent; an answer acts only while the folder (and so its manager) exists.

    Menu ids are 1-based positions in folder-walk order, handed out afresh by every menu build. Message
    thread only. */
class PresetFolder
{
public:
    struct Settings
    {
        juce::File root;
        /** Without the dot ("preset"). */
        juce::String extension;
        /** The kind of file in the dialogs' texts, singular and capitalised ("Preset", "Sub Preset"). */
        juce::String kindName;
        /** The question before saving over the shown file; empty asks "Are you sure you want to overwrite the
            selected <kind>?". */
        juce::String overwriteShownQuestion;
        /** Column length of the menu (see FolderWalk::MenuOptions). */
        int itemsPerColumn = 25;
        /** A sub-menu's title; the folder's name when empty. */
        std::function<juce::String(const juce::File& folder)> folderTitle;
    };

    /** What the manager does for the commands. */
    struct Handlers
    {
        /** Writes the manager's state into the file and makes it the shown one; false when nothing was
            written. */
        std::function<bool(const juce::File&)> save;
        /** The file shown now (none when the manager shows none). */
        std::function<juce::File()> shownFile;
        /** The menu id of the shown file, -1 for none: where a step starts. */
        std::function<int()> currentId;
        /** Loads the listed file of a menu id: where a step ends. False when something newer overtook the
            load and it changed nothing: the step then leaves no trace. */
        std::function<bool(int)> loadListed;
    };

    PresetFolder(Settings settings, Handlers handlers);

    const juce::File& getRoot() const noexcept { return root; }
    const juce::String& getKindName() const noexcept { return kindName; }
    /** "*." + extension. */
    juce::String getFilePattern() const { return "*." + extension; }

    //==============================================================================================
    // Listing and menu

    /** The numbered menu of the folder walked afresh, or of the last walk (the same menu again when the
        shown file is the same). The ticked sub-menus hold the current file. */
    juce::PopupMenu buildMenu(FolderWalk::Listing listing, const juce::File& currentFile);

    /** The folder changed by the manager's hand: the next menu walks it afresh. */
    void forgetListing() noexcept { lastListing.reset(); }

    /** The listed file of a menu id, or a default File. */
    juce::File getFile(int id) const;
    int getNumFiles() const noexcept { return static_cast<int>(files.size()); }
    /** The listed id of the file a path names, the current one when it lists that file, or -1 (see
        FolderWalk::findListedId). */
    int findId(const juce::String& path, int currentId = -1) const
    {
        return FolderWalk::findListedId(files, path, currentId);
    }

    /** The id one step on from the current one, forwards or backwards, wrapping at the ends; 0 when
        nothing is listed. */
    int stepFrom(int currentId, bool forwards) const noexcept;

    /** Loads the listed file one step on from the current id; nothing when nothing is listed. A listed file
        that is gone since the menu was built is stepped past. A step whose file did not load (one that is no
        preset, say) still counts for the step right after it: while that file is still listed at the same
        id and the same file is shown, that step goes on from the file that failed, so that one such file
        never holds the walk. */
    void loadStep(bool forwards);

    /** The manager loaded something other than through a step (a menu entry, a file, the default, the
        clipboard): the next step starts from the shown file, whatever the last step did. */
    void forgetStep() noexcept { lastStep.reset(); }

    //==============================================================================================
    // Commands (each may ask first; the work then happens when the answer arrives)

    /** Asks for a file to load, starting at the given file or folder; the chosen file, when it exists, goes
        to the callback by the name its folder holds it under (see FolderWalk::asNamedInFolder). */
    void askToOpen(const juce::File& start, std::function<void(const juce::File&)> load);

    /** Saves over the shown file: at once when it is gone or Alt is held, else once the user agrees and
        while the same file is still shown. */
    void saveOverShown(const juce::File& target);

    /** Asks for a file to save into, starting at the given file or folder. The extension is added when
        missing, and an existing file is replaced only when the user agrees; a name the system takes for an
        existing file's (on Windows, one that differs only in case) is that file, asked about and saved
        under its own name. */
    void askToSaveAs(const juce::File& start);

    /** Saves into the default file, asking first when it exists. */
    void saveAsDefault(const juce::File& defaultFile);

    /** Asks before deleting the shown file; on yes, while it is still the one shown, deletes it (see
        deleteFile) and then calls back. A file that could not be deleted is reported, and the callback is
        not called. */
    void askToDelete(const juce::File& shown, std::function<void()> deleted);

    /** Removes the file by the name it was listed or loaded under, also one that is no UTF-8 (see
        UserFile::remove); true when it is gone, also when it was gone already. */
    static bool deleteFile(const juce::File& file);

    /** Opens the folder in the system's file manager, creating it when missing. */
    void openFolder() const;

    /** Saves through the handler and reports a failure; true when the file was written. The handler gets
        the file by the name its folder holds it under (see FolderWalk::asNamedInFolder: on Windows a name
        that differs only in case saves over that file, which keeps its name). The notice names the
        file ("The <kind> could not be saved to", then its path on a line of its own) and, after an empty
       line, why, in the user's words, from the error the write left (see UserFile::lastWriteError): a name or
       a path too long for the file system, a folder that cannot be written, a full disk, else the system's
        own text. */
    bool saveReporting(const juce::File& target);

    //==============================================================================================
    // Dialogs

    /** Replaces the dialogs (tests script them); null keeps the present ones. */
    void setDialogs(std::unique_ptr<PresetDialogs> newDialogs);
    PresetDialogs& getDialogs() noexcept { return *dialogs; }
    void setDialogParent(juce::Component* parent) noexcept { dialogParent = parent; }
    juce::Component* getDialogParent() const noexcept { return dialogParent.getComponent(); }

private:
    void saveChosen(const juce::File& chosen);
    bool isStillShown(const juce::File& file) const;
    juce::String kindInText() const { return kindName.toLowerCase(); }

    juce::File root;
    juce::String extension;
    juce::String kindName;
    juce::String overwriteShownQuestion;
    FolderWalk walk;
    FolderWalk::MenuOptions menuOptions;
    Handlers handlers;

    /** A step whose file did not load: its id, that file and the file shown after it. */
    struct Step
    {
        int id = -1;
        juce::File file;
        juce::File shownAfter;
    };
    /** Where the next step starts: right after a step whose file did not load, while the same file is listed
        at its id and the same file is shown, that id; else the manager's current id. */
    int stepStart() const;
    juce::File shownNow() const { return handlers.shownFile ? handlers.shownFile() : juce::File(); }

    std::optional<Step> lastStep;
    std::optional<FolderWalk::Folder> lastListing;
    juce::PopupMenu lastMenu;
    juce::File lastMenuCurrentFile;
    std::map<int, juce::File> files;

    std::unique_ptr<PresetDialogs> dialogs;
    juce::Component::SafePointer<juce::Component> dialogParent;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetFolder)
    JUCE_DECLARE_NON_COPYABLE(PresetFolder)
};

} // namespace velkor
