// The host's automation and its program choices as a DAW mixes them, driven through JUCE's own VST 3 hosting:
// whatever the host sets last is what the plug-in holds and saves, whatever it equals and whenever it comes.
//
// JUCE's hosting hands a value the host sets on its message thread to the plug-in's edit controller at once,
// and keeps one set on another thread for its next hand-over (a timer of its message thread, or a save or
// restore); either way the next block hands it to the processor as well.

#include <gtest/gtest.h>

#include "HostedInstance.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
using host_test::Contents;

/** The host's lanes of the plug-in's parameters, by parameter id. */
using Lanes = std::map<juce::String, juce::AudioProcessorParameter*>;
using LaneValues = std::map<juce::String, float>;

/** The values the host's lanes hold now. */
LaneValues valuesOf(const Lanes& lanes)
{
    LaneValues values;
    for (const auto& [id, lane] : lanes)
        values[id] = lane->getValue();
    return values;
}

thread_local bool hostSetsLanesHere = false;

/** Sets each lane's value once, as the host plays its automation. */
void setLanes(const Lanes& lanes, const LaneValues& values)
{
    const juce::ScopedValueSetter<bool> setting(hostSetsLanesHere, true);
    for (const auto& [id, value] : values)
        lanes.at(id)->setValueNotifyingHost(value);
}

/** The values the plug-in reported of the lanes as edits of its own, from its message thread (JUCE's hosting
    shows each in the lane and hands it to the plug-in's controller again at its next hand-over): those it
    reported until the host's values reached the plug-in, and those after. A report from before is older than
    the host's value, yet JUCE's hosting may hand it on after it. */
class PluginReports : private juce::AudioProcessorParameter::Listener
{
public:
    explicit PluginReports(const Lanes& lanesToWatch) : lanes(lanesToWatch)
    {
        for (const auto& [id, lane] : lanes)
            lane->addListener(this);
    }

    ~PluginReports() override
    {
        for (const auto& [id, lane] : lanes)
            lane->removeListener(this);
    }

    /** The host's values have reached the plug-in: reports from now on are newer. */
    void handedOver() { over = true; }

    bool reportedBefore(const juce::String& id) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return before.count(lanes.at(id)->getParameterIndex()) != 0;
    }

    std::vector<float> reportedAfter(const juce::String& id) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto found = after.find(lanes.at(id)->getParameterIndex());
        return found != after.end() ? found->second : std::vector<float>{};
    }

private:
    void parameterValueChanged(int index, float value) override
    {
        // The host's own: the values it sets, and those it reads again on its message thread when the plug-in
        // asks it to.
        if (hostSetsLanesHere || juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;
        const std::lock_guard<std::mutex> hold(lock);
        if (over.load())
            after[index].push_back(value);
        else
            before.insert(index);
    }
    void parameterGestureChanged(int, bool) override {}

    const Lanes& lanes;
    std::atomic<bool> over{false};
    mutable std::mutex lock;
    std::set<int> before;
    std::map<int, std::vector<float>> after;
};

/** The lanes whose values differ from the ones given, with both values. */
juce::String lanesOtherThan(const Lanes& lanes, const LaneValues& values)
{
    juce::StringArray differing;
    for (const auto& [id, value] : values)
        if (std::abs(lanes.at(id)->getValue() - value) > 1.0e-4f)
            differing.add(id + " shows " + juce::String(lanes.at(id)->getValue()) + " for " +
                          juce::String(value));
    return differing.joinIntoString(", ");
}

/** The lanes whose value a save does not hold: the plain value the save holds, to the two decimals the
    plug-in shows, against the one the lane's value stands for. */
juce::String savedOtherThan(const Contents& saved, const Lanes& lanes, const LaneValues& values)
{
    juce::StringArray differing;
    for (const auto& [id, value] : values)
    {
        const auto shown = lanes.at(id)->getText(value, 128);
        const auto found = saved.values.find(id);
        if (found == saved.values.end() ||
            std::abs(found->second - shown.getDoubleValue()) > 0.006 + 1.0e-5 * std::abs(found->second))
            differing.add(id + " " + saved.textOf(id) + " for " + shown);
    }
    return differing.joinIntoString(", ");
}

/** How the host hands the plug-in the values of its lanes. */
enum class Road
{
    controller, // set once on the host's message thread: at once to the edit controller, and with the next
                // block
    nextBlock,  // set once on the host's audio thread: in the parameter changes of the next block
    everyBlock  // sent again in the parameter changes of every block
};

class HostAutomation : public host_test::HostedInstance
{
protected:
    void SetUp() override
    {
        HostedInstance::SetUp();
        if (instance != nullptr)
            prepare(*instance);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
        HostedInstance::TearDown();
    }

    static void prepare(juce::AudioPluginInstance& one)
    {
        one.setPlayConfigDetails(0, 2, sampleRate, blockSize);
        one.prepareToPlay(sampleRate, blockSize);
    }

    /** The host's lane of every parameter a save holds. */
    static Lanes lanesOf(juce::AudioPluginInstance& one)
    {
        Lanes lanes;
        for (const auto& [id, value] : savedBy(one).values)
        {
            auto* lane = host_test::laneOf(one, id.toRawUTF8());
            EXPECT_NE(lane, nullptr) << "the host has no lane of " << id;
            if (lane != nullptr)
                lanes[id] = lane;
        }
        return lanes;
    }

    /** The lanes of these parameter ids. */
    Lanes lanesNamed(std::initializer_list<const char*> ids) const
    {
        Lanes lanes;
        for (const auto* id : ids)
        {
            auto* lane = host_test::laneOf(*instance, id);
            EXPECT_NE(lane, nullptr) << "the host has no lane of " << id;
            if (lane != nullptr)
                lanes[id] = lane;
        }
        return lanes;
    }

    /** The host's audio thread: runs one job at a time, handed to it by the test's thread, which waits for
        it. */
    class AudioThread
    {
    public:
        AudioThread() : thread([this] { serve(); }) {}

        ~AudioThread()
        {
            run({});
            thread.join();
        }

        /** Runs the job on the audio thread and answers once it is over; an empty job ends the thread. */
        void run(const std::function<void()>& job)
        {
            std::unique_lock<std::mutex> hold(lock);
            next = &job;
            ++handed;
            changed.notify_all();
            changed.wait(hold, [&] { return done == handed; });
        }

    private:
        void serve()
        {
            for (;;)
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return handed != done; });
                const auto& job = *next;
                if (job)
                {
                    hold.unlock();
                    job();
                    hold.lock();
                }
                ++done;
                changed.notify_all();
                if (!job)
                    return;
            }
        }

        std::mutex lock;
        std::condition_variable changed;
        const std::function<void()>* next = nullptr;
        unsigned handed = 0, done = 0;
        std::thread thread;
    };

    /** Processes one block on the host's audio thread; beforeBlock runs there first (the automation the host
        plays for the block). */
    void processBlock(juce::AudioPluginInstance& one, const std::function<void()>& beforeBlock = {},
                      juce::MidiBuffer midi = {})
    {
        audio.run(
            [&]
            {
                if (beforeBlock)
                    beforeBlock();
                juce::AudioBuffer<float> buffer(2, blockSize);
                buffer.clear();
                one.processBlock(buffer, midi);
            });
    }

    /** Hands the plug-in the values by the road, and processes the block that follows. */
    void sendAndProcess(juce::AudioPluginInstance& one, const Lanes& lanes, const LaneValues& values,
                        Road road)
    {
        if (road == Road::controller)
        {
            setLanes(lanes, values);
            processBlock(one);
            return;
        }
        processBlock(one, [&] { setLanes(lanes, values); });
    }

    /** Blocks processed on the host's audio thread, one every few milliseconds, while this object lives;
        beforeEachBlock runs there before each. */
    struct Playing
    {
        explicit Playing(juce::AudioPluginInstance& one, std::function<void()> beforeEachBlock = {})
            : thread(
                  [this, &one, beforeEachBlock]
                  {
                      juce::AudioBuffer<float> buffer(2, blockSize);
                      while (running.load())
                      {
                          if (beforeEachBlock)
                              beforeEachBlock();
                          juce::MidiBuffer midi;
                          buffer.clear();
                          one.processBlock(buffer, midi);
                          std::this_thread::sleep_for(std::chrono::milliseconds(3));
                      }
                  })
        {
        }
        ~Playing()
        {
            running = false;
            thread.join();
        }
        std::atomic<bool> running{true};
        std::thread thread;
    };

    AudioThread audio;
};
} // namespace

// The host's lanes hold the values of the program the instance had. The user chooses another program and
// 100 ms later the host sets each lane's value, by each of the roads a host takes: every value is taken,
// whether or not it is one the program's load replaced, with the first block after it, and is in the next
// save; 2.5 s later the plug-in and the host's lanes still hold it.
TEST_F(HostAutomation, AutomationAtTheOldProgramsValuesAfterAProgramChoiceIsTakenAtOnceAndKept)
{
    struct Case
    {
        const char* road;
        Road how;
        int from, to;
    };
    const Case cases[] = {
        {"set once on the host's message thread", Road::controller, 7, 100},
        {"set once in the next block's parameter changes", Road::nextBlock, 30, 57},
        {"sent again in every block's parameter changes", Road::everyBlock, 100, 7},
    };

    for (const auto& one : cases)
    {
        SCOPED_TRACE(juce::String(one.road) + ", program " + juce::String(one.from) + " then " +
                     juce::String(one.to));
        const auto a = choose(one.from).valuesOnly();
        const auto lanes = lanesOf(*instance);
        ASSERT_EQ(lanes.size(), a.values.size());
        const auto recorded = valuesOf(lanes);

        const auto chosenAt = juce::Time::getMillisecondCounter();
        const auto b = choose(one.to).valuesOnly();
        const auto differing = juce::StringArray::fromTokens(b.differencesFrom(a), false);
        ASSERT_GE(differing.size(), 10) << "the two programs should differ in most values";
        test_support::pumpMessagesUntil([&]
                                        { return juce::Time::getMillisecondCounter() - chosenAt >= 100; });

        sendAndProcess(*instance, lanes, recorded, one.how);
        EXPECT_EQ(saved().valuesOnly().differencesFrom(a), "")
            << "after the first block, of the " << differing.size() << " values the programs differ in ("
            << differing.joinIntoString(" ") << "), these were not taken";

        {
            const Playing playing(*instance,
                                  [&]
                                  {
                                      if (one.how == Road::everyBlock)
                                          setLanes(lanes, recorded);
                                  });
            test_support::pumpMessagesFor(2500);
        }
        EXPECT_EQ(saved().valuesOnly().differencesFrom(a), "")
            << "2.5 s later, these are no longer the host's";
        EXPECT_EQ(lanesOtherThan(lanes, recorded), "") << "2.5 s later, the host's lanes show other values";
    }
}

// A project opened and rendered at once: a fresh instance, a restore of the project's state, then blocks
// processed right away with the host's automation at the values the instance held before the restore (the
// default preset's). The automation plays from the first block on and stays: sent once, as JUCE's hosting
// sends a value, or again before every block.
TEST_F(HostAutomation, AutomationRightAfterARestorePlaysFromTheFirstBlock)
{
    const auto defaults = saved();
    ASSERT_EQ(defaults.presetPath, "") << "a new instance holds the default preset";
    const auto defaultValues = valuesOf(lanesOf(*instance));
    const std::vector<std::pair<juce::MemoryBlock, Contents>> states{
        editedStateOf(7, 1234.0f), editedStateOf(30, 2345.0f), editedStateOf(100, 3456.0f)};

    constexpr int blocks = 40;
    for (const bool everyBlock : {false, true})
    {
        SCOPED_TRACE(everyBlock ? "the automation sent again before every block"
                                : "the automation sent once");
        int notTaken = 0, automated = 0;
        for (const auto& [state, contents] : states)
        {
            SCOPED_TRACE(contents.presetPath);
            const auto fresh = built.instantiate(sampleRate, blockSize);
            ASSERT_NE(fresh, nullptr);
            prepare(*fresh);
            const auto lanes = lanesOf(*fresh);
            const auto differing =
                juce::StringArray::fromTokens(contents.differencesFrom(defaults.valuesOnly()), false);
            ASSERT_GE(differing.size(), 5) << "the state should differ from the default preset";
            automated += differing.size();

            fresh->setStateInformation(state.getData(), (int)state.getSize());
            for (int block = 0; block < blocks; ++block)
            {
                sendAndProcess(*fresh, lanes, block == 0 || everyBlock ? defaultValues : LaneValues{},
                               Road::nextBlock);
                if (block != 0 && block != blocks - 1)
                {
                    test_support::pumpMessagesFor(1);
                    continue;
                }
                const auto now = savedBy(*fresh);
                const auto wrong =
                    juce::StringArray::fromTokens(now.differencesFrom(defaults.valuesOnly()), false);
                notTaken += wrong.size();
                EXPECT_TRUE(wrong.isEmpty())
                    << "after block " << block + 1 << ", of " << differing.size()
                    << " automated values these are the restored ones: " << wrong.joinIntoString(" ");
                EXPECT_EQ(now.presetPath, contents.presetPath) << "the restore itself was lost";
            }
            fresh->releaseResources();
        }
        EXPECT_EQ(notTaken, 0) << "automated values not taken over " << states.size() << " renders of "
                               << automated << " automated values, each checked twice";
    }
}

// A program asked for by the host and, at once after, values the host sets (a project's saved values after
// its program, as Ardour sets them): the program's load, which lands later on the plug-in's message thread,
// leaves those values as the host set them, and does not report them back to the host as edits of its own.
// The host asks on its message thread, which is not the plug-in's: the load is posted. Many rounds, each a
// new program and new values, by both roads of the values.
//
// Where the load came first for a value (the plug-in reported its own value before the host's reached it),
// JUCE's hosting may hand that older report to the plug-in again after the host's value; such a value is
// left out of the round. How often the load comes first depends on how busy the machine is: the rounds go on
// until half as many values were checked as 200 rounds set (at least 200 rounds, at most 2,000).
TEST_F(HostAutomation, ValuesSetRightAfterAskingForAProgramStayOnceItLoads)
{
    const auto lanes = lanesNamed({"attack_time", "decay_time", "glide", "layer_level"});
    ASSERT_EQ(lanes.size(), 4u);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> anyValue(0.05f, 0.95f);

    for (const auto road : {Road::controller, Road::nextBlock})
    {
        SCOPED_TRACE(road == Road::controller ? "values set on the host's message thread"
                                              : "values in the next block's parameter changes");
        constexpr int leastRounds = 200, mostRounds = 10 * leastRounds;
        const int valuesToCheck = leastRounds * (int)lanes.size() / 2;
        int rounds = 0, undone = 0, echoes = 0, checked = 0, loadCameFirst = 0;
        juce::String first, firstEcho;
        for (; rounds < leastRounds || (checked < valuesToCheck && rounds < mostRounds); ++rounds)
        {
            const int round = rounds;
            const int program = 10 + round % 80;
            LaneValues values;
            for (const auto& [id, lane] : lanes)
                values[id] = anyValue(random);

            PluginReports reports(lanes);
            instance->setCurrentProgram(program);
            sendAndProcess(*instance, lanes, values, road);
            reports.handedOver();

            ASSERT_TRUE(test_support::pumpMessagesUntil(
                [&] { return isPresetOf(saved().presetPath, program); }, 30000))
                << "round " << round << ": program " << program << " never loaded";
            // Read after the host has handed on what the load reported: whatever that sets counts too.
            handOnPending();
            const auto now = saved();

            LaneValues checkedValues;
            juce::StringArray echoed;
            for (const auto& [id, value] : values)
            {
                if (reports.reportedBefore(id))
                    continue;
                checkedValues[id] = value;
                // A value the host set is reported back only where the load set another over it and then put
                // it back: after the load's value. Looked at where the host hands the values to the plug-in
                // at once, on its message thread; the audio thread's values meet a load under way more often.
                if (const auto after = reports.reportedAfter(id);
                    road == Road::controller && !after.empty() && std::abs(after.front() - value) <= 1.0e-4f)
                    echoed.add(id);
            }
            checked += (int)checkedValues.size();
            loadCameFirst += (int)(values.size() - checkedValues.size());
            if (const auto wrong = savedOtherThan(now, lanes, checkedValues);
                wrong.isNotEmpty() && undone++ == 0)
                first = "round " + juce::String(round) + " (program " + juce::String(program) +
                        "): " + wrong + "; the host's lanes: " + lanesOtherThan(lanes, checkedValues);
            if (!echoed.isEmpty() && echoes++ == 0)
                firstEcho = "round " + juce::String(round) + ": " + echoed.joinIntoString(" ");
        }
        EXPECT_EQ(undone, 0) << "of " << rounds << " rounds lost values set after the program; first "
                             << first;
        EXPECT_EQ(echoes, 0) << "of " << rounds
                             << " rounds had values the host set reported back as edits; first " << firstEcho;
        EXPECT_GE(checked, valuesToCheck) << "in " << rounds << " rounds the load came first for "
                                          << loadCameFirst << " values: too few were checked";
        std::cout << "[          ] " << rounds << " rounds, " << checked << " values checked, " << undone
                  << " rounds lost values, " << echoes << " reported them back, the load came first for "
                  << loadCameFirst << " values\n";
    }
}

namespace
{
constexpr int randomizePresetController = 102;

/** An instance whose randomize-preset controller is set in the settings file it reads at start-up. */
class ShownProgram : public HostAutomation
{
protected:
    juce::String settingsAtStart() const override
    {
        return "<midi-control randomize-preset-cc-number=\"" + juce::String(randomizePresetController) +
               "\"/>";
    }

    /** Plays the randomize-preset controller (off, then on) until the plug-in holds other values than
        these; the controller works once the instance has read its settings. */
    bool randomizeAwayFrom(const Contents& loaded)
    {
        return test_support::pumpMessagesUntil(
            [&]
            {
                for (const int value : {0, 127})
                {
                    juce::MidiBuffer midi;
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, randomizePresetController, value), 0);
                    processBlock(*instance, {}, midi);
                }
                test_support::pumpMessagesFor(20);
                return saved().valuesOnly().differencesFrom(loaded.valuesOnly()).isNotEmpty();
            },
            30000);
    }

    /** The host's program parameter, or null. */
    juce::AudioProcessorParameter* programLane() const
    {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName(128) == "Program")
                return parameter;
        return nullptr;
    }
};
} // namespace

// The user chooses a program, changes it, and chooses the same program again to throw the changes away: the
// plug-in holds the program exactly as its preset has it, values, envelopes and preset path, and the host's
// program parameter stays within its range throughout. The changes are three knobs turned through the host's
// controls, or a randomize played on the randomize-preset controller (the plug-in sets the values itself and
// reports them to the host, as its own knobs do).
TEST_F(ShownProgram, ChoosingTheShownProgramAgainAfterChangesGivesItsValuesExactly)
{
    auto* program = programLane();
    ASSERT_NE(program, nullptr);
    const auto inRange = [&]
    {
        const auto value = program->getValue();
        return value >= 0.0f && value <= 1.0f;
    };
    const auto knobs = lanesNamed({"attack_time", "glide", "layer_level"});
    ASSERT_EQ(knobs.size(), 3u);

    const std::pair<const char*, std::function<bool(const Contents&)>> changes[] = {
        {"three knobs turned through the host's controls",
         [&](const Contents&)
         {
             setLanes(knobs, {{"attack_time", 0.34f}, {"glide", 0.55f}, {"layer_level", 0.76f}});
             return true;
         }},
        {"a randomize played on its controller",
         [&](const Contents& loaded) { return randomizeAwayFrom(loaded); }},
    };

    for (const int shown : {11, 57})
    {
        for (const auto& [what, change] : changes)
        {
            SCOPED_TRACE(juce::String("program ") + juce::String(shown) + " after " + what);
            choose(shown + 1);
            const auto loaded = choose(shown);
            ASSERT_TRUE(change(loaded));
            const auto changed = saved();
            ASSERT_NE(changed.differencesFrom(loaded), "") << "the change changed nothing";
            EXPECT_TRUE(inRange()) << "after the change the program parameter is " << program->getValue();

            instance->setCurrentProgram(shown);
            Contents now;
            const auto reloaded = test_support::pumpMessagesUntil(
                [&]
                {
                    now = saved();
                    return now.differencesFrom(loaded).isEmpty() && now.presetPath == loaded.presetPath;
                },
                15000);
            EXPECT_TRUE(reloaded) << "the program's values differ in " << now.differencesFrom(loaded)
                                  << "; the changed ones were " << changed.differencesFrom(loaded);
            EXPECT_TRUE(inRange()) << "after the choice the program parameter is " << program->getValue();
        }
    }
}
