// The host's automation and its program choices as a DAW mixes them, driven through JUCE's own VST 3 hosting:
// whatever the host sets last is what the plug-in holds and saves, whatever it equals and whenever it comes.
//
// JUCE's hosting hands a value the host sets on its message thread to the plug-in's edit controller at once,
// and keeps one set on another thread for its next hand-over (a timer of its message thread, or a save or
// restore); either way the next block hands it to the processor as well.

#include <gtest/gtest.h>

#include "HostedInstance.h"

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
using host_test::Contents;

/** The host's lanes of the plug-in's parameters, by parameter id. */
using Lanes = std::map<juce::String, juce::AudioProcessorParameter*>;

/** The values the host's lanes hold now. */
std::map<juce::String, float> valuesOf(const Lanes& lanes)
{
    std::map<juce::String, float> values;
    for (const auto& [id, lane] : lanes)
        values[id] = lane->getValue();
    return values;
}

/** Sets each lane's value once, as the host plays its automation. */
void setLanes(const Lanes& lanes, const std::map<juce::String, float>& values)
{
    for (const auto& [id, value] : values)
        lanes.at(id)->setValueNotifyingHost(value);
}

/** Runs the host's message loop until JUCE's hosting has handed on what its other threads set: it does so
    on a timer of 60 Hz, which fires before a timer started now that runs out later. */
void untilTheHostHandsOn()
{
    struct Once : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            fired = true;
        }
        bool fired = false;
    } once;
    once.startTimer(1000 / 60 + 4);
    test_support::pumpMessagesUntil([&] { return once.fired; });
}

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

    /** Processes one block on a thread of the host's other than its message thread, as its audio thread
        does; beforeBlock runs there first (the automation the host plays for the block). */
    static void processBlock(juce::AudioPluginInstance& one, const std::function<void()>& beforeBlock = {},
                             juce::MidiBuffer midi = {})
    {
        std::thread(
            [&]
            {
                if (beforeBlock)
                    beforeBlock();
                juce::AudioBuffer<float> buffer(2, blockSize);
                buffer.clear();
                one.processBlock(buffer, midi);
            })
            .join();
    }

    /** Blocks processed on the host's audio thread, one every few milliseconds, while this object lives. */
    struct Playing
    {
        explicit Playing(juce::AudioPluginInstance& one)
            : audio(
                  [this, &one]
                  {
                      juce::AudioBuffer<float> buffer(2, blockSize);
                      while (running.load())
                      {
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
            audio.join();
        }
        std::atomic<bool> running{true};
        std::thread audio;
    };
};
} // namespace

// The host's lanes hold the values of the program the instance had. The user chooses another program and
// 100 ms later the host sets each lane's value, once, as JUCE's hosting sends a value: every value is taken,
// whether or not it is one the program's load replaced, and is in the next save, and still 2.5 s later.
TEST_F(HostAutomation, AutomationAtTheOldProgramsValuesRightAfterAProgramChoiceIsTakenAndKept)
{
    constexpr int programA = 7, programB = 100;
    const auto a = choose(programA).valuesOnly();
    const auto lanes = lanesOf(*instance);
    ASSERT_EQ(lanes.size(), a.values.size());
    const auto recorded = valuesOf(lanes);

    const auto chosenAt = juce::Time::getMillisecondCounter();
    const auto b = choose(programB).valuesOnly();
    const auto differing = juce::StringArray::fromTokens(b.differencesFrom(a), false);
    ASSERT_GE(differing.size(), 10) << "the two programs should differ in most values";
    test_support::pumpMessagesUntil([&] { return juce::Time::getMillisecondCounter() - chosenAt >= 100; });

    setLanes(lanes, recorded);
    processBlock(*instance);
    const auto next = saved().valuesOnly();
    EXPECT_EQ(next.differencesFrom(a), "")
        << "of the " << differing.size() << " values the programs differ in ("
        << differing.joinIntoString(" ") << "), these were not taken";

    {
        const Playing playing(*instance);
        test_support::pumpMessagesFor(2500);
    }
    EXPECT_EQ(saved().valuesOnly().differencesFrom(a), "") << "2.5 s later, these are no longer the host's";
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
                const auto playsAutomation = block == 0 || everyBlock;
                processBlock(*fresh,
                             [&]
                             {
                                 if (playsAutomation)
                                     setLanes(lanes, defaultValues);
                             });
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
                               << automated << " automated values each checked twice";
    }
}

// A program asked for by the host and, at once after, values the host sets (a project's saved values after
// its program, as Ardour sets them): the program's load, which lands later on the plug-in's message thread,
// leaves those values as the host set them. The program is chosen on the host's message thread (JUCE's
// hosting hands it on at once) or on another of its threads (handed on by JUCE's next hand-over, after which
// the values follow at once); many rounds.
TEST_F(HostAutomation, ValuesSetRightAfterAskingForAProgramStayOnceItLoads)
{
    const char* const ids[] = {"attack_time", "decay_time", "glide", "layer_level"};
    Lanes lanes;
    for (const auto* id : ids)
    {
        lanes[id] = host_test::laneOf(*instance, id);
        ASSERT_NE(lanes[id], nullptr) << id;
    }
    std::mt19937 random(4);
    std::uniform_real_distribution<float> anyValue(0.05f, 0.95f);

    for (const bool fromAnotherThread : {false, true})
    {
        SCOPED_TRACE(fromAnotherThread ? "program chosen on another thread of the host"
                                       : "program chosen on the host's message thread");
        constexpr int rounds = 200;
        int undone = 0;
        juce::String first;
        for (int round = 0; round < rounds; ++round)
        {
            const int program = 10 + round % 80;
            std::map<juce::String, float> values;
            for (const auto* id : ids)
                values[id] = anyValue(random);

            if (fromAnotherThread)
            {
                std::thread([&] { instance->setCurrentProgram(program); }).join();
                untilTheHostHandsOn();
            }
            else
            {
                instance->setCurrentProgram(program);
            }
            setLanes(lanes, values);

            Contents now;
            const auto loaded = test_support::pumpMessagesUntil(
                [&]
                {
                    now = saved();
                    return isPresetOf(now.presetPath, program);
                },
                30000);
            ASSERT_TRUE(loaded) << "round " << round << ": program " << program << " never loaded";
            juce::StringArray wrong;
            for (const auto& [id, value] : values)
                if (now.textOf(id) != lanes[id]->getText(value, 128))
                    wrong.add(id + " " + now.textOf(id) + " for " + lanes[id]->getText(value, 128));
            if (!wrong.isEmpty() && undone++ == 0)
                first = "round " + juce::String(round) + " (program " + juce::String(program) +
                        "): " + wrong.joinIntoString(", ");
        }
        EXPECT_EQ(undone, 0) << "of " << rounds << " rounds lost values set after the program; first "
                             << first;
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
};
} // namespace

// The user chooses a program, changes it, and chooses the same program again to throw the changes away: the
// plug-in holds the program exactly as its preset has it, values, envelopes and preset path. The changes are
// three values set through the host's lanes, or a randomize played on the randomize-preset controller.
TEST_F(ShownProgram, ChoosingTheShownProgramAgainAfterChangesGivesItsValuesExactly)
{
    const char* const edited[] = {"attack_time", "glide", "layer_level"};
    const std::pair<const char*, std::function<bool(const Contents&)>> changes[] = {
        {"three values set through the host's lanes",
         [&](const Contents&)
         {
             float value = 0.13f;
             for (const auto* id : edited)
             {
                 auto* lane = host_test::laneOf(*instance, id);
                 if (lane == nullptr)
                     return false;
                 lane->setValueNotifyingHost(value += 0.21f);
             }
             return true;
         }},
        {"a randomize played on its controller",
         [&](const Contents& loaded) { return randomizeAwayFrom(loaded); }},
    };

    for (const int program : {11, 57})
    {
        for (const auto& [what, change] : changes)
        {
            SCOPED_TRACE(juce::String("program ") + juce::String(program) + " after " + what);
            choose(program + 1);
            const auto loaded = choose(program);
            ASSERT_TRUE(change(loaded));
            const auto changed = saved();
            ASSERT_NE(changed.differencesFrom(loaded), "") << "the change changed nothing";

            instance->setCurrentProgram(program);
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
        }
    }
}
