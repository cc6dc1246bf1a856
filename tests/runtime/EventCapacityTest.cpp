/*
 * Pins down what happens when fixed room runs out, and how preset requests travel between the
 * audio thread and the thread that services them. The first tests use the bounded insert and merge
 * functions directly, then fill a whole engine past its event capacity and read its drop counter.
 * The preset tests schedule Set and Get events, run a block, and call serviceHandedBack(), which
 * is the point where answers are delivered and used states are released. One test uses several
 * threads to show that a patcher change waits for preset calls in progress.
 */
#include "EngineFixture.h"

#include "runtime/PatcherStateReader.h"
#include "runtime/PatcherStateRecorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace ORVA;
using testpatch::EngineFixture;
using testpatch::RecordingPatcher;

namespace
{
/** A tempo event whose tempo labels it. */
EventVariant labelled(double time, double label)
{
    return TempoEvent{time, label};
}

// Turns a mixed list into plain numbers: a tempo event gives its tempo, a MIDI event 100 plus its
// second data byte. The two sources can then be told apart in one expected list. An event of
// another kind would make std::get throw.
std::vector<double> labelsOf(const std::vector<EventVariant>& events)
{
    std::vector<double> labels;
    for (const auto& e : events)
        labels.push_back(std::holds_alternative<TempoEvent>(e) ? std::get<TempoEvent>(e).tempo
                                                               : 100.0 + std::get<MidiEvent>(e).data[1]);
    return labels;
}
} // namespace

// The list's own events are kept whatever their times, and records fill the room that is left,
// earliest first. In the full case the list holds times 1 and 4 with room for two more, so the
// records at 0 and 2 go in and those at 3 and 5 are dropped, although 3 is earlier than the list's
// 4.
TEST(EventCapacity, AMergeKeepsTimeOrderPutsNewEventsAfterEqualTimesAndDropsWhatDoesNotFit)
{
    struct Case
    {
        const char* name;
        std::vector<double> listTimes;   // labelled 1, 2, ...
        std::vector<double> recordTimes; // labelled 101, 102, ...
        std::size_t capacity;
        std::vector<double> expected;
        std::size_t dropped;
    };
    const std::vector<Case> cases = {
        {"into an empty list", {}, {1, 2, 2}, 8, {101, 102, 103}, 0},
        {"all before", {5, 6}, {1, 2}, 8, {101, 102, 1, 2}, 0},
        {"all after", {1, 2}, {5, 6}, 8, {1, 2, 101, 102}, 0},
        {"interleaved", {1, 3, 5}, {2, 4, 6}, 8, {1, 101, 2, 102, 3, 103}, 0},
        {"equal times: the list's first", {2, 2}, {2, 2}, 8, {1, 2, 101, 102}, 0},
        {"full: the latest records go", {1, 4}, {0, 2, 3, 5}, 4, {101, 1, 102, 2}, 2},
        {"no room at all", {1, 2}, {0}, 2, {1, 2}, 1},
        {"nothing to merge", {1}, {}, 4, {1}, 0},
    };

    for (const auto& c : cases)
    {
        std::vector<EventVariant> events;
        // The merge is given no limit as an argument; it takes the vector's capacity as its bound,
        // so this reserve sets the limit of the case.
        events.reserve(c.capacity);
        for (std::size_t i = 0; i < c.listTimes.size(); ++i)
            events.push_back(labelled(c.listTimes[i], (double)(i + 1)));
        MidiEventList records;
        // The second data byte carries the label that labelsOf reads back: record 0 holds 1 and
        // becomes 101.
        for (std::size_t i = 0; i < c.recordTimes.size(); ++i)
            records.push_back(MidiEvent{c.recordTimes[i], 0, 3, {0x90, (MidiByte)(i + 1), 1}});

        // An unchanged capacity shows that the merge did not reallocate, which matters for lists
        // used on the audio thread.
        const auto before = events.capacity();
        EXPECT_EQ(mergeByTimeWithinCapacity(events, records.data(), records.size()), c.dropped) << c.name;
        EXPECT_EQ(labelsOf(events), c.expected) << c.name;
        EXPECT_EQ(events.capacity(), before) << c.name;
    }
}

// A full list refuses a new event whatever its time: the one at 0 would sort first, yet it does
// not push out a later one. The result of the insert tells the caller about the loss, and the MIDI
// list follows the same rule.
TEST(EventCapacity, AFullListKeepsItsEventsAndRefusesTheNewOne)
{
    std::vector<EventVariant> events;
    events.reserve(2);
    EXPECT_TRUE(insertByTimeWithinCapacity(events, labelled(2, 1)));
    EXPECT_TRUE(insertByTimeWithinCapacity(events, labelled(1, 2)));
    EXPECT_FALSE(insertByTimeWithinCapacity(events, labelled(0, 3)));
    EXPECT_EQ(labelsOf(events), (std::vector<double>{2, 1}));
    EXPECT_EQ(events.capacity(), 2u);

    MidiEventList midi;
    midi.reserve(1);
    EXPECT_TRUE(insertByTimeWithinCapacity(midi, MidiEvent{1, 0, 3, {0x90, 1, 1}}));
    EXPECT_FALSE(insertByTimeWithinCapacity(midi, MidiEvent{0, 0, 3, {0x90, 2, 1}}));
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0].data[1], 1);

    // Equal neighbours count as ordered, in line with inserts that put equal times one behind the
    // other.
    EXPECT_TRUE(isInTimeOrder(MidiEventList{{1, 0, 3, {}}, {1, 0, 3, {}}, {2, 0, 3, {}}}));
    EXPECT_FALSE(isInTimeOrder(MidiEventList{{2, 0, 3, {}}, {1, 0, 3, {}}}));
}

using EngineCapacity = EngineFixture;

TEST_F(EngineCapacity, ABlockOfMoreMidiThanTheListsHoldDropsTheRestAndCountsIt)
{
    const std::size_t room = EngineCore::preparedEventCapacity;
    MidiEventList midi;
    // Taking i modulo the block length keeps each time inside the first block, so an event can be
    // missing only for lack of room. The data byte is taken modulo 128 to stay a valid MIDI value.
    for (std::size_t i = 0; i < room + 10; ++i)
        midi.push_back(MidiEvent{msOf((double)(i % block)), 0, 3, {0xB0, 1, (MidiByte)(i % 128)}});
    // The generated times wrap around at the block length, so the list has to be sorted before it
    // is handed over. std::sort may reorder equal times, which is why the check at the end looks
    // at times alone.
    std::sort(midi.begin(), midi.end(),
              [](const MidiEvent& a, const MidiEvent& b) { return a.time < b.time; });

    run(block, &midi);
    // Each event is either delivered or counted: of room + 10 events, room arrive and 10 are
    // reported as dropped.
    EXPECT_EQ(engine.getNumDroppedEvents(), 10u);
    const auto delivered = patcher->callsNamed("midi");
    ASSERT_EQ(delivered.size(), room);
    for (std::size_t i = 1; i < delivered.size(); ++i)
        ASSERT_LE(delivered[i - 1].time, delivered[i].time) << i;
}

TEST_F(EngineCapacity, EventsOfTheAudioThreadFollowTheBlocksMidiAndQueuedEventsAtEqualTimes)
{
    auto queued = engine.createParameterInterface(1, nullptr);
    queued->setParameterValue(1, 2.0, 0.0); // made before the block, on another thread
    engine.scheduleAudioThreadEvent(ParameterEvent{1, 0.0, 3.0, nullptr, nullptr});
    MidiEventList midi{MidiEvent{0.0, 0, 3, {0x90, 60, 100}}};
    run(block, &midi);

    const auto calls = patcher->calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, "midi");
    EXPECT_EQ(calls[1], (testpatch::Call{"param", 0.0, 1, 2.0}));
    EXPECT_EQ(calls[2], (testpatch::Call{"param", 0.0, 1, 3.0}));
    EXPECT_EQ(patcher->values[1], 3.0);
}

TEST(PatcherStateReader, ReadsWithoutChangingTheStateAndReadsWhatIsMissingAsEmptyOrZero)
{
    PatcherState state;
    // On a PatcherState, child() creates the entry it is asked for. The reader offers the same
    // call but must not do so, hence the entry count taken below.
    state.child("a").put("value", 2.5);
    state.child("b").put("value", std::int32_t{7});
    state.child("c").put("value", "text");
    state.child("n").child("deep").put("value", 4.0);
    const auto entries = state.numEntries();

    PatcherStateReader reader;
    auto& root = reader.read(&state);
    EXPECT_FALSE(root.isEmpty());
    EXPECT_EQ(root.child("a").readDouble("value"), 2.5);
    EXPECT_EQ(root.child("b").readDouble("value"), 7.0); // another number kind reads as a number
    EXPECT_EQ(root.child("c").readDouble("value"), 0.0); // a text does not
    EXPECT_STREQ(root.child("c").readText("value"), "text");
    EXPECT_EQ(root.child("n").child("deep").readDouble("value"), 4.0);
    EXPECT_TRUE(root.child("missing").isEmpty());
    // A missing child is itself a readable, empty view, so a chain of lookups needs no check at
    // each step.
    EXPECT_EQ(root.child("missing").child("deeper").readDouble("value"), 0.0);
    EXPECT_EQ(root.child("a").readList("value").size(), 0u);
    // The reader has the writing calls too, but a put through it changes nothing: the entry is
    // absent from the state afterwards.
    root.put("written", 1.0);

    EXPECT_EQ(state.numEntries(), entries);
    EXPECT_FALSE(state.hasEntry("missing"));
    EXPECT_FALSE(state.hasEntry("written"));

    // Past the pool, children read as empty; a new read starts the pool again.
    for (std::size_t i = 0; i < PatcherStateReader::maxViews; ++i)
        root.child("a");
    // Each child call takes a view from the pool, even for a name read before, so maxViews further
    // calls use it up no matter how many were taken earlier. The entry exists in the state and
    // still reads as empty here.
    EXPECT_TRUE(root.child("a").isEmpty());
    EXPECT_EQ(reader.read(&state).child("a").readDouble("value"), 2.5);
    EXPECT_TRUE(reader.read(nullptr).isEmpty());
}

using EnginePresets = EngineFixture;

// Follows a Set and a Get through both stages. The block applies the state and records the answer,
// but neither frees the state nor runs the callback; serviceHandedBack() does both afterwards. The
// Set was scheduled first for the same time, so the answer already holds 6.0.
TEST_F(EnginePresets, DueRequestsAreAnsweredAndFreedOffTheAudioThread)
{
    auto preset = std::make_shared<PatcherState>();
    preset->child("1").put("value", 6.0);
    preset->child("2").put("value", "not a number"); // applies as 0, throws nothing
    std::weak_ptr<PatcherState> watch = preset;
    // The event receives the test's only strong reference. From here on the weak pointer tells
    // whether the engine still keeps the state alive.
    engine.scheduleEvent(PresetEvent{0.0, PresetEvent::Set, std::move(preset), nullptr});

    std::shared_ptr<PatcherState> answer;
    engine.scheduleEvent(PresetEvent{0.0, PresetEvent::Get, nullptr,
                                     [&answer](std::shared_ptr<PatcherState> s) { answer = std::move(s); }});
    engine.scheduleEvent(PresetEvent{0.0, PresetEvent::Get, nullptr, nullptr}); // answered to no one

    EXPECT_NO_THROW(run(block));
    EXPECT_EQ(patcher->values[1], 6.0);
    EXPECT_EQ(patcher->values[2], 0.0);

    // The block kept the state alive for the servicing thread, and asked it to answer the request.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(answer, nullptr);
    // The test's own thread acts as the servicing thread. After this call the last reference is
    // gone and the callback has run.
    engine.serviceHandedBack();
    EXPECT_TRUE(watch.expired());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->child("1").readDouble("value"), 6.0);
    EXPECT_EQ(engine.getNumHandBackOverflows(), 0u);
}

TEST_F(EnginePresets, PresetCallsKeepAPatcherChangeWaitingUntilTheLastOneEnds)
{
    // A patcher whose preset read holds until the test lets it go.
    struct HoldingPatcher : RecordingPatcher
    {
        using RecordingPatcher::RecordingPatcher;
        void getPreset(PatcherStateInterface& preset) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Counts entries and is not lowered again, so waitInside(3) means the third call
            // overall and not three at once.
            ++inside;
            changed.notify_all();
            // Waiting gives up the mutex, so the test can take it to look at the counters and
            // grant a release.
            changed.wait(lock, [this] { return released > 0; });
            // Uses up the release, so one release() lets one call through and the next call blocks
            // again.
            --released;
            RecordingPatcher::getPreset(preset);
        }
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        int released = 0;
    };
    auto* holding = new HoldingPatcher(4, 2);
    UniquePatcherInterfacePtr p(holding);
    engine.setPatcher(p);

    auto release = [&]
    {
        std::lock_guard<std::mutex> lock(holding->mutex);
        ++holding->released;
        // Callers of getPreset and waitInside sleep on the same condition variable, so waking just
        // one of them might wake the wrong one.
        holding->changed.notify_all();
    };
    auto waitInside = [&](int n)
    {
        std::unique_lock<std::mutex> lock(holding->mutex);
        holding->changed.wait(lock, [&] { return holding->inside == n; });
    };

    // Two preset calls at once: the one that ends first leaves the other counted.
    auto first = std::async(std::launch::async, [&] { return engine.getPreset(); });
    waitInside(1);
    auto second = std::async(std::launch::async, [&] { return engine.getPreset(); });
    // Watches the engine's count instead of the patcher's, because the second call may be counted
    // before it is inside the patcher.
    while (engine.getNumPresetCallsInProgress() < 2)
        std::this_thread::yield();
    release();
    first.get();
    // A plain flag would have been cleared when the first call ended; a count goes from 2 to 1 and
    // still reports a call in progress.
    EXPECT_TRUE(engine.isPresetCallInProgress());
    waitInside(2);
    EXPECT_TRUE(engine.isPresetCallInProgress());
    release();
    second.get();
    EXPECT_FALSE(engine.isPresetCallInProgress());

    // A patcher change waits for a preset call in progress.
    auto third = std::async(std::launch::async, [&] { return engine.getPreset(); });
    waitInside(3);
    auto change = std::async(std::launch::async,
                             [&]
                             {
                                 UniquePatcherInterfacePtr next(new RecordingPatcher(4, 2));
                                 return engine.setPatcher(next);
                             });
    // A timeout is the expected result: the change cannot finish while the third call is held. It
    // completes once release() has let that call go.
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release();
    third.get();
    EXPECT_TRUE(change.get());
}

TEST_F(EnginePresets, AGetRequestGetsThePresetAsItWasWhenItCameDueInTheBlock)
{
    struct Case
    {
        const char* name;
        double getAt; // ms after the block's start
        double setAt;
        bool getScheduledFirst;
        double expected;
    };
    const Case cases[] = {
        {"a get, then a set later in the block", 1.0, 2.0, true, 1.0},
        {"a set, then a get later in the block", 2.0, 1.0, true, 5.0},
        {"a get and a set at one time, the get first", 1.0, 1.0, true, 1.0},
        {"a get and a set at one time, the set first", 1.0, 1.0, false, 5.0},
    };

    // At 48000 Hz the usual 64 frames last 1.33 ms, which would part the events at 1 and 2 ms.
    // With a prepared size of 512, the 256 frames run below stay in one piece of 5.33 ms.
    engine.prepareToProcess(rate, 512, false); // every event of a case falls into one block of the patcher
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case leaves 5.0 behind, so the starting value has to be restored.
        patcher->values[1] = 1.0;
        // The clock runs on from case to case, so event times are given relative to the current
        // start.
        const MillisecondTime start = engine.getCurrentTime();

        auto preset = std::make_shared<PatcherState>();
        preset->child("1").put("value", 5.0);
        std::shared_ptr<PatcherState> answer;
        const auto scheduleGet = [&]
        {
            engine.scheduleEvent(PresetEvent{start + c.getAt, PresetEvent::Get, nullptr,
                                             [&answer](std::shared_ptr<PatcherState> s) { answer = std::move(s); }});
        };
        if (c.getScheduledFirst)
            scheduleGet();
        engine.scheduleEvent(PresetEvent{start + c.setAt, PresetEvent::Set, std::move(preset), nullptr});
        if (!c.getScheduledFirst)
            scheduleGet();

        run(256);
        ASSERT_EQ(patcher->values[1], 5.0) << "the set came due in the block";
        engine.serviceHandedBack();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->child("1").readDouble("value"), c.expected);
    }
    EXPECT_EQ(engine.getNumDroppedEvents(), 0u);
}

TEST_F(EnginePresets, GetRequestsPastTheRoomForTheirAnswersAreDroppedAndCounted)
{
    // The callbacks run on the test's own thread while it services the engine, so a plain int is
    // enough.
    int answered = 0;
    const auto get = [this, &answered]
    {
        engine.scheduleEvent(
            PresetEvent{0.0, PresetEvent::Get, nullptr, [&answered](std::shared_ptr<PatcherState>) { ++answered; }});
    };

    // More answers than wait at once: the last request goes.
    for (std::size_t i = 0; i <= Engine::recordedPresetCapacity; ++i)
        get();
    run(block);
    engine.serviceHandedBack();
    EXPECT_EQ(answered, (int)Engine::recordedPresetCapacity);
    EXPECT_EQ(engine.getNumDroppedEvents(), 1u);

    // The answers delivered, their room serves the next requests.
    answered = 0;
    // Exactly as many requests as there is room for. The drop counter adds up over the engine's
    // life, so it has to stay at 1 here.
    for (std::size_t i = 0; i < Engine::recordedPresetCapacity; ++i)
        get();
    run(block);
    engine.serviceHandedBack();
    EXPECT_EQ(answered, (int)Engine::recordedPresetCapacity);
    EXPECT_EQ(engine.getNumDroppedEvents(), 1u);

    // A preset larger than the room is no answer: the request goes rather than get part of it.
    UniquePatcherInterfacePtr large(new RecordingPatcher(PatcherStateRecorder::maxNodes, 2));
    engine.setPatcher(large);
    answered = 0;
    get();
    run(block);
    engine.serviceHandedBack();
    // The callback is not run at all, not even with a null state: a dropped request shows only in
    // the counter, which goes from 1 to 2.
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(engine.getNumDroppedEvents(), 2u);
}
