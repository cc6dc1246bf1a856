/*
 * Makes a FIFO, then has a thread try its writing end every 5 ms, setting opened once a reader has
 * been there.
 */
#include "support/Fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support
{
Fifo::Fifo(const juce::File& fileToMake) : file(fileToMake)
{
    // mkfifo fails on a path that exists, so the old entry goes first.
    file.deleteRecursively();
    file.getParentDirectory().createDirectory();
    made = ::mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
    watcher = std::thread(
        [this]
        {
            while (!stop)
            {
                // Opening the writing end without waiting succeeds only while a reader has it open.
                const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
}

Fifo::~Fifo()
{
    // Must come before join(), which would otherwise wait for a loop that never ends.
    stop = true;
    watcher.join();
    file.deleteFile();
}
} // namespace test_support
