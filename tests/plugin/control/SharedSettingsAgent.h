#pragma once

// The plug-in in processes of its own on one settings folder, for the tests of the settings that processes
// share: a test starts agents (this binary again, with the agent test alone) and talks to each over a pair
// of pipes, one command a line and one answer a line. Starting a process and passing it the pipes are the
// platform's (SharedSettingsAgent_linux.cpp, SharedSettingsAgent_windows.cpp).

#include <juce_core/juce_core.h>

#include <cstdint>

namespace shared_settings
{

/** The settings file of processes whose user files lie below this folder. */
juce::File settingsFileBelow(const juce::File& home);

/** The test side: an agent process whose user files lie below the home folder given, its output kept in a
    log file named after it there. */
class AgentProcess
{
public:
    AgentProcess(const juce::File& home, const juce::String& name);
    ~AgentProcess();

    /** Sends one command and waits for its answer; empty when the agent is gone (see what()). */
    juce::String ask(const juce::String& command);

    /** Has the agent destroy its plug-in and end; true when it ended well. */
    bool quit();

    /** What the agent printed, for a failure's message. */
    juce::String what() const { return log.loadFileAsString().getLastCharacters(4000); }

private:
    static constexpr std::intptr_t none = -1;
    juce::File log;
    std::intptr_t process = none; // a process id on Linux, a process handle on Windows
    std::intptr_t toChild = none; // the pipes' ends: descriptors on Linux, handles on Windows
    std::intptr_t fromChild = none;

    JUCE_DECLARE_NON_COPYABLE(AgentProcess)
};

/** The agent side: the pipes and the home folder its parent gave it. */
class AgentLink
{
public:
    /** Reads what the parent passed; on Linux HOME then points at the home folder. */
    AgentLink();

    bool isOpen() const noexcept { return commands != none && answers != none; }

    /** The next command line; empty once the parent has gone. */
    std::string readCommand();

    bool answer(const juce::String& text);

private:
    static constexpr std::intptr_t none = -1;
    std::intptr_t commands = none;
    std::intptr_t answers = none;
};

} // namespace shared_settings
