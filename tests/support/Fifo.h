#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support
{
/** A FIFO in place of a file, which notes whether anything opened it for reading. Such an open waits for a
    writer, so a watcher takes that part as soon as a reader waits: the reader's open returns and it reads an
    empty file, and the test goes on (and fails on wasOpenedForReading) instead of hanging. */
class Fifo
{
public:
    explicit Fifo(const juce::File& fileToMake) : file(fileToMake)
    {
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

    ~Fifo()
    {
        stop = true;
        watcher.join();
        file.deleteFile();
    }

    bool isMade() const noexcept { return made; }
    bool wasOpenedForReading() const noexcept { return opened; }
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    bool made = false;
    std::atomic<bool> stop{false}, opened{false};
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE(Fifo)
};
} // namespace test_support
