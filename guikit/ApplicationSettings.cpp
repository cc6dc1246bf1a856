#include "guikit/ApplicationSettings.h"

#include "guikit/SettingsChanges.h"
#include "guikit/SettingsKeys.h"
#include "runtime/OutsideXml.h"
#include "runtime/UserFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <unistd.h> // getpid (MinGW declares it there too, through process.h)

namespace fenwood
{

namespace
{
juce::String digestOf(const juce::MemoryBlock& bytes)
{
    return juce::MD5(bytes).toHexString();
}

/** The file's text up to the zero byte that ends it (or all of it when there is none). */
juce::String textOf(const juce::MemoryBlock& bytes)
{
    auto* data = static_cast<const char*>(bytes.getData());
    size_t length = 0;

    while (length < bytes.getSize() && data[length] != 0)
        ++length;

    return juce::String::fromUTF8(data, (int)length);
}

/** The settings a file's bytes hold; an invalid tree when they are not a settings file. Strict: a file
    that parses only in part (cut short, say) counts as unreadable, so that it is kept instead of being
    replaced by the part that could be read; so does one the outside-XML check refuses. */
juce::ValueTree readSettings(const juce::String& text)
{
    if (!velkor::OutsideXml::isAcceptable(text))
        return {};

    juce::XmlDocument document(text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};

    return juce::ValueTree::fromXml(*xml);
}

/** What a pending file's name adds to the settings file's: ".pending-" and the time, process and random
    number that make it one no other process takes. */
const char* const pendingInfix = ".pending-";
const juce::Identifier writtenAtKey{"written-at"};
} // namespace

std::shared_ptr<ApplicationSettings> ApplicationSettings::getInstance()
{
    static juce::SpinLock instanceLock;
    static std::weak_ptr<ApplicationSettings> instance;

    const juce::SpinLock::ScopedLockType hold(instanceLock);

    if (auto existing = instance.lock())
        return existing;

    std::shared_ptr<ApplicationSettings> created(new ApplicationSettings());
    instance = created;
    return created;
}

ApplicationSettings::ApplicationSettings() : ownChanges(std::make_unique<SettingsChanges>())
{
    settingsTree.addListener(this);
}

ApplicationSettings::~ApplicationSettings()
{
    settingsTree.removeListener(this);
    stopTimer();

    // A write still owed because another process held the lock gets one last, short chance (it joins the
    // file whether or not it was read yet); when the lock stays busy, the changes wait beside the file for
    // the next process that takes it.
    if (savePending)
    {
        shuttingDown = true;
        saveWithin(quitTimeoutMs);

        if (savePending)
            writePendingFile();
    }
}

ApplicationSettings::ReadTicket ApplicationSettings::setFileName(const juce::File& newFile)
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        const std::lock_guard<std::mutex> inQueueOrder(postingNames);
        const auto ticket = ++fileNamesPosted;
        juce::MessageManager::callAsync(
            [self = shared_from_this(), newFile, ticket]
            {
                self->setFileName(newFile);
                self->fileNamesRun = ticket;
            });
        return ticket;
    }

    if (newFile == file)
        return 0;

    stopTimer();
    file = newFile;
    lock.setLockFile(file.getSiblingFile(file.getFileName() + ".lock"));
    lastChecksum = {};
    lastUnreadableChecksum = {};
    ownChanges->clear();
    tookFile = false;
    fileAsFirstTaken = {};
    loadPending = false;
    savePending = false;

    load();
    return 0;
}

juce::File ApplicationSettings::getUnreadableCopyFile() const
{
    return file.getSiblingFile(file.getFileName() + ".unreadable");
}

void ApplicationSettings::load()
{
    loadWithin(loadTimeoutMs);
}

juce::ValueTree ApplicationSettings::readFile(const juce::File& fileToRead)
{
    juce::MemoryBlock bytes;

    if (!velkor::UserFile::isRegularFile(fileToRead) || !velkor::UserFile::loadData(fileToRead, bytes))
        return {};

    return readSettings(textOf(bytes));
}

void ApplicationSettings::save()
{
    if (copyingLoadedTree)
        return; // the tree is being filled from the file: the file already holds it

    if (loadPending)
    {
        // The file has not been read yet; writing now would overwrite what another process stored.
        savePending = true;
        return;
    }

    if (savePending && isTimerRunning())
        return; // the retry writes the whole tree, this change included, without waiting here again

    saveWithin(saveTimeoutMs);

    if (mergeOwed)
    {
        // Written, merged, as soon as the notice is over; later changes of this turn join that write.
        mergeOwed = false;
        savePending = true;
        startTimer(1);
    }
}

void ApplicationSettings::loadWithin(int timeoutMs)
{
    if (file == juce::File())
        return;

    const SettingsFileLock::ScopedHold hold(lock, timeoutMs);

    if (hold.isBusy())
    {
        loadPending = true;
        startTimer(retryIntervalMs);
        return;
    }

    loadPending = false;

    // Without a lock file (a folder this user cannot write) the settings are read all the same: the file is
    // only ever replaced whole, so what is read is one complete version of it.
    bool treeChanged = false;
    const auto found = mergeFileIntoTree(treeChanged);

    // Pending files taken into the tree join the file now, so that they are not taken again.
    if (found != FileState::mustStay && hold.isHeld() && !pendingFilesJoined.isEmpty())
        writeTree();

    if (treeChanged)
        sendChangeMessage();
}

ApplicationSettings::FileState ApplicationSettings::mergeFileIntoTree(bool& treeChanged)
{
    treeChanged = false;
    pendingFilesJoined.clear();
    const auto pendingFiles = findPendingFiles();

    if (!file.existsAsFile())
    {
        noteFileTaken({});
        return takePendingFiles(pendingFiles, FileState::read, treeChanged);
    }

    // Something other than a regular file (a FIFO, a device), itself or where its link leads, is neither
    // read nor replaced: reading it could wait for ever, and it is not the settings' to take. The changes
    // hold for the session, as for a file this user cannot write.
    if (!velkor::UserFile::isRegularFile(file))
        return FileState::mustStay;

    // A file this user cannot read stays where it is, untouched: nothing is known of what it holds.
    juce::MemoryBlock bytes;

    if (!velkor::UserFile::loadData(file, bytes))
        return FileState::mustStay;

    const auto digest = digestOf(bytes);

    if (digest == lastChecksum && pendingFiles.isEmpty())
        return FileState::read;

    if (digest == lastUnreadableChecksum)
        return takePendingFiles(pendingFiles, FileState::replaceable, treeChanged); // kept aside already

    const auto text = textOf(bytes);
    const auto parsed = readSettings(text);

    if (!parsed.isValid())
    {
        if (text.trim().isEmpty())
            return takePendingFiles(pendingFiles, FileState::replaceable, treeChanged);

        if (!keepUnreadableFile(bytes, digest))
            return FileState::mustStay;

        return takePendingFiles(pendingFiles, FileState::replaceable, treeChanged);
    }

    // Inside a notice of the tree the merge could take away a node that the change's own code is holding
    // or still making (getOrCreateChildWithName hands out the node it has just added): it waits.
    if (insideNotice)
    {
        mergeOwed = true;
        return FileState::mustStay;
    }

    // What processes that quit while another held the lock left beside the file joins it first, then what
    // this process changed since it last wrote the file.
    const auto joined = joinPendingFiles(pendingFiles, parsed);
    const auto merged = ownChanges->applyTo(joined, settingsTree);
    ownChanges->keepEntriesAsTheyAre(settingsTree);
    noteFileTaken(joined);

    {
        const juce::ScopedValueSetter<bool> quiet(copyingLoadedTree, true);
        treeChanged = SettingsChanges::syncTree(settingsTree, merged);
    }

    lastChecksum = digest;
    return FileState::read;
}

void ApplicationSettings::saveWithin(int timeoutMs)
{
    if (file == juce::File())
        return;

    const SettingsFileLock::ScopedHold hold(lock, timeoutMs);

    if (hold.isBusy())
    {
        savePending = true;

        if (!shuttingDown)
            startTimer(retryIntervalMs);

        return;
    }

    savePending = false;

    // Without the lock (no lock file can be made beside the file) nothing is written: the changes hold
    // for the session.
    if (!hold.isHeld())
        return;

    // Another process may have written the file since: its settings stay, except those changed here.
    bool treeChanged = false;
    const auto found = mergeFileIntoTree(treeChanged);

    if (treeChanged)
        sendChangeMessage();

    if (found == FileState::mustStay)
        return;

    writeTree();
}

bool ApplicationSettings::writeTree()
{
    // A file this user cannot write is left as it is (renaming over it would replace it with one that can
    // be written); the changes hold for the session, and are written should it become writable.
    if (velkor::UserFile::isWriteProtected(file))
        return false;

    if (!file.getParentDirectory().createDirectory())
        return false;

    juce::MemoryOutputStream text;
    text << settingsTree.toXmlString();
    text.writeByte(0);

    // A link stays a link: the file it leads to takes the settings.
    if (!velkor::UserFile::replaceWhole(file, text.getData(), text.getDataSize()))
        return false;

    lastChecksum = juce::MD5(file).toHexString();
    ownChanges->clear();

    // The file holds them now. Removed only after the write: a pending file joined twice (the process ended
    // in between) gives what it gave once, its entries being stamped.
    for (const auto& joined : pendingFilesJoined)
        velkor::UserFile::remove(joined);

    pendingFilesJoined.clear();
    return true;
}

juce::int64 ApplicationSettings::makeStamp()
{
    lastStamp = std::max(
        {juce::Time::currentTimeMillis(), lastStamp + 1, SettingsChanges::latestStampIn(settingsTree) + 1});
    return lastStamp;
}

juce::Array<juce::File> ApplicationSettings::findPendingFiles() const
{
    juce::Array<juce::File> found;

    if (file == juce::File())
        return found;

    // Only names of the form this class makes: the settings file's, the infix, digits, letters a to f and
    // dashes. A file being written has another name (UserFile writes beside, under a hidden one).
    const auto prefix = file.getFileName() + pendingInfix;

    for (const auto& entry :
         file.getParentDirectory().findChildFiles(juce::File::findFiles, false, prefix + "*"))
    {
        const auto name = entry.getFileName();

        if (name.startsWith(prefix) && name.length() > prefix.length() &&
            name.substring(prefix.length()).containsOnly("0123456789abcdef-"))
            found.add(entry);
    }

    return found;
}

juce::ValueTree ApplicationSettings::joinPendingFiles(const juce::Array<juce::File>& pendingFiles,
                                                      const juce::ValueTree& base)
{
    struct Pending
    {
        juce::int64 writtenAt;
        SettingsChanges changes;
        juce::ValueTree tree;
    };
    std::vector<Pending> pending;

    for (const auto& pendingFile : pendingFiles)
    {
        // One that cannot be read as pending changes (none of this class writes such) goes with the others.
        juce::MemoryBlock bytes;
        Pending read{};

        if (velkor::UserFile::loadData(pendingFile, bytes))
        {
            const auto saved = readSettings(textOf(bytes));

            if (SettingsChanges::fromPendingTree(saved, read.changes, read.tree))
            {
                read.writtenAt = SettingsChanges::stampOf(saved, writtenAtKey);
                pending.push_back(std::move(read));
            }
        }

        pendingFilesJoined.add(pendingFile);
    }

    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& a, const Pending& b) { return a.writtenAt < b.writtenAt; });

    auto joined = base.createCopy();

    for (const auto& changes : pending)
        joined = changes.changes.applyTo(joined, changes.tree);

    return joined;
}

ApplicationSettings::FileState
ApplicationSettings::takePendingFiles(const juce::Array<juce::File>& pendingFiles, FileState state,
                                      bool& treeChanged)
{
    if (pendingFiles.isEmpty())
        return state;

    if (insideNotice)
    {
        mergeOwed = true;
        return FileState::mustStay;
    }

    const auto joined = joinPendingFiles(pendingFiles, settingsTree);
    const juce::ScopedValueSetter<bool> quiet(copyingLoadedTree, true);
    treeChanged = SettingsChanges::syncTree(settingsTree, joined);
    return state;
}

void ApplicationSettings::writePendingFile()
{
    if (file == juce::File() || ownChanges->isEmpty())
        return;

    ownChanges->keepEntriesAsTheyAre(settingsTree);
    auto pending = ownChanges->toPendingTree(settingsTree);
    const auto writtenAt = makeStamp();
    pending.setProperty(writtenAtKey, writtenAt, nullptr);
    const auto text = pending.toXmlString();

    // Made whole under a name no other process makes: should one be there all the same, another is tried.
    juce::Random random;

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto name = file.getFileName() + pendingInfix + juce::String(writtenAt) + "-" +
                          juce::String((int)::getpid()) + "-" +
                          juce::String::toHexString(random.nextInt64()).toLowerCase();

        if (velkor::UserFile::makeWhole(file.getSiblingFile(name), text.toRawUTF8(),
                                        text.getNumBytesAsUTF8()))
            return;
    }
}

void ApplicationSettings::noteFileTaken(const juce::ValueTree& fileTree)
{
    if (tookFile)
        return;

    tookFile = true;
    fileAsFirstTaken = fileTree.isValid() ? fileTree : juce::ValueTree(settingsTree.getType());
}

void ApplicationSettings::removeAllOfType(juce::ValueTree node, const juce::Identifier& type)
{
    const auto stamp = makeStamp();
    ownChanges->allRemoved(settingsTree, node, type, stamp);

    for (int i = node.getNumChildren(); --i >= 0;)
        if (node.getChild(i).hasType(type))
            node.removeChild(i, nullptr);

    // The node keeps the time of the reset. The reset recorded carries it into the file as the later of its
    // own and the file's; recorded as a property, it would be set over a later one. Its change is written
    // whether or not the tree held children: the file may hold some where the tree held none (another
    // process stored them, or the file has not been read yet).
    const juce::ScopedValueSetter<bool> carried(unrecorded, true);
    node.setProperty(settings_keys::resetAtKey, stamp, nullptr);
}

bool ApplicationSettings::keepUnreadableFile(const juce::MemoryBlock& bytes, const juce::String& digest)
{
    // One copy of a given content, however many times and by however many processes it is found broken:
    // a copy that holds the same bytes already is enough.
    const auto first = getUnreadableCopyFile();
    const auto copies = first.getParentDirectory().findChildFiles(
        juce::File::findFiles, false, first.getFileNameWithoutExtension() + "*" + first.getFileExtension());

    for (const auto& copy : copies)
    {
        juce::MemoryBlock held;

        if (copy.getSize() == (juce::int64)bytes.getSize() &&
            velkor::UserFile::loadData(copy, held, bytes.getSize()) && held == bytes)
        {
            lastUnreadableChecksum = digest;
            return true;
        }
    }

    const auto copy = first.exists() ? first.getNonexistentSibling(false) : first;

    // Written beside the copy and renamed into place, so that no other process finds half a copy.
    if (!velkor::UserFile::replaceWhole(copy, bytes.getData(), bytes.getSize()))
    {
        // No room for a copy: the file itself is kept under that name, and the next save writes a new one.
        // Not a link, though: renaming it would move the link and leave the file it leads to behind, and
        // the next save would put a plain file in the link's place. The file stays untouched until a copy
        // can be made (a later change tries again).
        if (velkor::UserFile::isLink(file) || !file.moveFileTo(copy))
            return false;
    }

    lastUnreadableChecksum = digest;
    return true;
}

void ApplicationSettings::valueTreePropertyChanged(juce::ValueTree& node, const juce::Identifier& property)
{
    if (!copyingLoadedTree && !unrecorded)
        ownChanges->propertyChanged(settingsTree, node, property);

    const juce::ScopedValueSetter<bool> notice(insideNotice, true);
    save();
}

void ApplicationSettings::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    if (!copyingLoadedTree)
        ownChanges->childAdded(settingsTree, parent, child);

    const juce::ScopedValueSetter<bool> notice(insideNotice, true);
    save();
}

void ApplicationSettings::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (!copyingLoadedTree)
        ownChanges->childRemoved(settingsTree, parent, child);

    const juce::ScopedValueSetter<bool> notice(insideNotice, true);
    save();
}

void ApplicationSettings::timerCallback()
{
    stopTimer(); // an attempt that misses the lock again restarts it

    if (loadPending)
        loadWithin(0);

    if (!loadPending && savePending)
        saveWithin(0);
}

} // namespace fenwood
