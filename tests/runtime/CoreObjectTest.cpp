/*
 * Drives a CoreObject the way a host does, through float channel pointers, and checks the samples,
 * the parameter queries and the call log of the patcher underneath. Changes go in as set values,
 * scheduled events or posted values, are applied by the patcher during a process call, and are
 * then read back from HostBuffers or the patcher. Times are milliseconds on the core's own clock;
 * at 48000 Hz a block of 64 frames moves it by 64 * 1000 / 48000. Two tests let four writer
 * threads work beside a block thread, and another runs a block in the middle of a patcher change.
 */
#include "RecordingPatcher.h"

#include "runtime/CoreObject.h"
#include "runtime/PatcherState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ORVA;
using testpatch::Call;
using testpatch::RecordingPatcher;

namespace
{
/** Float host buffers of four channels. */
struct HostBuffers
{
    // The fill of 9.0 tells a sample nobody wrote from one the core silenced, which reads 0.0.
    explicit HostBuffers(Index channels = 4, Index frames = 2048)
        : storage(channels, std::vector<float>(frames, 9.0f))
    {
        // Pointers are taken only once storage has its final size. Resizing a channel afterwards
        // could leave its pointer dangling.
        for (auto& ch : storage)
            pointers.push_back(ch.data());
    }
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

// The cast gives null for any other patcher type, so call this only on a core that runs a
// RecordingPatcher. The reference belongs to the patcher installed at the time of the call; fetch
// it again after a patcher change.
RecordingPatcher& patchOf(CoreObject& core)
{
    return *dynamic_cast<RecordingPatcher*>(core.getEngine().getPatcher());
}

/** Runs each(t) on four threads (t = 0..3) while blocks of 64 frames run on
    another; returns when all four and the blocks have stopped. */
template <typename Each>
void onFourThreadsWhileBlocksRun(CoreObject& core, Each each)
{
    // The block thread looks at this flag only between blocks, so a block that has begun is
    // finished before the join returns.
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            HostBuffers out;
            while (!done.load())
                core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
        });
    std::vector<std::thread> threads;
    // t is captured by value because the loop variable moves on while the threads start. The
    // callable itself is shared by reference, so it must bear being called from four threads at
    // once.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&each, t] { each(t); });
    // Writers are joined before the flag is set. The other way round, the blocks could stop while
    // values are still being written, and the test would lose its overlap.
    for (auto& t : threads)
        t.join();
    done.store(true);
    audio.join();
}
} // namespace

// The sample rate stays 0 until the prepare call, while the parameter, channel and port counts are
// answered straight after construction.
TEST(CoreObject, InstallsThePatchAtConstructionWithoutPreparingIt)
{
    CoreObject core;
    auto& patch = patchOf(core);
    EXPECT_TRUE(patch.initialized);
    EXPECT_EQ(patch.prepareCount, 0);
    EXPECT_EQ(core.getSampleRate(), 0.0);
    EXPECT_EQ(core.getNumParameters(), 4u);
    EXPECT_EQ(core.getNumOutputChannels(), 4u);
    EXPECT_EQ(core.getNumInputChannels(), 0u);
    EXPECT_EQ(core.getNumMidiInputPorts(), 1u);
    EXPECT_STREQ(core.getParameterId(0), "param_id");
    EXPECT_EQ(core.probe(), &patch);
    core.initialize(); // nothing happens
    // Still one entry, the one from construction: the second initialize did not reach the patch.
    EXPECT_EQ(patch.callsNamed("initialize").size(), 1u);

    EXPECT_TRUE(core.prepareToProcess(44100, 512));
    EXPECT_EQ(core.getSampleRate(), 44100.0);
}

// Even with a null factory the core has to stay usable: it reports no parameters and two outputs,
// and its blocks write zeros.
TEST(CoreObject, AFactoryGetterWithoutFactoryLeavesTheNullPatcher)
{
    CoreObject core([](PlatformInterface*) -> PatcherFactoryFunction { return nullptr; }, nullptr);
    EXPECT_EQ(core.getNumParameters(), 0u);
    EXPECT_EQ(core.getNumOutputChannels(), 2u);
    core.prepareToProcess(48000, 64);
    HostBuffers out;
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    // All four host channels are checked although two outputs are reported, so the extra ones must
    // be silenced too. Sample 63 is the last of the block.
    for (const auto& ch : out.storage)
        EXPECT_EQ(ch[63], 0.0f);
}

TEST(CoreObject, FloatAdapterRunsParametersAndMidiSampleAccurately)
{
    CoreObject core;
    core.prepareToProcess(48000, 64);
    HostBuffers out;
    const auto msOf = [](double samples) { return samples * 1000.0 / 48000.0; };

    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    const MillisecondTime start = core.getCurrentTime();
    EXPECT_DOUBLE_EQ(start, msOf(64));

    // Due 10 samples into the second block, so sample 9 still holds the old 0 and sample 10 is the
    // first with 2.5.
    core.setParameterValue(0, 2.5, start + msOf(10));
    MidiEventList midi{MidiEvent{start + msOf(33), 0, 3, {0x90, 60, 100}}};
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64, &midi);
    EXPECT_EQ(out.storage[0][9], 0.0f);
    EXPECT_EQ(out.storage[0][10], 2.5f);
    // Channel 1 gives back 33, the sample offset at which the note was due.
    EXPECT_EQ(out.storage[1][0], 33.0f);
    EXPECT_EQ(out.storage[2][5], 1.0f);
    EXPECT_EQ(out.storage[0][64], 9.0f); // nothing beyond the block
    EXPECT_DOUBLE_EQ(core.getCurrentTime(), msOf(128));

    // Tempo, transport, beat time and signature scheduled at the block start.
    core.scheduleEvent(TempoEvent{core.getCurrentTime(), 128});
    core.scheduleEvent(TransportEvent{core.getCurrentTime(), 1});
    core.scheduleEvent(BeatTimeEvent{core.getCurrentTime(), 2.0});
    core.scheduleEvent(TimeSignatureEvent{core.getCurrentTime(), 6, 8});
    auto& patch = patchOf(core);
    // Drops what the earlier blocks logged, so the comparison covers just the four events.
    patch.calls.clear();
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    // All four share one time, 128 samples in, so they must arrive in the order they were
    // scheduled. The last field is a second argument where there is one, such as the 8 of 6/8.
    const std::vector<Call> expected = {{"tempo", msOf(128), 128, 0},
                                        {"transport", msOf(128), 1, 0},
                                        {"beattime", msOf(128), 2, 0},
                                        {"timesig", msOf(128), 6, 8}};
    EXPECT_EQ(patch.calls, expected);
}

TEST(CoreObject, FloatAdapterHandlesOddSizesWithoutReallocating)
{
    CoreObject core;
    core.prepareToProcess(48000, 64);
    auto& patch = patchOf(core);
    // Six host channels against the patch's four, so channels 4 and 5 have to be silenced by the
    // core.
    HostBuffers out(6);

    // A block of zero frames must leave both the clock and the 9.0 fill as they were.
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 6, 0);
    EXPECT_EQ(core.getCurrentTime(), 0.0);
    EXPECT_EQ(out.storage[0][0], 9.0f);

    core.setParameterValue(0, 4.0, 0.0);
    // The value is set once, at time 0, and has to hold through each later block whatever its
    // size.
    for (Index frames : {32u, 64u, 17u, 64u})
    {
        core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 6, frames);
        EXPECT_EQ(out.storage[0][frames - 1], 4.0f);
        EXPECT_EQ(out.storage[4][frames - 1], 0.0f); // channels past the patch's four
        EXPECT_EQ(patch.lastNumInputs, 0u);
    }

    // Longer than prepared: pieces of 64, and the patch never sees more.
    patch.processCount = 0;
    // 300 frames split into four pieces of 64 and one of 44, hence five patch calls. Frame 299
    // ends the last piece, and frame 300 must keep its fill.
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 6, 300);
    EXPECT_EQ(patch.processCount, 5);
    EXPECT_LE(patch.lastFrames, 64u);
    EXPECT_EQ(out.storage[0][299], 4.0f);
    EXPECT_EQ(out.storage[5][299], 0.0f);
    EXPECT_EQ(out.storage[0][300], 9.0f);

    // A value no float holds is rounded to the nearest on every frame, in the
    // runs of four and in the frames after them.
    core.setParameterValue(0, 0.1, core.getCurrentTime());
    // 17 frames are four runs of four, frames 0 to 15, and frame 16 on its own.
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 6, 17);
    for (Index i = 0; i < 17; ++i)
        EXPECT_EQ(out.storage[0][i], static_cast<float>(0.1)) << i;
}

TEST(CoreObject, ParameterQueriesUseTheShadowAndStayInBounds)
{
    CoreObject core;
    // 20.0 lies above the parameter's maximum of 10, so the queries answer 10 and a normalized 1.0
    // before a block has run.
    core.setParameterValue(1, 20.0, 0.0);
    EXPECT_EQ(core.getParameterValue(1), 10.0);
    EXPECT_EQ(core.getParameterNormalized(1), 1.0);
    EXPECT_EQ(patchOf(core).values[1], 0.0); // the patch has it only after a block
    // Index 4 is the first one past the four parameters. Unknown indices answer 0.
    EXPECT_EQ(core.getParameterValue(4), 0.0);
    EXPECT_EQ(core.getParameterValue(1000000), 0.0);
    core.setParameterValue(1000000, 1.0, 0.0); // queued and ignored by the patch
    core.setParameterValueNormalized(2, 0.25, 0.0);
    EXPECT_EQ(core.getParameterValue(2), 2.5);
    EXPECT_EQ(core.constrainParameterValue(0, -3.0), 0.0);
    EXPECT_EQ(core.convertFromNormalizedParameterValue(0, 0.5), 5.0);

    core.prepareToProcess(48000, 64);
    HostBuffers out;
    // One block brings the patch level with what the queries already answered, and the change
    // queued for parameter 1000000 does not disturb the others.
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    EXPECT_EQ(patchOf(core).values[1], 10.0);
    EXPECT_EQ(patchOf(core).values[2], 2.5);
}

TEST(CoreObject, PatchPresetsTravelAsEventsIntoTheNextBlock)
{
    CoreObject core;
    core.prepareToProcess(48000, 64);
    auto preset = std::make_shared<PatcherState>();
    // A preset is keyed by the parameter index as text, with the number stored under "value".
    preset->child("3").put("value", 6.0);
    core.scheduleEvent(PresetEvent{0, PresetEvent::Set, preset, nullptr});
    EXPECT_EQ(patchOf(core).values[3], 0.0); // nothing beside a running block

    // Get is scheduled after Set with the same time 0, so the state it reads must already hold the
    // 6.0.
    std::shared_ptr<PatcherState> got;
    core.scheduleEvent(PresetEvent{0, PresetEvent::Get, nullptr,
                                   [&got](std::shared_ptr<PatcherState> s) { got = std::move(s); }});
    HostBuffers out;
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    EXPECT_EQ(patchOf(core).values[3], 6.0);
    EXPECT_EQ(core.getParameterValue(3), 6.0); // a preset's changes leave at once
    EXPECT_EQ(got, nullptr);                   // the request is answered off the audio thread
    // The callback has not run until this call, even though the block that handled the request is
    // over.
    core.serviceHandedBack();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->child("3").readDouble("value"), 6.0);
}

TEST(CoreObject, ABlockSkippedDuringAPatcherChangeIsSilent)
{
    CoreObject core;
    core.prepareToProcess(48000, 64);
    core.setParameterValue(0, 5.0, 0.0);
    HostBuffers out;
    // Leaves 5.0 in the buffers, so a skipped block that wrote nothing would be caught below.
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    EXPECT_EQ(out.storage[0][0], 5.0f);

    // Holds a patcher change open: initialize reports that it has begun and then spins until it is
    // released, which lets the test run a block while setPatcher is still busy.
    struct BlockingPatcher : RecordingPatcher
    {
        std::atomic<bool>* entered;
        std::atomic<bool>* release;
        void initialize() override
        {
            entered->store(true);
            while (!release->load())
                std::this_thread::yield();
        }
    };
    std::atomic<bool> entered{false}, release{false};
    auto* next = new BlockingPatcher();
    next->entered = &entered;
    next->release = &release;
    std::thread swapper(
        [&]
        {
            // p owns the new patcher from here on, so the test never deletes next itself.
            UniquePatcherInterfacePtr p(next);
            core.getEngine().setPatcher(p);
        });
    // Without this wait the block could run before the change has begun and still play 5.0.
    while (!entered.load())
        std::this_thread::yield();
    // The release comes only after this call, so a process that waited for the change to finish
    // would hang the test.
    core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    for (Index c = 0; c < 4; ++c)
        EXPECT_EQ(out.storage[c][0], 0.0f) << c; // not the previous block, not stale memory
    release.store(true);
    swapper.join();
}

TEST(CoreObject, FourThreadsSetParametersWhileBlocksRun)
{
    CoreObject core;
    core.prepareToProcess(48000, 64);
    constexpr int perThread = 2000;
    onFourThreadsWhileBlocksRun(core,
                                [&core](int t)
                                {
                                    // Each thread keeps to its own parameter, so its last write is
                                    // the one that must survive.
                                    const auto p = static_cast<ParameterIndex>(t);
                                    for (int i = 1; i <= perThread; ++i)
                                    {
                                        // Odd parameters get 0.5 on top, so values run from 0 to 9
                                        // for parameters 0 and 2 and from 0.5 to 9.5 for 1 and 3.
                                        core.setParameterValue(p, (i % 10) + 0.5 * static_cast<double>(p % 2),
                                                               core.getCurrentTime());
                                        const double readBack = core.getParameterValue(p);
                                        // Blocks run between the write and the read, so only the
                                        // range is checked, not the exact value. A failed ASSERT
                                        // returns from this lambda and so ends one thread's loop,
                                        // not the test.
                                        ASSERT_GE(readBack, 0.0);
                                        ASSERT_LE(readBack, 10.0);
                                    }
                                    // The final values, 1.0 to 4.0, differ per parameter, so a
                                    // change that reached the wrong one would show.
                                    core.setParameterValue(p, 1.0 + static_cast<double>(p), 0.0);
                                });

    // Two more blocks deliver the last changes; the flush brings the patch's view back.
    HostBuffers out;
    for (int i = 0; i < 16; ++i)
        core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64);
    for (ParameterIndex p = 0; p < 4; ++p)
    {
        EXPECT_EQ(patchOf(core).values[p], 1.0 + static_cast<double>(p));
        EXPECT_EQ(core.getParameterValue(p), 1.0 + static_cast<double>(p));
    }
}

// Posted values reach the next block, a block without posts keeps them, and
// posts from other threads while blocks run all arrive: after the posters
// finish, the next block brings each parameter's last posted value.
TEST(CoreObject, PostedValuesReachTheNextBlockWhateverBlocksRanBetween)
{
    CoreObject core;
    core.prepareToProcess(48000, 64);
    HostBuffers out;
    const auto block = [&]
    { core.process(static_cast<const float* const*>(nullptr), 0, out.pointers.data(), 4, 64); };

    block();
    // Posting takes no time, unlike setParameterValue; the value counts from the first frame of
    // the next block.
    core.postParameterValue(0, 3.0);
    block();
    EXPECT_EQ(out.storage[0][0], 3.0f);
    block();
    EXPECT_EQ(out.storage[0][63], 3.0f);
    // With no block between the two posts, the later value wins and 5.0 is not heard at the first
    // frame.
    core.postParameterValue(0, 5.0);
    core.postParameterValue(0, 6.0);
    block();
    EXPECT_EQ(out.storage[0][0], 6.0f);

    onFourThreadsWhileBlocksRun(core,
                                [&core](int t)
                                {
                                    // All four threads post to parameter 0 in no agreed order, so
                                    // the value they leave is unknown. The test therefore posts
                                    // 7.0 itself once they are joined.
                                    for (int i = 1; i <= 2000; ++i)
                                        core.postParameterValue(0, static_cast<double>((i + t) % 10));
                                });
    core.postParameterValue(0, 7.0);
    block();
    EXPECT_EQ(out.storage[0][0], 7.0f);
    EXPECT_DOUBLE_EQ(core.getParameterValue(0), 7.0);
}
