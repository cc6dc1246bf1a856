#include "EngineFixture.h"
#include "RecordingReceiver.h"

#include "runtime/ParameterInterfaces.h"
#include "runtime/PatcherState.h"
#include "support/RunTogether.h"

#include <stdexcept>

using namespace ORVA;
using namespace testpatch;

using ParameterInterfaces = EngineFixture;

TEST_F(ParameterInterfaces, AsyncSetIsReadableAtOnceAndReachesThePatcherNextBlock)
{
    patcher->stepped = true;
    auto async = engine.createParameterInterface(1, nullptr);
    async->setParameterValue(1, 3.4, 0.0);
    EXPECT_EQ(async->getParameterValue(1), 3.0); // constrained, before any block
    EXPECT_EQ(patcher->values[1], 0.0);

    async->scheduleEvent(ParameterEvent{2, 0.0, 25.0}); // unconstrained into the shadow
    EXPECT_EQ(async->getParameterValue(2), 25.0);
    EXPECT_EQ(async->getParameterValue(99), 0.0); // past the count: 0, no read out of bounds

    async->setParameterValueNormalized(3, 0.5, 0.0);
    EXPECT_EQ(async->getParameterValue(3), 5.0);
    EXPECT_EQ(async->getParameterNormalized(3), 0.5);

    run(64);
    EXPECT_EQ(patcher->values[1], 3.0);
    EXPECT_EQ(patcher->values[2], 10.0);
    EXPECT_EQ(patcher->values[3], 5.0);
    // The patch's own (clamped) value comes back through the flush.
    EXPECT_EQ(async->getParameterValue(2), 10.0);
}

TEST_F(ParameterInterfaces, QueuedEventsBeforeTheCurrentTimeArriveAtTheBlockStart)
{
    run(64);
    run(64);
    const MillisecondTime start = engine.getCurrentTime();
    auto async = engine.createParameterInterface(1, nullptr);
    async->setParameterValue(0, 2.0, 0.5);
    async->setParameterValue(0, 6.0, start + msOf(40));
    run(64);
    const auto params = patcher->callsNamed("param");
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].time, start);
    EXPECT_EQ(params[1].time, start + msOf(40));
    EXPECT_NE(storage[0][39], 6.0); // sample-accurate: the new value from offset 40
    EXPECT_EQ(storage[0][40], 6.0);
}

TEST_F(ParameterInterfaces, PatchSideChangesFlushAtMostEvery15Milliseconds)
{
    auto async = engine.createParameterInterface(1, nullptr);
    run(64); // registered; the first flush happens at the end of this block

    // 64 samples at 48 kHz are 1.333 ms: the next flush is at the first block
    // that starts 15 ms or more after the last one, twelve blocks later.
    patcher->setParameterValue(0, 2.0, engine.getCurrentTime());
    patcher->setParameterValue(0, 3.0, engine.getCurrentTime());
    int blocks = 0;
    while (async->getParameterValue(0) != 3.0 && blocks < 40)
    {
        run(64);
        ++blocks;
        ASSERT_NE(async->getParameterValue(0), 2.0); // only the latest value survives
    }
    EXPECT_EQ(blocks, 12);
}

TEST_F(ParameterInterfaces, ChangesDuringAPresetReachTheShadowAtOnce)
{
    auto async = engine.createParameterInterface(1, nullptr);
    run(64); // the first flush happened; the next would be 15 ms away
    auto preset = std::make_unique<PatcherState>();
    preset->child("1").put("value", 7.0);
    engine.setPreset(std::move(preset));
    EXPECT_EQ(async->getParameterValue(1), 7.0);
    EXPECT_FALSE(engine.isNotifyingImmediately());
}

TEST_F(ParameterInterfaces, AsyncInterfaceRegistersAndLeavesThroughTheNextBlock)
{
    auto first = engine.createParameterInterface(1, nullptr);
    EXPECT_EQ(engine.getNumRegisteredParameterInterfaces(), 0u); // registered by the next block
    auto* impl = static_cast<ParameterInterfaceAsync*>(first.get())->getImplementation();
    first.reset();
    EXPECT_TRUE(impl->isActive());
    EXPECT_EQ(engine.getNumKeptAlive(), 1u);

    run(64); // added, then removed and deactivated
    EXPECT_EQ(engine.getNumRegisteredParameterInterfaces(), 0u);
    EXPECT_FALSE(impl->isActive());
    EXPECT_EQ(engine.getNumKeptAlive(), 1u); // freed only when the list is pruned

    auto second = engine.createParameterInterface(0, nullptr);
    EXPECT_EQ(engine.getNumKeptAlive(), 1u);
    run(64);
    EXPECT_EQ(engine.getNumRegisteredParameterInterfaces(), 1u);
}

TEST_F(ParameterInterfaces, ReceiverGetsOutgoingEventsButNotItsOwnEcho)
{
    RecordingReceiver receiver;
    auto async = engine.createParameterInterface(0, &receiver);
    EXPECT_EQ(receiver.linkedInterface, async.get());
    run(64);

    async->setParameterValue(0, 4.0, 0.0); // comes back from the patch unchanged
    run(64);
    EXPECT_EQ(receiver.available, 0); // the flush waits 15 ms
    for (int i = 0; i < 12; ++i)
        run(64);
    EXPECT_GE(receiver.available, 1);
    async->deliverEvents();
    EXPECT_TRUE(receiver.named("param").empty());

    // A change the patch makes itself is handed on.
    patcher->setParameterValue(1, 6.0, engine.getCurrentTime());
    for (int i = 0; i < 12; ++i)
        run(64);
    engine.sendTempoEvent(99);
    run(64);
    async->deliverEvents();
    const auto params = receiver.named("param");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].a, 1);
    EXPECT_EQ(params[0].b, 6.0);
    EXPECT_EQ(async->getParameterValue(1), 6.0);
    EXPECT_EQ(receiver.named("tempo").size(), 1u);
}

TEST_F(ParameterInterfaces, SynchronousKindsActOnTheCallingThread)
{
    auto sync = engine.createParameterInterface(2, nullptr);
    sync->setParameterValue(0, 3.0, -10.0);
    EXPECT_EQ(patcher->values[0], 0.0); // scheduled, not yet delivered
    ASSERT_EQ(engine.getScheduledEvents().size(), 1u);
    EXPECT_EQ(getEventTime(engine.getScheduledEvents()[0]), 0.0); // never before now

    auto trigger = engine.createParameterInterface(3, nullptr);
    trigger->setParameterValue(1, 8.0, 0.0);
    EXPECT_EQ(patcher->values[1], 8.0); // processed before scheduleEvent returned
    EXPECT_EQ(patcher->values[0], 3.0); // everything due by then went too
    EXPECT_EQ(trigger->getParameterValue(1), 8.0);

    bool answered = false;
    sync->scheduleEvent(PresetEvent{0, PresetEvent::Get, nullptr, [&](std::shared_ptr<PatcherState> s) {
                                        answered = s->child("1").readDouble("value") == 8.0;
                                    }});
    EXPECT_TRUE(answered);

    std::vector<MillisecondTime> told;
    trigger->setScheduleCallback([&](MillisecondTime t) { told.push_back(t); });
    engine.scheduleClockEvent(patcher, 0, 5.0);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(ParameterInterfaces, ValuelessEventsAreRefusedBeforeAnythingIsQueued)
{
    EventVariant broken = TempoEvent{};
    struct Thrower
    {
        operator PresetEvent() const { throw std::runtime_error("no"); }
    };
    try
    {
        broken.emplace<PresetEvent>(Thrower{});
    }
    catch (const std::runtime_error&)
    {
    }
    for (Int kind : {1, 2})
    {
        auto item = engine.createParameterInterface(kind, nullptr);
        EXPECT_THROW(item->scheduleEvent(broken), std::bad_variant_access) << kind;
    }
    run(64);
    EXPECT_TRUE(patcher->calls.empty());
}

// Callers set and read values on threads of their own while another thread may be setting them;
// every kind of shadow copy (kind 0 with a receiver keeps a different one) must hand out whole values.
TEST_F(ParameterInterfaces, ShadowValuesAreSetAndReadOnTwoThreadsAtOnce)
{
    RecordingReceiver receiver;
    struct Case
    {
        Int kind;
        EventReceiver* receiver;
    };

    for (const Case c : {Case{0, &receiver}, Case{0, nullptr}, Case{1, nullptr}})
    {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << (c.receiver ? " with" : " without") << " a receiver");
        auto async = engine.createParameterInterface(c.kind, c.receiver);
        int writes = 0;
        int strayReads = 0;

        testsupport::runTogether(
            500, [&] { async->setParameterValue(2, ++writes % 2 == 0 ? 2.5 : 7.5, 0.0); },
            [&]
            {
                const double value = async->getParameterValue(2);
                if (value != 0.0 && value != 2.5 && value != 7.5)
                    ++strayReads;
            });

        EXPECT_EQ(strayReads, 0);
        EXPECT_EQ(async->getParameterValue(2), writes % 2 == 0 ? 2.5 : 7.5);
    }
}
