#pragma once

#include <csignal>
#include <sys/resource.h>

namespace test_support
{
/** While it lives, no file of this process can grow past the given size: a write beyond it fails with EFBIG
    (the signal that would end the process is ignored meanwhile), as on a disk that is full. Needs no root
    and no small file system. The whole process is bound: hold it only around the code under test. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        held = ::getrlimit(RLIMIT_FSIZE, &previous) == 0;
        rlimit bound = previous;
        bound.rlim_cur = bytes;
        held = held && ::setrlimit(RLIMIT_FSIZE, &bound) == 0;
    }

    ~FileSizeLimit()
    {
        if (held)
            ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

    /** Whether the limit is in force (a hard limit below it makes it fail). */
    bool isHeld() const noexcept { return held; }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    bool held = false;
    void (*previousHandler)(int) = SIG_DFL;
};
} // namespace test_support
