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
    this object last read or wrote it, what this process changed since it last wrote joins what the file
    holds, and the tree takes the result (SettingsChanges): a property set here is set in the file's node, a
    mapping learned here is added to those stored, one unlearned here takes away only that mapping, and
    removeAllOfType takes away every one, those another process stored included. Nothing another process
    stored is undone by a write here, and after its write the tree holds what the file holds. Another
    process's changes reach this tree when it next reads the file: at this process's next write (any change
    of a setting), or when the object is made again. The tree is never changed from inside one of its own
    change notices (the code that made the change may still be holding, or making, a node the merge would
    replace): a write that finds the file changed elsewhere then waits for the message loop's next turn, and
    the change is written, merged, just after.

    Between processes the later of two actions wins, whatever order their writes land in: a MIDI-learn mapping
    carries the time it was learned and a reset the time it was picked (makeStamp), and the join compares them
    (SettingsChanges): a reset takes away the mappings made before it and none made after it. A process that
    ends while another holds the lock waits at most quitTimeoutMs, then leaves what it changed beside the
   file, in "<file name>.pending-<time>-<process>-<random>" (made whole under a name no other process takes):
   the next process that reads or writes the file under the lock lays it over the file, writes the file and
    removes it.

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
    static constexpr int quitTimeoutMs = 100;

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

    /** Removes every child of the type from a node of the settings tree, and from the file's node too when it
        is next written: also the children another process stored there, where removing each child would take
        away only those equal to the tree's (a reset); but none that another process made after it (stamped
        settings_keys::madeAtKey). The node keeps the time as settings_keys::resetAtKey. Message thread. */
    void removeAllOfType(juce::ValueTree node, const juce::Identifier& type);

    /** A time for a change made now (a wall-clock time in milliseconds, which processes share): later than
        any this process made before or read in the file, so that an action made after another that this
        process had read counts as later, whatever the clock did meanwhile. Message thread. */
    juce::int64 makeStamp();

    /** Whether the tree has held what the named file holds: it was read (or found missing) since the name was
        set. Until then a change joins the file once it is read. Message thread. */
    bool hasTakenFile() const noexcept { return tookFile; }
    /** What the file held when the tree first took it, before this process's changes joined it: an empty
        tree when it was missing, an invalid one before. Message thread. */
    const juce::ValueTree& getFileAsFirstTaken() const noexcept { return fileAsFirstTaken; }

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

    /** The tree holds what the file holds from now on: its first such read is kept. */
    void noteFileTaken(const juce::ValueTree& fileTree);

    /** Writes the tree to the file (under the lock) and removes the pending files joined; false when the file
        is left as it is. */
    bool writeTree();

    /** The pending files beside the file, other processes' changes that wait to join it. */
    juce::Array<juce::File> findPendingFiles() const;
    /** A copy of the tree with the changes of the pending files laid over it, the oldest first; the files are
        remembered, to be removed once the file holding them is written. */
    juce::ValueTree joinPendingFiles(const juce::Array<juce::File>& pendingFiles,
                                     const juce::ValueTree& base);
    /** Where the file holds nothing to join them to (missing, or no settings), the tree takes the pending
        files. */
    FileState takePendingFiles(const juce::Array<juce::File>& pendingFiles, FileState state,
                               bool& treeChanged);
    /** Leaves this process's changes beside the file, for the next process that takes it. */
    void writePendingFile();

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
    bool tookFile = false;
    juce::ValueTree fileAsFirstTaken;
    bool copyingLoadedTree = false;
    bool insideNotice = false; // in one of the tree's change notices: the tree must not change now
    bool unrecorded = false;   // a change of the tree that the changes recorded carry already
    juce::int64 lastStamp = 0;
    juce::Array<juce::File> pendingFilesJoined; // by the last merge, in the tree now
    bool mergeOwed = false;                     // a write found the file changed elsewhere inside a notice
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
