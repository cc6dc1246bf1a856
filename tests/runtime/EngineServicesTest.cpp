/*
 * Checks what an engine does for the patcher it runs and for the parameter interfaces registered
 * with it: MIDI output, clock events, start-up notices, messages, outlets, presets and due events.
 * Recording patchers and receivers log what arrives, and the tests compare the logs. Several
 * results depend on where a call is made, since the same call can act at once or wait in the
 * queue. To get inside a running block, tests set the patcher's onMidi handler and deliver a MIDI
 * event.
 */
#include "EngineFixture.h"
#include "RecordingReceiver.h"

#include "runtime/PatcherState.h"

using namespace ORVA;
using namespace testpatch;

using EngineServices = EngineFixture;

TEST_F(EngineServices, MidiOutTakesLengthsFromStatusAndNeverPrecedesTheBlock)
{
    // The interface is given this address, so the receiver is declared first: locals are destroyed
    // in reverse order, and it must outlive sync.
    RecordingReceiver receiver;
    auto sync = engine.createParameterInterface(2, &receiver);
    EXPECT_EQ(receiver.linkedInterface, sync.get());

    run(64);
    const MillisecondTime start = engine.getCurrentTime();
    // The handler runs while the block delivers its events, which places the sends below inside a
    // process call.
    patcher->onMidi = [&](MillisecondTime)
    {
        engine.sendMidiEvent(0, 0x90, 60, 100, start + 1.0);
        engine.sendMidiEvent(0, 0xC5, 3, 0, start - 1.0); // before the block: at its start
        engine.sendMidiEvent(0, 0xF8, 0, 0, start + 0.5);
        engine.sendMidiEvent(0, 0xF3, 1, 0, start + 0.5);
        list numbers;
        // Three messages back to back in one list: 0x90 and 0x80 take two data bytes each and 0xFE
        // none, so seven numbers become three messages.
        for (double v : {0x90, 61, 100, 0x80, 61, 0, 0xFE})
            numbers.push(v);
        engine.sendMidiEventList(1, numbers, start + 2.0);
        // An empty list sends nothing. Four single messages and three from the list above make the
        // seven counted below.
        engine.sendMidiEventList(1, list{}, start + 2.0);
    };
    MidiEventList in{MidiEvent{start, 0, 1, {0xF8}}};
    MidiEventList out;
    out.reserve(16); // the caller gives the output its room: the engine never grows it
    run(64, &in, &out);

    ASSERT_EQ(out.size(), 7u);
    // Ordered by time, not by sending: 0xC5 is moved up to the block start, the two at 0.5 ms keep
    // their order, then come 1.0 and 2.0 ms. Lengths include the status byte. The block lasts only
    // 1.33 ms, yet the list at 2.0 ms leaves with it.
    const std::pair<MidiByte, Index> expected[] = {{0xC5, 2}, {0xF8, 1}, {0xF3, 2}, {0x90, 3},
                                                   {0x90, 3}, {0x80, 3}, {0xFE, 1}};
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        EXPECT_EQ(out[i].data[0], expected[i].first) << i;
        EXPECT_EQ(out[i].length, expected[i].second) << i;
    }
    EXPECT_EQ(out[0].time, start);
    EXPECT_EQ(out[6].port, 1);
    EXPECT_EQ(receiver.named("midi").size(), 7u); // a copy goes to each interface

    // Outside a process call MIDI goes to the interfaces only.
    engine.sendMidiEvent(0, 0x90, 1, 1, 0.0);
    EXPECT_EQ(out.size(), 7u);
}

TEST_F(EngineServices, FlushClockEventsRemovesAndOptionallyDelivers)
{
    engine.scheduleClockEventWithValue(patcher, 1, msOf(100), 0.5);
    engine.scheduleClockEventWithValue(patcher, 1, msOf(110), 0.7);
    engine.scheduleClockEvent(patcher, 2, msOf(120));

    // Target, clock index and value must all match, so only the 0.7 event goes and two of the
    // three remain. The final false drops it without a call.
    engine.flushClockEventsWithValue(patcher, 1, 0.7, false);
    EXPECT_EQ(engine.getScheduledEvents().size(), 2u);
    EXPECT_TRUE(patcher->calls.empty());

    // With true the event is delivered right here, before the clock has reached it, and the call
    // still carries its own time of 100 samples.
    engine.flushClockEvents(patcher, 1, true);
    ASSERT_EQ(patcher->calls.size(), 1u);
    EXPECT_EQ(patcher->calls[0], (Call{"clock", msOf(100), 1, 0.5}));
    EXPECT_EQ(engine.getScheduledEvents().size(), 1u);

    std::vector<MillisecondTime> told;
    engine.setScheduleCallback([&](MillisecondTime t) { told.push_back(t); });
    // The earlier events were scheduled before the callback was set, so it hears of this one
    // alone.
    engine.scheduleClockEvent(patcher, 3, 4.0);
    EXPECT_EQ(told, std::vector<MillisecondTime>{4.0});
}

TEST_F(EngineServices, ParameterBangFromInitializationArrivesAtTheFirstBlock)
{
    // Asks for its bang from initialize, while setPatcher is still installing it and before a
    // block has run with it.
    struct BangingPatcher : RecordingPatcher
    {
        void initialize() override
        {
            RecordingPatcher::initialize();
            getEngine()->scheduleParameterBang(1, 0);
        }
        void processParameterBangEvent(ParameterIndex i, MillisecondTime t) override
        {
            RecordingPatcher::processParameterBangEvent(i, t);
            getEngine()->presetTouched(); // between the start-up brackets: suppressed
        }
    };
    RecordingReceiver receiver;
    auto sync = engine.createParameterInterface(2, &receiver);
    auto* banging = new BangingPatcher();
    UniquePatcherInterfacePtr p(banging);
    engine.setPatcher(p);
    const MillisecondTime start = engine.getCurrentTime();
    run(64);
    const auto bangs = banging->callsNamed("parambang");
    ASSERT_EQ(bangs.size(), 1u);
    EXPECT_EQ(bangs[0].time, start);
    // One notice opens the start-up and one closes it; the presetTouched sent between them reached
    // nobody.
    EXPECT_EQ(receiver.named("startup").size(), 2u);
    EXPECT_TRUE(receiver.named("preset").empty());

    // The bang re-applies the value during the start-up window: it leaves at once.
    EXPECT_EQ(receiver.named("param").size(), 1u);

    // The same call after start-up does arrive, so the silence above came from the start-up window
    // and not from the receiver.
    engine.presetTouched();
    ASSERT_EQ(receiver.named("preset").size(), 1u);
    EXPECT_EQ(receiver.named("preset")[0].a, PresetEvent::Touched);
}

TEST_F(EngineServices, ListMessagesGiveEachInterfaceItsOwnCopy)
{
    RecordingReceiver first, second;
    auto a = engine.createParameterInterface(2, &first);
    auto b = engine.createParameterInterface(3, &second);
    list numbers;
    for (int i = 0; i < 9; ++i)
        numbers.push(i);
    engine.sendListMessage(7, 1, numbers, 2.0);
    ASSERT_EQ(first.lists.size(), 1u);
    ASSERT_EQ(second.lists.size(), 1u);
    // Different addresses mean that one receiver can change its list without touching the other's.
    EXPECT_NE(first.lists[0], second.lists[0]);
    EXPECT_EQ(first.lists[0]->size(), 9u);
    EXPECT_EQ(first.lists[0]->capacity(), 16u);

    engine.sendNumMessage(7, 1, 2.5, 3.0);
    engine.sendBangMessage(7, 1, 4.0);
    engine.sendTempoEvent(100);
    engine.sendTransportEvent(1);
    engine.sendBeatTimeEvent(8);
    engine.sendTimeSignatureEvent(7, 8);
    // In the message rows the third field is the kind, 1 for a list, 0 for a number and 2 for a
    // bang, and the fourth the list size or the number. The transport-like events take no time
    // argument and carry 0, as the clock has not moved since SetUp.
    const std::vector<Call> expected = {
        {"message", 2.0, 1, 9}, {"message", 3.0, 0, 2.5}, {"message", 4.0, 2, 0}, {"tempo", 0, 100, 0},
        {"transport", 0, 1, 0}, {"beattime", 0, 8, 0},    {"timesig", 0, 7, 8}};
    EXPECT_EQ(first.got, expected);

    b.reset(); // a synchronous interface leaves the engine's list at once
    EXPECT_EQ(engine.getNumRegisteredParameterInterfaces(), 1u);
}

TEST_F(EngineServices, OutletsAndDataRefUpdatesDependOnWhereTheyAreSent)
{
    RecordingPatcher parent;
    EngineLink child;
    child.setEngineAndParent(&engine, &parent);

    // Delivery follows the sender's parent link: the call lands in parent, which is not the
    // patcher the engine runs.
    engine.sendOutlet(&child, 2, 0.5, 3); // not inside the patcher's process: at once
    ASSERT_EQ(parent.calls.size(), 1u);
    EXPECT_EQ(parent.calls[0], (Call{"outletValue", 3.0, 2, 0.5}));

    engine.sendDataRefUpdated(5); // outside a dispatch: scheduled for the next one
    EXPECT_TRUE(patcher->calls.empty());
    patcher->onMidi = [&](MillisecondTime) { engine.sendDataRefUpdated(6); };
    // Update 5 is already waiting at time 0, and this event makes the handler send update 6 at
    // sample 10, so one block shows both ways.
    engine.scheduleEvent(MidiEvent{msOf(10), 0, 1, {0xF8}});
    run(64);
    const auto views = patcher->callsNamed("dataview");
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0], (Call{"dataview", 0.0, 5, 0}));
    EXPECT_EQ(views[1], (Call{"dataview", msOf(10), 6, 0})); // during delivery: at once
}

TEST_F(EngineServices, PresetEventsSetAndGetThroughTheDispatch)
{
    RecordingReceiver receiver;
    auto sync = engine.createParameterInterface(2, &receiver);

    auto preset = std::make_shared<PatcherState>();
    preset->child("0").put("value", 4.0);
    preset->child("2").put("value", 20.0); // clamped by the patcher
    engine.scheduleEvent(PresetEvent{msOf(8), PresetEvent::Set, preset, nullptr});

    std::shared_ptr<PatcherState> got;
    // Due one sample after the Set, so it reads values that are already applied and clamped.
    engine.scheduleEvent(PresetEvent{msOf(9), PresetEvent::Get, nullptr,
                                     [&](std::shared_ptr<PatcherState> s) { got = std::move(s); }});
    run(64);
    EXPECT_EQ(got, nullptr); // answered off the audio thread
    engine.serviceHandedBack();

    EXPECT_EQ(patcher->values[0], 4.0);
    EXPECT_EQ(patcher->values[2], 10.0);
    // The preset's parameter changes leave between the two brackets. Parameter 2 goes out as the
    // clamped 10.0, and parameter 1, which the preset does not name, sends nothing.
    const std::vector<Call> expected = {{"preset", msOf(8), PresetEvent::SettingBegin, 0},
                                        {"param", 0, 0, 4.0},
                                        {"param", 0, 2, 10.0},
                                        {"preset", msOf(8), PresetEvent::SettingEnd, 0}};
    EXPECT_EQ(receiver.got, expected);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->child("2").readDouble("value"), 10.0);

    // A get request without a callback is answered to no one.
    EXPECT_NO_THROW(engine.handlePresetEvent(PresetEvent{0, PresetEvent::Get, nullptr, nullptr}));
}

TEST_F(EngineServices, OutletsSentDuringProcessArriveInALaterBlock)
{
    struct OutletPatcher : RecordingPatcher
    {
        EngineLink child;
        void process(ConstSampleArray i, Index ni, SampleArray o, Index no, Index f) override
        {
            RecordingPatcher::process(i, ni, o, no, f);
            // Sends from the first counted call only, so the second block cannot add another
            // outlet.
            if (processCount == 1)
                getEngine()->sendOutlet(&child, 1, 0.75, 8);
        }
    };
    auto* outlets = new OutletPatcher();
    outlets->child.setEngineAndParent(&engine, outlets);
    UniquePatcherInterfacePtr p(outlets);
    engine.setPatcher(p);
    // Gets the new patcher's start-up over without moving the clock, so the next block begins at
    // 0.
    run(0);
    outlets->calls.clear();

    run(64); // sent from inside process: scheduled (64 + 8) samples after this block's start
    EXPECT_TRUE(outlets->callsNamed("outlet").empty());
    // The second block covers samples 64 to 127, so an outlet due at 72 arrives 8 samples into it.
    run(64);
    ASSERT_EQ(outlets->callsNamed("outlet").size(), 1u);
    EXPECT_DOUBLE_EQ(outlets->callsNamed("outlet")[0].time, msOf(72));
    EXPECT_EQ(outlets->callsNamed("outlet")[0].a, 1);
}

TEST_F(EngineServices, DueEventsCanBeRetargetedOrRequeued)
{
    RecordingPatcher other;
    patcher->onMidi = [&](MillisecondTime)
    {
        engine.retargetDueEvents(patcher, &other);
        engine.requeueDueEvents(&other);
    };
    // Due one sample before the parameter event, so the handler runs while that event belongs to
    // this block but has not been delivered yet.
    engine.scheduleEvent(MidiEvent{msOf(1), 0, 1, {0xF8}});
    engine.scheduleEvent(ParameterEvent{1, msOf(2), 5.0, nullptr, patcher});
    run(64);
    // The parameter event was retargeted (scheduled again for the other
    // target) and requeued once more; the original slot was delivered to the
    // other target as well.
    EXPECT_EQ(other.callsNamed("param").size(), 1u);
    EXPECT_TRUE(patcher->callsNamed("param").empty());
    run(64);
    // The two copies scheduled during the first block join the one delivered there: 1 + 2 = 3.
    EXPECT_EQ(other.callsNamed("param").size(), 3u);
}
