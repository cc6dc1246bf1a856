// Saves a host makes while programs and restores race, driven through JUCE's own VST 3 hosting: each save
// must hold one whole state, however the program requests, the restores and the blocks interleave with it.
//
// Four threads of the host run at once: a worker that asks for programs, one that restores states (valid
// ones and damaged ones), one that saves, and the audio thread, whose blocks carry a MIDI program change now
// and then. In the first case the restores and saves are carried out on the host's message thread, as JUCE's
// hosting wants them, and the threads that ask for them wait for them, as a host's worker does; in the second
// the threads call the instance themselves, and JUCE's hosting holds its message thread for each call.
//
// GORVANTH_SAVE_RACE_SECONDS sets how long the race runs (20 s by default); run it for minutes by hand, also
// beside busy loops. A race that made too few saves to judge in its time (a loaded machine, a sanitizer
// build) runs on until it has made them, up to eight times its time.

#include <gtest/gtest.h>

#include "HostedInstance.h"
#include "SaveJudge.h"
#include "support/HeavyRounds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <limits>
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
using host_test::HandOvers;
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

/** The saves a race must make to tell: 100 for every 20 s it runs. */
int savesWanted()
{
    return 100 * raceSeconds() / 20;
}

/** How long a race runs: its time, and on until it has made the saves wanted, at most eight times its time.
    Each thread of the race asks before each call, so that the race ends on time also while the host's message
    thread never comes back to its loop (JUCE's works through every message posted meanwhile first, and the
    saves and restores post theirs one after another). Once over, it stays over. Any thread. */
class RaceTime
{
public:
    bool on()
    {
        if (over.load())
            return false;
        const auto ran = juce::Time::getMillisecondCounterHiRes() - startMs;
        if (ran >= raceSeconds() * 8000.0 ||
            (ran >= raceSeconds() * 1000.0 && savesMade.load() >= savesWanted()))
        {
            double notYet = 0.0;
            endedMs.compare_exchange_strong(notYet, juce::Time::getMillisecondCounterHiRes());
            over = true;
        }
        return !over.load();
    }

    /** How long it ran, once over. */
    double secondsRun() const { return (endedMs.load() - startMs) / 1000.0; }

    std::atomic<int> savesMade{0};

private:
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    std::atomic<double> endedMs{0.0};
    std::atomic<bool> over{false};
};

/** The programs the host chose on a thread other than JUCE's message thread and not handed over yet: JUCE's
    hosting keeps such a program for its next hand-over to the controller, which it makes on a timer of its
    message thread or first thing in its next save or restore. The request takes effect by then, unless
    another was chosen after it meanwhile: the hosting keeps one program, the one chosen last. Any thread. */
class ProgramsWaiting
{
public:
    explicit ProgramsWaiting(StateRequests& into) : requests(into) {}

    /** The host chose the program: its request, begun when the host's call began. */
    void chosen(size_t request)
    {
        const std::lock_guard<std::mutex> hold(lock);
        waiting.push_back(request);
    }

    /** A save or restore begins, with the hosting's message thread held: the programs waiting are handed over
        first. The time the call counts as begun, just after, which its own request and hand-over take too:
        taken with that thread held already, it is the call's own, not that of the wait for it. */
    double beginHeldCall()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        {
            const std::lock_guard<std::mutex> hold(lock);
            for (const auto request : waiting)
            {
                requests.returned(request, now);
                // The hosting keeps only the program chosen last: one chosen before it was handed over on
                // the timer meanwhile, or never.
                if (request != waiting.back())
                    requests.mayBePassedOver(request);
            }
            waiting.clear();
        }
        return std::nextafter(now, std::numeric_limits<double>::infinity());
    }

private:
    StateRequests& requests;
    std::mutex lock;
    std::vector<size_t> waiting;
};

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

/** The verdicts on a race's saves: how many were whole (and as which state), whole but for values handed
    back, or neither (and of what kind), with a few examples of each. Any thread. */
class SaveTally
{
public:
    /** The save, judged; led is what led to it, asked for only when it is neither whole nor whole but for
        values handed back. */
    void add(const Contents& contents, const host_test::Verdict& verdict,
             const std::vector<WholeState>& states, const std::function<juce::String()>& led)
    {
        const std::lock_guard<std::mutex> hold(lock);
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
                if (holdsFrameOf(contents, state.contents) && holdsValuesOf(contents, state.contents))
                    ++wholeSaves[state.name];
        }
        else
        {
            ++notWhole[verdict.kind];
            if (examples[verdict.kind].size() < 3)
                examples[verdict.kind].add("save " + juce::String(saves) + ": " + verdict.what + led());
        }
    }

    /** The saves that were neither whole nor whole but for values handed back. */
    int neitherWhole() const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return count(Kind::oneStatesValuesInAnothersFrame) + count(Kind::valuesOfTwoStates) +
               count(Kind::other);
    }

    /** Each kind of save that was neither whole nor whole but for values handed back, with its examples. */
    juce::String kinds() const
    {
        const std::lock_guard<std::mutex> hold(lock);
        juce::String text;
        const std::pair<Kind, const char*> names[] = {
            {Kind::oneStatesValuesInAnothersFrame,
             "one state's values with another's preset path and envelopes"},
            {Kind::valuesOfTwoStates, "values of two states"},
            {Kind::other, "values of more states, or a preset path and envelopes of none"}};
        for (const auto& [kind, name] : names)
        {
            text << "\n  " << count(kind) << " held " << name;
            if (const auto found = examples.find(kind); found != examples.end())
                for (const auto& example : found->second)
                    text << "\n    " << example;
        }
        return text;
    }

    /** The whole saves by state (or by the group a state belongs to, given its name), and those whole but for
        values handed back with their examples. */
    juce::String wholeOnes(const LaneReportRecorder& recorder,
                           const std::function<juce::String(const juce::String&)>& groupOf = {}) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        std::map<juce::String, std::pair<int, int>> groups; // saves, states
        for (const auto& [name, times] : wholeSaves)
        {
            auto& group = groups[groupOf ? groupOf(name) : name];
            group.first += times;
            ++group.second;
        }
        juce::String text = "[          ] whole saves:";
        for (const auto& [name, counts] : groups)
            text << "\n  " << counts.first << " x " << name
                 << (counts.second > 1 ? " (" + juce::String(counts.second) + " of them)" : juce::String());
        text << "\n[          ] " << withValuesHandedBack
             << " whole but for values the host handed back; the plug-in reported "
             << recorder.editsReported() << " edits to the host's lanes, the host read "
             << recorder.valuesReadBack() << " values back";
        for (const auto& example : handedBackExamples)
            text << "\n    " << example;
        return text;
    }

private:
    int count(Kind kind) const { return notWhole.count(kind) != 0 ? notWhole.at(kind) : 0; }

    mutable std::mutex lock;
    int saves = 0, withValuesHandedBack = 0;
    juce::StringArray handedBackExamples;
    std::map<juce::String, int> wholeSaves;
    std::map<Kind, int> notWhole;
    std::map<Kind, juce::StringArray> examples;
};

/** What led to a save that is no whole state: how long it ran, its values that are not those of the state
    whose preset path and envelopes it holds, and the requests, reports and read-backs since the host may have
    handed over what the save holds as the state it was explained against (or since the save began, when that
    is not known), and while it ran. */
juce::String ledTo(const Contents& contents, const std::vector<WholeState>& states,
                   const StateRequests& requests, const LaneReports& reports, const LaneReports& readBack,
                   const host_test::Verdict& verdict, double began, double ended)
{
    const auto since = std::min(verdict.explainedFromMs.value_or(began), began);
    juce::String led = "; the save ran 0.." + juce::String(ended - began, 1) + " ms";
    for (const auto& state : states)
    {
        if (!holdsFrameOf(contents, state.contents))
            continue;
        led << "; the values other than those of " << state.name
            << ", whose preset path and envelopes it holds:";
        for (const auto& [id, value] : contents.values)
            if (const auto own = state.contents.values.find(id);
                own == state.contents.values.end() || !host_test::sameValue(value, own->second))
                led << " " << id << " " << juce::String(value) << " (its own "
                    << (own != state.contents.values.end() ? juce::String(own->second) : "none") << ")";
    }
    led << "; since " << juce::String(since - began, 1) << " ms: requests "
        << requests.describe(since, ended, began);
    for (const auto& [id, value] : contents.values)
        led << "; " << id << " " << juce::String(value) << " reported "
            << reports.describe(id, since, ended, began) << " read back "
            << readBack.describe(id, since, ended, began);
    return led;
}

/** A save the race made: what it held, and when the host's call began and returned. */
struct RaceSave
{
    Contents contents;
    double began, ended;
};

/** Judges each of a race's saves into the tally, once the race is over with every report, request and
    hand-over noted. */
void judgeSaves(SaveTally& tally, const std::vector<RaceSave>& saves, const std::vector<WholeState>& states,
                const StateRequests& requests, const LaneReports& reports, const LaneReports& readBack,
                const HandOvers& handOvers)
{
    for (const auto& save : saves)
    {
        const HandBackEvidence evidence{reports, requests, handOvers, save.began, save.ended, &readBack};
        const auto verdict = judge(save.contents, states, &evidence);
        tally.add(save.contents, verdict, states,
                  [&] {
                      return ledTo(save.contents, states, requests, reports, readBack, verdict, save.began,
                                   save.ended);
                  });
    }
}

class HostSaveRace : public host_test::HostedInstance
{
protected:
    /** The normalised values the host's lanes of the parameters hold now. */
    std::map<juce::String, float> lanesNow(const std::vector<juce::String>& ids) const
    {
        std::map<juce::String, float> lanes;
        for (const auto& id : ids)
            if (auto* lane = host_test::laneOf(*instance, id.toRawUTF8()))
                lanes[id] = lane->getValue();
        return lanes;
    }

    /** Plays a block and waits until the host's lanes show what the plug-in holds, once the host's last
        hand-overs were made; what they do not show, empty when they all show it. */
    juce::String lanesAtRest(int blockSamples)
    {
        juce::String restless;
        test_support::pumpMessagesUntil(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, blockSamples);
                juce::MidiBuffer none;
                instance->processBlock(buffer, none);
                restless = lanesNotShowing(saved());
                return restless.isEmpty();
            },
            30000);
        return restless;
    }

    /** Runs the host's message thread while the race runs, then stops its threads: those that wait for the
        message thread (requesting counts them) finish their last call. */
    static void raceThenStop(RaceTime& race, const std::atomic<int>& requesting,
                             std::initializer_list<std::thread*> threads)
    {
        test_support::pumpMessagesUntil([&] { return !race.on() && requesting.load() == 0; },
                                        raceSeconds() * 8000 + 60000);
        for (auto* thread : threads)
            thread->join();
    }
};
} // namespace

// For the length of the race, with four threads of the host at once: program requests from a worker every 0
// to 15 ms; restores every 0 to 25 ms of 10 states (program 0's state with other values, one of them with
// half its parameters missing and one with values beyond their ranges or no number) and 6 damaged ones (which
// load the default preset or change nothing); saves every 0 to 10 ms; blocks on the audio thread, 15 % of
// them carrying a MIDI program change (a program chosen from the worker reaches the plug-in at the hosting's
// next hand-over to the controller). Nothing else sets a value, so every save must be exactly one whole
// state (a program's preset, a restored state or the default preset), plus only values the host sent. The
// host here sets none of its own, but JUCE's hosting hands back what the plug-in reports as its own edits
// (see SaveJudge.h), also copies it read before a later request, and the plug-in takes those as it takes
// every value a host sends. A save that holds one state's preset path and envelopes with values the host may
// have handed over after it asked for that state is counted apart, as whole but for values handed back:
// values the host's lanes took after the last hand-over on their road (a block, or a save or restore that
// flushes) before the request, unless a load asked for after that state reported them (that load half done).
// The test notes each block, save and restore as the host makes them, and the judge reads the hand-overs from
// those (SaveJudge.h). The state may have been asked for while the save ran. Every other save fails. Once the
// race is over and the host's last hand-overs made, the host's lanes show what the plug-in holds.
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
    const auto lanesNow = [&] { return HostSaveRace::lanesNow(ids); };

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

    RaceTime race;
    std::atomic<int> requesting{3};
    std::atomic<int> programRequests{0}, restoresMade{0}, midiProgramChanges{0};
    HandOvers handOvers;
    ProgramsWaiting programsWaiting(requests);
    std::vector<RaceSave> saves; // the saver's, until it is joined

    std::thread worker(
        [&]
        {
            std::mt19937 own(1);
            while (race.on())
            {
                const auto program = programs[own() % programs.size()];
                const auto request =
                    requests.beginLoad(programStates.at(program), juce::Time::getMillisecondCounterHiRes());
                instance->setCurrentProgram(program);
                programsWaiting.chosen(request);
                ++programRequests;
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 16));
            }
            --requesting;
        });
    std::thread restorer(
        [&]
        {
            std::mt19937 own(2);
            while (race.on())
            {
                const auto which = own() % restores.size();
                const auto& block = restores[which];
                onHostMessageThread(
                    [&]
                    {
                        // A damaged state has the default preset loaded later, on the plug-in's message
                        // thread. The restore flushes first, before either.
                        const auto now = programsWaiting.beginHeldCall();
                        std::optional<size_t> request;
                        if (restoredStates[which] == defaultPreset)
                            request = requests.beginLoad(defaultPreset, now);
                        else if (restoredStates[which].isNotEmpty())
                            request = requests.beginRestore(restoredStates[which], now);
                        instance->setStateInformation(block.getData(), (int)block.getSize());
                        const auto returned = juce::Time::getMillisecondCounterHiRes();
                        handOvers.flush(now, returned);
                        if (request.has_value())
                            requests.returned(*request, returned);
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
            while (race.on())
            {
                RaceSave save;
                onHostMessageThread(
                    [&]
                    {
                        save.began = programsWaiting.beginHeldCall();
                        save.contents = saved();
                        save.ended = juce::Time::getMillisecondCounterHiRes();
                        handOvers.flush(save.began, save.ended);
                    });
                saves.push_back(std::move(save));
                ++race.savesMade;
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 11));
            }
            --requesting;
        });
    std::thread audio(
        [&]
        {
            std::mt19937 own(4);
            juce::AudioBuffer<float> buffer(2, blockSize);
            while (race.on())
            {
                juce::MidiBuffer midi;
                std::optional<size_t> request;
                const auto began = juce::Time::getMillisecondCounterHiRes();
                if (own() % 100 < 15)
                {
                    const auto played = programs[own() % programs.size()];
                    request = requests.beginLoad(programStates.at(played), began);
                    midi.addEvent(juce::MidiMessage::programChange(1, played + 1), 0);
                    ++midiProgramChanges;
                }
                buffer.clear();
                instance->processBlock(buffer, midi);
                const auto returned = juce::Time::getMillisecondCounterHiRes();
                handOvers.block(began, returned);
                if (request.has_value())
                    requests.returned(*request, returned);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    raceThenStop(race, requesting, {&worker, &restorer, &saver, &audio});

    // At rest, once the host's last hand-overs were made and a block played, its lanes show what the plug-in
    // holds.
    EXPECT_EQ(lanesAtRest(blockSize), "")
        << "at rest the host's lanes show other values than the plug-in holds";
    instance->releaseResources();

    // Judged once the race is over, with every report, request and hand-over noted.
    SaveTally tally;
    judgeSaves(tally, saves, states, requests, reports, readBack, handOvers);
    std::cout << "[          ] " << juce::String(race.secondsRun(), 1) << " s: " << programRequests.load()
              << " program requests, " << restoresMade.load() << " restores, " << midiProgramChanges.load()
              << " MIDI program changes, " << handOvers.count(HandOvers::Road::processor) << " blocks, "
              << saves.size() << " saves, " << tally.neitherWhole()
              << " neither whole nor whole but for values handed back" << tally.kinds() << "\n"
              << tally.wholeOnes(recorder) << "\n";

    EXPECT_GE((int)saves.size(), savesWanted()) << "too few saves to tell";
    EXPECT_EQ(tally.neitherWhole(), 0)
        << "of " << saves.size() << " saves were neither whole nor whole but for values "
        << "handed back:" << tally.kinds();
}

namespace
{
/** Has JUCE's VST 3 hosting called from the host's own threads for saves and restores, as a host may: JUCE
    asserts that such a call comes from its message thread, and holds that thread for the call (a
    MessageManagerLock) all the same. Those assertions (JUCE 7.0.5's in getStateInformation, in
    setStateInformation and in the restart the plug-in asks for while it restores), made on a thread that
    marked itself, are counted here; every other line is written as JUCE writes it without a logger, where
    it fails the test. */
class HostThreadCalls : public juce::Logger
{
public:
    HostThreadCalls() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~HostThreadCalls() override { juce::Logger::setCurrentLogger(previous); }

    /** On a thread of the host that saves or restores: its calls come from the host's own thread. */
    static void markThisThread() { marked() = true; }

    int assertionsOfMarkedThreads() const { return counted.load(); }

    void logMessage(const juce::String& message) override
    {
        static const juce::StringArray messageThreadChecks{"2974", "2994", "3635"};
        constexpr const char* failure = "JUCE Assertion failure in ";
        constexpr const char* hosting = "juce_VST3PluginFormat.cpp:";
        // JUCE names the file alone on Linux, and with the folders before it, '/' between, on Windows.
        const auto where =
            message.fromFirstOccurrenceOf(failure, false, false).fromLastOccurrenceOf("/", false, false);
        if (marked() && message.startsWith(failure) && where.startsWith(hosting) &&
            messageThreadChecks.contains(where.fromFirstOccurrenceOf(hosting, false, false).trim()))
        {
            ++counted;
            return;
        }
        std::cerr << message << std::endl;
    }

private:
    static bool& marked()
    {
        static thread_local bool here = false;
        return here;
    }

    juce::Logger* previous;
    std::atomic<int> counted{0};
};

/** A state in JUCE's binary XML form (its magic number, the text's length with its final zero, the text),
    written from the text itself: a tree nested this deep is not made of elements first. */
juce::MemoryBlock binaryXml(const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    const auto utf8 = text.toRawUTF8();
    const auto length = std::strlen(utf8) + 1;
    out.writeInt((int)length);
    out.write(utf8, length);
    return out.getMemoryBlock();
}

/** A state a host restores, what the plug-in holds once it took it alone, and how the host asks for that:
    as a restore of a state, as the default preset the plug-in loads later (a state it cannot read), or not
    at all (a state it does not take). */
struct HostBlob
{
    enum class Gives
    {
        restoredState,
        defaultPreset,
        nothing
    };

    juce::String name;
    juce::MemoryBlock hostState;
    Gives gives = Gives::restoredState;
    juce::String state; // the state it gives, for a restored state or the default preset
};
} // namespace

// A host that calls the instance from four threads of its own at once, for the length of the race: a program
// thread chooses one of the 128 programs every 0 to 14 ms; a save thread saves every 0 to 9 ms; a restore
// thread restores every 0 to 24 ms saves made earlier of eight programs or a damaged state (random bytes,
// the plug-in's element with no parameters, half of the parameters, values beyond their ranges or no number,
// nesting far too deep, and the damaged copies of the case above), which load the default preset, restore
// what is left or change nothing; and the audio thread plays blocks of 512 samples in time, one in eight with
// a MIDI program change. The saves and restores are made on the host's threads themselves, through JUCE's
// hosting, which holds its message thread for each; a program chosen from the program thread reaches the
// plug-in at the hosting's next hand-over to the controller. Every save must be one whole state (a program's
// preset, a restore's result, the default preset), or whole but for values handed back (see the case above).
TEST_F(HostSaveRace, EverySaveOfAHostCallingFromFourThreadsOfItsOwnIsOneWholeState)
{
    // A sanitizer build, whose loads take many times longer, asks for every n-th program (a quarter of them)
    // and pauses n times as long between its calls, so that the plug-in's message thread keeps up.
    const int slower = test_support::heavyWalkStep();
    constexpr int programCount = 128, audioBlock = 512;
    const auto defaults = saved();
    std::vector<juce::String> ids;
    for (const auto& [id, value] : defaults.values)
        ids.push_back(id);
    ASSERT_EQ(ids.size(), 41u);
    LaneReports reports, readBack;
    const LaneReportRecorder recorder(*instance, ids, reports, &readBack);
    ASSERT_EQ(recorder.lanesHeard(), 41);
    StateRequests requests;

    const juce::String defaultPreset = "the default preset";
    std::vector<WholeState> states{{defaultPreset, defaults, lanesNow(ids)}};
    std::vector<int> programs;
    std::map<int, juce::String> programStates;
    for (int program = 0; program < programCount; program += slower)
    {
        const auto contents = choose(program);
        programs.push_back(program);
        programStates[program] =
            "program " + juce::String(program) + " (" + instance->getProgramName(program) + ")";
        states.push_back({programStates[program], contents, lanesNow(ids)});
    }
    // MIDI program changes 0 to 126 ask for the programs 0 to 126 (menu ids 1 to 127).
    std::vector<int> playable;
    std::copy_if(programs.begin(), programs.end(), std::back_inserter(playable),
                 [](int program) { return program < 127; });

    // The saves of eight programs, and the damaged states made of them.
    std::vector<HostBlob> blobs;
    for (size_t i = 0; i < 8; ++i)
    {
        const auto program = programs[(i * programs.size() + programs.size() / 2) / 8];
        choose(program);
        juce::MemoryBlock block;
        instance->getStateInformation(block);
        blobs.push_back({"the save of " + programStates.at(program), block, HostBlob::Gives::restoredState,
                         programStates.at(program)});
    }
    const auto addBlob = [&](const juce::String& name, const juce::MemoryBlock& hostState,
                             HostBlob::Gives gives = HostBlob::Gives::restoredState) {
        blobs.push_back({name, hostState, gives, {}});
    };
    const auto treeOfSave = [&](size_t which)
    {
        auto tree = pluginTreeIn(blobs[which].hostState);
        EXPECT_NE(tree, nullptr);
        return tree != nullptr ? std::move(tree) : std::make_unique<juce::XmlElement>("Parameters");
    };
    const auto removeParameters = [](juce::XmlElement& tree, int every)
    {
        int index = 0;
        for (int child = tree.getNumChildElements(); --child >= 0;)
            if (tree.getChildElement(child)->hasTagName("PARAM") && index++ % every == 0)
                tree.removeChildElement(tree.getChildElement(child), true);
    };
    {
        auto none = treeOfSave(1);
        removeParameters(*none, 1);
        addBlob("the plug-in's element with no parameters", hostStateOf(*none));
        auto half = treeOfSave(2);
        removeParameters(*half, 2);
        addBlob("half of the parameters", hostStateOf(*half));
        auto beyond = treeOfSave(3);
        int index = 0;
        for (auto* param : beyond->getChildWithTagNameIterator("PARAM"))
        {
            const auto which = index++ % 3;
            param->setAttribute("value", which == 0 ? -1.0e6 : which == 1 ? 1.0e6 : std::nan(""));
        }
        addBlob("values beyond their ranges and no number", hostStateOf(*beyond));
    }
    std::mt19937 random(23);
    juce::MemoryBlock noise(blobs.front().hostState.getSize());
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)(random() & 0xff);
    addBlob("random bytes", hostStateWithComponent(noise), HostBlob::Gives::defaultPreset);
    constexpr int depth = 20000;
    juce::String nested;
    nested.preallocateBytes((size_t)depth * 8 + 64);
    nested << "<Parameters>";
    for (int i = 0; i < depth; ++i)
        nested << "<a>";
    for (int i = 0; i < depth; ++i)
        nested << "</a>";
    nested << "</Parameters>";
    addBlob("nesting far too deep", hostStateWithComponent(binaryXml(nested)),
            HostBlob::Gives::defaultPreset);
    for (const auto& one : damagedCopiesOf(blobs.front().hostState))
        addBlob("a state " + one.name, one.hostState,
                one.loadsTheDefaultPreset ? HostBlob::Gives::defaultPreset : HostBlob::Gives::nothing);

    // What each gives alone, restored after another program: a restored state is one more state a save may
    // hold, unless it is one already (a program's save gives the program's preset).
    for (auto& blob : blobs)
    {
        SCOPED_TRACE(blob.name);
        const auto before = choose(blob.gives == HostBlob::Gives::restoredState ? 0 : 1);
        instance->setStateInformation(blob.hostState.getData(), (int)blob.hostState.getSize());
        if (blob.gives == HostBlob::Gives::defaultPreset)
        {
            blob.state = defaultPreset;
            EXPECT_TRUE(test_support::pumpMessagesUntil(
                [&]
                {
                    const auto now = saved();
                    return holdsFrameOf(now, defaults) && holdsValuesOf(now, defaults);
                }))
                << "it did not load the default preset";
            continue;
        }
        test_support::pumpMessagesFor(50);
        handOnPending();
        const auto held = saved();
        if (blob.gives == HostBlob::Gives::nothing)
        {
            EXPECT_TRUE(holdsFrameOf(held, before) && holdsValuesOf(held, before)) << "it changed the state";
            continue;
        }
        const auto known =
            std::find_if(states.begin(), states.end(),
                         [&](const WholeState& state) {
                             return holdsFrameOf(held, state.contents) && holdsValuesOf(held, state.contents);
                         });
        if (blob.state.isNotEmpty())
            EXPECT_TRUE(known != states.end() && known->name == blob.state) << "it gave another state";
        else if (known != states.end())
            blob.state = known->name;
        else
        {
            blob.state = "the restored state of " + blob.name;
            states.push_back({blob.state, held, lanesNow(ids)});
        }
    }

    instance->releaseResources();
    instance->setPlayConfigDetails(0, 2, sampleRate, audioBlock);
    instance->prepareToPlay(sampleRate, audioBlock);

    std::vector<RaceSave> saves; // the saver's, until it is joined
    RaceTime race;
    std::atomic<int> requesting{3};
    std::atomic<int> programRequests{0}, restoresMade{0}, midiProgramChanges{0};
    const HostThreadCalls hostThreadCalls;
    HandOvers handOvers;

    // A save or restore flushes first thing, before the state a restore asks for.
    ProgramsWaiting programsWaiting(requests);
    std::thread programmer(
        [&]
        {
            std::mt19937 own(5);
            while (race.on())
            {
                const auto program = programs[own() % programs.size()];
                const auto request =
                    requests.beginLoad(programStates.at(program), juce::Time::getMillisecondCounterHiRes());
                instance->setCurrentProgram(program);
                programsWaiting.chosen(request);
                ++programRequests;
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 15 * slower));
            }
            --requesting;
        });
    std::thread restorer(
        [&]
        {
            HostThreadCalls::markThisThread();
            const LaneReportRecorder::ReadingBack readingBack;
            std::mt19937 own(6);
            while (race.on())
            {
                const auto& blob = blobs[own() % blobs.size()];
                {
                    const juce::MessageManagerLock hostMessageThread;
                    const auto now = programsWaiting.beginHeldCall();
                    std::optional<size_t> request;
                    if (blob.gives == HostBlob::Gives::defaultPreset)
                        request = requests.beginLoad(blob.state, now);
                    else if (blob.gives == HostBlob::Gives::restoredState)
                        request = requests.beginRestore(blob.state, now);
                    instance->setStateInformation(blob.hostState.getData(), (int)blob.hostState.getSize());
                    const auto returned = juce::Time::getMillisecondCounterHiRes();
                    handOvers.flush(now, returned);
                    if (request.has_value())
                        requests.returned(*request, returned);
                }
                ++restoresMade;
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 25 * slower));
            }
            --requesting;
        });
    std::thread saver(
        [&]
        {
            HostThreadCalls::markThisThread();
            std::mt19937 own(7);
            while (race.on())
            {
                {
                    const juce::MessageManagerLock hostMessageThread;
                    const auto began = programsWaiting.beginHeldCall();
                    auto contents = saved();
                    const auto ended = juce::Time::getMillisecondCounterHiRes();
                    handOvers.flush(began, ended);
                    saves.push_back({std::move(contents), began, ended});
                }
                ++race.savesMade;
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 10 * slower));
            }
            --requesting;
        });
    std::thread audio(
        [&]
        {
            std::mt19937 own(8);
            juce::AudioBuffer<float> buffer(2, audioBlock);
            const auto blockTime = std::chrono::microseconds((juce::int64)(audioBlock * 1.0e6 / sampleRate));
            auto next = std::chrono::steady_clock::now();
            while (race.on())
            {
                juce::MidiBuffer midi;
                std::optional<size_t> request;
                const auto began = juce::Time::getMillisecondCounterHiRes();
                if (own() % (unsigned)(8 * slower) == 0)
                {
                    const auto played = playable[own() % playable.size()];
                    request = requests.beginLoad(programStates.at(played), began);
                    midi.addEvent(juce::MidiMessage::programChange(1, played + 1), (int)(own() % audioBlock));
                    ++midiProgramChanges;
                }
                buffer.clear();
                instance->processBlock(buffer, midi);
                const auto returned = juce::Time::getMillisecondCounterHiRes();
                handOvers.block(began, returned);
                if (request.has_value())
                    requests.returned(*request, returned);
                next = std::max(next + blockTime, std::chrono::steady_clock::now() - blockTime);
                std::this_thread::sleep_until(next);
            }
        });

    raceThenStop(race, requesting, {&programmer, &restorer, &saver, &audio});

    EXPECT_EQ(lanesAtRest(audioBlock), "")
        << "at rest the host's lanes show other values than the plug-in holds";
    instance->releaseResources();

    SaveTally tally;
    judgeSaves(tally, saves, states, requests, reports, readBack, handOvers);
    std::cout << "[          ] " << juce::String(race.secondsRun(), 1) << " s: " << programRequests.load()
              << " program requests, " << restoresMade.load() << " restores of " << blobs.size()
              << " states, " << midiProgramChanges.load() << " MIDI program changes, "
              << handOvers.count(HandOvers::Road::processor) << " blocks, " << saves.size() << " saves ("
              << hostThreadCalls.assertionsOfMarkedThreads()
              << " assertions of JUCE's hosting that they come from its message thread), "
              << tally.neitherWhole() << " neither whole nor whole but for values handed back"
              << tally.kinds() << "\n"
              << tally.wholeOnes(recorder, [](const juce::String& name)
                                 { return name.startsWith("program ") ? juce::String("a program") : name; })
              << "\n";

    EXPECT_GE((int)saves.size(), savesWanted()) << "too few saves to tell";
    EXPECT_EQ(tally.neitherWhole(), 0)
        << "of " << saves.size() << " saves were neither whole nor whole but for "
        << "values handed back:" << tally.kinds();
}
