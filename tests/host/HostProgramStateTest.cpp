// Host programs and restored states as a DAW mixes them when it opens a project, driven through JUCE's own
// VST 3 hosting. The bundle's message thread is a thread of its own here: every call of the host, from its
// message thread too, comes to the plug-in from another thread.

#include <gtest/gtest.h>

#include "HostedInstance.h"
#include "SaveJudge.h"
#include "support/BusyLoops.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
using host_test::componentStateIn;
using host_test::Contents;
using host_test::hostStateOf;
using host_test::hostStateWithComponent;
using host_test::pluginTreeIn;

using HostProgramState = host_test::HostedInstance;
} // namespace

// A DAW opens a project: it chooses the program the project names and restores the project's state right
// after. Whether both calls come from the host's message thread or the program from another of its threads,
// the restore is what the plug-in holds afterwards, round after round: its envelopes and preset path, and its
// values. JUCE's hosting may still hand back, right after the restore, copies of values the plug-in reported
// for a program shortly before (it reads them on its own threads); the plug-in takes those as it takes every
// value a host sends, so a value may also be one the plug-in reported to the host's lane in the round. Once
// things are quiet, the host's lanes show what the plug-in holds, with one exception that is JUCE's hosting's
// own: a report that reaches it while it begins a restore (after it handed over the copies it kept, before
// it reads the restored values back into its lanes) is handed over only after that read. The plug-in takes
// the copy, and the lane goes on showing the value read back, which the host no longer sent; the plug-in
// could only make the two agree by sending the host's value back to it as an edit of its own. Such a lane
// shows a value read back after the plug-in reported the value it holds, in a report made once the restore
// had begun.
TEST_F(HostProgramState, ARestoreRightAfterAProgramChoiceIsWhatStays)
{
    const std::vector<std::pair<juce::MemoryBlock, Contents>> states{editedStateOf(7, 1234.0f),
                                                                     editedStateOf(100, 2345.0f)};
    ASSERT_NE(states[0].second.differencesFrom(states[1].second), "");

    std::vector<juce::String> ids;
    for (const auto& [id, value] : states[0].second.values)
        ids.push_back(id);
    host_test::LaneReports reports, readBacks;
    const host_test::LaneReportRecorder recorder(*instance, ids, reports, &readBacks);
    ASSERT_EQ(recorder.lanesHeard(), (int)ids.size());

    for (const bool programFromAnotherThread : {false, true})
    {
        SCOPED_TRACE(programFromAnotherThread ? "program chosen on another thread of the host"
                                              : "program chosen on the host's message thread");
        constexpr int rounds = 300;
        int lost = 0, handedBack = 0, handedBackAfterReadBack = 0;
        juce::String firstLoss;

        for (int round = 0; round < rounds; ++round)
        {
            const auto& [block, expected] = states[(size_t)round % 2];
            const int program = 10 + round % 80;
            const auto roundBegan = juce::Time::getMillisecondCounterHiRes();

            if (programFromAnotherThread)
                std::thread([&] { instance->setCurrentProgram(program); }).join();
            else
                instance->setCurrentProgram(program);
            if (round % 3 != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
            const auto restoreBegan = juce::Time::getMillisecondCounterHiRes();
            instance->setStateInformation(block.getData(), (int)block.getSize());

            // When the plug-in reported the value it holds, after the time given, or -1.
            const auto reportedAt = [&](const juce::String& id, double held, double since)
            {
                const auto* lane = host_test::laneOf(*instance, id.toRawUTF8());
                for (const auto& [at, reported] :
                     reports.between(id, since, juce::Time::getMillisecondCounterHiRes()))
                    if (shows(*lane, reported, held))
                        return at;
                return -1.0;
            };
            // The plug-in holds a copy JUCE's hosting handed over after it read the lane's value back: one of
            // a report that reached the host once the restore had begun. (A report before it is handed over
            // before the restore, or the plug-in tells the host its value again once the restore is over.)
            const auto readBackAfterItsReport = [&](const juce::String& id, double held)
            {
                const auto at = reportedAt(id, held, restoreBegan);
                const auto* lane = host_test::laneOf(*instance, id.toRawUTF8());
                return at >= 0.0 && readBacks.wasReported(id, lane->getValue(), at,
                                                          juce::Time::getMillisecondCounterHiRes());
            };

            // Quiet: the plug-in's message thread has caught up (a program load it still held would land by
            // then), and what the host hands back has reached it.
            // A copy handed over while the round runs on may part a lane from the plug-in for a moment: quiet
            // again after a while holds all the same.
            Contents now;
            juce::String lanesApart;
            const auto quiet = [&]
            {
                now = saved();
                lanesApart = lanesNotShowing(now, readBackAfterItsReport);
                return now.others == expected.others && now.presetPath == expected.presetPath &&
                       lanesApart.isEmpty();
            };
            test_support::pumpMessagesUntil(quiet, 10000);
            test_support::pumpMessagesFor(round % 10 == 0 ? 30 : 3);
            juce::StringArray wrong;
            if (!test_support::pumpMessagesUntil(quiet, 10000))
                wrong.add(now.others == expected.others && now.presetPath == expected.presetPath
                              ? "lanes that never agreed: " + lanesApart
                              : "the tree of " + now.presetPath);
            const auto roundEnded = juce::Time::getMillisecondCounterHiRes();
            const auto historyOf = [&](const juce::String& id)
            {
                return " (" + id + " reported " + reports.describe(id, roundBegan, roundEnded, roundBegan) +
                       ", read back " + readBacks.describe(id, roundBegan, roundEnded, roundBegan) + ")";
            };
            for (const auto& [id, value] : now.values)
            {
                Contents one;
                one.values[id] = value;
                if (expected.differencesFrom(one).isEmpty())
                    continue;
                if (reportedAt(id, value, roundBegan) < 0.0)
                    wrong.add(id + historyOf(id));
                else
                    ++handedBack;
            }
            if (!wrong.isEmpty())
                for (const auto& [id, value] : now.values)
                {
                    Contents one = now;
                    one.values = {{id, value}};
                    if (lanesNotShowing(one).isNotEmpty())
                        wrong.add(historyOf(id));
                }
            else
                handedBackAfterReadBack += lanesNotShowing(now).isNotEmpty() ? 1 : 0;
            if (!wrong.isEmpty() && lost++ == 0)
                firstLoss = "round " + juce::String(round) + " (program " + juce::String(program) +
                            "): " + wrong.joinIntoString(" ");
        }

        EXPECT_EQ(lost, 0) << "of " << rounds << " restores lost (" << handedBack
                           << " values handed back by the host); first " << firstLoss;
        std::cout << "[          ] " << handedBack << " values handed back by the host, in "
                  << handedBackAfterReadBack << " rounds after it read its lanes back\n";
    }
}

// A DAW opens a project on a fresh instance: right after making it, on its message thread, it chooses the
// program the project names and restores the project's state, and only then sets it up and plays blocks. The
// restore is what the plug-in holds afterwards: its envelopes and preset path, and each value the restored
// one or one the plug-in reported in that instance's life, which JUCE's hosting may hand back as the host's
// (see ARestoreRightAfterAProgramChoiceIsWhatStays). 20 instances quiet, 20 beside busy loops.
TEST_F(HostProgramState, ARestoreRightAfterAProgramOnAFreshInstanceIsWhatStays)
{
    const auto [block, expected] = editedStateOf(7, 1234.0f);
    std::vector<juce::String> ids;
    for (const auto& [id, value] : expected.values)
        ids.push_back(id);
    instance.reset();

    for (const bool busy : {false, true})
    {
        SCOPED_TRACE(busy ? "beside busy loops" : "quiet");
        std::unique_ptr<test_support::BusyLoops> loops;
        if (busy)
            loops = std::make_unique<test_support::BusyLoops>(2 * (int)std::thread::hardware_concurrency());
        constexpr int instances = 20;
        int lost = 0;
        juce::String firstLoss;
        for (int i = 0; i < instances; ++i)
        {
            instance = built.instantiate(sampleRate, blockSize);
            ASSERT_NE(instance, nullptr);
            host_test::LaneReports reports;
            // Stops listening before the instance, whose lanes it listens to, goes.
            std::optional<host_test::LaneReportRecorder> recorder;
            recorder.emplace(*instance, ids, reports);
            const auto began = juce::Time::getMillisecondCounterHiRes();
            const int program = 20 + i * 3;

            instance->setCurrentProgram(program);
            instance->setStateInformation(block.getData(), (int)block.getSize());
            instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
            instance->prepareToPlay(sampleRate, blockSize);

            // Quiet: blocks played, the plug-in's message thread caught up and the host's hand-overs made.
            Contents now;
            const auto holdsTheRestore = [&]
            {
                juce::AudioBuffer<float> buffer(2, blockSize);
                juce::MidiBuffer midi;
                instance->processBlock(buffer, midi);
                now = saved();
                return now.others == expected.others && now.presetPath == expected.presetPath;
            };
            test_support::pumpMessagesUntil(holdsTheRestore, 10000);
            test_support::pumpMessagesFor(30);
            juce::StringArray wrong;
            if (!holdsTheRestore())
                wrong.add("the tree of " + now.presetPath);
            for (const auto& [id, value] : now.values)
            {
                Contents one;
                one.values[id] = value;
                const auto* lane = host_test::laneOf(*instance, id.toRawUTF8());
                bool reported = false;
                for (const auto& [at, told] :
                     reports.between(id, began, juce::Time::getMillisecondCounterHiRes()))
                    reported = reported || shows(*lane, told, value);
                if (!expected.differencesFrom(one).isEmpty() && !reported)
                    wrong.add(id + " " + juce::String(value));
            }
            recorder.reset();
            instance->releaseResources();
            instance.reset();
            if (!wrong.isEmpty() && lost++ == 0)
                firstLoss = "instance " + juce::String(i) + " (program " + juce::String(program) +
                            "): " + wrong.joinIntoString(", ");
        }
        EXPECT_EQ(lost, 0) << "of " << instances << " restores lost; first " << firstLoss;
    }
}

// The host saves again and again while the plug-in loads programs (the host's program choices from two of its
// threads, MIDI program changes the audio thread plays) and the host restores states, with blocks processed
// all the while. No save holds a load or restore half done: its envelopes and preset path are one state's,
// and each of its values is a value one of the states holds. (JUCE's hosting hands the plug-in's reports back
// to it while later loads and restores run, and right before each save; the plug-in takes them as it takes
// every value a host sends, so a save may hold a value of an earlier state.)
TEST_F(HostProgramState, EverySaveWhileLoadsAndRestoresRaceHoldsNothingHalfDone)
{
    const std::vector<int> programs{6, 99, 60}; // menu ids 7, 100 and 61
    std::vector<Contents> whole;
    for (const int program : programs)
        whole.push_back(choose(program));
    std::vector<std::pair<juce::MemoryBlock, Contents>> states{editedStateOf(20, 1234.0f),
                                                               editedStateOf(40, 2345.0f)};
    for (const auto& [block, contents] : states)
        whole.push_back(contents);
    // The race may save before any of its loads or restores has landed: the plug-in then holds the program
    // the last of those states was made from.
    whole.push_back(saved());
    for (size_t i = 0; i < whole.size(); ++i)
        for (size_t j = i + 1; j < whole.size(); ++j)
            ASSERT_NE(whole[i].differencesFrom(whole[j]), "") << i << " and " << j << " hold the same";

    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);

    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            for (int block = 0; running.load(); ++block)
            {
                juce::MidiBuffer midi;
                if (block % 40 == 0)
                    midi.addEvent(juce::MidiMessage::programChange(1, programs[(size_t)(block / 40) % 3] + 1),
                                  0);
                buffer.clear();
                instance->processBlock(buffer, midi);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    std::thread chooser(
        [&]
        {
            for (int i = 0; running.load(); ++i)
            {
                instance->setCurrentProgram(programs[(size_t)i % 3]);
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 4));
            }
        });

    std::mt19937 random(72);
    int saves = 0, handedBack = 0, mixed = 0;
    juce::String firstMix;
    const auto isWhole = [&](const Contents& contents)
    {
        return std::any_of(whole.begin(), whole.end(),
                           [&](const Contents& one) { return contents.differencesFrom(one).isEmpty(); });
    };
    // The envelopes and preset path of one state, and each value one that some state holds.
    const auto holdsValuesOfWholeStates = [&](const Contents& contents)
    {
        const auto sameOthers = [&](const Contents& one)
        { return contents.others == one.others && contents.presetPath == one.presetPath; };
        if (std::none_of(whole.begin(), whole.end(), sameOthers))
            return false;
        for (const auto& [id, value] : contents.values)
        {
            Contents one;
            one.values[id] = value;
            if (std::none_of(whole.begin(), whole.end(),
                             [&](const Contents& state) { return state.differencesFrom(one).isEmpty(); }))
                return false;
        }
        return true;
    };
    // 8 s, and on a slow machine (a sanitizer build beside busy loops) until more than 100 saves were made,
    // for at most 60 s.
    const auto start = juce::Time::getMillisecondCounter();
    const auto goOn = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        return elapsed < 8000 || (saves <= 100 && elapsed < 60000);
    };
    while (goOn())
    {
        switch (random() % 4)
        {
        case 0:
            instance->setCurrentProgram(programs[random() % 3]);
            break;
        case 1:
        {
            const auto& block = states[random() % 2].first;
            instance->setStateInformation(block.getData(), (int)block.getSize());
            break;
        }
        default:
        {
            const auto contents = saved();
            ++saves;
            if (isWhole(contents))
                break;
            if (holdsValuesOfWholeStates(contents))
                ++handedBack;
            else if (mixed++ == 0)
            {
                for (size_t i = 0; i < whole.size(); ++i)
                    firstMix << "\n  against state " << (int)i << ": " << contents.differencesFrom(whole[i]);
                for (const auto& [name, text] : contents.others)
                {
                    firstMix << "\n  " << name << " is that of state";
                    for (size_t i = 0; i < whole.size(); ++i)
                        if (whole[i].others.count(name) != 0 && whole[i].others.at(name) == text)
                            firstMix << " " << (int)i;
                }
                firstMix << "\n  preset path " << contents.presetPath;
            }
            break;
        }
        }
        test_support::pumpMessagesFor(random() % 3);
    }

    running = false;
    audio.join();
    chooser.join();
    instance->releaseResources();

    EXPECT_GT(saves, 100);
    EXPECT_EQ(mixed, 0) << "of " << saves << " saves held a mix (" << handedBack
                        << " more held values handed back); the first differs" << firstMix;
}

// The first program ("Acid Line") can be chosen when the plug-in holds no program: a new instance, which
// holds the default preset, and one restored from a state whose preset is none of the programs. JUCE's
// wrapper passes a choice on only when it differs from the program the plug-in reports as current.
TEST_F(HostProgramState, TheFirstProgramLoadsWhenNoProgramIsCurrent)
{
    ASSERT_EQ(instance->getProgramName(0), "Acid Line");
    {
        SCOPED_TRACE("a new instance");
        ASSERT_EQ(saved().presetPath, "");
        const auto loaded = choose(0);
        EXPECT_EQ(instance->getCurrentProgram(), 0);
        EXPECT_TRUE(loaded.presetPath.endsWith("/Acid Line.preset")) << loaded.presetPath;
    }
    {
        SCOPED_TRACE("restored from a state of a preset that is no program");
        auto [block, contents] = editedStateOf(5, 3456.0f);
        auto tree = pluginTreeIn(block);
        ASSERT_NE(tree, nullptr);
        tree->setAttribute("presetPath", "/nowhere/Somebody's Own.preset");
        const auto unlisted = hostStateOf(*tree);
        instance->setStateInformation(unlisted.getData(), (int)unlisted.getSize());
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return saved().presetPath == "/nowhere/Somebody's Own.preset"; }, 30000));

        const auto loaded = choose(0);
        EXPECT_TRUE(loaded.presetPath.endsWith("/Acid Line.preset")) << loaded.presetPath;
    }
}

namespace
{
/** The private section JUCE's wrapper ends the component's state with: its data, the data's size as 8 bytes
    (little-endian) and this text. */
constexpr char privateSectionIdentifier[] = "JUCEPrivateData";
constexpr size_t identifierSize = sizeof(privateSectionIdentifier) - 1;

/** Where the private section's size lies in a component state, or 0 when the state ends without one. */
size_t privateSectionSizeAt(const juce::MemoryBlock& componentState)
{
    const auto length = componentState.getSize();
    if (length < identifierSize + 2 * sizeof(juce::uint64) ||
        std::memcmp(componentState.begin() + length - identifierSize, privateSectionIdentifier,
                    identifierSize) != 0)
        return 0;
    return length - identifierSize - sizeof(juce::uint64);
}
} // namespace

// A project whose component state has the size of JUCE's private section damaged: a huge value, a negative
// one, one past the state's length, any single bit flipped. The host must survive the restore, and the
// plug-in must hold the saved state or, where the damaged size cuts the plug-in's own data short, the default
// preset: never a mix, never what it held before. A size that does not fit in the state leaves the state
// to be read as one without a private section: the saved state.
TEST_F(HostProgramState, ADamagedSizeOfThePrivateSectionRestoresTheSavedStateOrTheDefaultPreset)
{
    const auto defaults = saved();
    const auto [otherBlock, other] = editedStateOf(30, 4321.0f);
    const auto savedContents = choose(7);
    juce::MemoryBlock hostState;
    instance->getStateInformation(hostState);
    const auto componentState = componentStateIn(hostState);
    const auto sizeAt = privateSectionSizeAt(componentState);
    ASSERT_NE(sizeAt, 0u) << "the component's state ends without JUCE's private section";
    for (const auto* one : {&defaults, &other})
        ASSERT_NE(savedContents.differencesFrom(*one), "");
    ASSERT_NE(defaults.differencesFrom(other), "");

    const auto storedSize = (juce::uint64)juce::ByteOrder::littleEndianInt64(componentState.begin() + sizeAt);
    const juce::uint64 length = componentState.getSize();
    // The private data, its size, the identifier and the 8 zero bytes the wrapper writes before the data.
    const auto largestThatFits = length - identifierSize - 2 * sizeof(juce::uint64);
    ASSERT_GT(storedSize, 0u);
    ASSERT_LE(storedSize, largestThatFits);

    std::vector<std::pair<juce::String, juce::uint64>> sizes{
        {"huge", 0x0123456789abcdefull},
        {"-1 as a signed number", ~0ull},
        {"the lowest signed number", 1ull << 63},
        {"minus the state's length", 0 - length},
        {"the state's length", length},
        {"one past the state's length", length + 1},
        {"one past the largest that fits", largestThatFits + 1},
    };
    for (int bit = 0; bit < 64; ++bit)
        sizes.emplace_back("bit " + juce::String(bit) + " flipped", storedSize ^ (1ull << bit));

    for (const auto& [name, size] : sizes)
    {
        SCOPED_TRACE(name + " (" + juce::String::toHexString((juce::int64)size) + ")");

        // The plug-in holds another state first, so that a restore that changed nothing shows. A save goes
        // before it: JUCE's hosting then hands on what the last round's load reported before this restore.
        saved();
        instance->setStateInformation(otherBlock.getData(), (int)otherBlock.getSize());
        ASSERT_TRUE(
            test_support::pumpMessagesUntil([&] { return saved().differencesFrom(other).isEmpty(); }));

        auto damaged = componentState;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian(size);
        damaged.copyFrom(&littleEndian, (int)sizeAt, sizeof(littleEndian));
        const auto damagedHostState = hostStateWithComponent(damaged);
        instance->setStateInformation(damagedHostState.getData(), (int)damagedHostState.getSize());

        Contents now;
        const auto whole = test_support::pumpMessagesUntil(
            [&]
            {
                now = saved();
                return now.differencesFrom(savedContents).isEmpty() ||
                       now.differencesFrom(defaults).isEmpty();
            });
        EXPECT_TRUE(whole)
            << "the plug-in holds neither the saved state nor the default preset; it differs from "
            << "the saved state in " << now.differencesFrom(savedContents)
            << " and from the default preset in " << now.differencesFrom(defaults);
        if (size > largestThatFits)
        {
            EXPECT_EQ(now.differencesFrom(savedContents), "")
                << "a size that does not fit lost the saved state";
        }
    }
}

// A state whose private section is intact restores whole: the plug-in's state and what the wrapper keeps in
// that section, its own bypass switch.
TEST_F(HostProgramState, AStateWithAnIntactPrivateSectionRestoresWhole)
{
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    const auto savedContents = choose(7);
    bypass->setValueNotifyingHost(1.0f);
    juce::MemoryBlock hostState;
    instance->getStateInformation(hostState);
    ASSERT_NE(privateSectionSizeAt(componentStateIn(hostState)), 0u);

    const auto [otherBlock, other] = editedStateOf(30, 4321.0f);
    instance->setStateInformation(otherBlock.getData(), (int)otherBlock.getSize());
    bypass->setValueNotifyingHost(0.0f);
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return saved().differencesFrom(other).isEmpty(); }));
    ASSERT_LT(bypass->getValue(), 0.5f);

    instance->setStateInformation(hostState.getData(), (int)hostState.getSize());
    Contents now;
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&]
        {
            now = saved();
            return now.differencesFrom(savedContents).isEmpty();
        }))
        << "the restore differs from the saved state in " << now.differencesFrom(savedContents);
    EXPECT_GE(bypass->getValue(), 0.5f) << "the bypass switch kept in the private section was not restored";
}

namespace
{
int fromEnvironment(const char* name, int byDefault)
{
    const auto* text = std::getenv(name);
    const auto value = text != nullptr ? juce::String(text).getIntValue() : 0;
    return value > 0 ? value : byDefault;
}

/** Counts the notices each of the host's lanes hears, on whichever thread they come, and among them the
    plug-in's reports: the wrapper reports a value from the plug-in's own message thread, while the host reads
    its values back on its own message thread (see host_test::LaneReportRecorder). */
class NoticesHeard : private juce::AudioProcessorParameter::Listener
{
public:
    explicit NoticesHeard(const juce::Array<juce::AudioProcessorParameter*>& toHear)
        : lanes(toHear), counts((size_t)toHear.size()), reports((size_t)toHear.size())
    {
        for (auto* lane : lanes)
            lane->addListener(this);
    }
    ~NoticesHeard() override
    {
        for (auto* lane : lanes)
            lane->removeListener(this);
    }

    void reset()
    {
        for (size_t i = 0; i < counts.size(); ++i)
        {
            counts[i] = 0;
            reports[i] = 0;
        }
    }

    /** The lane that heard most since the reset, and how often. */
    std::pair<juce::String, int> most() const
    {
        std::pair<juce::String, int> result{{}, 0};
        for (int i = 0; i < lanes.size(); ++i)
            if (const auto count = counts[(size_t)i].load(); count > result.second)
                result = {lanes[i]->getName(64), count};
        return result;
    }

    /** The lanes (by their place among those heard) that heard a report of the plug-in since the reset. */
    std::vector<int> lanesReported() const
    {
        std::vector<int> reported;
        for (int i = 0; i < lanes.size(); ++i)
            if (reports[(size_t)i].load() > 0)
                reported.push_back(i);
        return reported;
    }

    /** The names of those of the lanes that heard no report of the plug-in since the reset. */
    juce::StringArray unreported(const std::vector<int>& among) const
    {
        juce::StringArray names;
        for (const auto i : among)
            if (reports[(size_t)i].load() == 0)
                names.add(lanes[i]->getName(64));
        return names;
    }

private:
    void parameterValueChanged(int index, float) override
    {
        const bool report = !juce::MessageManager::getInstance()->isThisTheMessageThread();
        for (int i = 0; i < lanes.size(); ++i)
            if (lanes[i]->getParameterIndex() == index)
            {
                ++counts[(size_t)i];
                if (report)
                    ++reports[(size_t)i];
            }
    }
    void parameterGestureChanged(int, bool) override {}

    juce::Array<juce::AudioProcessorParameter*> lanes;
    std::vector<std::atomic<int>> counts, reports;
};
} // namespace

// The host sets every parameter that takes any value to a value of its own, saves, chooses a program and
// restores the save (its plain values anywhere within each range), round after round. Once the restore is
// over the plug-in tells the host again the values the program's load told it, and then falls quiet: once
// each of those lanes has heard that report, no lane hears more than one notice in the quiet that follows.
// The plug-in's report of a value it holds is that value also where the trip through 0..1 and back lands a
// float step away, and never asks for another report.
// GORVANTH_QUIET_ROUNDS sets the rounds (200 by default) and GORVANTH_QUIET_MS the quiet (60 ms by default; a
// report that never ends gives thousands in that time).
TEST_F(HostProgramState, AfterARestoreEveryLaneFallsQuiet)
{
    const int rounds = fromEnvironment("GORVANTH_QUIET_ROUNDS", 200);
    const int quietMs = fromEnvironment("GORVANTH_QUIET_MS", 60);
    // The plug-in's own parameters that take any value (not JUCE's stand-ins for MIDI controllers).
    juce::Array<juce::AudioProcessorParameter*> continuous;
    for (const auto& [id, value] : saved().values)
        if (auto* lane = host_test::laneOf(*instance, id.toRawUTF8());
            lane != nullptr && !lane->isDiscrete() && lane->getNumSteps() > 1000)
            continuous.add(lane);
    ASSERT_GE(continuous.size(), 20);

    // The programs' values as the host's lanes show them once a program has loaded.
    const int programs[] = {6, 99};
    std::map<int, juce::StringArray> shown;
    for (const int program : programs)
    {
        const auto contents = choose(program);
        ASSERT_FALSE(contents.presetPath.isEmpty());
        for (auto* lane : continuous)
            shown[program].add(lane->getText(lane->getValue(), 64));
    }
    const auto lanesShow = [&](int program)
    {
        for (int i = 0; i < continuous.size(); ++i)
            if (continuous[i]->getText(continuous[i]->getValue(), 64) != shown[program][i])
                return false;
        return true;
    };

    NoticesHeard heard(continuous);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> anyValue(0.0f, 1.0f);
    int noisy = 0;
    juce::String first;
    for (int round = 0; round < rounds; ++round)
    {
        // The host's values, and a save of them, in which the project's plain values then read as any number
        // within each range (as one saved by another version, or edited): a value the plug-in holds after a
        // restore need not be one that comes back from 0..1 as itself. JUCE's hosting hands the last round's
        // reports on to the plug-in on a timer of its message thread, which a busy machine may hold back past
        // the quiet: handed on after the host set its own values, they would go over them, and a lane whose
        // value the program's load then leaves as it is would go on showing the host's value. They are
        // handed on first.
        handOnPending();
        for (auto* lane : continuous)
            lane->setValueNotifyingHost(anyValue(random));
        handOnPending();
        juce::MemoryBlock block;
        instance->getStateInformation(block);
        auto tree = pluginTreeIn(block);
        ASSERT_NE(tree, nullptr);
        for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
            if (auto* lane = host_test::laneOf(*instance, param->getStringAttribute("id").toRawUTF8());
                continuous.contains(lane))
            {
                const auto lowest = lane->getText(0.0f, 64).getDoubleValue();
                const auto highest = lane->getText(1.0f, 64).getDoubleValue();
                param->setAttribute("value", lowest + (highest - lowest) * (double)anyValue(random));
            }
        block = hostStateOf(*tree);
        // The program, and right after it has loaded (the host heard its values) the restore: a save in
        // between would tell the plug-in that the host has taken in what it was told.
        const auto program = programs[round % 2];
        heard.reset();
        instance->setCurrentProgram(program);
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return lanesShow(program); }))
            << "round " << round << ": program " << program << " never reached the host's lanes";
        // The lanes the load told the host: once the restore is over, the plug-in tells each of them again.
        const auto told = heard.lanesReported();
        heard.reset();
        instance->setStateInformation(block.getData(), (int)block.getSize());
        handOnPending();

        // The restore's reports come after it, on the plug-in's message thread, however late a busy machine
        // runs that thread: the quiet begins once each lane told has heard its report, and no report of the
        // round is left for the next.
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return heard.unreported(told).isEmpty(); }))
            << "round " << round << ": the plug-in never told the host again after the restore "
            << heard.unreported(told).joinIntoString(", ");
        heard.reset();
        test_support::pumpMessagesFor(quietMs);
        if (const auto [lane, count] = heard.most(); count > 1 && noisy++ == 0)
            first =
                "round " + juce::String(round) + ": " + lane + " heard " + juce::String(count) + " notices";
    }
    EXPECT_EQ(noisy, 0) << "rounds of " << rounds << " with a lane that went on hearing notices; first "
                        << first;
}

namespace
{
/** The number a PARAM child's text holds, read as exactly as the text allows. */
float numberIn(const juce::XmlElement& param)
{
    return (float)std::strtod(param.getStringAttribute("value").toRawUTF8(), nullptr);
}
} // namespace

// A host restores a project, saves it, restores that save and saves again: the component state is the same
// bytes both times, and holds each value as the project did. The project's values lie anywhere within each
// range, at its ends and a float step from them, as another version or a user's edit leaves them; the trip
// through 0..1 and back moves many of them by a float step (0.5 of the master volume, 837.18072 of the decay
// time), which must not come back in a save. A value beyond an end is held, and saved, as that end.
TEST_F(HostProgramState, ARestoredStateIsSavedAsItWasWrittenAndTheSameBytesAgain)
{
    juce::MemoryBlock base;
    instance->getStateInformation(base);
    const auto baseTree = pluginTreeIn(base);
    ASSERT_NE(baseTree, nullptr);

    // The ends of each parameter's range, as its lane shows them as numbers (a choice's lane shows names).
    // Those that take any value within the range give back a value written at 37 % of it within a float step
    // (a stepped one gives back a step).
    struct Range
    {
        float lowest, highest;
    };
    std::map<juce::String, Range> ranges;
    {
        auto probe = std::make_unique<juce::XmlElement>(*baseTree);
        std::map<juce::String, std::pair<Range, float>> written;
        for (auto* param : probe->getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            if (auto* lane = host_test::laneOf(*instance, id.toRawUTF8()))
            {
                const Range r{lane->getText(0.0f, 64).getFloatValue(),
                              lane->getText(1.0f, 64).getFloatValue()};
                if (!(r.lowest < r.highest))
                    continue;
                written[id] = {r, r.lowest + (r.highest - r.lowest) * 0.37f};
                param->setAttribute("value", (double)written[id].second);
            }
        }
        const auto block = hostStateOf(*probe);
        instance->setStateInformation(block.getData(), (int)block.getSize());
        for (const auto& [id, value] : saved().values)
            if (const auto found = written.find(id);
                found != written.end() &&
                std::abs(value - (double)found->second.second) <= 1.0e-6 * (1.0 + std::abs(value)))
                ranges[id] = found->second.first;
    }
    ASSERT_GE(ranges.size(), 20u);
    ASSERT_EQ(ranges.count("master_volume"), 1u);
    ASSERT_EQ(ranges.count("decay_time"), 1u);

    // Both ends, the float steps inside them, and those outside, which are held as the ends.
    const auto nearTheEnds = [](const Range& r)
    {
        constexpr auto infinity = std::numeric_limits<float>::infinity();
        return std::array<float, 6>{r.lowest,
                                    r.highest,
                                    std::nextafter(r.lowest, r.highest),
                                    std::nextafter(r.highest, r.lowest),
                                    std::nextafter(r.lowest, -infinity),
                                    std::nextafter(r.highest, infinity)};
    };
    constexpr int ends = 6;
    const std::map<juce::String, float> seenSavedOtherwise{{"master_volume", 0.5f},
                                                           {"decay_time", 837.18072f}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> anyPlace(0.0f, 1.0f);

    constexpr int rounds = 30;
    int tried = 0, lost = 0, differing = 0;
    juce::StringArray firstOnes;
    const auto note = [&firstOnes](const juce::String& what)
    {
        if (firstOnes.size() < 8)
            firstOnes.add(what);
    };
    for (int round = 0; round < rounds; ++round)
    {
        // The values near the ends in the first rounds, then values anywhere; in the round after the ends,
        // the values hosts were seen to save otherwise after a reopen.
        auto tree = std::make_unique<juce::XmlElement>(*baseTree);
        std::map<juce::String, float> expected;
        for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            const auto found = ranges.find(id);
            if (found == ranges.end())
                continue;
            const auto& r = found->second;
            const auto seen = seenSavedOtherwise.find(id);
            const auto value = round < ends ? nearTheEnds(r)[(size_t)round]
                               : round == ends && seen != seenSavedOtherwise.end()
                                   ? seen->second
                                   : r.lowest + (r.highest - r.lowest) * anyPlace(random);
            param->setAttribute("value", (double)value);
            ASSERT_EQ(numberIn(*param), value) << id << ": the text does not hold the value";
            expected[id] = juce::jlimit(r.lowest, r.highest, value);
        }

        const auto written = hostStateOf(*tree);
        instance->setStateInformation(written.getData(), (int)written.getSize());
        juce::MemoryBlock first;
        instance->getStateInformation(first);
        instance->setStateInformation(first.getData(), (int)first.getSize());
        juce::MemoryBlock second;
        instance->getStateInformation(second);

        if (componentStateIn(second) != componentStateIn(first) || componentStateIn(first).isEmpty())
        {
            ++differing;
            note("round " + juce::String(round) + ": the second save differs from the first");
        }
        const auto firstTree = pluginTreeIn(first);
        ASSERT_NE(firstTree, nullptr);
        for (auto* param : firstTree->getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            const auto found = expected.find(id);
            if (found == expected.end())
                continue;
            ++tried;
            if (numberIn(*param) != found->second)
            {
                ++lost;
                note("round " + juce::String(round) + ": " + id + " written as " +
                     juce::String((double)found->second, 9, true) + ", saved as " +
                     param->getStringAttribute("value"));
            }
        }
    }

    EXPECT_EQ(differing, 0) << "of " << rounds
                            << " rounds whose second component state differs from the first";
    EXPECT_EQ(lost, 0) << "of " << tried << " values saved otherwise than written";
    EXPECT_TRUE(firstOnes.isEmpty()) << firstOnes.joinIntoString("\n");
}
