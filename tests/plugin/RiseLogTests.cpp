// The rises of a parameter and their times: a thread held between counting its rise and storing its time,
// however long, never holds up a reader and never puts its older time over a later rise's.

#include "plugin/RiseLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using PatchParameters::RiseLog;
using Time = RiseLog::Time;

namespace
{
/** A thread that counts a rise, then waits to be let go before it stores the rise's time: a writer preempted
    between its two steps. */
class HeldWriter
{
public:
    HeldWriter(RiseLog& log, Time setAt)
        : thread(
              [this, &log, setAt]
              {
                  const auto n = log.count();
                  {
                      std::unique_lock<std::mutex> hold(lock);
                      number = n;
                      wake.notify_all();
                      wake.wait(hold, [this] { return released; });
                  }
                  log.store(n, setAt);
              })
    {
    }

    ~HeldWriter()
    {
        release();
        thread.join();
    }

    /** The number of the rise it counted, once it has. */
    std::uint64_t counted()
    {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return number.has_value(); });
        return *number;
    }

    void release()
    {
        const std::lock_guard<std::mutex> hold(lock);
        released = true;
        wake.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    std::optional<std::uint64_t> number;
    bool released = false;
    std::thread thread;
};

/** Whether a time answered for rise n is its own or a later rise's: the rises after the held one were set at
    times that grow with their numbers, each after the held one's. */
bool ownOrLater(std::uint64_t n, Time answered, const std::vector<Time>& setAt)
{
    if (answered < setAt[n])
        return false;

    for (auto m = n; m < setAt.size(); m += RiseLog::kept)
        if (setAt[m] == answered)
            return true;

    return false;
}
} // namespace

// One writer is held between counting its rise and storing its time while another makes a number of rises
// and a reader reads each newest rise as it comes, and the held one too; then the held writer goes on. The
// held rise's time is the oldest of all. Every read is answered at once, with the rise's own time or a later
// rise's, never the held one's over a later rise's; the held rise itself answers nothing until its writer
// is done or a later rise has its slot; once every writer is done, every rise answers, the last ones their
// own times.
TEST(RiseLog, AWriterHeldBetweenItsTwoStepsNeitherHoldsUpAReaderNorPutsItsOlderTimeOverALaterRise)
{
    // Past the tag's window too: a writer held for longer than the tags can tell apart.
    for (const std::uint64_t laterRises : {128u, 200u, 300u, 70000u})
    {
        SCOPED_TRACE(testing::Message() << laterRises << " rises while the writer is held");
        RiseLog log;
        constexpr Time heldSetAt = 1;

        // Rises before the held one, so that its slot holds an earlier rise's time.
        constexpr std::uint64_t before = 13;
        std::vector<Time> setAt;
        for (std::uint64_t m = 0; m < before; ++m)
        {
            setAt.push_back(0); // earlier than the held one: nothing is checked of them
            log.store(log.count(), 0);
        }

        std::optional<HeldWriter> held;
        held.emplace(log, heldSetAt);
        const auto heldRise = held->counted();
        ASSERT_EQ(heldRise, before);
        setAt.push_back(heldSetAt);

        const auto total = before + 1 + laterRises;
        for (auto m = heldRise + 1; m < total; ++m)
            setAt.push_back(1000 + m);

        std::atomic<std::uint64_t> stored{0};
        std::thread writer(
            [&]
            {
                for (auto m = heldRise + 1; m < total; ++m)
                {
                    const auto n = log.count();
                    log.store(n, setAt[n]);
                    stored.store(n + 1);
                }
            });

        std::uint64_t wrong = 0, heldWrong = 0, reads = 0;
        for (std::uint64_t seen = heldRise + 1; seen < total;)
        {
            const auto upTo = stored.load();
            for (; seen < upTo; ++seen, ++reads)
            {
                const auto answered = log.timeOf(seen);
                if (!answered || !ownOrLater(seen, *answered, setAt))
                    ++wrong;
            }

            // The held rise: nothing, or a later rise's time once one took its slot; never the earlier rise's
            // its slot held before.
            if (const auto answered = log.timeOf(heldRise);
                answered && !ownOrLater(heldRise, *answered, setAt))
                ++heldWrong;
        }
        writer.join();
        EXPECT_EQ(wrong, 0u) << "of " << reads << " reads while a writer was held";
        EXPECT_EQ(heldWrong, 0u) << "times the held rise answered an earlier rise's time";

        held->release();
        held.reset();

        ASSERT_EQ(log.size(), total);
        for (auto n = heldRise; n < total; ++n)
        {
            const auto answered = log.timeOf(n);
            ASSERT_TRUE(answered.has_value()) << "rise " << n << " unanswered once every writer is done";
            EXPECT_TRUE(ownOrLater(n, *answered, setAt))
                << "rise " << n << " set at " << setAt[n] << " answered " << *answered;
        }
        for (auto n = total - RiseLog::kept; n < total; ++n)
            EXPECT_EQ(log.timeOf(n), std::optional<Time>(setAt[n]));
    }
}

// A rise held alone, with nothing after it: it answers nothing until its writer is done, then its own time.
TEST(RiseLog, ARiseAnswersItsOwnTimeOnceItsWriterIsDone)
{
    RiseLog log;
    log.store(log.count(), 7);

    std::optional<HeldWriter> held;
    held.emplace(log, 9);
    const auto heldRise = held->counted();

    EXPECT_EQ(log.timeOf(0), std::optional<Time>(7));
    EXPECT_EQ(log.timeOf(heldRise), std::nullopt);

    held.reset(); // lets it go and waits for it
    EXPECT_EQ(log.timeOf(heldRise), std::optional<Time>(9));
}
