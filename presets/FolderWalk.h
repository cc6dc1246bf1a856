#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velkor
{

/** Lists a folder tree of files of chosen kinds (presets, sub-presets, samples, sequences) and turns the
    listing into a numbered menu, the way every file menu of the plug-in shows its folder.

    The walk never loops and never runs away: each folder is listed once by its real location, so a link to
    a folder already listed adds nothing; a link to the root or to a folder above it, or above the folder
    that holds the link, is not followed (a link to "/" would hold every file of the system); it descends
    at most maximumFolderDepth levels below the root and looks at no more than maximumEntries entries in
    all. A link to a folder elsewhere is followed. Files and folders are listed in natural order of their
    full paths (digits compare as numbers, case ignored); regular files are chosen by extension, case
    ignored, hidden ones included. A name that is no UTF-8 is listed as UserFile::nameOfEntry reads it.

    Also holds what the managers of such folders share about their files: finding the menu id of the file
    a stored path names, and writing a file checked. Message thread, or any one thread at a time. */
class FolderWalk
{
public:
    /** Deepest folder nesting the walk descends into below its root. */
    static constexpr int maximumFolderDepth = 16;
    /** Most folder entries one walk looks at: a walk that reaches it lists what it has found by then. */
    static constexpr int maximumEntries = 100000;

    /** One listed folder. */
    struct Folder
    {
        juce::File folder;
        /** The chosen files directly in the folder, in natural order. */
        juce::Array<juce::File> files;
        /** The folders directly in it that the walk entered, in natural order. */
        std::vector<Folder> subFolders;
    };

    /** Chooses files by extension, given without the dot ("preset", "wav"); an empty list takes every
        file. */
    explicit FolderWalk(juce::StringArray extensions);

    /** Lists the folder and the folders below it. A folder that does not exist lists nothing. */
    Folder walk(const juce::File& root) const;

    /** Which listing a manager builds its menu from: the folder walked afresh, or the listing of its last
        walk (when it has one and has changed nothing in the folder since), so that the many panels an
        editor may make share one walk. */
    enum class Listing
    {
        walkAfresh,
        lastWalk,
    };

    /** The chosen files directly in one folder, in natural order. */
    juce::Array<juce::File> listFiles(const juce::File& folder) const;

    /** Whether the file has one of the chosen extensions (case ignored). */
    bool isChosen(const juce::File& file) const;

    /** Sorts by full path in natural order, case ignored; paths that differ only in case (two files on
        Linux) in the order of their characters' values, so that they keep their places whichever the
        listing gave first. */
    static void sortNaturally(juce::Array<juce::File>& files);

    //==============================================================================================
    // Menus

    struct MenuOptions
    {
        /** Column length: a folder of at most five columns of files breaks after every full column. */
        int itemsPerColumn = 25;
        /** The shown file: the sub-menus of the folders that hold it are ticked. */
        juce::File currentFile;
        /** A sub-menu's title; the folder's name when empty. */
        std::function<juce::String(const juce::File& folder)> folderTitle;
    };

    /** The menu of a listing: each sub-folder that lists something as a sub-menu (enabled, no id), a
        separator, then the folder's files by name without extension. Ids run in walk order, sub-folders
        before files, each the number of entries in `ids` plus 1, and every file is entered in `ids`. */
    static juce::PopupMenu buildMenu(const Folder& listing, std::map<int, juce::File>& ids,
                                     const MenuOptions& options);

    /** A title that drops a sorting prefix: the text after the first " - " ("02 - Deep" shows as
        "Deep"), else the folder's name. */
    static juce::String titleAfterPrefix(const juce::File& folder);

    //==============================================================================================
    // Files of a listing

    /** The file a stored path names; none for an empty or relative path (such as one written on
        another platform). */
    static juce::File fileOfPath(const juce::String& path);

    /** The file by the name its folder holds it under, for a file the user named: where the system finds
        a file by another name than its own (Windows ignores case in names and keeps it: "my kick.preset"
        finds "My Kick.preset"), that file's own name, so that what is saved, shown and asked about is the
        file the menu lists. The file as given when nothing is there, and on Linux always. */
    static juce::File asNamedInFolder(const juce::File& file);

    /** The id whose file is the one the path names: the current id when its file is that one, else the
        lowest such id; -1 when the path is empty, names no existing file or one that is not listed. Two
        entries may hold one file (two names on disk that read as one name): the current one keeps its
        place, so that stepping from it goes on past the other. */
    static int findListedId(const std::map<int, juce::File>& ids, const juce::String& path,
                            int currentId = -1);

    /** Stepping through ids 1 to count: the id after the current one, wrapping to 1 after the last and
        starting at 1 when none (or one out of range) is current. */
    static int nextId(int currentId, int count);

    /** The id before the current one, wrapping to count before 1 and starting at count when none (or one
        out of range) is current. */
    static int previousId(int currentId, int count);

    /** Writes the element as an XML document (default text format) into the file, creating its folder; a
        link stays a link and the file it leads to takes the document. False when anything fails
        (UserFile::lastWriteError tells why); a file that was there is then left as it was. */
    static bool writeXmlFile(const juce::XmlElement& xml, const juce::File& file);

private:
    struct WalkState;
    struct SubFolder
    {
        juce::File file;
        /** Its path in the system's bytes. */
        std::string path;
    };

    void walkInto(Folder& listing, const std::string& path, int depth, WalkState& state) const;
    /** The folder's chosen files and, when asked for, the folders the walk may enter, each sorted. */
    void listInto(const juce::File& folder, const std::string& path, juce::Array<juce::File>& files,
                  std::vector<SubFolder>* folders, WalkState& state) const;
    /** isChosen for a name in the system's bytes. */
    bool isChosenName(const char* name) const;

    juce::StringArray extensions;
};

} // namespace velkor
