#pragma once

#include "guikit/SettingsFileLock.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace fenwood
{

class SettingsChanges;

/** The settings that are not part of a plug-in's state, kept in one tree per process and in one XML file
    shared with other processes.

    Every change of settingsTree is written to the file at once (message thread). The file is read when its
    name is set, and only when its bytes differ from what this object last read or wrote. Both directions
    take the inter-process lock "<file>.lock": a read waits at most loadTimeoutMs for it, a write at most
    saveTimeoutMs. An attempt that does not get the lock in time is retried from a timer until it succeeds,
    and a write never goes ahead while a read of the same file is still owed, so that settings stored by
    another process are never overwritten unread.

    Other processes write the same file. A write (and a read) therefore merges: when the file changed since
    this object last read or wrote it, the settings this process changed since then are laid over the file's
    and the tree takes the result; everything else comes from the file. The tree is never changed from
    inside one of its own change notices (the code that made the change may still be holding, or making, a
    node the merge would replace): a write that finds the file changed elsewhere then waits for the message
    loop's next turn, and the change is written, merged, just after. A setting is a property of a node
    (nodes named by their type), a node that is the only one of its type under its parent, or the whole list
    of children where a parent holds several of one type (such as the MIDI-learn mappings). A change made
    before the tree first held what the file holds (its read waits for another process's lock) joins what
    the file holds instead: a mapping learned then is added to those stored, one removed then takes away
    only that one (SettingsChanges).

    The file is replaced atomically (written beside it, then renamed into place), keeping its permissions.
    A file this user cannot write is never replaced, nor is one that exists but cannot be read, nor anything
    but a regular file (a device or a FIFO, in the file's place or where its link leads): changes then hold
    for the session only. Where the lock file cannot be made (a folder this user cannot write), the file
    is read without the lock and never written. A file that was read but is not a settings file is copied
    to "<file name>.unreadable" (or a numbered sibling) before anything can overwrite it, once for a given
    content: a copy already holding the same bytes is not made again, by this process or another. Where no
    copy can be written (a full disk), a plain file is renamed to the copy's name instead; a link is left as
    it is, with the file it leads to, until a copy can be made. */
class ApplicationSettings : public juce::ChangeBroadcaster,
                            private juce::Timer,
                            private juce::ValueTree::Listener,
                            public std::enable_shared_from_this<ApplicationSettings>
{
public:
    static constexpr int loadTimeoutMs = 500;
    static constexpr int saveTimeoutMs = 1000;
    static constexpr int retryIntervalMs = 250;

    /** The process-wide object: the living one, or a new one when every holder has let go. Any thread. */
    static std::shared_ptr<ApplicationSettings> getInstance();

    ~ApplicationSettings() override;

    /** Which call of setFileName a reader waits for: 0 for none. */
    using ReadTicket = juce::uint64;

    /** Chooses the file and reads it (unless it is the current one). Off the message thread the whole call
        is posted to the message thread; the answer is then its ticket (see isReadOwed), else 0. */
    ReadTicket setFileName(const juce::File& newFile);
    const juce::File& getFile() const noexcept { return file; }

    /** Reads the file into the tree when its contents changed since they were last read or written; sends
        a change message when it did. Runs by itself from setFileName. */
    void load();

    /** Writes the whole tree to the file. Runs by itself on every change of the tree. */
    void save();

    /** MD5 digest (lower-case hex) of the file contents last read or written. */
    const juce::String& getLastChecksum() const noexcept { return lastChecksum; }

    /** True while a read or write waits for the lock to be retried, or for a merge it could not make
        inside a change notice. */
    bool isRetryPending() const noexcept { return loadPending || savePending; }
    /** True while the tree may not hold the settings of the file named by the call with that ticket yet:
        that call still waits for the message thread, a read waits for the lock to be retried, or a read is
        taking the file into the tree right now. Calls of other tickets, posted before or after it, do not
        count. Message thread. */
    bool isReadOwed(ReadTicket named) const noexcept
    {
        return fileNamesRun < named || loadPending || copyingLoadedTree;
    }

    /** The settings a file holds, read as it is: no lock, no merge, nothing copied aside or written. An
        invalid tree when the file is absent, not a regular file, unreadable or not a settings file. */
    static juce::ValueTree readFile(const juce::File& fileToRead);

    /** Where a file that could not be read is kept. */
    juce::File getUnreadableCopyFile() const;

    juce::ValueTree settingsTree{"Settings"};

private:
    ApplicationSettings();

    void loadWithin(int timeoutMs);
    void saveWithin(int timeoutMs);

    /** What a read found in the file. */
    enum class FileState
    {
        read,        ///< taken into the tree, unchanged since last read or written, or missing
        replaceable, ///< no settings in it (empty, or not parsed and copied aside)
        mustStay     ///< nothing may be written now: it is not a regular file, or could not be read or
                     ///< copied aside (and is never overwritten), or it changed elsewhere while the tree
                     ///< may not change (mergeOwed)
    };

    /** Reads what the file holds now when it differs from what was last read or written, lays this
        process's own changes over it and makes the tree hold the result. Call under the lock where it can
        be had. */
    FileState mergeFileIntoTree(bool& treeChanged);

    /** Keeps the bytes of a file that did not parse beside it, unless a copy already holds them. */
    bool keepUnreadableFile(const juce::MemoryBlock& bytes, const juce::String& digest);

    void timerCallback() override;

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeRedirected(juce::ValueTree&) override {}

    juce::File file;
    juce::String lastChecksum;
    juce::String lastUnreadableChecksum; // of the file content last found broken and kept aside
    std::unique_ptr<SettingsChanges> ownChanges;
    SettingsFileLock lock;
    bool copyingLoadedTree = false;
    bool insideNotice = false; // in one of the tree's change notices: the tree must not change now
    bool mergeOwed = false;    // a write found the file changed elsewhere inside a notice
    bool loadPending = false;
    // setFileName calls posted to the message thread: their tickets are handed out in the order of the
    // message queue, so that the calls run in the order of their tickets.
    std::mutex postingNames;
    ReadTicket fileNamesPosted = 0; // under postingNames
    ReadTicket fileNamesRun = 0;    // message thread
    bool savePending = false;
    bool shuttingDown = false;

    JUCE_DECLARE_NON_COPYABLE(ApplicationSettings)
};

} // namespace fenwood
