/*
 * Polls killed child processes on a timer that starts with the first one handed over and stops
 * once the list is empty.
 */
#include "guikit/items/LateReaper.h"

#include <algorithm>
#include <cerrno>
#include <sys/wait.h>

namespace fenwood
{

JUCE_IMPLEMENT_SINGLETON(LateReaper)

void LateReaper::reapWhenGone(int pid)
{
    auto* reaper = getInstance();
    reaper->waiting.push_back({pid, 0});

    // Restarting a running timer at each hand-over would delay the processes already waiting.
    if (!reaper->isTimerRunning())
        reaper->startTimer(intervalMs);
}

int LateReaper::getNumWaiting()
{
    const auto* reaper = getInstanceWithoutCreating();
    return reaper == nullptr ? 0 : static_cast<int>(reaper->waiting.size());
}

bool LateReaper::reapIfGone(int pid)
{
    for (;;)
    {
        const auto result = ::waitpid(pid, nullptr, WNOHANG);

        if (result < 0 && errno == EINTR)
            continue;

        // waitpid gives 0 while the child still exists, so the caller tries again later; ECHILD
        // means there is nothing to reap.
        return result == pid || (result < 0 && errno == ECHILD);
    }
}

LateReaper::~LateReaper()
{
    stopTimer();

    for (const auto& process : waiting)
        reapIfGone(process.pid);

    clearSingletonInstance();
}

void LateReaper::timerCallback()
{
    // 600 turns of 100 ms give a process about a minute before it is dropped.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [](Waiting& process)
                                 { return reapIfGone(process.pid) || ++process.attempts >= maxAttempts; }),
                  waiting.end());

    if (waiting.empty())
        stopTimer();
}

} // namespace fenwood
