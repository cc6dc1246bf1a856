#pragma once

#include <juce_core/juce_core.h>

namespace test_support
{
/** Counts how often a folder is opened for listing while this lives, as the system reports each opening: the
    kernel's inotify on Linux. Windows reports changes of a folder but never that it was read: there it
   watches nothing. */
class FolderOpenings
{
public:
    explicit FolderOpenings(const juce::File& folder);
    ~FolderOpenings();

    bool isWatching() const;

    /** The openings reported so far. */
    int count();

private:
    int watcher = -1, watch = -1;
    int openings = 0;
};
} // namespace test_support
