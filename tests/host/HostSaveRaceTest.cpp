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

#include <algorithm>
#include <atomic>
#include <chrono>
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
using host_test::hostStateOf;
using host_test::hostStateWithComponent;
using host_test::pluginTreeIn;

int raceSeconds()
{
    const auto* text = std::getenv("GORVANTH_SAVE_RACE_SECONDS");
    const auto seconds = text != nullptr ? juce::String(text).getIntValue() : 0;
    return seconds > 0 ? seconds : 20;
}

/** A state a save may hold: a program's preset as it loads, a restored state, the default preset; with the
    normalised values the host's lanes held once the host had taken the state in. */
struct WholeState
{
    juce::String name;
    Contents contents;
    std::map<juce::String, float> lanes;
};

/** Every normalised value the host was told of each parameter (the plug-in's reports, and what the host read
    back from it): what JUCE's hosting holds for a lane, and so the only values it can hand to the plug-in
    later, in a block's parameter changes or through the controller. */
class ValuesToldToTheHost : private juce::AudioProcessorParameter::Listener
{
public:
    ValuesToldToTheHost(juce::AudioPluginInstance& instance, const std::vector<juce::String>& ids)
    {
        for (const auto& id : ids)
            if (auto* lane = host_test::laneOf(instance, id.toRawUTF8()))
            {
                laneIds[lane->getParameterIndex()] = id;
                lanes.push_back(lane);
                lane->addListener(this);
            }
    }
    ~ValuesToldToTheHost() override
    {
        for (auto* lane : lanes)
            lane->removeListener(this);
    }

    /** Whether the host was told that normalised value of the parameter by now. */
    bool wasTold(const juce::String& id, float value) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto found = told.find(id);
        return found != told.end() &&
               std::any_of(found->second.begin(), found->second.end(),
                           [value](float one) { return std::abs(one - value) < 1.0e-6f; });
    }

private:
    void parameterValueChanged(int index, float value) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        auto& values = told[laneIds.at(index)];
        if (std::find(values.begin(), values.end(), value) == values.end())
            values.push_back(value);
    }
    void parameterGestureChanged(int, bool) override {}

    std::vector<juce::AudioProcessorParameter*> lanes;
    std::map<int, juce::String> laneIds;
    mutable std::mutex lock;
    std::map<juce::String, std::vector<float>> told;
};

bool sameValue(double held, double expected)
{
    return std::abs(held - expected) <= 1.0e-4 * (1.0 + std::abs(expected));
}

bool holdsValuesOf(const Contents& saved, const Contents& state)
{
    return saved.values.size() == state.values.size() &&
           saved.valuesOnly().differencesFrom(state.valuesOnly()).isEmpty();
}

/** The preset path and the envelopes, everything of a state but its parameter values. */
bool holdsFrameOf(const Contents& saved, const Contents& state)
{
    return saved.presetPath == state.presetPath && saved.others == state.others;
}

/** What a save holds that is no whole state. */
enum class Kind
{
    oneStatesValuesInAnothersFrame, // every value of one state, the preset path and envelopes of another
    valuesOfTwoStates,              // each value one of two states holds, some of each
    other                           // values of more than two states, or a frame no state has
};

struct Verdict
{
    bool whole = true;
    Kind kind = Kind::other;
    juce::String what;
    /** Whole, but for values the host handed back after the state was asked for: values it had been told
        before (of another state), which the plug-in takes as any value a host sends. */
    bool withValuesHandedBack = false;
};

/** Whether the save holds the state's preset path and envelopes, and each of its values is the state's or
    one the host was told and so may have handed back: the value of another state, which the host was told as
    that state's. Answers the ids of the values handed back. */
std::optional<juce::StringArray> handedBackOver(const Contents& saved, const WholeState& state,
                                                const std::vector<WholeState>& states,
                                                const ValuesToldToTheHost& told)
{
    if (!holdsFrameOf(saved, state.contents) || saved.values.size() != state.contents.values.size())
        return std::nullopt;
    juce::StringArray handedBack;
    for (const auto& [id, value] : saved.values)
    {
        const auto own = state.contents.values.find(id);
        if (own == state.contents.values.end())
            return std::nullopt;
        if (sameValue(value, own->second))
            continue;
        const auto isTold = [&, &id = id, value = value](const WholeState& other)
        {
            const auto found = other.contents.values.find(id);
            return found != other.contents.values.end() && sameValue(value, found->second) &&
                   other.lanes.count(id) != 0 && told.wasTold(id, other.lanes.at(id));
        };
        if (std::none_of(states.begin(), states.end(), isTold))
            return std::nullopt;
        handedBack.add(id);
    }
    return handedBack;
}

/** Whether the save is one whole state, and if not, what it holds. */
Verdict judge(const Contents& saved, const std::vector<WholeState>& states, const ValuesToldToTheHost* told)
{
    for (const auto& state : states)
        if (holdsFrameOf(saved, state.contents) && holdsValuesOf(saved, state.contents))
            return {};

    if (told != nullptr)
        for (const auto& state : states)
            if (const auto handedBack = handedBackOver(saved, state, states, *told))
                return {true, Kind::other,
                        state.name + " with " + juce::String(handedBack->size()) + " values handed back (" +
                            handedBack->joinIntoString(" ") + ")",
                        true};

    juce::StringArray frames;
    for (const auto& state : states)
        if (holdsFrameOf(saved, state.contents))
            frames.add(state.name);
    const auto frame =
        "the preset path and envelopes of " +
        (frames.isEmpty()     ? "no state (preset path " + saved.presetPath + ")"
         : frames.size() <= 2 ? frames.joinIntoString(" and ")
                              : frames[0] + " and " + juce::String(frames.size() - 1) + " more");

    for (const auto& state : states)
        if (holdsValuesOf(saved, state.contents))
            return {false, Kind::oneStatesValuesInAnothersFrame,
                    "the values of " + state.name + " with " + frame};

    const auto holds = [&](const WholeState& state, const juce::String& id, double value)
    {
        const auto found = state.contents.values.find(id);
        return found != state.contents.values.end() && sameValue(value, found->second);
    };
    for (size_t a = 0; a < states.size(); ++a)
    {
        for (size_t b = a + 1; b < states.size(); ++b)
        {
            int onlyA = 0, onlyB = 0, both = 0;
            bool eachFromOne = saved.values.size() == states[a].contents.values.size();
            for (const auto& [id, value] : saved.values)
            {
                const bool inA = holds(states[a], id, value), inB = holds(states[b], id, value);
                if (!inA && !inB)
                {
                    eachFromOne = false;
                    break;
                }
                onlyA += inA && !inB ? 1 : 0;
                onlyB += inB && !inA ? 1 : 0;
                both += inA && inB ? 1 : 0;
            }
            if (eachFromOne)
                return {false, Kind::valuesOfTwoStates,
                        juce::String(onlyA) + " values only " + states[a].name + " holds, " +
                            juce::String(onlyB) + " only " + states[b].name + " holds and " +
                            juce::String(both) + " both hold, with " + frame};
        }
    }

    juce::StringArray owners;
    for (const auto& [id, value] : saved.values)
    {
        juce::StringArray holders;
        for (const auto& state : states)
            if (holds(state, id, value))
                holders.add(state.name);
        owners.add(id + " " + juce::String(value) + " of " +
                   (holders.isEmpty() ? juce::String("no state") : holders.joinIntoString("/")));
    }
    return {false, Kind::other, owners.joinIntoString(", ") + "; with " + frame};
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
// to 15 ms; restores of 8 valid states (program 0's state with other values) and 5 damaged ones (which load
// the default preset or change nothing) every 0 to 25 ms; saves every 0 to 10 ms; blocks on the audio thread,
// 15 % of them carrying a MIDI program change. Nothing else sets a value, so every save must be exactly one
// whole state (a program's preset, a restored state or the default preset), plus only values the host set
// after that state was asked for. The host here sets none of its own, but JUCE's hosting hands the plug-in's
// reports back to it later, in a block's parameter changes and through the controller, also after a newer
// restore or load has been asked for; the plug-in takes them as it takes every value a host sends. A save
// that holds one state's preset path and envelopes and values that are that state's or were told to the host
// (as another state's) is counted apart, as whole with values handed back.
TEST_F(HostSaveRace, EverySaveWhileProgramsAndRestoresRaceIsOneWholeState)
{
    const std::vector<int> programs{0, 6, 23, 47, 60, 88, 99, 119};
    const auto defaults = saved();
    std::vector<juce::String> ids;
    for (const auto& [id, value] : defaults.values)
        ids.push_back(id);
    const ValuesToldToTheHost told(*instance, ids);
    ASSERT_EQ(ids.size(), 41u);
    const auto lanesNow = [&]
    {
        std::map<juce::String, float> lanes;
        for (const auto& id : ids)
            if (auto* lane = host_test::laneOf(*instance, id.toRawUTF8()))
                lanes[id] = lane->getValue();
        return lanes;
    };

    std::vector<WholeState> states{{"the default preset", defaults, lanesNow()}};
    for (const int program : programs)
    {
        const auto contents = choose(program);
        states.push_back({"program " + juce::String(program) + " (" + instance->getProgramName(program) + ")",
                          contents, lanesNow()});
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

    // The valid states are what the plug-in saves once it restored program 0's state with the other values.
    choose(0);
    juce::MemoryBlock programZero;
    instance->getStateInformation(programZero);
    std::mt19937 random(57);
    std::vector<juce::MemoryBlock> restores;
    for (int i = 0; i < 8; ++i)
    {
        auto tree = pluginTreeIn(programZero);
        ASSERT_NE(tree, nullptr);
        for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
        {
            const auto [lowest, highest] = ranges[param->getStringAttribute("id")];
            param->setAttribute("value",
                                lowest + (highest - lowest) * std::uniform_real_distribution<>()(random));
        }
        const auto given = hostStateOf(*tree);
        instance->setStateInformation(given.getData(), (int)given.getSize());
        test_support::pumpMessagesFor(50);
        handOnPending();
        juce::MemoryBlock block;
        instance->getStateInformation(block);
        const auto held = pluginTreeIn(block);
        ASSERT_NE(held, nullptr);
        states.push_back({"restored state " + juce::String(i), Contents::of(*held), lanesNow()});
        restores.push_back(block);
    }
    for (size_t a = 0; a < states.size(); ++a)
        for (size_t b = a + 1; b < states.size(); ++b)
            ASSERT_NE(states[a].contents.valuesOnly().differencesFrom(states[b].contents.valuesOnly()), "")
                << states[a].name << " and " << states[b].name << " hold the same values";

    // Each damaged state alone loads the default preset or leaves the program held before it.
    const auto damaged = damagedCopiesOf(restores.front());
    ASSERT_EQ(damaged.size(), 5u);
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
                instance->setCurrentProgram(programs[own() % programs.size()]);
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
                const auto& block = restores[own() % restores.size()];
                onHostMessageThread(
                    [&] { instance->setStateInformation(block.getData(), (int)block.getSize()); });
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
                onHostMessageThread([&] { contents = saved(); });
                const auto verdict = judge(contents, states, &told);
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
                            examples[verdict.kind].add("save " + juce::String(saves) + ": " + verdict.what);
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
                if (own() % 100 < 15)
                {
                    midi.addEvent(juce::MidiMessage::programChange(1, programs[own() % programs.size()] + 1),
                                  0);
                    ++midiProgramChanges;
                }
                buffer.clear();
                instance->processBlock(buffer, midi);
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
              << " MIDI program changes, " << saves << " saves, " << notWholeSaves << " not whole" << kinds
              << "\n[          ] whole saves:" << held << "\n[          ] " << withValuesHandedBack
              << " whole but for values the host handed back";
    for (const auto& example : handedBackExamples)
        std::cout << "\n    " << example;
    std::cout << "\n";

    EXPECT_GE(saves, 100 * raceSeconds() / 20) << "too few saves to tell";
    EXPECT_EQ(notWholeSaves, 0) << "of " << saves << " saves were no whole state:" << kinds;
}
