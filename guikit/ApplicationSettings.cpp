#include "guikit/ApplicationSettings.h"

#include "guikit/SettingsChanges.h"
#include "runtime/OutsideXml.h"
#include "runtime/UserFile.h"

#include <juce_cryptography/juce_cryptography.h>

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

    // A write still owed because another process held the lock gets one last chance.
    if (savePending && !loadPending)
    {
        shuttingDown = true;
        saveWithin(saveTimeoutMs);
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

    if (mergeFileIntoTree(treeChanged) == FileState::read && treeChanged)
        sendChangeMessage();
}

ApplicationSettings::FileState ApplicationSettings::mergeFileIntoTree(bool& treeChanged)
{
    treeChanged = false;

    if (!file.existsAsFile())
    {
        noteFileTaken({});
        return FileState::read;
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

    if (digest == lastChecksum)
        return FileState::read;

    if (digest == lastUnreadableChecksum)
        return FileState::replaceable; // kept aside already

    const auto text = textOf(bytes);
    const auto parsed = readSettings(text);

    if (!parsed.isValid())
    {
        if (text.trim().isEmpty())
            return FileState::replaceable;

        return keepUnreadableFile(bytes, digest) ? FileState::replaceable : FileState::mustStay;
    }

    // Inside a notice of the tree the merge could take away a node that the change's own code is holding
    // or still making (getOrCreateChildWithName hands out the node it has just added): it waits.
    if (insideNotice)
    {
        mergeOwed = true;
        return FileState::mustStay;
    }

    // What this process changed since it last wrote the file joins what the file holds.
    const auto merged = ownChanges->applyTo(parsed, settingsTree);
    ownChanges->keepEntriesAsTheyAre(settingsTree);
    noteFileTaken(parsed);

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

    // A file this user cannot write is left as it is (renaming over it would replace it with one that can
    // be written); the changes hold for the session, and are written should it become writable.
    if (velkor::UserFile::isWriteProtected(file))
        return;

    if (!file.getParentDirectory().createDirectory())
        return;

    juce::MemoryOutputStream text;
    text << settingsTree.toXmlString();
    text.writeByte(0);

    // A link stays a link: the file it leads to takes the settings.
    if (!velkor::UserFile::replaceWhole(file, text.getData(), text.getDataSize()))
        return;

    lastChecksum = juce::MD5(file).toHexString();
    ownChanges->clear();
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
    ownChanges->allRemoved(settingsTree, node, type);

    bool removedAny = false;

    for (int i = node.getNumChildren(); --i >= 0;)
    {
        if (node.getChild(i).hasType(type))
        {
            node.removeChild(i, nullptr);
            removedAny = true;
        }
    }

    // The file may hold such children where the tree held none (another process stored them, or the file
    // has not been read yet): the removal is written all the same.
    if (!removedAny)
        save();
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
    if (!copyingLoadedTree)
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
