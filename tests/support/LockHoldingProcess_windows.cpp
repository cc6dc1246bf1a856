#include "support/LockHoldingProcess.h"

#include <windows.h>

#include <string>

namespace test_support
{

// The child is a small program of its own (LockHolderMain_windows.cpp): it opens the lock file as the
// settings' lock does, takes the lock with LockFileEx, answers 'y' or 'n' on its output and holds the lock
// until its input gives a byte or ends.
LockHoldingProcess::LockHoldingProcess(const juce::File& lockFile)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr, toChildPipe = nullptr, fromChildPipe = nullptr, childOutput = nullptr;

    if (!::CreatePipe(&childInput, &toChildPipe, &inheritable, 0))
        return;

    if (!::CreatePipe(&fromChildPipe, &childOutput, &inheritable, 0))
    {
        ::CloseHandle(childInput);
        ::CloseHandle(toChildPipe);
        return;
    }

    // Only the child's ends are inherited.
    ::SetHandleInformation(toChildPipe, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(fromChildPipe, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = nullptr;

    const auto program = juce::File(GORVANTH_LOCK_HOLDER).getFullPathName();
    const auto commandLine = "\"" + program + "\" \"" + lockFile.getFullPathName() + "\"";
    std::wstring writable(commandLine.toWideCharPointer());

    PROCESS_INFORMATION started = {};
    const bool created = ::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                          nullptr, nullptr, &startup, &started);
    ::CloseHandle(childInput);
    ::CloseHandle(childOutput);

    if (created)
    {
        ::CloseHandle(started.hThread);
        process = reinterpret_cast<std::intptr_t>(started.hProcess);
        toChild = reinterpret_cast<std::intptr_t>(toChildPipe);

        char answer = 'n';
        DWORD read = 0;
        holding = ::ReadFile(fromChildPipe, &answer, 1, &read, nullptr) && read == 1 && answer == 'y';
    }
    else
    {
        ::CloseHandle(toChildPipe);
    }

    ::CloseHandle(fromChildPipe);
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
        DWORD written = 0;
        ::WriteFile(reinterpret_cast<HANDLE>(toChild), &go, 1, &written, nullptr);
        ::CloseHandle(reinterpret_cast<HANDLE>(toChild));
        toChild = none;
    }

    if (process != none)
    {
        ::WaitForSingleObject(reinterpret_cast<HANDLE>(process), INFINITE);
        ::CloseHandle(reinterpret_cast<HANDLE>(process));
        process = none;
    }

    holding = false;
}

} // namespace test_support
