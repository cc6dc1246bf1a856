/*
 * Runs the agent as a second copy of this binary through CreateProcessW, joined to the test by two
 * anonymous pipes. The agent inherits its pipe ends and finds their handle values in an
 * environment variable, while its home folder takes the place of the local application-data
 * folder. After the start the test closes its copies of the agent's ends, so that the agent alone
 * keeps them open. Commands and answers then go back and forth one line at a time, and quit waits
 * for the process and judges its exit code.
 */
#include "SharedSettingsAgent.h"

#include <windows.h>

#include <cwchar>
#include <map>
#include <string>

namespace shared_settings
{
namespace
{
const wchar_t* const agentPipesVariable = L"GORVANTH_AGENT_PIPES";

/** This process's environment with some variables set anew, as a block for CreateProcessW. */
std::wstring environmentWith(const std::map<std::wstring, std::wstring>& changes)
{
    // The block is a run of "name=value" strings, each closed by a null character, with one more
    // null after the last. A variable to be changed is left out of the copy first and appended
    // afterwards, so it stands there once, with its new value.
    std::wstring block;
    if (auto* strings = ::GetEnvironmentStringsW())
    {
        for (auto* entry = strings; *entry != 0; entry += wcslen(entry) + 1)
        {
            const std::wstring text(entry);
            // The search starts at 1 because Windows keeps entries whose names begin with an
            // equals sign: "=C:=C:\work" has the name "=C:", where a search from 0 would find an
            // empty one.
            const auto name = text.substr(0, text.find(L'=', 1));
            bool replaced = false;
            // Windows ignores case in variable names, so an inherited "LocalAppData" must give way
            // to "LOCALAPPDATA" too.
            for (const auto& change : changes)
                replaced = replaced || ::_wcsicmp(change.first.c_str(), name.c_str()) == 0;
            if (!replaced)
                block += text + L'\0';
        }
        ::FreeEnvironmentStringsW(strings);
    }
    for (const auto& change : changes)
        block += change.first + L'=' + change.second + L'\0';
    return block + L'\0';
}
} // namespace

juce::File settingsFileBelow(const juce::File& home)
{
    return home.getChildFile("Velkor").getChildFile("Gorvanth").getChildFile("Gorvanth.settings");
}

AgentProcess::AgentProcess(const juce::File& home, const juce::String& name)
    : log(home.getChildFile(name + ".log"))
{
    // Makes both ends of each pipe inheritable at first; the test's own ends lose that again
    // below. If the agent held a copy of toAgent, its reads would not find the pipe closed after
    // the test had gone.
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE commandsEnd = nullptr, toAgent = nullptr, fromAgent = nullptr, answersEnd = nullptr;
    if (!::CreatePipe(&commandsEnd, &toAgent, &inheritable, 0))
        return;
    if (!::CreatePipe(&fromAgent, &answersEnd, &inheritable, 0))
    {
        ::CloseHandle(commandsEnd);
        ::CloseHandle(toAgent);
        // toChild and process are still none here, so ask returns empty and the destructor has
        // nothing to close.
        return;
    }
    // Only the agent's ends and its log are inherited.
    ::SetHandleInformation(toAgent, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(fromAgent, HANDLE_FLAG_INHERIT, 0);
    toChild = reinterpret_cast<std::intptr_t>(toAgent);
    fromChild = reinterpret_cast<std::intptr_t>(fromAgent);

    // The sharing flags let what() read the log while the agent still has it open for writing.
    const HANDLE output = ::CreateFileW(log.getFullPathName().toWideCharPointer(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;

    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    // The quotes keep a path with spaces in one argument. The text is copied into a string of its
    // own because CreateProcessW may write to the buffer it is given.
    std::wstring commandLine = ("\"" + self +
                                "\" --gtest_also_run_disabled_tests"
                                " --gtest_filter=SettingsSharedByProcesses.DISABLED_Agent")
                                   .toWideCharPointer();

    // The user's local application-data folder, where the settings and presets lie, follows the variable
    // that the test programs' wine prefix names it by (tools/wine-run.sh).
    const std::wstring homePath(home.getFullPathName().toWideCharPointer());
    // An inherited handle has the same value in the child, so the value can be passed as text:
    // handles 420 and 432 become "420,432", which AgentLink turns back into its commands and
    // answers ends.
    auto environment = environmentWith(
        {{L"GORVANTH_LOCAL_APP_DATA", homePath},
         {L"LOCALAPPDATA", homePath},
         {agentPipesVariable, std::to_wstring(reinterpret_cast<std::intptr_t>(commandsEnd)) + L"," +
                                  std::to_wstring(reinterpret_cast<std::intptr_t>(answersEnd))}});

    PROCESS_INFORMATION started = {};
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr, &startup,
                         &started))
    {
        ::CloseHandle(started.hThread);
        // This handle stays open until quit or the destructor closes it: both wait on it, and quit
        // reads the exit code through it.
        process = reinterpret_cast<std::intptr_t>(started.hProcess);
    }

    // The agent's ends are its own now: once it ends, a read here finds the pipe closed.
    ::CloseHandle(commandsEnd);
    ::CloseHandle(answersEnd);
    if (output != INVALID_HANDLE_VALUE)
        ::CloseHandle(output);
}

AgentProcess::~AgentProcess()
{
    // After quit there is no process left to end here, only the pipes to close. TerminateProcess
    // returns before the process is gone, hence the wait.
    if (process != none)
    {
        ::TerminateProcess(reinterpret_cast<HANDLE>(process), 1);
        ::WaitForSingleObject(reinterpret_cast<HANDLE>(process), INFINITE);
        ::CloseHandle(reinterpret_cast<HANDLE>(process));
    }
    if (toChild != none)
        ::CloseHandle(reinterpret_cast<HANDLE>(toChild));
    if (fromChild != none)
        ::CloseHandle(reinterpret_cast<HANDLE>(fromChild));
}

juce::String AgentProcess::ask(const juce::String& command)
{
    const auto line = command.toStdString() + "\n";
    DWORD done = 0;
    // An agent that never started, or has already quit, gets no command, and the answer is empty
    // at once.
    if (toChild == none || process == none ||
        !::WriteFile(reinterpret_cast<HANDLE>(toChild), line.data(), (DWORD)line.size(), &done, nullptr) ||
        done != line.size())
        return {};

    // However busy the machine, an agent answers; one that died answers nothing and its end closes.
    std::string answer;
    for (char c = 0;;)
    {
        // Blocks until a byte arrives or the agent's end closes, in which case ReadFile fails and
        // the part of an answer read so far is dropped.
        if (!::ReadFile(reinterpret_cast<HANDLE>(fromChild), &c, 1, &done, nullptr) || done != 1)
            return {};
        if (c == '\n')
            return answer;
        answer += c;
    }
}

bool AgentProcess::quit()
{
    const bool said = ask("quit") == "bye";
    // Starts as a failure, so that a process that never ran does not count as ended well.
    DWORD status = 1;
    if (process != none)
    {
        ::WaitForSingleObject(reinterpret_cast<HANDLE>(process), INFINITE);
        ::GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &status);
        ::CloseHandle(reinterpret_cast<HANDLE>(process));
    }
    process = none;
    return said && status == 0;
}

AgentLink::AgentLink()
{
    // The home folder came as the user's local application-data folder; the pipes as inherited handles.
    const auto pipes = juce::StringArray::fromTokens(
        juce::SystemStats::getEnvironmentVariable(juce::String(agentPipesVariable), {}), ",", {});
    if (pipes.size() != 2)
        return;

    // Handles are as wide as pointers, so they are read as 64-bit numbers.
    commands = (std::intptr_t)pipes[0].getLargeIntValue();
    answers = (std::intptr_t)pipes[1].getLargeIntValue();
}

std::string AgentLink::readCommand()
{
    // A closed pipe ends the loop as a newline does; with nothing read before it, the line is
    // empty and the agent's loop stops.
    std::string line;
    DWORD done = 0;
    for (char c = 0;
         ::ReadFile(reinterpret_cast<HANDLE>(commands), &c, 1, &done, nullptr) && done == 1 && c != '\n';)
        line += c;
    return line;
}

bool AgentLink::answer(const juce::String& text)
{
    const auto line = text.toStdString() + "\n";
    DWORD done = 0;
    return ::WriteFile(reinterpret_cast<HANDLE>(answers), line.data(), (DWORD)line.size(), &done, nullptr) &&
           done == line.size();
}

} // namespace shared_settings
