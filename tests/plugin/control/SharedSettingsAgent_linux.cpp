/*
 * Runs the agent as a second copy of this binary, started with fork and execve and joined to the
 * test by two pipes. The pipe ends' numbers and the home folder travel in two environment
 * variables, which AgentLink reads back in the new process. From then on the sides take turns: ask
 * writes one line and waits for one line back, read byte by byte up to the newline. An agent that
 * ends closes its pipe ends, which stops a read waiting on the test side.
 */
#include "SharedSettingsAgent.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace shared_settings
{
namespace
{
const char* const agentHomeVariable = "GORVANTH_AGENT_HOME";
const char* const agentPipesVariable = "GORVANTH_AGENT_PIPES";
} // namespace

juce::File settingsFileBelow(const juce::File& home)
{
    return home.getChildFile(".config/Velkor/Gorvanth/Gorvanth.settings");
}

AgentProcess::AgentProcess(const juce::File& home, const juce::String& name)
    : log(home.getChildFile(name + ".log"))
{
    int toAgent[2], fromAgent[2];
    // Close-on-exec keeps these ends out of agents started later: one that inherited another's
    // write end would hold that pipe open, and its reader would not see the end of file.
    if (::pipe2(toAgent, O_CLOEXEC) != 0 || ::pipe2(fromAgent, O_CLOEXEC) != 0)
        return;

    // Everything the child needs is made before the fork: after it, only plain system calls.
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    std::vector<std::string> arguments{self.toStdString(), "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=SettingsSharedByProcesses.DISABLED_Agent"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    environment.push_back(std::string(agentHomeVariable) + "=" + home.getFullPathName().toStdString());
    // Descriptors keep their numbers across fork and execve: with ends 5 and 8 this is "5,8", and
    // AgentLink reads commands from 5 and answers on 8.
    environment.push_back(std::string(agentPipesVariable) + "=" + std::to_string(toAgent[0]) + "," +
                          std::to_string(fromAgent[1]));
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const auto logPath = log.getFullPathName().toStdString();

    // The child clears close-on-exec on its own two ends only. If execve fails it exits with 127,
    // which makes quit return false.
    const int pid = ::fork();
    if (pid == 0)
    {
        const int output = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0)
        {
            ::dup2(output, 1);
            ::dup2(output, 2);
        }
        ::fcntl(toAgent[0], F_SETFD, 0);
        ::fcntl(fromAgent[1], F_SETFD, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    if (pid > 0)
        process = pid;
    ::close(toAgent[0]);
    ::close(fromAgent[1]);
    toChild = toAgent[1];
    fromChild = fromAgent[0];
}

AgentProcess::~AgentProcess()
{
    if (process != none)
    {
        ::kill((pid_t)process, SIGKILL);
        ::waitpid((pid_t)process, nullptr, 0);
    }
    if (toChild != none)
        ::close((int)toChild);
    if (fromChild != none)
        ::close((int)fromChild);
}

juce::String AgentProcess::ask(const juce::String& command)
{
    const auto line = command.toStdString() + "\n";
    if (toChild == none || ::write((int)toChild, line.data(), line.size()) != (ssize_t)line.size())
        return {};

    std::string answer;
    for (char c = 0;;)
    {
        // However busy the machine, an agent answers; one that died answers nothing and closes its end.
        pollfd waiting{(int)fromChild, POLLIN, 0};
        // Two minutes for each byte, counted anew after a byte or an interrupting signal; a result
        // of 0 means the time ran out and gives an empty answer.
        const auto ready = ::poll(&waiting, 1, 120000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || ::read((int)fromChild, &c, 1) != 1)
            return {};
        if (c == '\n')
            return answer;
        answer += c;
    }
}

bool AgentProcess::quit()
{
    const bool said = ask("quit") == "bye";
    // Without a process to wait for, -1 stays, which WIFEXITED does not take for a normal exit.
    int status = -1;
    if (process != none)
        ::waitpid((pid_t)process, &status, 0);
    // Once reaped, the id may be given to another process, so the destructor must not signal it.
    process = none;
    return said && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

AgentLink::AgentLink()
{
    const auto home = juce::SystemStats::getEnvironmentVariable(agentHomeVariable, {});
    const auto pipes = juce::StringArray::fromTokens(
        juce::SystemStats::getEnvironmentVariable(agentPipesVariable, {}), ",", {});
    if (home.isEmpty() || pipes.size() != 2)
        return;

    // JUCE reads the settings and preset folders below HOME.
    ::setenv("HOME", home.toRawUTF8(), 1);
    commands = pipes[0].getIntValue();
    answers = pipes[1].getIntValue();
}

std::string AgentLink::readCommand()
{
    // End of file before any byte gives an empty line, which the agent's loop takes like "quit".
    std::string line;
    for (char c = 0; ::read((int)commands, &c, 1) == 1 && c != '\n';)
        line += c;
    return line;
}

bool AgentLink::answer(const juce::String& text)
{
    const auto line = text.toStdString() + "\n";
    return ::write((int)answers, line.data(), line.size()) == (ssize_t)line.size();
}

} // namespace shared_settings
