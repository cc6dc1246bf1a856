#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velkor
{

/** The one road by which the program reads a file from the user's folders, or one the user chose: presets,
    the default preset, the settings file, the layout file, samples, sequences and MIDI files; the one by
    which it replaces such a file whole (presets, the settings file, sequences, MIDI exports); and the one by
    which it removes a file the user deleted (presets, sub-presets, samples).

    Only regular files are read (a link to one counts as one). Opening a FIFO for reading waits until
    something writes into it, and a device may never end: such a file is refused without being opened for
    reading, and what is opened is checked again on the open descriptor, so nothing waits on it.

    Names on disk are bytes. One that is not valid UTF-8 would read as an empty name in a juce::String and
    could not be found again; `nameOfEntry` reads each byte outside a valid UTF-8 sequence as the Latin-1
    character of that value, and `systemPath` finds the file again from the name so read. Every function
    here takes a juce::File whose name may have come from `nameOfEntry`. */
class UserFile
{
public:
    /** The name of a folder entry as text: UTF-8 as it is, a byte outside a valid sequence as the Latin-1
        character of its value (never empty for a non-empty name). */
    static juce::String nameOfEntry(const char* bytes);

    /** The path the system knows the file by: its path in UTF-8 when something is there, else the
        entries whose names read as the path's names (see nameOfEntry), else its path in UTF-8. */
    static std::string systemPath(const juce::File& file);

    /** Whether the file is a regular file (after links), without opening it. */
    static bool isRegularFile(const juce::File& file);

    /** Whether the name is a link itself (a symbolic link; on Windows any reparse point). */
    static bool isLink(const juce::File& file);

    /** Whether something is there that this user may not write (the file a link leads to counts). */
    static bool isWriteProtected(const juce::File& file);

    /** The whole regular file, when it holds at most maxBytes; false for anything else or when reading
        fails. */
    static bool loadData(const juce::File& file, juce::MemoryBlock& data, std::size_t maxBytes = SIZE_MAX);

    /** The whole regular file as text (UTF-8, or UTF-16 with a byte-order mark), as
        juce::File::loadFileAsString reads it; false as loadData. */
    static bool loadText(const juce::File& file, juce::String& text, std::size_t maxBytes = SIZE_MAX);

    /** A stream over the regular file, or null. */
    static std::unique_ptr<juce::InputStream> openForReading(const juce::File& file);

    /** Replaces the file whole with the bytes, or makes it with them.

        A link stays a link: the file it leads to (through any chain of links, a dangling one included) is
        the one replaced. The bytes go into a new file beside that one, every write, the flush to the disk
        and the close checked; the new file takes the permissions of the one it replaces and is then renamed
        over it, so that anyone reading finds the old bytes or the new ones, never a part. Only a regular
        file is replaced: where the name (or the file its links lead to) is a folder, a device or a FIFO,
        nothing is written and false returned. When anything fails (a full disk, a size limit, a folder that
        cannot be written) the new file is removed and false returned: the old file stays as it was, or
        there is still none.

        The bytes are on the disk before the rename, so that the file survives a crash of the system whole,
        unless leaveToSystem is given: for files that are made again when they are found cut short, where
        waiting for the disk at each would cost more than it keeps. */
    enum class Sync
    {
        waitForDisk,
        leaveToSystem
    };
    static bool replaceWhole(const juce::File& file, const void* data, std::size_t size,
                             Sync sync = Sync::waitForDisk);

    /** Makes the file with the bytes where nothing is there, as replaceWhole writes it, but never over
        anything: the new file takes the name only while it is free, so that a file made meanwhile under it
        (by the user, on another thread or in another process) stays as it is, and false is returned. */
    static bool makeWhole(const juce::File& file, const void* data, std::size_t size,
                          Sync sync = Sync::waitForDisk);

    /** Makes the folder the file goes in, with the folders above it, where it is missing; true when it is
        there. A file in the place of one of the folders is never replaced, and nothing is made for a file
        whose name or path is over the limits (see lastWriteError). */
    static bool makeFolderFor(const juce::File& file);

    /** Why the last replaceWhole, makeWhole or makeFolderFor of the calling thread failed: the system's
        error number of the step that failed (as errno), or 0 when it succeeded or none was called since
        forgetWriteError. A name longer than its folder's file system takes, or a path longer than the
        system takes, gives ENAMETOOLONG before anything is written; a write that stops short without an
        error number (a full disk) gives ENOSPC; anything but a regular file in the file's place (a folder,
        a device, a FIFO) gives EISDIR, a file where a folder of the path should be ENOTDIR, and links that
        go round ELOOP. */
    static int lastWriteError() noexcept;
    static void forgetWriteError() noexcept;

    /** The most bytes a name may have in the folder (its file system's limit, 255 on most), and the most a
        whole path may have. A name's bytes are those of its UTF-8 form: a letter outside ASCII takes two
        to four. */
    static std::size_t longestName(const juce::File& folder);
    static std::size_t longestPath() noexcept;

    /** The length of the file's name as longestName counts it: the bytes of its UTF-8 form on Linux, its
        UTF-16 units on Windows (whose limits count those). */
    static std::size_t lengthOfName(const juce::File& file);

    /** The system's own words for an error lastWriteError gave. On Windows, an error with no errno
        counterpart is given as the negative of Windows' own error code. */
    static juce::String errorInWords(int error);

    /** Removes the file, found as every read finds it (see systemPath), so that a file listed or opened
        under a name that is no UTF-8 is the one removed. A link is removed itself, not the file it leads
        to. A folder is never removed: a folder in the file's place stays, and the removal fails. */
    enum class Removal
    {
        removed,
        /** Nothing was there to remove. */
        nothingThere,
        /** Something is still there: a folder, or a file this user may not remove. */
        failed
    };
    static Removal remove(const juce::File& file);

private:
    static bool writeWhole(const juce::File& file, const void* data, std::size_t size, Sync sync,
                           bool replacing);
};

} // namespace velkor
