// The child of LockHoldingProcess on Windows: lock_holder <lock file>. Opens the file as the settings' lock
// does (shared for reading, writing and deleting, made when missing), takes an exclusive LockFileEx lock on
// all of it without waiting, writes 'y' (held) or 'n' to its output, and holds the lock until its input
// gives a byte or ends (the parent let go, or ended).
#include <windows.h>

#include <shellapi.h>

int main()
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    char answer = 'n';

    if (arguments != nullptr && count == 2)
    {
        const HANDLE file = ::CreateFileW(arguments[1], GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole = {};

        if (file != INVALID_HANDLE_VALUE &&
            ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                         &whole))
            answer = 'y';
    }

    DWORD done = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &done, nullptr);

    char go = 0;
    ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &go, 1, &done, nullptr);
    return answer == 'y' ? 0 : 1;
}
