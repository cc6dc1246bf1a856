#pragma once

#include <juce_events/juce_events.h>

namespace Harnwick
{
/** Watches folders for added, removed or changed entries and tells its listeners on the message thread.
    It looks twice a second at what each folder holds directly (names, sizes and modification times), and
    only while it has a folder to watch. */
class FolderWatcher : private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Something directly in the folder was added, removed or changed. */
        virtual void folderChanged(const juce::File& folder) = 0;
    };

    static constexpr int pollIntervalMs = 500;

    FolderWatcher() = default;
    ~FolderWatcher() override;

    void addFolder(const juce::File& folder);
    void removeFolder(const juce::File& folder);
    void removeAllFolders();
    int getNumFolders() const noexcept { return (int)folders.size(); }

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

private:
    struct Watched
    {
        juce::File folder;
        juce::int64 contents = 0;
    };

    static juce::int64 fingerprintOf(const juce::File& folder);
    void timerCallback() override;

    std::vector<Watched> folders;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE(FolderWatcher)
};
} // namespace Harnwick
