// Saves a host makes while programs and restores race, driven through JUCE's own VST 3 hosting: each save
// must hold one whole state, however the program requests, the restores and the blocks interleave with it.
//
// Four threads of the host run at once: a worker that asks for programs, one that restores states (valid
// ones and damaged ones), one that saves, and the audio thread, whose blocks carry a MIDI program change now
// and then. The restores and saves are carried out on the host's message thread, as JUCE's hosting wants
// them; the threads that ask for them wait for them, as a host's worker does.
//
// GORVANTH_SAVE_RACE_SECONDS sets how long the race runs (20 s by default); run it for minutes by hand, also
// beside busy loops.

#include <gtest/gtest.h>

#include "HostedInstance.h"
#include "SaveJudge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
using host_test::componentStateIn;
using host_test::Contents;
using host_test::HandBackEvidence;
using host_test::holdsFrameOf;
using host_test::holdsValuesOf;
using host_test::hostStateOf;
using host_test::hostStateWithComponent;
using host_test::judge;
using host_test::Kind;
using host_test::LaneReportRecorder;
using host_test::LaneReports;
using host_test::pluginTreeIn;
using host_test::StateRequests;
using host_test::WholeState;

int raceSeconds()
{
    const auto* text = std::getenv("GORVANTH_SAVE_RACE_SECONDS");
    const auto seconds = text != nullptr ? juce::String(text).getIntValue() : 0;
    return seconds > 0 ? seconds : 20;
}

/** Runs the call on the host's message thread and waits for it, as a host's worker has a save or restore
    made there. */
void onHostMessageThread(const std::function<void()>& call)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync(
        [&]
        {
            call();
            done.signal();
        });
    done.wait(-1);
}

/** The private section JUCE's wrapper ends the component's state with: its data, the data's size as 8 bytes
    (little-endian) and this text. */
constexpr char privateSectionIdentifier[] = "JUCEPrivateData";
constexpr size_t identifierSize = sizeof(privateSectionIdentifier) - 1;

/** A damaged copy of a saved host state: restoring it loads the default preset, or (a state with an empty
    component) changes nothing. */
struct DamagedState
{
    juce::String name;
    juce::MemoryBlock hostState;
    bool loadsTheDefaultPreset = true;
};

std::vector<DamagedState> damagedCopiesOf(const juce::MemoryBlock& hostState)
{
    const auto component = componentStateIn(hostState);
    std::vector<DamagedState> damaged;

    // Cut right before an element's tag: JUCE's parser takes a text cut inside a closing tag as complete.
    auto cutAt = component.getSize() / 2;
    while (cutAt > 0 && component[cutAt] != '<')
        --cutAt;
    damaged.push_back({"cut short", hostStateWithComponent(juce::MemoryBlock(component.getData(), cutAt))});
    damaged.push_back({"with an empty component", hostStateWithComponent({}), false});
    const char notAState[] = "\x01\x02not a state of this plug-in\xff\xfe";
    damaged.push_back({"no XML", hostStateWithComponent(juce::MemoryBlock(notAState, sizeof(notAState)))});
    std::mt19937 random(11);
    juce::MemoryBlock noise(component.getSize());
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)(random() & 0xff);
    damaged.push_back({"of random bytes", hostStateWithComponent(noise)});

    // A size of the private section that fits in the state but is larger than the section: the plug-in's
    // own data reads as cut short.
    auto wrongSize = component;
    EXPECT_TRUE(wrongSize.getSize() > identifierSize + 2 * sizeof(juce::uint64) &&
                std::memcmp(wrongSize.end() - identifierSize, privateSectionIdentifier, identifierSize) == 0)
        << "the component's state ends without JUCE's private section";
    const auto sizeAt = wrongSize.getSize() - identifierSize - sizeof(juce::uint64);
    const auto size = (juce::uint64)juce::ByteOrder::littleEndianInt64(wrongSize.begin() + sizeAt) + 64;
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian(size);
    wrongSize.copyFrom(&littleEndian, (int)sizeAt, sizeof(littleEndian));
    damaged.push_back({"with a damaged size of the private section", hostStateWithComponent(wrongSize)});

    if (auto tree = pluginTreeIn(hostState))
    {
        tree->setTagName("SomebodyElsesState");
        damaged.push_back({"of a tree of another type", hostStateOf(*tree)});
    }
    return damaged;
}

using HostSaveRace = host_test::HostedInstance;
} // namespace

// For the length of the race, with four threads of the host at once: program requests from a worker every 0
// to 15 ms; restores every 0 to 25 ms of 10 states (program 0's state with other values, one of them with
// half its parameters missing and one with values beyond their ranges or no number) and 6 damaged ones (which
// load the default preset or change nothing); saves every 0 to 10 ms; blocks on the audio thread, 15 % of
// them carrying a MIDI program change. Nothing else sets a value, so every save must be exactly one whole
// state (a program's preset, a restored state or the default preset), plus only values the host sent. The
// host here sets none of its own, but JUCE's hosting hands back what the plug-in reports as its own edits
// (see SaveJudge.h), also copies it read before a later request, and the plug-in takes those as it takes
// every value a host sends. A save that holds one state's preset path and envelopes with values the plug-in
// reported to the host's lanes at most 250 ms before it (or while it ran) is counted apart, as whole but for
// values handed back, unless a load asked for after that state reported them (that load half done). The
// state may have been asked for while the save ran. Every other save fails.
// Once the race is over and the host's last hand-overs made, the host's lanes show what the plug-in holds.
TEST_F(HostSaveRace, EverySaveWhileProgramsAndRestoresRaceIsOneWholeState)
{
    const std::vector<int> programs{0, 6, 23, 47, 60, 88, 99, 119};
    const auto defaults = saved();
    std::vector<juce::String> ids;
    for (const auto& [id, value] : defaults.values)
        ids.push_back(id);
    ASSERT_EQ(ids.size(), 41u);
    LaneReports reports, readBack;
    const LaneReportRecorder recorder(*instance, ids, reports, &readBack);
    ASSERT_EQ(recorder.lanesHeard(), 41);
    StateRequests requests;
    const auto lanesNow = [&]
    {
        std::map<juce::String, float> lanes;
        for (const auto& id : ids)
            if (auto* lane = host_test::laneOf(*instance, id.toRawUTF8()))
                lanes[id] = lane->getValue();
        return lanes;
    };

    const juce::String defaultPreset = "the default preset";
    std::vector<WholeState> states{{defaultPreset, defaults, lanesNow()}};
    std::map<int, juce::String> programStates;
    for (const int program : programs)
    {
        const auto contents = choose(program);
        programStates[program] =
            "program " + juce::String(program) + " (" + instance->getProgramName(program) + ")";
        states.push_back({programStates[program], contents, lanesNow()});
    }

    // Each parameter's restored values lie between the lowest and highest the programs hold.
    std::map<juce::String, std::pair<double, double>> ranges;
    for (const auto& state : states)
    {
        for (const auto& [id, value] : state.contents.values)
        {
            const auto found = ranges.find(id);
            if (found == ranges.end())
                ranges[id] = {value, value};
            else
                found->second = {std::min(found->second.first, value), std::max(found->second.second, value)};
        }
    }

    // The valid states are what the plug-in saves once it restored program 0's state with the other values;
    // the last two are damaged trees: one with every second parameter missing (those take their defaults),
    // one with values beyond the ends of their ranges (held as those ends) and one that is no number (held as
    // its default).
    choose(0);
    juce::MemoryBlock programZero;
    instance->getStateInformation(programZero);
    std::mt19937 random(57);
    std::vector<juce::MemoryBlock> restores;
    std::vector<juce::String> restoredStates; // the state each restore sets, empty for none
    constexpr int validStates = 10, halfTheParameters = 8, valuesOutOfRange = 9;
    for (int i = 0; i < validStates; ++i)
    {
        auto tree = pluginTreeIn(programZero);
        ASSERT_NE(tree, nullptr);
        int index = 0;
        for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
        {
            const auto [lowest, highest] = ranges[param->getStringAttribute("id")];
            auto value = lowest + (highest - lowest) * std::uniform_real_distribution<>()(random);
            if (i == valuesOutOfRange)
                value = index % 3 == 0 ? lowest - 1000.0 : index % 3 == 1 ? highest + 1000.0 : std::nan("");
            param->setAttribute("value", value);
            ++index;
        }
        if (i == halfTheParameters)
            for (int child = tree->getNumChildElements(); --child >= 0;)
                if (tree->getChildElement(child)->hasTagName("PARAM") && child % 2 == 0)
                    tree->removeChildElement(tree->getChildElement(child), true);
        const auto given = hostStateOf(*tree);
        instance->setStateInformation(given.getData(), (int)given.getSize());
        test_support::pumpMessagesFor(50);
        handOnPending();
        juce::MemoryBlock block;
        instance->getStateInformation(block);
        const auto held = pluginTreeIn(block);
        ASSERT_NE(held, nullptr);
        states.push_back({i == halfTheParameters ? juce::String("the restored state with half the parameters")
                          : i == valuesOutOfRange
                              ? juce::String("the restored state with values out of range")
                              : "restored state " + juce::String(i),
                          Contents::of(*held), lanesNow()});
        restores.push_back(block);
        restoredStates.push_back(states.back().name);
    }
    for (size_t a = 0; a < states.size(); ++a)
        for (size_t b = a + 1; b < states.size(); ++b)
            ASSERT_NE(states[a].contents.valuesOnly().differencesFrom(states[b].contents.valuesOnly()), "")
                << states[a].name << " and " << states[b].name << " hold the same values";

    // Each damaged state alone loads the default preset or leaves the program held before it.
    const auto damaged = damagedCopiesOf(restores.front());
    ASSERT_EQ(damaged.size(), 6u);
    for (const auto& one : damaged)
    {
        const auto before = choose(programs[1]);
        instance->setStateInformation(one.hostState.getData(), (int)one.hostState.getSize());
        const auto expected = one.loadsTheDefaultPreset ? defaults : before;
        const auto holdsExpected = [&]
        {
            const auto now = saved();
            return holdsFrameOf(now, expected) && holdsValuesOf(now, expected);
        };
        test_support::pumpMessagesUntil(holdsExpected, one.loadsTheDefaultPreset ? 30000 : 100);
        EXPECT_TRUE(holdsExpected()) << "a state " << one.name << " restored "
                                     << judge(saved(), states, nullptr).what;
        restores.push_back(one.hostState);
        restoredStates.push_back(one.loadsTheDefaultPreset ? defaultPreset : juce::String());
    }

    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);

    std::atomic<bool> running{true};
    std::atomic<int> requesting{3};
    std::atomic<int> programRequests{0}, restoresMade{0}, midiProgramChanges{0};

    std::mutex verdictLock;
    int saves = 0, withValuesHandedBack = 0;
    juce::StringArray handedBackExamples;
    std::map<juce::String, int> wholeSaves;
    std::map<Kind, int> notWhole;
    std::map<Kind, juce::StringArray> examples;

    std::thread worker(
        [&]
        {
            std::mt19937 own(1);
            while (running.load())
            {
                const auto program = programs[own() % programs.size()];
                const auto request =
                    requests.beginLoad(programStates.at(program), juce::Time::getMillisecondCounterHiRes());
                instance->setCurrentProgram(program);
                requests.returned(request, juce::Time::getMillisecondCounterHiRes());
                ++programRequests;
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 16));
            }
            --requesting;
        });
    std::thread restorer(
        [&]
        {
            std::mt19937 own(2);
            while (running.load())
            {
                const auto which = own() % restores.size();
                const auto& block = restores[which];
                onHostMessageThread(
                    [&]
                    {
                        // A damaged state has the default preset loaded later, on the plug-in's message
                        // thread.
                        const auto now = juce::Time::getMillisecondCounterHiRes();
                        std::optional<size_t> request;
                        if (restoredStates[which] == defaultPreset)
                            request = requests.beginLoad(defaultPreset, now);
                        else if (restoredStates[which].isNotEmpty())
                            request = requests.beginRestore(restoredStates[which], now);
                        instance->setStateInformation(block.getData(), (int)block.getSize());
                        if (request.has_value())
                            requests.returned(*request, juce::Time::getMillisecondCounterHiRes());
                    });
                ++restoresMade;
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 26));
            }
            --requesting;
        });
    std::thread saver(
        [&]
        {
            std::mt19937 own(3);
            while (running.load())
            {
                Contents contents;
                double began = 0, ended = 0;
                onHostMessageThread(
                    [&]
                    {
                        began = juce::Time::getMillisecondCounterHiRes();
                        contents = saved();
                        ended = juce::Time::getMillisecondCounterHiRes();
                    });
                const HandBackEvidence evidence{reports, requests, began, ended, 250.0, &readBack};
                const auto verdict = judge(contents, states, &evidence);
                {
                    const std::lock_guard<std::mutex> hold(verdictLock);
                    ++saves;
                    if (verdict.withValuesHandedBack)
                    {
                        ++withValuesHandedBack;
                        if (handedBackExamples.size() < 3)
                            handedBackExamples.add("save " + juce::String(saves) + ": " + verdict.what);
                    }
                    else if (verdict.whole)
                    {
                        for (const auto& state : states)
                            if (holdsFrameOf(contents, state.contents) &&
                                holdsValuesOf(contents, state.contents))
                                ++wholeSaves[state.name];
                    }
                    else
                    {
                        ++notWhole[verdict.kind];
                        if (examples[verdict.kind].size() < 3)
                        {
                            // What led to it: the requests, reports and read-backs of the last 250 ms.
                            juce::String led = "; requests " + requests.describe(began - 250.0, ended, began);
                            for (const auto& [id, value] : contents.values)
                                led << "; " << id << " " << juce::String(value) << " reported "
                                    << reports.describe(id, began - 250.0, ended, began) << " read back "
                                    << readBack.describe(id, began - 250.0, ended, began);
                            examples[verdict.kind].add("save " + juce::String(saves) + ": " + verdict.what +
                                                       led);
                        }
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 11));
            }
            --requesting;
        });
    std::thread audio(
        [&]
        {
            std::mt19937 own(4);
            juce::AudioBuffer<float> buffer(2, blockSize);
            while (running.load())
            {
                juce::MidiBuffer midi;
                std::optional<size_t> request;
                if (own() % 100 < 15)
                {
                    const auto played = programs[own() % programs.size()];
                    request = requests.beginLoad(programStates.at(played),
                                                 juce::Time::getMillisecondCounterHiRes());
                    midi.addEvent(juce::MidiMessage::programChange(1, played + 1), 0);
                    ++midiProgramChanges;
                }
                buffer.clear();
                instance->processBlock(buffer, midi);
                if (request.has_value())
                    requests.returned(*request, juce::Time::getMillisecondCounterHiRes());
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)raceSeconds() * 1000u;
    test_support::pumpMessagesUntil([&] { return juce::Time::getMillisecondCounter() >= end; },
                                    raceSeconds() * 1000 + 1000);
    running = false;
    // The threads that wait for the host's message thread finish their last call.
    test_support::pumpMessagesUntil([&] { return requesting.load() == 0; }, 60000);
    worker.join();
    restorer.join();
    saver.join();
    audio.join();

    // At rest, once the host's last hand-overs were made and a block played, its lanes show what the plug-in
    // holds.
    juce::String restless;
    test_support::pumpMessagesUntil(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer none;
            instance->processBlock(buffer, none);
            restless = lanesNotShowing(saved());
            return restless.isEmpty();
        },
        30000);
    EXPECT_EQ(restless, "") << "at rest the host's lanes show other values than the plug-in holds";
    instance->releaseResources();

    const auto count = [&](Kind kind) { return notWhole.count(kind) != 0 ? notWhole.at(kind) : 0; };
    const auto notWholeSaves =
        count(Kind::oneStatesValuesInAnothersFrame) + count(Kind::valuesOfTwoStates) + count(Kind::other);
    juce::String held;
    for (const auto& [name, times] : wholeSaves)
        held << "\n  " << times << " x " << name;
    juce::String kinds;
    const std::pair<Kind, const char*> names[] = {
        {Kind::oneStatesValuesInAnothersFrame, "one state's values with another's preset path and envelopes"},
        {Kind::valuesOfTwoStates, "values of two states"},
        {Kind::other, "values of more states, or a preset path and envelopes of none"}};
    for (const auto& [kind, name] : names)
    {
        kinds << "\n  " << count(kind) << " held " << name;
        for (const auto& example : examples[kind])
            kinds << "\n    " << example;
    }
    std::cout << "[          ] " << raceSeconds() << " s: " << programRequests.load() << " program requests, "
              << restoresMade.load() << " restores, " << midiProgramChanges.load()
              << " MIDI program changes, " << saves << " saves, " << notWholeSaves
              << " neither whole nor whole but for values handed back" << kinds
              << "\n[          ] whole saves:" << held << "\n[          ] " << withValuesHandedBack
              << " whole but for values the host handed back; the plug-in reported "
              << recorder.editsReported() << " edits to the host's lanes, the host read "
              << recorder.valuesReadBack() << " values back";
    for (const auto& example : handedBackExamples)
        std::cout << "\n    " << example;
    std::cout << "\n";

    EXPECT_GE(saves, 100 * raceSeconds() / 20) << "too few saves to tell";
    EXPECT_EQ(notWholeSaves, 0) << "of " << saves
                                << " saves were neither whole nor whole but for values handed back:" << kinds;
}
