// The rises of a parameter and their times: a thread held anywhere from taking its rise's time to storing it,
// however long, never holds up a reader and never leaves a rise a time older than its own.

#include "plugin/RiseLog.h"
#include "support/RiseReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using PatchParameters::RiseLog;
using test_support::RiseRead;
using Time = RiseLog::Time;

namespace
{
/** Where a writer is held: once it has its rise's time and before it counts the rise, or once it counted it
    and before it stores the time. */
enum class Hold
{
    beforeCount,
    afterCount
};

/** A thread that rises with a time it has, held at one of its steps until it is let go: a writer preempted
    there. */
class HeldWriter
{
public:
    HeldWriter(RiseLog& log, Time setAtToUse, Hold where, std::vector<Time>& ownTimes)
        : setAt(setAtToUse), thread(
                                 [this, &log, where, &ownTimes]
                                 {
                                     std::optional<RiseLog::Rise> rise;
                                     if (where == Hold::afterCount)
                                         rise = log.count(setAt);
                                     {
                                         std::unique_lock<std::mutex> hold(lock);
                                         if (rise)
                                             number = rise->number;
                                         held = true;
                                         wake.notify_all();
                                         wake.wait(hold, [this] { return released; });
                                     }
                                     if (!rise)
                                         rise = log.count(setAt);
                                     ownTimes[rise->number] = setAt;
                                     {
                                         const std::lock_guard<std::mutex> hold(lock);
                                         number = rise->number;
                                     }
                                     log.store(*rise);
                                 })
    {
    }

    ~HeldWriter()
    {
        release();
        thread.join();
    }

    /** Waits until it is held; answers the number of its rise when it counted it already. */
    std::optional<std::uint64_t> waitUntilHeld()
    {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return held; });
        return number;
    }

    void release()
    {
        const std::lock_guard<std::mutex> hold(lock);
        released = true;
        wake.notify_all();
    }

    const Time setAt;

private:
    std::mutex lock;
    std::condition_variable wake;
    std::optional<std::uint64_t> number;
    bool held = false, released = false;
    std::thread thread;
};
} // namespace

// The judge of the reads below fails a read older than its rise's own and one of a time no rise was set at.
TEST(RiseLog, TheJudgeOfReadsFailsATimeOlderThanTheRisesOwnOrOneNoRiseWasSetAt)
{
    const std::vector<Time> ownTimes{5, 9, 12};
    EXPECT_EQ(test_support::riseReadsOlderThanTheirOwn({{0, 5}, {0, 12}, {1, 9}, {2, 12}}, ownTimes).first,
              0u);
    EXPECT_EQ(test_support::riseReadsOlderThanTheirOwn({{0, 12}, {2, 9}}, ownTimes).first, 1u);
    EXPECT_EQ(test_support::riseReadsOlderThanTheirOwn({{1, 10}}, ownTimes).first, 1u);
    EXPECT_EQ(test_support::riseReadsOlderThanTheirOwn({{3, 12}}, ownTimes).first, 1u);
}

// Writers are held, one once it has its time and before its count, one once it counted, or both, while
// another thread makes a number of rises and a reader reads each newest rise as it comes, and the held ones
// too; then the held writers go on. The held rises' times are the oldest of all. Every read of a rise whose
// writer is done is answered at once, and no read answers a time older than its rise's own (before, a
// writer held before its count counted last and put its oldest time over the slot of a later rise, and the
// rises of that slot answered it); a held rise answers nothing until its writer is done or a later rise has
// its slot. Once every writer is done, every rise answers, the last ones whose times came in their order
// their own times.
TEST(RiseLog, AWriterHeldFromItsTimeToItsStoreNeitherHoldsUpAReaderNorLeavesARiseAnOlderTime)
{
    const std::vector<std::vector<Hold>> holdings{
        {Hold::afterCount}, {Hold::beforeCount}, {Hold::afterCount, Hold::beforeCount}};

    // Past the tag's window too: a writer held for longer than the tags can tell apart.
    for (const auto& holds : holdings)
        for (const std::uint64_t laterRises : {128u, 200u, 300u, 70000u})
        {
            SCOPED_TRACE(testing::Message()
                         << laterRises << " rises while " << holds.size() << " writer(s) are held, the first "
                         << (holds[0] == Hold::afterCount ? "after" : "before") << " its count");
            RiseLog log;
            constexpr std::uint64_t before = 13; // so that a held rise's slot holds an earlier rise's time
            const auto total = before + holds.size() + laterRises;
            std::vector<Time> ownTimes(total, 0);

            for (std::uint64_t m = 0; m < before; ++m)
                log.store(log.count(0));

            // Older than every later rise, the writer held after its count older still.
            std::list<HeldWriter> held;
            std::vector<std::uint64_t> heldRises;
            for (const auto hold : holds)
            {
                held.emplace_back(log, hold == Hold::afterCount ? 1 : 2, hold, ownTimes);
                if (const auto number = held.back().waitUntilHeld())
                    heldRises.push_back(*number);
            }
            ASSERT_EQ(log.size(), before + heldRises.size());

            std::atomic<std::uint64_t> stored{0};
            std::thread writer(
                [&]
                {
                    for (std::uint64_t k = 0; k < laterRises; ++k)
                    {
                        const Time setAt = 1000 + k;
                        const auto rise = log.count(setAt);
                        ownTimes[rise.number] = setAt;
                        log.store(rise);
                        stored.store(rise.number + 1);
                    }
                });

            std::vector<RiseRead> reads;
            reads.reserve(3 * total);
            std::uint64_t unanswered = 0;
            const auto lastLaterRise = before + heldRises.size() + laterRises - 1;
            for (std::uint64_t seen = before + heldRises.size(); seen <= lastLaterRise;)
            {
                const auto upTo = stored.load();
                for (; seen < upTo; ++seen)
                {
                    if (const auto answered = log.timeOf(seen))
                        reads.push_back({seen, *answered});
                    else
                        ++unanswered;

                    for (const auto heldRise : heldRises)
                        if (const auto answered = log.timeOf(heldRise))
                            reads.push_back({heldRise, *answered});
                }
            }
            writer.join();
            EXPECT_EQ(unanswered, 0u) << "reads of rises whose writer was done, while a writer was held";

            held.clear(); // lets them go and waits for them

            ASSERT_EQ(log.size(), total);
            for (auto n = before; n < total; ++n)
            {
                const auto answered = log.timeOf(n);
                ASSERT_TRUE(answered.has_value()) << "rise " << n << " unanswered once every writer is done";
                reads.push_back({n, *answered});
            }
            const auto [wrong, told] = test_support::riseReadsOlderThanTheirOwn(reads, ownTimes);
            EXPECT_EQ(wrong, 0u) << told;

            // The rises before the held ones set at 0 are left out of the times' order: nothing is judged of
            // them above but that they answer.
            for (auto n = total - RiseLog::kept; n < total; ++n)
                if (ownTimes[n] >= 1000)
                {
                    EXPECT_EQ(log.timeOf(n), std::optional<Time>(ownTimes[n])) << "rise " << n;
                }
        }
}

// A rise held alone, with nothing after it: it answers nothing until its writer is done, then its own time.
TEST(RiseLog, ARiseAnswersItsOwnTimeOnceItsWriterIsDone)
{
    RiseLog log;
    log.store(log.count(7));

    std::vector<Time> ownTimes(2, 0);
    std::optional<HeldWriter> held;
    held.emplace(log, 9, Hold::afterCount, ownTimes);
    const auto heldRise = held->waitUntilHeld();
    ASSERT_EQ(heldRise, std::optional<std::uint64_t>(1));

    EXPECT_EQ(log.timeOf(0), std::optional<Time>(7));
    EXPECT_EQ(log.timeOf(1), std::nullopt);

    held.reset(); // lets it go and waits for it
    EXPECT_EQ(log.timeOf(1), std::optional<Time>(9));
}

// A rise counted after a later-set one, each alone (a value set as of an earlier time, or a writer held
// before its count): it keeps the newest time counted before it, and the rise whose slot it takes over keeps
// answering its own.
TEST(RiseLog, ARiseCountedAfterALaterSetOneKeepsTheNewerTime)
{
    RiseLog log;
    for (Time t = 10; t < 18; ++t)
        log.store(log.count(t)); // rises 0..7, set at 10..17

    log.store(log.count(3)); // rise 8, set at 3, takes rise 0's slot
    EXPECT_EQ(log.timeOf(8), std::optional<Time>(17));
    EXPECT_EQ(log.timeOf(0), std::optional<Time>(17));
    for (std::uint64_t n = 1; n < 8; ++n)
        EXPECT_EQ(log.timeOf(n), std::optional<Time>(10 + n));

    log.store(log.count(20)); // a later time is kept as it is
    EXPECT_EQ(log.timeOf(9), std::optional<Time>(20));
}

// Two writers held at once: one counted its rise, set at 500, and is held before its store; the other set
// its rise at 2 and is held before its count until seven more rises are made, then takes the first one's
// slot. The first rise, still on its way, answers nothing or a time no older than 500; once its writer goes
// on, it leaves the later rise in its slot.
TEST(RiseLog, ARiseOnItsWayAnswersNoOlderTimeWhenARiseSetBeforeItTakesItsSlot)
{
    RiseLog log;
    const auto onItsWay = log.count(500);
    for (Time t = 501; t < 508; ++t)
        log.store(log.count(t));

    log.store(log.count(2));
    const auto answered = log.timeOf(onItsWay.number);
    EXPECT_TRUE(!answered || *answered >= 500) << "answered " << *answered;
    EXPECT_GE(log.timeOf(8).value_or(0), 2u);

    log.store(onItsWay);
    EXPECT_GE(log.timeOf(onItsWay.number).value_or(0), 500u);
    EXPECT_GE(log.timeOf(8).value_or(0), 2u);
}
