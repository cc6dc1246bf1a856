#include "guikit/items/LateReaper.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using fenwood::LateReaper;

namespace
{
/** A child process that waits until it is killed. */
pid_t startChild()
{
    const auto child = ::fork();

    if (child == 0)
        for (;;)
            ::pause();

    return child;
}

/** Whether the process is gone for good: reaped, not even a zombie. */
bool isGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

/** Waits until the killed child has ended, and leaves it unreaped (a zombie). */
void waitUntilEnded(pid_t pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }
}
} // namespace

// A page process killed as its browser closes may take a while to go; it is then reaped later from the
// message thread, never waited for, and never left a zombie. The reaper is deleted with JUCE's other objects
// at its shutdown, which stops the timers that would call it (a timer of its own per process, as before,
// stayed allocated whenever it had not fired by then): it takes along what still waits, reaping the
// processes that have ended by then.
TEST(LateReaper, ReapsKilledChildrenOnceTheyHaveGoneAndGoesWithJucesShutdown)
{
    const auto slow = startChild();
    ASSERT_GT(slow, 0);
    LateReaper::reapWhenGone(slow);

    // Still alive after several turns: it waits, and is not taken for gone.
    test_support::pumpMessagesFor(3 * LateReaper::intervalMs);
    EXPECT_EQ(LateReaper::getNumWaiting(), 1);
    EXPECT_FALSE(isGone(slow));

    ::kill(slow, SIGKILL);
    EXPECT_TRUE(test_support::pumpMessagesUntil([] { return LateReaper::getNumWaiting() == 0; }));
    EXPECT_TRUE(isGone(slow)) << "left a zombie";

    // At shutdown: one child has ended by then (and is reaped), one is still alive (and is given up).
    const auto ended = startChild();
    const auto alive = startChild();
    ASSERT_GT(ended, 0);
    ASSERT_GT(alive, 0);
    LateReaper::reapWhenGone(ended);
    LateReaper::reapWhenGone(alive);
    ::kill(ended, SIGKILL);
    waitUntilEnded(ended);

    LateReaper::deleteInstance(); // as juce::DeletedAtShutdown::deleteAll() does
    EXPECT_EQ(LateReaper::getNumWaiting(), 0);
    EXPECT_TRUE(isGone(ended)) << "left a zombie";
    EXPECT_FALSE(isGone(alive));

    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
}
