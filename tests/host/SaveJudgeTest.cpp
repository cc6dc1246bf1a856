// The judge of the save race, fed saves made on purpose: whole ones, ones mixing two states, and ones whole
// but for values handed back, with the host's requests, its hand-overs (blocks, saves and restores) and the
// plug-in's reports timed around them. And the recorder of the plug-in's reports, on the built bundle: it
// hears the edits the plug-in reports, not the values the host reads back.

#include <gtest/gtest.h>

#include "HostedInstance.h"
#include "SaveJudge.h"

#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace
{
using host_test::Contents;
using host_test::HandBackEvidence;
using host_test::HandOvers;
using host_test::judge;
using host_test::Kind;
using host_test::LaneReports;
using host_test::StateRequests;
using host_test::WholeState;

/** A state of four parameters; its lanes hold a tenth of each value, as a normalised value of its own. */
WholeState stateOf(const juce::String& name, const juce::String& presetPath, const juce::String& envelope,
                   const std::map<juce::String, double>& values)
{
    WholeState state{name, {}, {}};
    state.contents.presetPath = presetPath;
    state.contents.others["ENVELOPE"] = envelope;
    state.contents.values = values;
    for (const auto& [id, value] : values)
        state.lanes[id] = (float)(value / 10.0);
    return state;
}

/** Two programs, and a restored state that has the first program's preset path and envelopes, as a restore
    of that program's state with other values has. */
const std::vector<WholeState>& states()
{
    static const std::vector<WholeState> all{stateOf("program A", "/presets/A.preset", "<ENVELOPE a/>",
                                                     {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}, {"d", 4.0}}),
                                             stateOf("program B", "/presets/B.preset", "<ENVELOPE b/>",
                                                     {{"a", 5.0}, {"b", 6.0}, {"c", 7.0}, {"d", 4.0}}),
                                             stateOf("restored R", "/presets/A.preset", "<ENVELOPE a/>",
                                                     {{"a", 8.0}, {"b", 9.0}, {"c", 3.5}, {"d", 4.0}})};
    return all;
}

const WholeState& named(const juce::String& name)
{
    for (const auto& state : states())
        if (state.name == name)
            return state;
    throw std::out_of_range(name.toStdString());
}

/** One state's preset path and envelopes with values of its own and of others. */
Contents saveOf(const juce::String& frameOf, const std::map<juce::String, juce::String>& valuesOf)
{
    auto contents = named(frameOf).contents;
    for (const auto& [id, owner] : valuesOf)
        contents.values[id] = named(owner).contents.values.at(id);
    return contents;
}

enum class Outcome
{
    whole,
    wholeButForValuesHandedBack,
    notWhole
};

/** A request the host made, this many milliseconds before the save began: a restore, or a load; its call
    lasted that many milliseconds. A load passed over may never have taken effect. */
struct Request
{
    juce::String state;
    double before;
    bool isRestore;
    double lasted = 0.0;
    bool passedOver = false;
};

/** A value the plug-in reported to the lane of a parameter, this many milliseconds before the save began
    (negative: while the save ran). */
struct Report
{
    juce::String id;
    juce::String valueOf;
    double before;
};

/** A hand-over the host made, this many milliseconds before the save began: a block, or a save or restore
    (which flushes); its call lasted that many milliseconds. */
struct HandOver
{
    HandOvers::Road road;
    double before;
    double lasted = 1.0;
};

HandOver block(double before, double lasted = 1.0)
{
    return {HandOvers::Road::processor, before, lasted};
}

HandOver flush(double before, double lasted = 1.0)
{
    return {HandOvers::Road::controller, before, lasted};
}

constexpr double saveBegan = 10000.0, saveEnded = 10002.0;
} // namespace

TEST(HostSaveJudge, TellsWholeSavesHandBacksAndMixesApart)
{
    struct Case
    {
        const char* what;
        Contents saved;
        std::vector<Request> requests;
        std::vector<HandOver> handOvers;
        std::vector<Report> reports;
        Outcome expected;
        std::optional<Kind> kind;
        /** Values the host read back into its lanes, timed as reports are. */
        std::vector<Report> readBacks = {};
    };
    const std::vector<Case> cases{
        {"a whole program", saveOf("program A", {}), {{"program A", 30, false}}, {}, {}, Outcome::whole, {}},
        {"a whole restored state",
         saveOf("restored R", {}),
         {{"program B", 80, false}, {"restored R", 30, true}},
         {},
         {{"a", "program B", 70}},
         Outcome::whole,
         {}},
        {"one program's values in another's preset path and envelopes",
         saveOf("program A", {{"a", "program B"}, {"b", "program B"}, {"c", "program B"}}),
         {{"program B", 40, false}, {"program A", 20, false}},
         {},
         {},
         Outcome::notWhole,
         Kind::oneStatesValuesInAnothersFrame},
        {"a mix of two programs that nothing handed back",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 20, false}},
         {},
         {},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"values reported after the program was asked for, handed back",
         saveOf("program A", {{"a", "program B"}, {"b", "program B"}}),
         {{"program B", 30, false}, {"program A", 20, false}},
         {block(25), flush(22), block(5)},
         {{"a", "program B", 10}, {"b", "program B", 9}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // However long ago: the plug-in holds it over the program until something else is asked for.
        {"a value reported long after the program was asked for, handed back",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 4000, false}},
         {block(3990), flush(3980), block(3000), flush(1000), block(20)},
         {{"a", "program B", 3500}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a value reported while the save ran, handed back",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 20, false}},
         {},
         {{"a", "program B", -1}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"values reported after a restore, handed back over it",
         saveOf("restored R", {{"a", "program B"}}),
         {{"restored R", 20, true}},
         {flush(20, 2)},
         {{"a", "program B", 5}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // A load of the other program asked for after this one reported them: the save holds that load half
        // done, in the preset path and envelopes it has not replaced yet.
        {"values of a load asked for after the program, in the program's preset path and envelopes",
         saveOf("program A", {{"a", "program B"}, {"b", "program B"}}),
         {{"program A", 30, false}, {"program B", 20, false}},
         {},
         {{"a", "program B", 10}, {"b", "program B", 9}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"a value reported before the other program was asked for again, handed back",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 40, false}, {"program A", 30, false}, {"program B", 5, false}},
         {},
         {{"a", "program B", 10}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // The host's copy of an earlier report, taken before the request and handed back after it: the host
        // sent it, and the plug-in takes it.
        {"a value reported before the program was asked for, after the last block and save before the "
         "request",
         saveOf("program A", {{"a", "program B"}, {"b", "program B"}}),
         {{"program A", 20, false}},
         {block(25), flush(23)},
         {{"a", "program B", 10}, {"b", "program B", 21}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a value reported before the restore was asked for, after the last block before it",
         saveOf("restored R", {{"a", "program B"}}),
         {{"program B", 30, false}, {"restored R", 20, true}},
         {block(27), flush(20, 2)},
         {{"a", "program B", 25}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // Each road hands over what came after its own last hand-over before the request.
        {"a value reported after the last block began, before the last save: the next block hands it over",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 60, false}, {"program A", 20, false}},
         {block(40), flush(30)},
         {{"a", "program B", 35}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a value reported after the last save began, before the last block: the next flush hands it over",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 60, false}, {"program A", 20, false}},
         {flush(40), block(30)},
         {{"a", "program B", 35}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // What a load leaves of the state before: both roads handed the value over before the request, and
        // nothing brought it back since.
        {"a value of the state before, reported before the last block and save ahead of the request",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 60, false}, {"program A", 20, false}},
         {flush(35), block(30)},
         {{"a", "program B", 50}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"a value of a restore before, read back before the last block ahead of the request",
         saveOf("program A", {{"a", "restored R"}}),
         {{"restored R", 60, true}, {"program A", 20, false}},
         {flush(60, 2), flush(35), block(30)},
         {},
         Outcome::notWhole,
         Kind::valuesOfTwoStates,
         {{"a", "restored R", 59}}},
        {"a block whose call still ran when the program was asked for ends nothing",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 60, false}, {"program A", 20, false}},
         {block(40), flush(28), block(25, 10)},
         {{"a", "program B", 30}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a block that plays the program change hands its lanes over first",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 60, false}, {"program A", 20, false, 2}},
         {block(40), flush(23), block(20, 2)},
         {{"a", "program B", 25}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"a restore flushes first: a value reported before it is not handed over after it",
         saveOf("restored R", {{"a", "program B"}}),
         {{"program B", 60, false}, {"restored R", 20, true, 2}},
         {block(24), flush(20, 2)},
         {{"a", "program B", 25}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"a report of another value of that parameter",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 20, false}},
         {},
         {{"a", "restored R", 10}, {"b", "program B", 10}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"a report of that value for another parameter",
         saveOf("program A", {{"d", "program A"}, {"a", "program B"}}),
         {{"program A", 20, false}},
         {},
         {{"b", "program B", 10}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        // The restored state has the program's preset path and envelopes: a program asked for before the
        // restore is overtaken by it, and the save holds the restored state, which was asked for after the
        // report.
        {"a frame another state shares, asked for before the last restore",
         saveOf("restored R", {{"a", "program B"}, {"b", "program A"}, {"c", "program A"}}),
         {{"program A", 60, false}, {"program B", 40, false}, {"restored R", 20, true}},
         {},
         {{"a", "program B", 30}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"a program asked for again after another: the other's value handed back after it",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 60, false}, {"program B", 40, false}, {"program A", 20, false}},
         {},
         {{"a", "program B", 30}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a program asked for again after another: the other asked for again, its value in the program's "
         "frame",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 60, false},
          {"program B", 40, false},
          {"program A", 20, false},
          {"program B", 15, false}},
         {},
         {{"a", "program B", 10}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        // A restore's values reach the lanes as the host reads them back, which marks no lane: a block hands
        // one over only in a lane a report marked since the block before.
        {"a value read back into a lane reported since the last block began, handed back by a block",
         saveOf("restored R", {{"a", "program B"}}),
         {{"program B", 60, false}, {"restored R", 20, true}},
         {block(55), flush(20, 2)},
         {{"a", "program A", 50}},
         Outcome::wholeButForValuesHandedBack,
         {},
         {{"a", "program B", 40}}},
        {"a value read back into a lane no report marked since the last block began",
         saveOf("restored R", {{"a", "program B"}}),
         {{"program B", 60, false}, {"restored R", 20, true}},
         {block(55), flush(20, 2)},
         {{"a", "program A", 58}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates,
         {{"a", "program B", 40}}},
        {"a value read back after the last save began, before the last block: a flush hands over none",
         saveOf("program A", {{"a", "restored R"}}),
         {{"restored R", 60, true}, {"program A", 20, false}},
         {flush(60, 2), flush(45), block(30)},
         {{"a", "program A", 10}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates,
         {{"a", "restored R", 40}}},
        // Two calls at once (a program chosen on one thread of the host, another played on MIDI): either
        // request may be the later one, and the other's values handed back after it.
        {"a load asked for while the program's request was made",
         saveOf("program A", {{"a", "program B"}, {"b", "program B"}}),
         {{"program A", 30, false, 6}, {"program B", 27, false}},
         {},
         {{"a", "program B", 10}, {"b", "program B", 9}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // Of two calls asking for one program, the later may take effect after a load played meanwhile.
        {"a program asked for again while another was played: the other's value reported before the second "
         "request returned, handed back",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 60, false, 0.2}, {"program A", 50, false, 3}, {"program B", 49, false, 0.2}},
         {},
         {{"a", "program B", 48}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // A program the hosting passed over for one chosen after it never asked for anything: the program
        // asked for before it holds on, with the values handed back since.
        {"a program asked for before others the hosting passed over, with a value handed back since",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 60, false, 0.2}, {"program B", 30, false, 30, true}, {"program A", 29, false, 29, true}},
         {block(40), flush(40)},
         {{"a", "program B", 55}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a program asked for again after another that surely took effect, with a value from before both",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 60, false, 0.2}, {"program B", 30, false, 1}, {"program A", 25, false, 25}},
         {block(40), flush(40)},
         {{"a", "program B", 55}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        {"a program asked for twice in a row: asked for the first time",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 80, false}, {"program A", 60, false}, {"program A", 20, false}},
         {},
         {{"a", "program B", 30}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        // A program asked for while a restore's call ran may be the later of the two.
        {"a program asked for while a restore's call ran, with another's value handed back",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 60, false}, {"program A", 30.5, false, 1}, {"restored R", 30, true, 10}},
         {},
         {{"a", "program B", 25}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a program whose call returned before a restore's call began, with another's value",
         saveOf("program A", {{"a", "program B"}}),
         {{"program B", 60, false}, {"program A", 32, false, 1}, {"restored R", 30, true, 10}},
         {},
         {{"a", "program B", 25}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        // A load asked for while the save ran may be carried out before the save copies the plug-in's
        // state.
        {"a program asked for while the save ran, with a value reported before it handed back",
         saveOf("program A", {{"a", "program B"}}),
         {{"restored R", 60, true}, {"program B", 40, false}, {"program A", -1, false}},
         {},
         {{"a", "program B", 30}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"a program asked for while the save ran, with the values of a load asked for after it",
         saveOf("program A", {{"a", "program B"}}),
         {{"restored R", 60, true}, {"program A", -0.5, false}, {"program B", -1, false}},
         {},
         {{"a", "program B", -1.5}},
         Outcome::notWhole,
         Kind::valuesOfTwoStates},
        // A damaged restore has the default preset loaded later: until then the state held stays.
        {"the state held while the default preset of a damaged restore is still to load",
         saveOf("program A", {{"a", "program B"}}),
         {{"program A", 60, false}, {"default preset", 10, false}},
         {},
         {{"a", "program B", 30}},
         Outcome::wholeButForValuesHandedBack,
         {}},
        {"the state held before any request, with a value reported since",
         saveOf("program A", {{"a", "program B"}}),
         {},
         {block(40), flush(35)},
         {{"a", "program B", 30}},
         Outcome::wholeButForValuesHandedBack,
         {}},
    };

    for (const auto& one : cases)
    {
        SCOPED_TRACE(one.what);
        StateRequests requests;
        for (const auto& request : one.requests)
        {
            const auto from = saveBegan - request.before, to = from + request.lasted;
            if (request.isRestore)
                requests.restore(request.state, from, to);
            else
            {
                const auto made = requests.beginLoad(request.state, from);
                requests.returned(made, to);
                if (request.passedOver)
                    requests.mayBePassedOver(made);
            }
        }
        HandOvers handOvers;
        for (const auto& handOver : one.handOvers)
        {
            const auto from = saveBegan - handOver.before, to = from + handOver.lasted;
            if (handOver.road == HandOvers::Road::processor)
                handOvers.block(from, to);
            else
                handOvers.flush(from, to);
        }
        LaneReports reports, readBack;
        for (const auto& report : one.reports)
            reports.add(report.id, named(report.valueOf).lanes.at(report.id), saveBegan - report.before);
        for (const auto& value : one.readBacks)
            readBack.add(value.id, named(value.valueOf).lanes.at(value.id), saveBegan - value.before);

        const HandBackEvidence evidence{reports, requests, handOvers, saveBegan, saveEnded, &readBack};
        const auto verdict = judge(one.saved, states(), &evidence);
        const auto outcome = verdict.withValuesHandedBack ? Outcome::wholeButForValuesHandedBack
                             : verdict.whole              ? Outcome::whole
                                                          : Outcome::notWhole;
        EXPECT_EQ(outcome, one.expected) << verdict.what;
        if (one.kind.has_value())
        {
            EXPECT_EQ(verdict.kind, *one.kind) << verdict.what;
        }

        // Without the evidence nothing counts as handed back.
        const auto bare = judge(one.saved, states(), nullptr);
        EXPECT_EQ(bare.whole, one.expected == Outcome::whole) << bare.what;
    }
}

using LaneReportsOfTheBundle = host_test::HostedInstance;

// The recorder takes the lane changes of the plug-in's own thread as reports, and those of the host's message
// thread as values the host read back: a program's load reports the values it changes, a restore's values
// reach the lanes only as read back.
TEST_F(LaneReportsOfTheBundle, AProgramsLoadIsReportedARestoreReadBack)
{
    std::vector<juce::String> ids;
    for (const auto& [id, value] : saved().values)
        ids.push_back(id);
    LaneReports reports;
    const host_test::LaneReportRecorder recorder(*instance, ids, reports);
    ASSERT_EQ(recorder.lanesHeard(), (int)ids.size());
    const auto since = juce::Time::getMillisecondCounterHiRes();
    const auto until = std::numeric_limits<double>::max();
    const auto laneValue = [&](const juce::String& id)
    { return host_test::laneOf(*instance, id.toRawUTF8())->getValue(); };

    // A program that sets attack_time to a value of its own, which the host hears as the plug-in's edit.
    const auto before = saved();
    const auto loaded = choose(0);
    ASSERT_NE(loaded.textOf("attack_time"), before.textOf("attack_time"));
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&] { return reports.wasReported("attack_time", laneValue("attack_time"), since, until); }))
        << "the load's value of attack_time never reached the host as the plug-in's edit";
    const auto reportedByTheLoad = recorder.editsReported();
    EXPECT_GT(reportedByTheLoad, 0);

    // The state restored holds other values of attack_time and glide; the host reads them back.
    const auto [restore, restored] = editedStateOf(0, 1000.0f);
    const auto readBefore = recorder.valuesReadBack();
    const auto restoredAt = juce::Time::getMillisecondCounterHiRes();
    instance->setStateInformation(restore.getData(), (int)restore.getSize());
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return saved().textOf("attack_time") == "1000.00"; }));
    test_support::pumpMessagesFor(200);
    EXPECT_GT(recorder.valuesReadBack(), readBefore);
    for (const juce::String id : {"attack_time", "glide"})
        EXPECT_FALSE(reports.wasReported(id, laneValue(id), restoredAt, until))
            << id << ": the restored value counts as the plug-in's edit";
}
