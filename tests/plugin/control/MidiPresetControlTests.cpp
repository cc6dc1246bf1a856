/*
 * Drives MidiPresetControl from both of its sides. Blocks of MIDI go in through handleMIDIMessages
 * on a separate thread, and the commands they ask for run when dispatchPending is called on the
 * test's own thread, which is the message thread. Until then the requests wait in order. An edge
 * command waits as an entry of its own, while a load only marks its place and reads the newest
 * program id when it runs. CommandLog turns each action into text, so that order and count can be
 * compared in one step.
 */
#include "ControlTestSupport.h"
#include "plugin/MidiPresetControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using velkor::MidiPresetControl;
using Controller = MidiPresetControl::Controller;

namespace
{
/** Records every command the control runs, as text, with the thread it ran on. */
struct CommandLog
{
    std::vector<juce::String> entries;
    // Starts true and can only fall, so a single call on a wrong thread still shows at the end of
    // the test.
    bool allOnMessageThread = true;

    void add(const juce::String& entry)
    {
        allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        entries.push_back(entry);
    }

    // The lambdas keep the address of this log, so the log has to outlive the control. Tests
    // declare it first, which destroys it last. The stamp action stays unset here.
    MidiPresetControl::Actions actions()
    {
        MidiPresetControl::Actions result;
        result.loadPresetById = [this](int id) { add("load " + juce::String(id)); };
        result.previousPreset = [this](MidiPresetControl::Stamp) { add("previous"); };
        result.nextPreset = [this](MidiPresetControl::Stamp) { add("next"); };
        result.randomizePreset = [this](MidiPresetControl::Stamp) { add("randomize"); };
        result.randomizeAll = [this](MidiPresetControl::Stamp) { add("randomize all"); };
        return result;
    }
};

// Each value gets the next sample position, so {0, 100, 30} lands at 0, 1 and 2 and is read back
// in that order.
juce::MidiBuffer controllerValues(int number, std::initializer_list<int> values, int channel = 1)
{
    juce::MidiBuffer midi;
    int time = 0;

    for (int value : values)
        midi.addEvent(juce::MidiMessage::controllerEvent(channel, number, value), time++);

    return midi;
}

/** Hands the block to the control from a thread of its own, as the host's audio thread would. */
void processOnAudioThread(MidiPresetControl& control, const juce::MidiBuffer& midi)
{
    // The join makes sure the block is fully handled before the test goes on, so a dispatch that
    // follows sees all of its requests.
    std::thread audio([&] { control.handleMIDIMessages(midi); });
    audio.join();
}

// Returns everything logged so far, not just what this dispatch ran. Expected lists therefore grow
// from one call to the next within a test.
std::vector<juce::String> runPending(MidiPresetControl& control, CommandLog& log)
{
    control.dispatchPending();
    return log.entries;
}
} // namespace

TEST(MidiPresetControl, ControllersStartOffAndIgnoreEveryController)
{
    CommandLog log;
    MidiPresetControl control(log.actions());

    for (auto& key : MidiPresetControl::getControllerKeys())
        EXPECT_EQ(control.getControllerNumber(key.controller), MidiPresetControl::off);

    juce::MidiBuffer midi;
    for (int number = 0; number < 128; ++number)
    {
        // Both events share a position, and MidiBuffer keeps events of equal position in the order
        // they were added. Each controller therefore makes a full rise from 0 to 127 that would
        // act if it were assigned.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, number, 0), number);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, number, 127), number);
    }

    processOnAudioThread(control, midi);
    EXPECT_TRUE(runPending(control, log).empty());
}

// Each rising edge from 63 or less to 64 or more acts once; holding, falling and other controllers do not.
TEST(MidiPresetControl, EdgeControllersActWhenTheValueRisesThroughTheMiddle)
{
    const struct
    {
        Controller controller;
        const char* command;
    } cases[] = {{Controller::previousPreset, "previous"},
                 {Controller::nextPreset, "next"},
                 {Controller::randomizePreset, "randomize"},
                 {Controller::randomizeAll, "randomize all"}};

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        CommandLog log;
        MidiPresetControl control(log.actions());
        control.setControllerNumber(c.controller, 20);

        // 0 to 100 is a rise, the second 100 holds, 30 falls and 64 rises again, which makes two
        // commands.
        processOnAudioThread(control, controllerValues(20, {0, 100, 100, 30, 64}));
        EXPECT_EQ(runPending(control, log), std::vector<juce::String>(2, c.command));

        // 63 counts as below the edge, 64 as above it.
        processOnAudioThread(control, controllerValues(20, {63, 127, 127, 64}));
        // The value left from the block before is 64, so 63 is a fall and the 127 after it the one
        // new rise. The last two values stay above the middle.
        EXPECT_EQ(runPending(control, log), std::vector<juce::String>(3, c.command));
        // 10 and 63 are both on the low side, so only the step to 64 acts and brings the total to
        // four.
        processOnAudioThread(control, controllerValues(20, {10, 63, 64}));
        EXPECT_EQ(runPending(control, log), std::vector<juce::String>(4, c.command));
        EXPECT_TRUE(log.allOnMessageThread);
    }
}

// The value before the first message counts as low, so a lone 127 already acts. The 0 and the 64
// then come in blocks and on channels of their own and still make a second rise, because the last
// value is kept across blocks and is not split by channel.
TEST(MidiPresetControl, TheRiseFromConstructionNeedsNoEarlierMessageAndSpansBlocks)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::nextPreset, 7);

    processOnAudioThread(control, controllerValues(7, {127}, 16));
    processOnAudioThread(control, controllerValues(7, {0}, 3));
    processOnAudioThread(control, controllerValues(7, {64}, 9));

    EXPECT_EQ(runPending(control, log), (std::vector<juce::String>{"next", "next"}));
}

// If the 0 on controller 21 or the note numbered 20 touched the value kept for controller 20, the
// second 100 would look like a new rise and log another "previous". The program change is no
// controller message and gives its own load.
TEST(MidiPresetControl, OtherControllersLeaveTheLastValueAlone)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::previousPreset, 20);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 100), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, 0), 1);
    midi.addEvent(juce::MidiMessage::programChange(1, 0), 2);
    midi.addEvent(juce::MidiMessage::noteOn(1, 20, 0.1f), 3);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 100), 4);
    processOnAudioThread(control, midi);

    EXPECT_EQ(runPending(control, log), (std::vector<juce::String>{"previous", "load 0"}));
}

// The numbers are assigned in a different order from the one expected, so the order within one
// message comes from the control and not from the setup. The value 90 serves twice, as the id to
// load and as a rise past the middle.
TEST(MidiPresetControl, OneControllerForSeveralCommandsRunsThemInCheckOrder)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::randomizeAll, 30);
    control.setControllerNumber(Controller::nextPreset, 30);
    control.setControllerNumber(Controller::loadPreset, 30);
    control.setControllerNumber(Controller::previousPreset, 30);

    processOnAudioThread(control, controllerValues(30, {90}));

    EXPECT_EQ(runPending(control, log),
              (std::vector<juce::String>{"load 90", "previous", "next", "randomize all"}));
}

// Here the next command comes first, although a single message would check previous before next.
// The check order settles only what one message triggers; between messages, arrival decides. The 0
// at position 2 is needed so that controller 2 can rise a second time.
TEST(MidiPresetControl, EdgeCommandsRunInTheOrderTheyArrived)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::previousPreset, 1);
    control.setControllerNumber(Controller::nextPreset, 2);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 2, 127), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 1);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 2, 0), 2);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 2, 127), 3);
    processOnAudioThread(control, midi);

    EXPECT_EQ(runPending(control, log), (std::vector<juce::String>{"next", "previous", "next"}));
}

// Loads and commands run in the order their messages came, within a block and across blocks; a load reads
// the newest id when it runs, and loads with nothing between them come to one.
TEST(MidiPresetControl, LoadsAndCommandsRunInTheOrderTheyArrived)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::nextPreset, 21);
    control.setControllerNumber(Controller::previousPreset, 20);

    // Programs 6 and 7 have no command between them and share one load. Program 4 has a place of
    // its own, before "previous", but by the time it runs the newest id is 7, so it too logs "load
    // 7". In the second block the 0 ends the earlier 127 and lets the controller rise again.
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, 127), 0);
    midi.addEvent(juce::MidiMessage::programChange(1, 4), 1);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 127), 2);
    midi.addEvent(juce::MidiMessage::programChange(1, 6), 3);
    midi.addEvent(juce::MidiMessage::programChange(1, 7), 4);
    processOnAudioThread(control, midi);
    processOnAudioThread(control, controllerValues(21, {0, 127}));

    EXPECT_EQ(runPending(control, log),
              (std::vector<juce::String>{"next", "load 7", "previous", "load 7", "next"}));
}

// The program field may be shared with the host's program changes: whichever request came last is the one
// every waiting load reads, and the control writes nothing back over it.
TEST(MidiPresetControl, LoadsReadTheSharedProgramFieldWhenTheyRun)
{
    const struct
    {
        bool hostLast;
        int loaded;
    } cases[] = {{true, 10}, {false, 3}};

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.hostLast ? "program change, then the host" : "the host, then a program change");
        // Atomics cannot be copied, so the control works on these very variables. They are
        // declared before it so that they outlive it.
        std::atomic<int> programField{0};
        std::atomic<std::uint64_t> requestTimeField{0};
        CommandLog log;
        MidiPresetControl control(programField, requestTimeField, log.actions());
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::programChange(1, 3), 0);

        if (c.hostLast)
        {
            processOnAudioThread(control, midi);
            // This store asks for no load by itself. The load already waiting from the program
            // change picks up the 10 when it runs; in the other branch the program change writes 3
            // over the 10.
            std::thread([&] { programField.store(10); }).join();
        }
        else
        {
            std::thread([&] { programField.store(10); }).join();
            processOnAudioThread(control, midi);
        }

        EXPECT_EQ(runPending(control, log), std::vector<juce::String>{"load " + juce::String(c.loaded)});
        EXPECT_EQ(programField.load(), c.loaded);
        EXPECT_EQ(control.getProgramToLoad(), c.loaded);
    }
}

// A message thread that stalls until the queue is full still loads the newest program once it catches up,
// after the commands the queue holds.
TEST(MidiPresetControl, ALoadThatFindsTheQueueFullStillRuns)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::nextPreset, 1);

    // Each pair is one rise, and together they take positions 0 to 2199. The program changes at
    // 3000 and 3001 come after all of them, when the queue has no room left. If the queue ever
    // grows past 1100 entries, this count has to grow with it or the full case is no longer
    // reached.
    juce::MidiBuffer edges;
    for (int i = 0; i < 1100; ++i)
    {
        edges.addEvent(juce::MidiMessage::controllerEvent(1, 1, 0), 2 * i);
        edges.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 2 * i + 1);
    }
    edges.addEvent(juce::MidiMessage::programChange(1, 8), 3000);
    edges.addEvent(juce::MidiMessage::programChange(1, 9), 3001);
    processOnAudioThread(control, edges);

    // How many rises fit in the queue is left open. With n entries, one must be "load 9" at the
    // end and the other n - 1 must be "next", which also rules out a "load 8".
    const auto entries = runPending(control, log);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back(), "load 9");
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "load 9"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "next"), (long)entries.size() - 1);
}

// The program number is used as the id without an offset: program 0 gives "load 0" and 127 gives
// "load 127".
TEST(MidiPresetControl, ProgramChangesLoadTheMenuIdOfTheProgramNumberOnAnyChannel)
{
    const struct
    {
        int channel, program;
    } cases[] = {{1, 5}, {16, 5}, {10, 0}, {2, 127}};

    for (auto& c : cases)
    {
        CommandLog log;
        MidiPresetControl control(log.actions());
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::programChange(c.channel, c.program), 0);
        processOnAudioThread(control, midi);

        // The id can be read before any dispatch, since handling the block already stores it.
        EXPECT_EQ(control.getProgramToLoad(), c.program);
        EXPECT_EQ(runPending(control, log), std::vector<juce::String>{"load " + juce::String(c.program)});
    }
}

// A sweep of the load controller (or a burst of program changes) must not queue a load per message: the
// loads waiting when the message thread gets round to them collapse into one of the newest id.
TEST(MidiPresetControl, PendingLoadsCoalesceAndTheNewestWins)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::loadPreset, 0);

    // The sweep makes 128 requests, the next block three, the direct call one and the last block
    // one. With no dispatch and no other command among these 133, they come to a single load of
    // the last id, 9.
    juce::MidiBuffer sweep;
    for (int value = 0; value < 128; ++value)
        sweep.addEvent(juce::MidiMessage::controllerEvent(1, 0, value), value);

    processOnAudioThread(control, sweep);
    processOnAudioThread(control, controllerValues(0, {3, 3, 42}));
    control.requestPresetLoad(17);
    processOnAudioThread(control, controllerValues(0, {9}));

    EXPECT_EQ(runPending(control, log), std::vector<juce::String>{"load 9"});

    // The same value again loads again: the controller acts on every message, not only on changes.
    processOnAudioThread(control, controllerValues(0, {9}));
    EXPECT_EQ(runPending(control, log), (std::vector<juce::String>{"load 9", "load 9"}));
}

TEST(MidiPresetControl, TheWokenMessageThreadCarriesRequestsOut)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::randomizePreset, 64);

    processOnAudioThread(control, controllerValues(64, {127}));
    juce::MidiBuffer program;
    program.addEvent(juce::MidiMessage::programChange(1, 12), 0);
    processOnAudioThread(control, program);

    // Nothing calls dispatchPending in this test, so the entries can appear only if the requests
    // themselves wake the message loop.
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return log.entries.size() == 2; }));
    EXPECT_EQ(log.entries, (std::vector<juce::String>{"randomize", "load 12"}));
    EXPECT_TRUE(log.allOnMessageThread);
}

TEST(MidiPresetControl, RequestsLeftWhenTheControlGoesAwayAreDropped)
{
    CommandLog log;

    {
        // The inner scope destroys the control while both requests still wait, before the message
        // loop has had a chance to run. The pumping afterwards gives a late wake-up time to show
        // itself in the log, which is still alive.
        MidiPresetControl control(log.actions());
        control.setControllerNumber(Controller::nextPreset, 5);
        processOnAudioThread(control, controllerValues(5, {127}));
        control.requestPresetLoad(3);
    }

    control_test::pumpMessagesFor(50);
    EXPECT_TRUE(log.entries.empty());
}

// Every command runs with the stamp taken when it was played, however much later the message thread gets to
// it: it can tell what happened in between.
TEST(MidiPresetControl, EachCommandRunsWithTheStampTakenWhenItWasPlayed)
{
    std::atomic<std::uint32_t> now{1};
    std::vector<juce::String> ran;
    MidiPresetControl::Actions actions;
    // Builds an action that writes its name and both stamp numbers, such as "next 1/10". The
    // command is held as a bare pointer, which is fine for string literals because they live as
    // long as the program.
    const auto record = [&ran](const char* command)
    {
        return [&ran, command](MidiPresetControl::Stamp stamp)
        { ran.push_back(command + juce::String(stamp.restores) + "/" + juce::String(stamp.changes)); };
    };
    actions.previousPreset = record("previous ");
    actions.nextPreset = record("next ");
    actions.randomizePreset = record("randomize ");
    actions.randomizeAll = record("randomize all ");
    // The second number is ten times the first, so swapped fields or a mix of two moments would
    // show in the text.
    actions.stamp = [&now] { return MidiPresetControl::Stamp{now.load(), now.load() * 10u}; };
    MidiPresetControl control(actions);
    control.setControllerNumber(Controller::previousPreset, 1);
    control.setControllerNumber(Controller::nextPreset, 2);
    control.setControllerNumber(Controller::randomizePreset, 3);
    control.setControllerNumber(Controller::randomizeAll, 4);

    processOnAudioThread(control, controllerValues(2, {127}));
    now = 2;
    processOnAudioThread(control, controllerValues(1, {127}));
    processOnAudioThread(control, controllerValues(3, {127}));
    now = 7;
    processOnAudioThread(control, controllerValues(4, {127}));
    // No command was played at 8, so an 8 in the results would mean that the stamp was taken at
    // dispatch.
    now = 8;
    control.dispatchPending();

    EXPECT_EQ(ran, (std::vector<juce::String>{"next 1/10", "previous 2/20", "randomize 2/20",
                                              "randomize all 7/70"}));
}

// All three commands share controller 1, so the one rise to 127 asks for each of them. The two
// without an action must not keep the load from running.
TEST(MidiPresetControl, MissingCommandsAreSkipped)
{
    int loads = 0;
    MidiPresetControl::Actions actions;
    actions.loadPresetById = [&](int) { ++loads; };
    MidiPresetControl control(actions);
    control.setControllerNumber(Controller::randomizePreset, 1);
    control.setControllerNumber(Controller::randomizeAll, 1);
    control.setControllerNumber(Controller::loadPreset, 1);

    processOnAudioThread(control, controllerValues(1, {127}));
    control.dispatchPending();

    EXPECT_EQ(loads, 1);
}

// The audio thread keeps feeding while the message thread carries requests out: no command is lost or
// repeated, and the last load is of the newest id.
TEST(MidiPresetControl, RequestsCrossFromAFeedingAudioThreadWhileTheyAreCarriedOut)
{
    CommandLog log;
    MidiPresetControl control(log.actions());
    control.setControllerNumber(Controller::nextPreset, 1);
    control.setControllerNumber(Controller::loadPreset, 2);
    constexpr int blocks = 200;
    std::atomic<bool> fed{false};

    std::thread audio(
        [&]
        {
            for (int block = 0; block < blocks; ++block)
            {
                // Each block drops controller 1 to 0 and ends at 127, so it holds exactly one rise
                // whatever the block before left. The load sits between the two, so loads of
                // neighbouring blocks have a "next" between them.
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 0), 0);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 2, block % 128), 1);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 2);
                control.handleMIDIMessages(midi);

                if (block % 16 == 0)
                    std::this_thread::yield();
            }

            fed = true;
        });

    int nexts = 0;
    juce::String lastLoad;
    // Clearing the log after each round keeps an entry from being counted twice. The audio thread
    // never touches the log, because the actions run inside dispatchPending on this thread.
    const auto collect = [&]
    {
        control.dispatchPending();

        for (auto& entry : log.entries)
        {
            if (entry == "next")
                ++nexts;
            else
                lastLoad = entry;
        }

        log.entries.clear();
    };

    while (!fed.load())
        collect();

    audio.join();
    // The last round of the loop may have dispatched before the final block arrived, so one more
    // is needed after the join, when nothing can be added.
    collect();

    EXPECT_EQ(nexts, blocks);
    // The last block is number 199, and 199 % 128 gives 71, so the final entry must be "load 71".
    EXPECT_EQ(lastLoad, "load " + juce::String((blocks - 1) % 128));
}
