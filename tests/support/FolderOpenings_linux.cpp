/*
 * Puts an inotify watch on one folder; its events queue in the kernel until count() drains them
 * into a running total.
 */
#include "support/FolderOpenings.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace test_support
{
FolderOpenings::FolderOpenings(const juce::File& folder)
    : watcher(inotify_init1(IN_NONBLOCK)),
      watch(inotify_add_watch(watcher, folder.getFullPathName().toRawUTF8(), IN_OPEN | IN_ONLYDIR))
{
}

FolderOpenings::~FolderOpenings()
{
    close(watcher);
}

bool FolderOpenings::isWatching() const
{
    return watcher >= 0 && watch >= 0;
}

int FolderOpenings::count()
{
    alignas(inotify_event) char buffer[65536];
    for (;;)
    {
        const auto bytes = read(watcher, buffer, sizeof(buffer));
        // The descriptor is non-blocking, so an empty queue gives -1 here and ends the loop.
        if (bytes <= 0)
            return openings;
        for (ssize_t offset = 0; offset < bytes;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if ((event->mask & IN_OPEN) != 0 && event->len == 0)
                ++openings; // the folder itself, not a file in it
            // Records vary in length: len bytes of name follow each header.
            offset += (ssize_t)sizeof(inotify_event) + event->len;
        }
    }
}
} // namespace test_support
