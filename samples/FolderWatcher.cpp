/*
 * Polls folders on a timer: addFolder stores a hash of what the folder holds, timerCallback
 * compares it with a fresh one and tells the listeners of differences, and the timer runs only
 * while a folder is listed.
 */
#include "samples/FolderWatcher.h"

namespace Harnwick
{
FolderWatcher::~FolderWatcher()
{
    stopTimer();
}

juce::int64 FolderWatcher::fingerprintOf(const juce::File& folder)
{
    juce::String text;
    for (const auto& entry :
         folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false,
                               "*", juce::File::FollowSymlinks::no))
        text << entry.getFileName() << '\n'
             << entry.getSize() << '\n'
             << entry.getLastModificationTime().toMilliseconds() << '\n';
    // An empty folder and a missing one both leave the text empty; the flipped lowest bit tells
    // them apart, so deleting an empty folder counts as a change.
    return text.hashCode64() ^ (juce::int64)folder.isDirectory();
}

void FolderWatcher::addFolder(const juce::File& folder)
{
    for (const auto& watched : folders)
        if (watched.folder == folder)
            return;
    // The hash is taken now, so what the folder already holds is not reported.
    folders.push_back({folder, fingerprintOf(folder)});
    startTimer(pollIntervalMs);
}

void FolderWatcher::removeFolder(const juce::File& folder)
{
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const Watched& watched) { return watched.folder == folder; }),
                  folders.end());
    if (folders.empty())
        stopTimer();
}

void FolderWatcher::removeAllFolders()
{
    folders.clear();
    stopTimer();
}

void FolderWatcher::timerCallback()
{
    // A listener may change the list while it is told: walk a copy of the folders.
    std::vector<juce::File> changed;
    for (auto& watched : folders)
    {
        const auto now = fingerprintOf(watched.folder);
        if (now != watched.contents)
        {
            // Stored before the listeners are told, so one change is reported once.
            watched.contents = now;
            changed.push_back(watched.folder);
        }
    }
    for (const auto& folder : changed)
        listeners.call([&](Listener& listener) { listener.folderChanged(folder); });
}
} // namespace Harnwick
