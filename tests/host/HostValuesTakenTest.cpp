// Every value the host sends is taken, through a process call or through the controller, whatever it is:
// one equal to a value the plug-in reported earlier too, early or late. A value cannot tell whether it is a
// copy the host read before a newer report or a value the host set on purpose, so none is judged by what it
// is; what holds instead is that the host and the plug-in agree once things are quiet.
//
// The sequences are those any user makes: the host chooses a program, which reports its values; the user
// moves the host's own slider away and back; the host saves and restores an earlier state; the host restores
// a state with the editor open and its automation sends a value in the next block. Each runs through a host
// of the bundle's VST 3 interfaces with no host library between, which never hands a report back to the
// controller (VST 3 leaves that to the host: Ardour hands each back at once, JUCE's hosting on a timer), and
// the first through JUCE's own hosting; 20 rounds each, quiet and beside busy loops.

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "Contents.h"
#include "DirectVst3Host.h"
#include "HostedInstance.h"
#include "QuietAndBusy.h"
#include "SaveJudge.h"
#include "support/BusyLoops.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace
{
using host_test::Contents;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

constexpr int rounds = 20;
constexpr int busyLoops = 8;
const int programs[] = {6, 60, 17};

/** What a save of the instance holds. */
Contents savedBy(host_test::Vst3Instance& instance)
{
    const auto bytes = instance.saveState();
    const auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
    return tree != nullptr ? Contents::of(*tree) : Contents{};
}

/** How the host hands a value over. */
enum class Road
{
    controllerThenBlock, // its slider: to the controller (setParamNormalized), and in the next block
    controllerAlone,     // to the controller, with no block between
    blockAlone           // in a block's parameter changes
};

const char* nameOf(Road road)
{
    switch (road)
    {
    case Road::controllerThenBlock:
        return "the controller, then a block";
    case Road::controllerAlone:
        return "the controller alone";
    case Road::blockAlone:
        return "a block alone";
    }
    return "";
}

/** Runs the rounds quiet, then beside busy loops; each answers whether the host's value was taken. */
void quietAndBusy(const std::function<bool(int)>& round)
{
    host_test::quietAndBusy(rounds, busyLoops, "lost the host's value", round);
}

/** One program's load: its preset as a save holds it, and the value it reported of the parameter. */
struct Load
{
    Contents saved;
    ParamValue reported = 0.0;
};

class HostValuesTaken : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        library = host_test::Vst3Library::loadBuilt(error);
        ASSERT_NE(library, nullptr) << error;
    }

    /** A new instance, shown its state and processing, with the parameter the programs report with other
        values chosen and their loads noted; null on failure, which it adds. */
    std::unique_ptr<host_test::Vst3Instance> makeInstance()
    {
        auto instance = std::make_unique<host_test::Vst3Instance>(*library, runLoop);
        EXPECT_TRUE(instance->isValid()) << instance->error();
        if (!instance->isValid())
            return nullptr;
        instance->showStateToController();
        EXPECT_TRUE(instance->startProcessing(44100.0, 256)) << instance->error();

        std::map<int, std::map<ParamID, ParamValue>> reports;
        std::map<int, Contents> saves;
        for (const auto program : programs)
        {
            reports[program] = choose(*instance, program);
            saves[program] = savedBy(*instance);
        }

        // A continuous parameter that every program reports, each with another value.
        for (const auto& info : instance->parameters())
        {
            if (info.stepCount != 0)
                continue;
            std::map<ParamValue, int> values;
            for (const auto program : programs)
                if (const auto found = reports[program].find(info.id); found != reports[program].end())
                    values[found->second] = program;
            if (values.size() != std::size(programs))
                continue;
            for (const auto& [name, value] : saves[programs[0]].values)
                if (host_test::vst3IdOf(name.toRawUTF8()) == juce::String(info.id))
                    id = name;
            if (id.isEmpty())
                continue;
            parameter = info.id;
            for (const auto program : programs)
                loads[program] = {saves[program], reports[program].at(parameter)};
            break;
        }
        EXPECT_TRUE(id.isNotEmpty()) << "no continuous parameter that the programs report with other values";
        return id.isNotEmpty() ? std::move(instance) : nullptr;
    }

    /** Chooses the program through the controller's program parameter, as the host does, and waits until a
        save holds its preset (a save waits for a load under way, and the load reported its values by then).
        Answers the last value the load reported of each parameter. */
    static std::map<ParamID, ParamValue> choose(host_test::Vst3Instance& instance, int program)
    {
        ParamID programParameter = 0;
        int steps = 0;
        for (const auto& info : instance.parameters())
            if ((info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                programParameter = info.id;
                steps = info.stepCount;
            }
        EXPECT_GT(steps, program) << "no program parameter that reaches program " << program;

        const auto before = savedBy(instance).presetPath;
        const auto from = instance.edits().size();
        instance.setParameter(programParameter, (ParamValue)program / (ParamValue)steps);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (savedBy(instance).presetPath == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_NE(savedBy(instance).presetPath, before) << "program " << program << " never loaded";

        std::map<ParamID, ParamValue> reported;
        for (const auto& edit : instance.edits().since(from))
            if (edit.id != programParameter)
                reported[edit.id] = edit.value;
        return reported;
    }

    void send(host_test::Vst3Instance& instance, Road road, ParamValue value) const
    {
        if (road != Road::blockAlone)
            instance.setParameter(parameter, value);
        if (road != Road::controllerAlone)
        {
            ASSERT_TRUE(instance.processBlockWith({{parameter, value}}));
        }
    }

    /** Whether the processor holds the program's value of the parameter, and the controller the value that
        program reported; adds a failure naming what each holds otherwise. */
    bool holds(host_test::Vst3Instance& instance, int program, bool checkController = true) const
    {
        const auto& load = loads.at(program);
        const auto processor = savedBy(instance).values.at(id);
        const auto controller = instance.controllerValue(parameter);
        EXPECT_EQ(processor, load.saved.values.at(id)) << "the processor holds another value than the host's";
        if (checkController)
        {
            EXPECT_EQ(controller, load.reported) << "the controller holds another value than the processor";
        }
        return processor == load.saved.values.at(id) && (!checkController || controller == load.reported);
    }

    host_test::HostRunLoop runLoop;
    host_test::Vst3Library* library = nullptr;
    ParamID parameter = 0;
    juce::String id;
    std::map<int, Load> loads;
};
} // namespace

// The host chooses a program, which reports value R; the user moves the host's slider to another value C
// and back to R. R is the host's own value, set after C: it is taken, by the processor and the controller.
TEST_F(HostValuesTaken, AValueEqualToAReportIsTakenByAHostThatNeverHandsReportsBack)
{
    for (const auto road : {Road::controllerThenBlock, Road::controllerAlone, Road::blockAlone})
    {
        SCOPED_TRACE(nameOf(road));
        auto instance = makeInstance();
        ASSERT_NE(instance, nullptr);

        quietAndBusy(
            [&](int i)
            {
                const auto program = programs[i % 2];
                choose(*instance, program);
                const auto r = loads.at(program).reported;
                const auto c = (r + loads.at(programs[2]).reported) / 2.0;
                send(*instance, road, c);
                send(*instance, road, r);
                // A block alone hands the controller nothing: the host shows the value it sent.
                if (road == Road::blockAlone)
                    instance->setParameter(parameter, r);
                return holds(*instance, program);
            });
    }
}

// The host saves, restores an earlier state on its own thread, and then sends a value equal to one the
// plug-in reported before the save: the value is taken, and the plug-in reports none of the restored values
// back as an edit of its own (the host would record it as the user's in touch or write automation).
TEST_F(HostValuesTaken, AValueEqualToAReportBeforeASaveIsTakenAfterTheHostRestoresAnEarlierState)
{
    auto instance = makeInstance();
    ASSERT_NE(instance, nullptr);
    // The instance holds the last program it was made with; another marks the end of each round.
    const auto earlier = instance->saveState();
    constexpr int marker = 33;

    quietAndBusy(
        [&](int i)
        {
            const auto program = programs[i % 2];
            choose(*instance, program);
            EXPECT_FALSE(instance->saveState().empty());
            const auto from = instance->edits().size();
            EXPECT_TRUE(instance->restoreState(earlier));
            EXPECT_TRUE(holds(*instance, programs[2]));
            send(*instance, Road::controllerThenBlock, loads.at(program).reported);
            const bool taken = holds(*instance, program);

            // A report the restore made would come from the plug-in's message thread soon after it: a choice
            // of another program reports after it, and the edits up to that choice's own are the restore's.
            const auto before = instance->edits().size();
            choose(*instance, marker);
            std::vector<host_test::ParameterEdit> fromTheRestore;
            const auto edits = instance->edits().since(from);
            for (size_t e = 0; e + from < before; ++e)
                fromTheRestore.push_back(edits[e]);
            for (const auto& edit : fromTheRestore)
                ADD_FAILURE() << "the plug-in reported parameter " << edit.id << " = " << edit.value
                              << " as its own edit after the host's restore";
            return taken && fromTheRestore.empty();
        });
}

// With the editor open the host's UI thread is the plug-in's message thread. The host restores a state there,
// and its automation sends a new value once, in the next block: the processor takes it.
TEST_F(HostValuesTaken, AValueInTheBlockAfterARestoreWithTheEditorOpenIsTaken)
{
    host_test::HostScreen screen;
    ASSERT_TRUE(screen.isOpen()) << "no display";
    {
        auto instance = makeInstance();
        ASSERT_NE(instance, nullptr);
        std::map<int, std::vector<char>> states;
        for (const auto program : programs)
        {
            choose(*instance, program);
            states[program] = instance->saveState();
        }
        ASSERT_TRUE(instance->openEditor(screen)) << instance->error();

        quietAndBusy(
            [&](int i)
            {
                const auto restored = programs[i % 3], sent = programs[(i + 1) % 3];
                EXPECT_TRUE(instance->restoreState(states.at(restored)));
                send(*instance, Road::blockAlone, loads.at(sent).reported);
                // The block hands the controller nothing: the processor alone is judged.
                const bool taken = holds(*instance, sent, false);
                runLoop.runOnce(std::chrono::milliseconds(0));
                return taken;
            });
        instance->closeEditor();
    }
}

namespace
{
/** The same through JUCE's own hosting, which hands each report back to the controller on a timer of its
    message thread (the test's thread), and each value the host sets on that thread to the controller at once.
    The host's saves hand over first what waits for that timer; what the plug-in holds meanwhile is asked of
    its component directly. */
class HostedValuesTaken : public host_test::HostedInstance
{
protected:
    /** What the plug-in holds now, without the hand-overs a host's save makes first. */
    Contents heldNow() const
    {
        struct Component : juce::ExtensionsVisitor
        {
            void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;
        instance->getExtensions(visitor);
        if (visitor.component == nullptr)
            return {};
        const auto bytes = host_test::stateOf(*visitor.component);
        const auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
        return tree != nullptr ? Contents::of(*tree) : Contents{};
    }

    /** Chooses each program once, the last one last, and a continuous parameter that they hold with other
        values: its id and lane, and each program's value of it as the plug-in holds it and as the host's
        lane shows it once the program has loaded. False, with a failure, when there is none. */
    bool chooseTheParameter()
    {
        std::map<int, Contents> held;
        std::map<int, std::map<juce::String, float>> shown;
        for (const auto program : programs)
        {
            held[program] = choose(program);
            for (const auto& [name, value] : held[program].values)
                if (const auto* one = host_test::laneOf(*instance, name.toRawUTF8()))
                    shown[program][name] = one->getValue();
        }
        for (const auto& [name, value] : held[programs[0]].values)
        {
            const auto* one = host_test::laneOf(*instance, name.toRawUTF8());
            std::set<double> values;
            for (const auto program : programs)
                values.insert(held[program].values.at(name));
            if (one == nullptr || one->isDiscrete() || values.size() != std::size(programs))
                continue;
            id = name;
            lane = host_test::laneOf(*instance, name.toRawUTF8());
            for (const auto program : programs)
            {
                plain[program] = held[program].values.at(name);
                normalised[program] = shown[program].at(name);
            }
            return true;
        }
        ADD_FAILURE() << "no continuous parameter that the programs hold with other values";
        return false;
    }

    /** Plays one block on the calling thread, as the host's audio thread would. */
    void block()
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        instance->processBlock(buffer, midi);
    }

    juce::String id;
    juce::AudioProcessorParameter* lane = nullptr;
    std::map<int, double> plain;
    std::map<int, float> normalised;
};
} // namespace

// The program's load reports R, which the host keeps for its timer; before the timer comes, the user moves
// the host's slider away and back to R. R is taken at once, and at rest the lane and the plug-in agree.
TEST_F(HostedValuesTaken, AValueEqualToAReportIsTakenWhileTheHostsHandBackStillWaits)
{
    ASSERT_TRUE(chooseTheParameter());
    const auto& expected = plain;

    quietAndBusy(
        [&](int i)
        {
            const auto program = programs[i % 2];
            // Waited for without running the host's message thread: its timer has handed nothing back.
            instance->setCurrentProgram(program);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!isPresetOf(heldNow().presetPath, program) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!isPresetOf(heldNow().presetPath, program))
            {
                ADD_FAILURE() << "program " << program << " never loaded";
                return false;
            }
            const auto reported = lane->getValue();

            lane->setValueNotifyingHost(reported < 0.5f ? reported + 0.25f : reported - 0.25f);
            lane->setValueNotifyingHost(reported);
            const auto atOnce = heldNow().values.at(id);
            EXPECT_EQ(atOnce, expected.at(program)) << "the host's value was not taken";
            block();

            // At rest: the timer's hand-overs made, another block played.
            handOnPending();
            block();
            const auto held = saved().values.at(id);
            EXPECT_EQ(held, expected.at(program)) << "the plug-in holds another value than the host's";
            EXPECT_EQ(lane->getValue(), reported) << "the host's lane shows another value than it set";
            return atOnce == expected.at(program) && held == expected.at(program) &&
                   lane->getValue() == reported;
        });
    instance->releaseResources();
}

// The host saves, restores an earlier state, and then its slider sends a value equal to one the plug-in
// reported before the save: the value is taken, and the plug-in reports none of the restored values back as
// an edit of its own.
TEST_F(HostedValuesTaken, AValueEqualToAReportBeforeASaveIsTakenAfterTheHostRestoresAnEarlierState)
{
    ASSERT_TRUE(chooseTheParameter());
    juce::MemoryBlock earlier;
    instance->getStateInformation(earlier);
    host_test::LaneReports reports;
    const host_test::LaneReportRecorder recorder(*instance, {id}, reports);
    // Another program marks the end of each round: its load reports after whatever the restore reported.
    constexpr int marker = 33;

    quietAndBusy(
        [&](int i)
        {
            const auto program = programs[i % 2];
            choose(program);
            juce::MemoryBlock save;
            instance->getStateInformation(save);
            const auto restoredAt = juce::Time::getMillisecondCounterHiRes();
            instance->setStateInformation(earlier.getData(), (int)earlier.getSize());
            lane->setValueNotifyingHost(normalised.at(program));
            block();
            const auto held = heldNow().values.at(id);
            EXPECT_EQ(held, plain.at(program)) << "the host's value was not taken";

            choose(marker);
            const bool reportedBack = reports.wasReported(id, normalised.at(programs[2]), restoredAt,
                                                          juce::Time::getMillisecondCounterHiRes());
            EXPECT_FALSE(reportedBack) << "the plug-in reported the restored value as its own edit";
            return held == plain.at(program) && !reportedBack;
        });
}

// With the editor open the host's message thread is the plug-in's. The host restores a state there, and its
// automation sends a new value once, in the next block: the processor takes it.
TEST_F(HostedValuesTaken, AValueInTheBlockAfterARestoreWithTheEditorOpenIsTaken)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    host_test::keepRunningThroughDisplayErrors();

    ASSERT_TRUE(chooseTheParameter());
    std::map<int, juce::MemoryBlock> states;
    for (const auto program : programs)
    {
        choose(program);
        instance->getStateInformation(states[program]);
    }
    std::unique_ptr<juce::AudioProcessorEditor> window(instance->createEditorIfNeeded());
    ASSERT_NE(window, nullptr);
    window->addToDesktop(0);
    window->setVisible(true);
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return window->isShowing(); }));

    quietAndBusy(
        [&](int i)
        {
            const auto restored = programs[i % 3], sent = programs[(i + 1) % 3];
            const auto& state = states.at(restored);
            instance->setStateInformation(state.getData(), (int)state.getSize());
            // The host's automation, on its audio thread: in the next block's parameter changes.
            std::thread(
                [&]
                {
                    lane->setValueNotifyingHost(normalised.at(sent));
                    block();
                })
                .join();
            const auto held = heldNow().values.at(id);
            EXPECT_EQ(held, plain.at(sent)) << "the host's value was not taken";
            test_support::pumpMessagesFor(1);
            return held == plain.at(sent);
        });
    window.reset();
}
