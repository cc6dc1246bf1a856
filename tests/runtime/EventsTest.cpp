#include "RecordingPatcher.h"

#include "runtime/EventQueue.h"
#include "runtime/ExternalLoader.h"
#include "runtime/NullPatcher.h"
#include "runtime/PatcherEventSender.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace ORVA;
using testpatch::Call;
using testpatch::RecordingPatcher;

namespace
{
/** A variant that holds no value: its alternative threw while being replaced. */
EventVariant valuelessEvent()
{
    struct Thrower
    {
        operator PresetEvent() const { throw std::runtime_error("no"); }
    };
    EventVariant v = TempoEvent{1.0, 120.0};
    try
    {
        // emplace destroys the tempo event before it builds the new value, so when the conversion
        // throws, the variant is left with nothing. Converting first and assigning afterwards
        // would throw before the variant was touched and leave the tempo event in place.
        v.emplace<PresetEvent>(Thrower{});
    }
    catch (const std::runtime_error&)
    {
    }
    return v;
}
} // namespace

// A new event goes behind those of equal time, so the three at 5.0 keep the order 1, 3, 5. The
// function returns the index it used: 0.5 is earlier than the rest and lands at 0.
TEST(Events, InsertByTimeKeepsEqualTimesInInsertionOrder)
{
    std::vector<EventVariant> events;
    insertByTime(events, TempoEvent{5.0, 1});
    insertByTime(events, TempoEvent{1.0, 2});
    insertByTime(events, TempoEvent{5.0, 3});
    insertByTime(events, TempoEvent{3.0, 4});
    insertByTime(events, TempoEvent{5.0, 5});
    EXPECT_EQ(insertByTime(events, TempoEvent{0.5, 6}), 0u);

    std::vector<double> order;
    for (const auto& e : events)
        order.push_back(std::get<TempoEvent>(e).tempo);
    EXPECT_EQ(order, (std::vector<double>{6, 2, 4, 1, 3, 5}));

    MidiEventList midi;
    insertByTime(midi, MidiEvent{2.0, 0, 3, {0x90, 1, 1}});
    insertByTime(midi, MidiEvent{1.0, 0, 3, {0x90, 2, 1}});
    insertByTime(midi, MidiEvent{2.0, 0, 3, {0x90, 3, 1}});
    EXPECT_EQ(midi[0].data[1], 2);
    EXPECT_EQ(midi[1].data[1], 1);
    EXPECT_EQ(midi[2].data[1], 3);
}

TEST(Events, TimesAndTargetsOfEveryKind)
{
    RecordingPatcher p;
    EXPECT_EQ(getEventTime(EventVariant{EmptyEvent{}}), 0.0);
    EXPECT_EQ(getEventTime(EventVariant{ParameterBangEvent{2, 7.5}}), 7.5);
    EXPECT_EQ(getEventTarget(EventVariant{ParameterEvent{0, 1, 1, nullptr, &p}}),
              static_cast<const void*>(static_cast<PatcherEventTarget*>(&p)));
    EXPECT_EQ(getEventTarget(EventVariant{TempoEvent{}}), nullptr);

    EventVariant e = StartupEvent{3.0, 1};
    setEventTime(e, 9.0);
    EXPECT_EQ(getEventTime(e), 9.0);

    const EventVariant broken = valuelessEvent();
    ASSERT_TRUE(broken.valueless_by_exception());
    // A variant without a value is reported by an exception and not read as time 0.0, which would
    // look like an ordinary empty event.
    EXPECT_THROW(getEventTime(broken), std::bad_variant_access);
}

// Events that name a target go there, the rest to the fallback. Times before the sender's 10.0 are
// raised to it, so the data event at 3.0 arrives at 10.0 while the clock at 12.0 keeps its time.
// Of the 19 events, 12 reach the fallback, one the explicit target, and six cause no call.
TEST(PatcherEventSender, MapsEachKindToItsOperationWithClampedTimes)
{
    RecordingPatcher fallback, explicitTarget;
    PatcherEventSender sender(&fallback, &fallback, 10.0);
    auto shared = std::make_shared<list>();
    shared->push(1);
    shared->push(2);

    const EventVariant events[] = {
        EmptyEvent{},
        ClockEvent{4, 12.0, 0.5, true, nullptr},
        DataRefEvent{7, 3.0, 1, nullptr},
        DataRefEvent{8, 3.0, 2, nullptr}, // other kinds: no effect
        MidiEvent{11.0, 0, 3, {0x90, 60, 100}, nullptr},
        OutletEvent{13.0, nullptr, 2, 0.25, nullptr},
        ParameterEvent{1, 14.0, 6.0, nullptr, &explicitTarget},
        ReservedEvent{},
        MessageEvent{9, 1, 15.0, MessageEvent::Number, 4.5, nullptr, nullptr},
        MessageEvent{9, 1, 15.0, MessageEvent::List, 0, shared, nullptr},
        MessageEvent{9, 1, 15.0, MessageEvent::Bang, 0, nullptr, nullptr},
        MessageEvent{9, 1, 15.0, 3, 0, nullptr, nullptr}, // unknown type: no effect
        PresetEvent{},
        TempoEvent{16.0, 120.0},
        TransportEvent{17.0, 1},
        BeatTimeEvent{18.0, 4.0},
        TimeSignatureEvent{19.0, 3, 4},
        StartupEvent{},
        ParameterBangEvent{2, 20.0, nullptr},
    };
    // The events are sent in array order and the sender does not sort them: the data event at 10.0
    // is recorded after the clock at 12.0.
    for (const auto& e : events)
        sender.sendEvent(e);

    const std::vector<Call> expected = {
        {"clock", 12.0, 4, 0.5},   {"dataview", 10.0, 7, 0}, {"midi", 11.0, 0x90, 3},
        {"outlet", 13.0, 2, 0.25}, {"num", 15.0, 9, 4.5},    {"list", 15.0, 9, 2},
        {"bang", 15.0, 9, 0},      {"tempo", 16.0, 120, 0},  {"transport", 17.0, 1, 0},
        {"beattime", 18.0, 4, 0},  {"timesig", 19.0, 3, 4},  {"parambang", 20.0, 2, 0},
    };
    EXPECT_EQ(fallback.calls, expected);
    ASSERT_EQ(explicitTarget.calls.size(), 1u);
    EXPECT_EQ(explicitTarget.calls[0], (Call{"param", 14.0, 1, 6.0}));

    EXPECT_THROW(sender.sendEvent(valuelessEvent()), std::bad_variant_access);
}

// With no target in the event and no fallback either, sending has to be a quiet no-op instead of a
// call through a null pointer.
TEST(PatcherEventSender, EventsWithoutAnyTargetGoNowhere)
{
    PatcherEventSender sender(nullptr, nullptr, 0.0);
    EXPECT_NO_THROW(sender.sendEvent(MidiEvent{1.0, 0, 1, {0xF8}}));
    EXPECT_NO_THROW(sender.sendEvent(TempoEvent{1.0, 90}));
    EXPECT_NO_THROW(sender.sendEvent(ClockEvent{}));
}

TEST(EventQueue, SingleProducerQueueGrowsPastItsFirstBlockAndKeepsOrder)
{
    SingleProducerEventQueue<EventVariant> queue;
    // The parameter index serves as a sequence number, so a lost, repeated or swapped element
    // shows at the first wrong position.
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(queue.enqueue(ParameterBangEvent{static_cast<ParameterIndex>(i), 0.0}));
    EventVariant out;
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_TRUE(queue.tryDequeue(out));
        ASSERT_EQ(std::get<ParameterBangEvent>(out).parameterIndex, static_cast<ParameterIndex>(i));
    }
    EXPECT_FALSE(queue.tryDequeue(out));

    // Elements still queued are destroyed with the queue (ASan checks the lists).
    auto numbers = std::make_shared<list>();
    numbers->push(1);
    queue.enqueue(MessageEvent{0, 0, 0, MessageEvent::List, 0, numbers});
    // The queued event holds the second reference. numbers is declared after the queue and
    // destroyed before it, so the queue's copy is the last owner, and the list leaks if the queue
    // does not destroy what it still holds.
    EXPECT_EQ(numbers.use_count(), 2);
}

// Order is promised per producer, not between producers. The parameter index names the thread and
// the value counts up within it, so values must rise for each index however the threads
// interleave.
TEST(EventQueue, MultiProducerQueueKeepsEachProducersOrder)
{
    MultiProducerEventQueue<EventVariant> queue;
    constexpr int perThread = 3000;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back(
            [&queue, t]
            {
                for (int i = 0; i < perThread; ++i)
                    queue.enqueue(
                        ParameterEvent{static_cast<ParameterIndex>(t), 0.0, static_cast<double>(i)});
            });
    // Joining before draining means nothing more can arrive, so a failed dequeue below really
    // marks the end.
    for (auto& th : producers)
        th.join();

    // Starts below the first value, 0, so that it passes the strict comparison. That comparison
    // also rejects duplicates, while the total of 4 * 3000 = 12000 reveals losses.
    std::vector<double> last(4, -1.0);
    EventVariant out;
    int total = 0;
    while (queue.tryDequeue(out))
    {
        const auto& e = std::get<ParameterEvent>(out);
        ASSERT_GT(e.value, last[e.parameterIndex]);
        last[e.parameterIndex] = e.value;
        ++total;
    }
    EXPECT_EQ(total, 4 * perThread);
}

// Values pass through unchanged, texts are empty strings instead of null, and the prepared rate
// and block size are remembered so that they can be read back.
TEST(NullPatcher, AnswersHarmlesslyAndOutputsSilence)
{
    NullPatcher p;
    EXPECT_EQ(p.getSampleRate(), 0.0);
    EXPECT_EQ(p.getMaxBlockSize(), 0u);
    p.prepareToProcess(48000, 512, true);
    EXPECT_EQ(p.getSampleRate(), 48000.0);
    EXPECT_EQ(p.getMaxBlockSize(), 512u);

    EXPECT_EQ(p.constrainParameterValue(3, 0.7), 0.7);
    EXPECT_STREQ(p.getParameterId(0), "");
    EXPECT_STREQ(p.getParameterName(5), "");
    EXPECT_EQ(p.getNumParameters(), 0u);
    EXPECT_EQ(p.getParameterValue(0), 0.0);
    EXPECT_EQ(p.getParameterNormalized(0), 0.0);
    EXPECT_EQ(p.getNumOutputChannels(), 2u);
    EXPECT_EQ(p.getNumInputChannels(), 0u);
    EXPECT_EQ(p.getDataRef(0), nullptr);
    EXPECT_STREQ(p.getStaticInfo()->texts[0], "");
    EXPECT_EQ(p.probe(), nullptr);

    std::vector<std::vector<double>> out(4, std::vector<double>(64, 5.0));
    double* channels[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    // The patcher reports two outputs but has to silence as many as it is given, here four. The
    // fill of 5.0 makes an untouched sample visible.
    p.process(nullptr, 3, channels, 4, 64); // inputs are never read
    for (const auto& ch : out)
        for (double v : ch)
            ASSERT_EQ(v, 0.0);

    PatcherState state;
    p.getPreset(state);
    EXPECT_TRUE(state.isEmpty());
}

TEST(ExternalLoader, LoadersOfOneModuleShareItAndForwardToStubs)
{
    auto factory =
        reinterpret_cast<ExternalLoader* (*)(void*, const char*, const char*)>(factoryRegistry()[0].pointer);
    std::unique_ptr<ExternalLoader> first(factory(nullptr, "shaper", "/modules"));
    std::unique_ptr<ExternalLoader> second(createExternalLoader(nullptr, "shaper", "/elsewhere"));
    std::unique_ptr<ExternalLoader> other(createExternalLoader(nullptr, "other", "/modules"));

    // Modules are shared by name, not by folder: the second loader asks for "/elsewhere" but gets
    // the module made for "/modules", which keeps its first folder.
    EXPECT_EQ(first->getModule(), second->getModule());
    EXPECT_NE(first->getModule(), other->getModule());
    EXPECT_STREQ(first->getModule()->folder.c_str(), "/modules");
    EXPECT_FALSE(first->getModule()->loaded);
    EXPECT_EQ(first->getModule().use_count(), 3); // two loaders and the cache

    // With the module not loaded, each call ends in a stub that returns null or zero or does
    // nothing. A parameter name is null here, whereas NullPatcher returns an empty string.
    EXPECT_EQ(first->getExternalInstance(), nullptr);
    EXPECT_EQ(first->getNumParameters(), 0u);
    EXPECT_EQ(first->getParameterName(0), nullptr);
    EXPECT_EQ(first->getParameterValue(0), 0.0);
    first->initialize();
    first->processMidiEvent(0.0, 0, nullptr, 0);
    EXPECT_EQ(first->getEngine(), nullptr);
}
