/*
 * Queues openings of one file through inotify from construction on, so await() also sees one that
 * came before it.
 */
#include "FileOpening.h"

#include <chrono>
#include <sys/inotify.h>
#include <unistd.h>

namespace presets_test
{
FileOpening::FileOpening(const juce::File& file)
    : watcher(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      watch(inotify_add_watch(watcher, file.getFullPathName().toRawUTF8(), IN_OPEN))
{
}

FileOpening::~FileOpening()
{
    // Closing the inotify descriptor drops its watch too.
    close(watcher);
}

bool FileOpening::isWatching() const
{
    return watcher >= 0 && watch >= 0;
}

bool FileOpening::await(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    alignas(inotify_event) char buffer[4096];
    // With nothing queued the non-blocking read fails at once, so this spins; a queued opening
    // counts even at timeout 0.
    while (read(watcher, buffer, sizeof(buffer)) <= 0)
        if (std::chrono::steady_clock::now() > end)
            return false;
    return true;
}
} // namespace presets_test
