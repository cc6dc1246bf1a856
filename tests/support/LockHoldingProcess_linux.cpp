/*
 * Forks a child that takes a write lock on the file with fcntl and reports over one pipe whether
 * it got it, while a second pipe keeps it waiting. Releasing wakes the child and reaps it, and the
 * lock goes with the process.
 */
#include "support/LockHoldingProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support
{

LockHoldingProcess::LockHoldingProcess(const juce::File& lockFile)
{
    int toChildPipe[2];
    int fromChildPipe[2];

    if (::pipe(toChildPipe) != 0 || ::pipe(fromChildPipe) != 0)
        return;

    // Built before the fork, as the child of a process with several threads may find the allocator
    // locked for good.
    const std::string path = lockFile.getFullPathName().toStdString();
    const int pid = ::fork();

    if (pid == 0)
    {
        // Child: only plain system calls from here on.
        ::close(toChildPipe[1]);
        ::close(fromChildPipe[0]);

        char answer = 'n';
        const int handle = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);

        if (handle >= 0)
        {
            // The zeroed l_len stretches the lock to the end of the file, however long it grows.
            struct flock request = {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;

            if (::fcntl(handle, F_SETLK, &request) == 0)
                answer = 'y';
        }

        (void)::write(fromChildPipe[1], &answer, 1);

        char go;
        (void)::read(toChildPipe[0], &go, 1);
        ::_exit(0);
    }

    ::close(toChildPipe[0]);
    ::close(fromChildPipe[1]);
    toChild = toChildPipe[1];

    if (pid > 0)
    {
        process = pid;
        char answer = 'n';
        // A child that dies without answering closes the last write end, so the read gives 0 and
        // holding stays false.
        holding = ::read(fromChildPipe[0], &answer, 1) == 1 && answer == 'y';
    }

    ::close(fromChildPipe[0]);
}

LockHoldingProcess::~LockHoldingProcess()
{
    release();
}

void LockHoldingProcess::release()
{
    if (toChild != none)
    {
        const char go = 'g';
        (void)::write((int)toChild, &go, 1);
        ::close((int)toChild);
        toChild = none;
    }

    if (process != none)
    {
        int status = 0;
        ::waitpid((pid_t)process, &status, 0);
        process = none;
    }

    holding = false;
}

} // namespace test_support
