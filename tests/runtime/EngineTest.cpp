/*
 * Drives an engine block by block and compares what a recording patcher was told with
 * hand-computed sample positions. Events go in through the schedule calls or a MIDI list, run()
 * processes a block, and the patcher's call log, the output storage and the engine clock are then
 * read back. The later tests replace the patcher, two of them while a second thread is held inside
 * a callback, to pin down how swapping and processing exclude each other. Times are in
 * milliseconds and mostly built with msOf() from a sample count, so expectations can be worked out
 * in samples.
 */
#include "EngineFixture.h"

#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

using namespace ORVA;
using namespace testpatch;

using EngineTest = EngineFixture;

// Time is derived from the frames processed: 64 frames at 48000 Hz add 1.333 ms, and the further
// 32 bring the total to 96 frames, or 2 ms. A block of no frames must leave the clock where it
// was.
TEST_F(EngineTest, ClockAdvancesByFramesAtTheSampleRate)
{
    EXPECT_EQ(engine.getCurrentTime(), 0.0);
    run(64);
    EXPECT_DOUBLE_EQ(engine.getCurrentTime(), 64 * 1000.0 / 48000.0);
    run(0);
    EXPECT_DOUBLE_EQ(engine.getCurrentTime(), 64 * 1000.0 / 48000.0);
    EXPECT_EQ(patcher->lastFrames, 0u); // still called, with no frames
    run(32);
    EXPECT_DOUBLE_EQ(engine.getCurrentTime(), 96 * 1000.0 / 48000.0);
    EXPECT_DOUBLE_EQ(engine.getMsPerSample(), 1000.0 / 48000.0);
}

// The end of a block belongs to that block: an event at exactly 64 samples is delivered in the
// first run, while one 0.001 ms later, far less than a sample, waits for the second. An event from
// before the block is reported at the block's start, so -5.0 arrives as 0.0.
TEST_F(EngineTest, EventsReachThePatcherInTimeOrderWithinTheirBlock)
{
    const MillisecondTime blockEnd = msOf(64);
    engine.scheduleEvent(TempoEvent{msOf(10), 120});
    engine.scheduleEvent(TempoEvent{msOf(10), 121}); // equal time: scheduling order
    engine.scheduleEvent(TempoEvent{blockEnd, 122}); // exactly at the end: this block
    engine.scheduleEvent(TempoEvent{blockEnd + 0.001, 123});
    engine.scheduleEvent(TempoEvent{-5.0, 124}); // before the block: at its start

    run(64);
    std::vector<Call> expected = {{"tempo", 0.0, 124, 0},
                                  {"tempo", msOf(10), 120, 0},
                                  {"tempo", msOf(10), 121, 0},
                                  {"tempo", blockEnd, 122, 0}};
    EXPECT_EQ(patcher->calls, expected);

    // With the log cleared, a size of one also shows that the event at the boundary is not
    // delivered a second time when the next block starts there.
    patcher->calls.clear();
    run(64);
    ASSERT_EQ(patcher->calls.size(), 1u);
    EXPECT_EQ(patcher->calls[0], (Call{"tempo", blockEnd + 0.001, 123, 0}));
}

TEST_F(EngineTest, MidiInputArrivesAtItsSampleOffsetAndLateEventsWait)
{
    // Second block starts at 64 samples; the processor stamps block start + offset.
    run(64);
    const MillisecondTime start = engine.getCurrentTime();
    MidiEventList midi;
    // The list is deliberately out of time order: the late event is pushed last, yet has to be
    // delivered first.
    midi.push_back(MidiEvent{start + msOf(17), 0, 3, {0x90, 60, 100}});
    midi.push_back(MidiEvent{start + msOf(70), 0, 3, {0x80, 60, 0}}); // next block, offset 6
    midi.push_back(MidiEvent{start - 1.0, 0, 1, {0xF8}});             // late: block start

    run(64, &midi);
    ASSERT_EQ(patcher->callsNamed("midi").size(), 2u);
    EXPECT_EQ(patcher->callsNamed("midi")[0].time, start);
    EXPECT_EQ(patcher->callsNamed("midi")[1].a, 0x90);
    // The late event was delivered before this one, so the offset remembered is that of the note
    // at 17 samples. The patcher also writes it to its second output, which shows that the offset
    // was known before the audio was computed.
    EXPECT_EQ(patcher->lastMidiOffset, 17);
    EXPECT_EQ(storage[1][0], 17.0);

    // No MIDI list is passed here, so the event has to come from what the engine kept. It lies at
    // 64 + 70 = 134 samples and this block starts at 128, which gives offset 6.
    run(64);
    ASSERT_EQ(patcher->callsNamed("midi").size(), 3u);
    EXPECT_EQ(patcher->lastMidiOffset, 6);
}

// The callback for the event at 20 samples schedules one at 15, which sorts in front of the event
// being delivered. A dispatch that merely kept a position in the list would find 0x90 there again
// after the insertion, so the exact count of three matters as much as the order.
TEST_F(EngineTest, AnEarlierEventScheduledDuringDeliveryDoesNotRepeatTheCurrentOne)
{
    int scheduled = 0;
    patcher->onMidi = [&](MillisecondTime t)
    {
        // Schedules on the first delivery alone. Without the counter the new event would schedule
        // another one when it is delivered, and so on.
        if (scheduled++ == 0)
            engine.scheduleEvent(MidiEvent{t - msOf(5), 0, 1, {0xFE}});
    };
    engine.scheduleEvent(MidiEvent{msOf(20), 0, 3, {0x90, 1, 1}});
    engine.scheduleEvent(MidiEvent{msOf(30), 0, 3, {0x80, 1, 0}});
    run(64);

    const auto midi = patcher->callsNamed("midi");
    ASSERT_EQ(midi.size(), 3u);
    EXPECT_EQ(midi[0].a, 0x90);
    EXPECT_EQ(midi[1].a, 0xFE); // delivered next, in the same block
    EXPECT_EQ(midi[2].a, 0x80);
}

TEST_F(EngineTest, EventsScheduledDuringDeliveryKeepTimeOrder)
{
    patcher->onMidi = [&](MillisecondTime t)
    {
        // The exact comparison works because an event due inside the block reaches the callback
        // with its time unchanged.
        if (t == msOf(10))
        {
            engine.scheduleEvent(TempoEvent{msOf(20), 1}); // equal to a later due event: after it
            engine.scheduleEvent(TempoEvent{msOf(15), 2});
            engine.scheduleEvent(TempoEvent{msOf(100), 3}); // past the block: waits
        }
    };
    engine.scheduleEvent(MidiEvent{msOf(10), 0, 3, {0x90, 1, 1}});
    engine.scheduleEvent(TempoEvent{msOf(20), 0});
    run(64);

    std::vector<double> tempos;
    for (const auto& c : patcher->callsNamed("tempo"))
        tempos.push_back(c.a);
    // Label 2 at 15 samples comes first, then label 0, which was already waiting at 20, then label
    // 1, scheduled later for the same time. Label 3 at 100 samples falls in the second block,
    // which covers samples 64 to 128.
    EXPECT_EQ(tempos, (std::vector<double>{2, 0, 1}));
    run(64);
    EXPECT_EQ(patcher->callsNamed("tempo").back().a, 3);
}

// Ticks coalesce per pair of target and clock index. The tick for index 1 is delivered at 2
// samples, then the MIDI event at the same time asks for another at 2.25; being less than one
// sample after the last, it moves to 3. Index 2 stays at 2.25 and is therefore delivered before
// it.
TEST_F(EngineTest, ClockTicksScheduledDuringDeliveryCoalesceOneSampleApart)
{
    const MillisecondTime msPerSample = 1000.0 / 48000.0;
    // Its address is put into the event queue, so it has to outlive the block that delivers the
    // tick.
    RecordingPatcher other;
    patcher->onMidi = [&](MillisecondTime)
    {
        engine.scheduleClockEvent(patcher, 1, msOf(2) + msPerSample * 0.25); // same clock: moved
        engine.scheduleClockEvent(patcher, 2, msOf(2) + msPerSample * 0.25); // other index: kept
        engine.scheduleClockEvent(&other, 1, msOf(2) + msPerSample * 0.5);   // other target: kept
    };
    engine.scheduleClockEvent(patcher, 1, msOf(2));
    engine.scheduleEvent(MidiEvent{msOf(2), 0, 1, {0xF8}});
    run(64);

    const auto clocks = patcher->callsNamed("clock");
    ASSERT_EQ(clocks.size(), 3u);
    EXPECT_EQ(clocks[0].time, msOf(2));
    EXPECT_EQ(clocks[1], (Call{"clock", msOf(2) + msPerSample * 0.25, 2, 0}));
    EXPECT_DOUBLE_EQ(clocks[2].time, msOf(2) + msPerSample);
    EXPECT_EQ(clocks[2].a, 1);
    EXPECT_EQ(other.callsNamed("clock").size(), 1u);
}

// A clock that schedules its next tick at a time that is no number (a NaN
// interval) compared false against every bound and kept the dispatch going
// for ever. Such a tick is due now, so it coalesces one sample after the
// tick being delivered and the block ends.
TEST_F(EngineTest, ATickScheduledAtANaNTimeIsDueNowAndTheBlockEnds)
{
    const MillisecondTime msPerSample = 1000.0 / 48000.0;
    // Adding NaN to any time gives NaN, so each delivered tick asks for a successor without a
    // usable time.
    patcher->onClock = [&](MillisecondTime t) { engine.scheduleClockEvent(patcher, 1, t + std::nan("")); };
    engine.scheduleClockEvent(patcher, 1, msOf(2));

    // The block runs on a detached thread so that an endless dispatch shows up as a timeout after
    // ten seconds instead of hanging the whole run. Waiting on the future also makes the thread's
    // writes to the call log visible here.
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread(
        [this, &done]
        {
            run(64);
            done.set_value();
        })
        .detach();
    ASSERT_EQ(std::future_status::ready, finished.wait_for(std::chrono::seconds(10)))
        << "the dispatch did not end";

    const auto clocks = patcher->callsNamed("clock");
    // The end of the block is inclusive, so samples 2 to 64 make 64 - 2 + 1 = 63 ticks. Times are
    // compared with a tolerance because each one is reached by repeated addition, which gathers
    // rounding error.
    ASSERT_EQ(clocks.size(), 63u); // samples 2 .. 64 of the block
    for (std::size_t i = 0; i < clocks.size(); ++i)
        ASSERT_NEAR(clocks[i].time, msOf(2) + msPerSample * static_cast<double>(i), 1e-9) << i;
}

// Channel counts are cut to what both sides have. The host offers four outputs to a patcher with
// two, so it is given two and the engine zeroes the others; later a patcher with four is offered
// three and gets three.
TEST_F(EngineTest, SurplusOutputChannelsAreClearedAndInputsLimited)
{
    std::vector<double> input(64, 0.5);
    const double* inputs[3] = {input.data(), input.data(), input.data()};
    engine.process(inputs, 3, pointers.data(), 4, 64, nullptr, nullptr);
    EXPECT_EQ(patcher->lastNumOutputs, 2u);
    EXPECT_EQ(patcher->lastNumInputs, 0u); // the patcher takes no inputs
    for (Index c = 2; c < 4; ++c)
        for (Index i = 0; i < 64; ++i)
            ASSERT_EQ(storage[c][i], 0.0);
    EXPECT_EQ(storage[2][64], 7.0); // nothing past the block is touched

    patcher->numOutputs = 4;
    run(64, nullptr, nullptr, 3);
    EXPECT_EQ(patcher->lastNumOutputs, 3u);
}

TEST_F(EngineTest, FixedBlockSizePatcherIsSilencedForOtherLengthsWhileTimeAdvances)
{
    patcher->fixedBlockSize = true;
    // With four outputs in the patcher no channel is surplus, so the zeros below come from
    // silencing the skipped block and not from clearing extra channels.
    patcher->numOutputs = 4;
    // 32 frames differ from the prepared size of 64, so process is not called, yet the clock still
    // moves on by 32 samples.
    run(32);
    EXPECT_EQ(patcher->processCount, 0);
    for (Index c = 0; c < 4; ++c)
        EXPECT_EQ(storage[c][31], 0.0);
    EXPECT_DOUBLE_EQ(engine.getCurrentTime(), msOf(32));
    run(64);
    EXPECT_EQ(patcher->processCount, 1);
}

TEST_F(EngineTest, LongBlocksRunInPiecesOfThePreparedSize)
{
    MidiEventList midi;
    midi.push_back(MidiEvent{msOf(150), 0, 3, {0x90, 60, 100}});
    patcher->numOutputs = 2;
    run(200, &midi);
    EXPECT_EQ(patcher->processCount, 4); // 64 + 64 + 64 + 8
    EXPECT_EQ(patcher->lastFrames, 8u);
    EXPECT_EQ(patcher->callsNamed("midi").size(), 1u);
    // The third piece starts at sample 128, so the event at 150 has offset 22 within it. Offsets
    // count from the piece and not from the host's block.
    EXPECT_EQ(patcher->lastMidiOffset, 150 - 128);
    EXPECT_DOUBLE_EQ(engine.getCurrentTime(), msOf(200));
    // The last sample lies in the final piece of 8 frames, so pieces must be written one behind
    // the other. The surplus channel is likewise cleared up to sample 199 and no further.
    EXPECT_EQ(storage[1][199], 22.0);
    EXPECT_EQ(storage[2][199], 0.0);
    EXPECT_EQ(storage[2][200], 7.0);
}

TEST_F(EngineTest, PatcherChangeCarriesRateDropsTargetedEventsAndBracketsStartUp)
{
    auto* receiverPatcher = patcher;
    // Both events lie at 500 samples, so neither is due before the change. The tempo event names
    // no target and survives; the parameter event names the outgoing patcher and must go, or it
    // would be delivered to a patcher that has been replaced.
    engine.scheduleEvent(TempoEvent{msOf(500), 90});
    engine.scheduleEvent(ParameterEvent{0, msOf(500), 3.0, nullptr, receiverPatcher});

    auto* next = new RecordingPatcher(2, 2);
    UniquePatcherInterfacePtr p(next);
    // The engine takes ownership and leaves the caller's pointer null, which is why the raw
    // pointer next is kept for the checks that follow.
    EXPECT_TRUE(engine.setPatcher(p));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(next->sampleRate, rate); // prepared with the previous rate and block
    EXPECT_EQ(next->maxBlockSize, block);
    EXPECT_FALSE(next->initializeStateWasEmpty); // the old patcher's state came along
    EXPECT_EQ(next->getEngine(), &engine);

    // The start-up pair is queued ahead of the surviving tempo event, so the new patcher sees
    // Begin and End before anything carried over.
    const auto& pending = engine.getScheduledEvents();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(std::get<StartupEvent>(pending[0]).kind, StartupEvent::Begin);
    EXPECT_EQ(std::get<StartupEvent>(pending[1]).kind, StartupEvent::End);
    EXPECT_EQ(std::get<TempoEvent>(pending[2]).tempo, 90);

    // An empty pointer makes setPatcher return false, but the old patcher is still replaced, by a
    // NullPatcher that inherits the sample rate. getPatcher() therefore has an object to return
    // even then.
    UniquePatcherInterfacePtr none;
    EXPECT_FALSE(engine.setPatcher(none));
    EXPECT_NE(dynamic_cast<NullPatcher*>(engine.getPatcher()), nullptr);
    EXPECT_EQ(engine.getPatcher()->getSampleRate(), rate);
}

TEST_F(EngineTest, ProcessDuringAPatcherChangeLeavesOutputsAndTimeAlone)
{
    // Holds the change open from inside initialize, which setPatcher calls on the swapper thread.
    // The flags are pointers because a local struct cannot capture the test's variables.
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
    auto* blocking = new BlockingPatcher();
    blocking->entered = &entered;
    blocking->release = &release;

    std::thread swapper(
        [&]
        {
            UniquePatcherInterfacePtr p(blocking);
            engine.setPatcher(p);
        });
    // The checks below mean something only while the change is under way, so wait until initialize
    // has been entered.
    while (!entered.load())
        std::this_thread::yield();

    EXPECT_TRUE(engine.isSwapInProgress());
    EXPECT_FALSE(engine.prepareToProcess(44100, 128, false));
    const MillisecondTime before = engine.getCurrentTime();
    // Processing gives up at once instead of waiting for the change. The outputs keep their fill
    // value of 7.0, so they are not even cleared, and the clock stands still.
    run(64);
    EXPECT_EQ(storage[0][0], 7.0);
    EXPECT_EQ(engine.getCurrentTime(), before);

    release.store(true);
    swapper.join();
    EXPECT_FALSE(engine.isSwapInProgress());
    run(64);
    EXPECT_EQ(storage[0][0], 0.0);
}

TEST_F(EngineTest, PatcherChangeWaitsForARunningProcessCall)
{
    // The swap cannot start while the audio thread is inside process.
    std::atomic<bool> inProcess{false}, finish{false};
    struct SlowPatcher : RecordingPatcher
    {
        std::atomic<bool>* inProcess;
        std::atomic<bool>* finish;
        void process(ConstSampleArray i, Index ni, SampleArray o, Index no, Index f) override
        {
            inProcess->store(true);
            while (!finish->load())
                std::this_thread::yield();
            // The base call comes after the wait, so the block is recorded once the test has let
            // it go.
            RecordingPatcher::process(i, ni, o, no, f);
        }
    };
    auto* slow = new SlowPatcher();
    slow->inProcess = &inProcess;
    slow->finish = &finish;
    UniquePatcherInterfacePtr p(slow);
    engine.setPatcher(p);

    std::thread audio([&] { run(64); });
    // The swap may start only after the audio thread is inside process; otherwise it could win the
    // race and finish without having to wait.
    while (!inProcess.load())
        std::this_thread::yield();
    std::atomic<bool> swapped{false};
    std::thread swapper(
        [&]
        {
            UniquePatcherInterfacePtr next(new RecordingPatcher());
            swapped.store(engine.setPatcher(next));
        });
    // Gives the swapper time to reach its wait. Too short a sleep could let a wrong result slip
    // through, but cannot make a correct engine fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(swapped.load()); // still waiting
    // Has to come before the joins: the audio thread spins until this is set, and the swapper
    // waits for the audio thread.
    finish.store(true);
    audio.join();
    swapper.join();
    EXPECT_TRUE(swapped.load());
}
