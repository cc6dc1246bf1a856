// Twelve instances of the bundle made at once on several threads of a host, played, some with their editor
// open, and destroyed at once, round after round, as a DAW does when it opens a project or adds tracks while
// other programs keep the machine busy. In a build with GORVANTH_SANITIZE=address or =thread the rounds let
// the sanitizers watch the bundle's construction, processing, state exchange and teardown overlap.
//
// GORVANTH_INSTANCE_ROUNDS sets the number of rounds: 3 by default, for the normal suite; 200 for a sanitizer
// run, beside busy loops, e.g. from the build folder:
//   GORVANTH_INSTANCE_ROUNDS=200 ../tools/own-display.sh --own-display=1280x1024x24 tests/host/host_tests
//   --gtest_filter='HostInstancesAtOnce.*'
//
// The host's threads: the test's own thread is the host's UI thread, which serves the plug-in's descriptors
// through the run loop, opens and closes the editors and hands states to the plug-in (JUCE's wrapper holds a
// host to VST 3's rule there once an editor has been open); four loader threads each make three instances,
// play them as audio threads, save their state and destroy them. One instance is made before the others, and
// its editor opens while they are made; the UI thread destroys it last. JUCE 7.0.5's wrapper counts the users
// of its library in a plain int that its factory, components and editor views change: the host makes those
// calls one at a time (see Vst3Library::lifeCycle), all else at once.

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "DirectVst3Host.h"

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int loaders = 4;
constexpr int perLoader = 3;
constexpr int instanceCount = loaders * perLoader;

/** The instances whose editor opens: the first one, made alone, and one of two other loaders. */
bool hasEditor(int slot)
{
    return slot == 0 || slot == 5 || slot == 10;
}

constexpr int defaultRounds = 3;

int roundsToRun()
{
    const char* text = std::getenv("GORVANTH_INSTANCE_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : defaultRounds;
}

/** Plays some silent blocks and then a note; answers the loudest sample, NaN once one is no finite number.
 */
float playNote(host_test::Vst3Instance& instance, int key)
{
    float peak = 0.0f;
    for (int block = 0; block < 30; ++block)
    {
        std::vector<host_test::BlockNote> notes;
        if (block == 10)
            notes.push_back({key, 17});
        const float blockPeak = instance.processBlock(notes);
        if (std::isnan(blockPeak))
            return blockPeak;
        if (block >= 10)
            peak = std::max(peak, blockPeak);
    }
    return peak;
}

/** Runs the call on the UI thread and waits for it. */
template <typename Call>
void onUiThread(host_test::HostRunLoop& runLoop, Call&& call)
{
    std::promise<void> done;
    runLoop.post(
        [&]
        {
            call();
            done.set_value();
        });
    done.get_future().wait();
}

/** What the threads of one round share. */
struct Round
{
    std::mutex lock;
    std::condition_variable changed;
    std::array<std::unique_ptr<host_test::Vst3Instance>, instanceCount> instances;
    std::array<std::atomic<bool>, instanceCount> made{}; // tried, whether it worked or not
    bool firstMade = false;
    bool editorsOpen = false;
    std::atomic<int> loadersDone{0};

    void waitFor(const bool& flag)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return flag; });
    }

    void set(bool& flag)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            flag = true;
        }
        changed.notify_all();
    }

    host_test::Vst3Instance* at(int slot)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return instances[(size_t)slot].get();
    }

    bool allMade() const
    {
        for (const auto& one : made)
            if (!one.load())
                return false;
        return true;
    }
};

/** One loader thread: makes its three instances, plays them, saves each while the editors are open and has
    the UI thread restore it, and destroys those without an editor; the others it stops and leaves to the UI
    thread. */
void load(Round& round, host_test::Vst3Library& library, host_test::HostRunLoop& runLoop, int loader)
{
    struct Done
    {
        Round& round;
        ~Done() { round.loadersDone.fetch_add(1); }
    } done{round};

    for (int k = 0; k < perLoader; ++k)
    {
        const int slot = loader * perLoader + k;
        if (slot != 0)
            round.waitFor(round.firstMade);

        auto instance = std::make_unique<host_test::Vst3Instance>(library, runLoop);
        if (instance->isValid())
            onUiThread(runLoop, [&] { instance->showStateToController(); });
        const bool ready = instance->isValid() && instance->startProcessing(sampleRate, blockSize);
        EXPECT_TRUE(ready) << "instance " << slot << ": " << instance->error();
        {
            const std::lock_guard<std::mutex> hold(round.lock);
            round.instances[(size_t)slot] = std::move(instance);
        }
        round.made[(size_t)slot].store(true);
        if (slot == 0)
            round.set(round.firstMade);
        if (!ready)
        {
            // The UI thread waits for every slot to be tried.
            for (int later = slot + 1; later < (loader + 1) * perLoader; ++later)
                round.made[(size_t)later].store(true);
            return;
        }
    }

    for (int k = 0; k < perLoader; ++k)
    {
        const int slot = loader * perLoader + k;
        EXPECT_GT(playNote(*round.at(slot), 48 + slot), 0.01f) << "instance " << slot;
    }

    round.waitFor(round.editorsOpen);

    // Each instance saved here and restored on the UI thread, as VST 3 asks, while it plays on here.
    for (int k = 0; k < perLoader; ++k)
    {
        const int slot = loader * perLoader + k;
        auto& instance = *round.at(slot);
        const auto saved = instance.saveState();
        EXPECT_FALSE(saved.empty()) << "instance " << slot;

        auto restored = std::make_shared<std::promise<bool>>();
        runLoop.post([&instance, saved, restored] { restored->set_value(instance.restoreState(saved)); });
        EXPECT_GT(playNote(instance, 60 + slot), 0.01f) << "instance " << slot << " while it is restored";
        EXPECT_TRUE(restored->get_future().get()) << "instance " << slot;
        EXPECT_GT(playNote(instance, 72 + slot), 0.01f) << "instance " << slot << " after its restore";
    }

    for (int k = 0; k < perLoader; ++k)
    {
        const int slot = loader * perLoader + k;
        if (hasEditor(slot))
        {
            round.at(slot)->stopProcessing();
            continue;
        }
        std::unique_ptr<host_test::Vst3Instance> instance;
        {
            const std::lock_guard<std::mutex> hold(round.lock);
            instance = std::move(round.instances[(size_t)slot]);
        }
        instance.reset();
    }
}

void openEditor(Round& round, int slot, host_test::HostScreen& screen)
{
    auto* instance = round.at(slot);
    if (instance == nullptr || !screen.isOpen())
        return;
    EXPECT_TRUE(instance->openEditor(screen)) << "instance " << slot << ": " << instance->error();
    const auto size = instance->editorSize();
    EXPECT_GT(size.getWidth(), 0) << "instance " << slot;
    EXPECT_GT(size.getHeight(), 0) << "instance " << slot;
}

void runRound(host_test::Vst3Library& library, host_test::HostRunLoop& runLoop, host_test::HostScreen& screen)
{
    Round round;
    std::vector<std::thread> threads;
    for (int loader = 0; loader < loaders; ++loader)
        threads.emplace_back([&round, &library, &runLoop, loader] { load(round, library, runLoop, loader); });

    // The first editor opens while the other instances are being made; the others once all are there.
    // Meanwhile, and until the loaders are done, this thread serves the plug-in's descriptors.
    const auto loadersDone = [&] { return round.loadersDone.load() == loaders; };
    runLoop.runUntil([&] { return round.made[0].load() || loadersDone(); });
    openEditor(round, 0, screen);
    runLoop.runUntil([&] { return round.allMade() || loadersDone(); });
    for (int slot = 1; slot < instanceCount; ++slot)
        if (hasEditor(slot))
            openEditor(round, slot, screen);
    round.set(round.editorsOpen);
    runLoop.runUntil(loadersDone);

    for (auto& thread : threads)
        thread.join();

    // The host's UI thread closes the editors and lets their instances go, the first one last.
    for (int slot = instanceCount; slot-- > 0;)
    {
        if (round.instances[(size_t)slot] == nullptr)
            continue;
        round.instances[(size_t)slot]->closeEditor();
        round.instances[(size_t)slot].reset();
    }
}
} // namespace

TEST(HostInstancesAtOnce, TwelveAreMadePlayedAndDestroyedFromSeveralThreads)
{
    std::string error;
    auto* library = host_test::Vst3Library::loadBuilt(error);
    ASSERT_NE(library, nullptr) << error;

    host_test::HostScreen screen;
    host_test::HostRunLoop runLoop;
    const int rounds = roundsToRun();
    for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round)
    {
        SCOPED_TRACE(round);
        runRound(*library, runLoop, screen);
        // A long run tells how far it got.
        if (rounds > defaultRounds && (round + 1) % 10 == 0)
            std::cout << "round " << round + 1 << " of " << rounds << " done" << std::endl;
    }
}
