/*
 * Checks that an object handed to a reading thread stays alive while that thread holds it and is
 * freed afterwards. Payload's mark shows a read of a dead object, and its static count shows one
 * freed too late. The first test fixes the order of the two threads with flags, the second lets
 * them race. The count is shared, so each test needs to start with no Payload left.
 */
#include "GuikitTestSupport.h"

#include "guikit/RealtimeHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** An object that knows whether it is still alive, and counts the living ones. */
struct Payload
{
    static constexpr int alive = 0x5eed;
    explicit Payload(int v) : value(v) { ++living; }
    ~Payload()
    {
        // Volatile keeps this write to a dying object from being optimised away.
        mark = 0;
        --living;
    }

    int value;
    volatile int mark = alive;
    static std::atomic<int> living;
};
std::atomic<int> Payload::living{0};
} // namespace

TEST(RealtimeHandOver, AReplacedObjectIsFreedOnlyOnceTheAudioThreadLetGoOfIt)
{
    {
        fenwood::RealtimeHandOver<Payload> handOver;
        handOver.publish(std::make_unique<Payload>(1));

        std::atomic<bool> holding{false}, letGo{false};
        std::atomic<int> seen{0}, markWhileHeld{0};
        std::thread audio(
            [&]
            {
                const fenwood::RealtimeHandOver<Payload>::Read read(handOver);
                seen = read->value;
                holding = true;
                while (!letGo)
                    std::this_thread::yield();
                markWhileHeld = read->mark;
            });
        // Without this wait payload 1 could be replaced before the thread takes its Read, and the
        // count of 2 below (1 held, 3 published) would fail.
        while (!holding)
            std::this_thread::yield();

        handOver.publish(std::make_unique<Payload>(2));
        handOver.publish(std::make_unique<Payload>(3)); // 2 was never read: it goes at once
        EXPECT_EQ(Payload::living.load(), 2);
        EXPECT_EQ(handOver.getPublished()->value, 3);

        letGo = true;
        audio.join();
        EXPECT_EQ(seen.load(), 1);
        EXPECT_EQ(markWhileHeld.load(), Payload::alive);

        // The timer frees it once the audio thread has let go.
        EXPECT_TRUE(guikit_test::pumpMessagesUntil([] { return Payload::living.load() == 1; }));
        EXPECT_EQ(handOver.collect(), 0u);
    }
    EXPECT_EQ(Payload::living.load(), 0);
}

TEST(RealtimeHandOver, AnAudioThreadReadingThroughThousandsOfPublicationsOnlySeesLivingObjects)
{
    fenwood::RealtimeHandOver<Payload> handOver;
    handOver.publish(std::make_unique<Payload>(0));
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, broken{0}, backwards{0};

    std::thread audio(
        [&]
        {
            int last = 0;
            while (!done)
            {
                const fenwood::RealtimeHandOver<Payload>::Read read(handOver);
                for (int i = 0; i < 50; ++i)
                    if (read->mark != Payload::alive)
                        ++broken;
                // Values are published in rising order, so a smaller one than the last means an
                // older object came back.
                backwards += read->value < last ? 1 : 0;
                last = read->value;
                ++reads;
            }
        });

    // Goes on past 20000 if the reader started late and has not yet made 2000 reads.
    for (int i = 1; i <= 20000 || reads < 2000; ++i)
        handOver.publish(std::make_unique<Payload>(i));
    done = true;
    audio.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(handOver.collect(), 0u);
    EXPECT_EQ(Payload::living.load(), 1);
}
