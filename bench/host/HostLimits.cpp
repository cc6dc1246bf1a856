// The limits of what a host may do with the built bundle, measured in rounds: the figures that
// plugin/ValueRules.md gives beside the limits it states. A check of what the plug-in and JUCE do, not a
// test: each case prints how many rounds the limit showed in, and fails only where the case could not be set
// up.
//
// Most cases take a lock of the host's own (L) inside each edit the plug-in reports (performEdit), as a host
// guards its lanes, and make a host call while a host thread holds L and the plug-in's message thread waits
// for it inside a report. A call that waits for that message thread holds the host up: after
// GORVANTH_PROBE_WAIT_S (5 s by default) the edit gives up waiting for L, the call returns, and the round
// counts as hung.
//
// Run: tools/own-display.sh --own-display=1280x1024x24 build/bench/host/host_limits [--gtest_filter=...]
//      GORVANTH_PROBE_ROUNDS sets the rounds of each case (6 by default).

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "DirectVst3Host.h"
#include "HostLock.h"
#include "HostedInstance.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using host_test::Vst3Instance;
using host_test::Wiring;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

int fromEnvironment(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

const int rounds = fromEnvironment("GORVANTH_PROBE_ROUNDS", 6);
const auto waitLimit = std::chrono::seconds(fromEnvironment("GORVANTH_PROBE_WAIT_S", 5));
constexpr auto setUpLimit = std::chrono::seconds(30);

constexpr int randomizeController = 23;

/** The bare host of DirectVst3Host: instances with the randomize controller in their settings, and one that
    reports loads and commands to a host whose edits take L. */
class BareHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host_test::writeSettings("<midi-control randomize-preset-cc-number=\"" +
                                 juce::String(randomizeController) + "\"/>");
        std::string error;
        library = host_test::Vst3Library::loadBuilt(error);
        ASSERT_NE(library, nullptr) << error;
    }

    void TearDown() override { host_test::settingsFile().deleteFile(); }

    /** An instance wired, shown its state and switched on, as a host has it once it made it. */
    std::unique_ptr<Vst3Instance> make()
    {
        auto instance = std::make_unique<Vst3Instance>(*library, runLoop);
        EXPECT_TRUE(instance->isValid()) << instance->error();
        if (!instance->isValid())
            return nullptr;
        instance->showStateToController();
        EXPECT_TRUE(instance->startProcessing(44100.0, 256)) << instance->error();
        for (const auto& info : instance->parameters())
            if ((info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                programParameter = info.id;
                programSteps = info.stepCount;
            }
        EXPECT_GT(programSteps, 0) << "no program parameter";
        return instance;
    }

    /** An instance whose reports wait for L inside the host's edit. */
    std::unique_ptr<Vst3Instance> makeReporter()
    {
        auto instance = make();
        if (instance != nullptr)
            instance->onEdit(
                [this](ParamID id, ParamValue)
                {
                    ++edits;
                    if (hostLock.hangs.load() == 0)
                        lastReported = id;
                    hostLock.takeInsideEdit();
                });
        return instance;
    }

    ParamValue programValue(int program) const { return (ParamValue)program / (ParamValue)programSteps; }

    /** Asks for the program through the controller, as a host does. */
    void askFor(Vst3Instance& instance, int program)
    {
        instance.setParameter(programParameter, programValue(program));
    }

    /** Whether a save holds the program's preset by the time limit. */
    bool loaded(Vst3Instance& instance, int program)
    {
        const auto preset =
            "/" + juce::String(instance.valueText(programParameter, programValue(program))) + ".preset";
        const auto deadline = std::chrono::steady_clock::now() + setUpLimit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto bytes = instance.saveState();
            if (const auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
                tree != nullptr && tree->getStringAttribute("presetPath").endsWith(preset))
                return true;
            runLoop.runOnce(std::chrono::milliseconds(1));
        }
        return false;
    }

    /** Plays the randomize controller up and down in two blocks: the command runs on the message thread. */
    static void playRandomize(Vst3Instance& instance)
    {
        const auto id = instance.midiControllerParameter(randomizeController);
        ASSERT_NE(id, Steinberg::Vst::kNoParamId);
        EXPECT_TRUE(instance.processBlockWith({{id, 1.0}}));
        EXPECT_TRUE(instance.processBlockWith({{id, 0.0}}));
    }

    /** Has the reporter report, by the given way, while this thread holds L and the reporter's message thread
        waits for it inside a report; then makes the call, and answers whether it held the host up. The
        reporter is left at rest. */
    std::optional<bool> hangsUnderHostLock(Vst3Instance& reporter, const std::function<void()>& report,
                                           const std::function<void()>& call)
    {
        // From rest: no report of the round before still comes.
        for (auto seen = edits.load();; seen = edits.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (edits.load() == seen)
                break;
        }
        hostLock.reset();
        hostLock.lock();
        report();
        const auto deadline = std::chrono::steady_clock::now() + setUpLimit;
        while (!hostLock.waiting.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!hostLock.waiting.load())
        {
            hostLock.unlock();
            ADD_FAILURE() << "the plug-in reported nothing";
            return std::nullopt;
        }
        call();
        const bool hung = hostLock.hangs.load() > 0;
        hostLock.unlock();
        // The reporter comes to rest: its report went on (at the latest once its wait was over).
        reporter.saveState();
        return hung;
    }

    /** The report of a program's load: the programs alternate, so that each is a load. */
    std::function<void()> aLoadOf(Vst3Instance& reporter)
    {
        return [this, &reporter]
        {
            program = program == 6 ? 60 : 6;
            askFor(reporter, program);
        };
    }

    /** Prints a figure. */
    static void figure(const std::string& what, int hung, int of)
    {
        std::cout << "[  FIGURE  ] " << what << ": " << hung << " of " << of << std::endl;
    }

    host_test::HostRunLoop runLoop;
    host_test::Vst3Library* library = nullptr;
    /** L: a report waits for it at most the probe's limit; then it goes on without it, and the round counts
        as hung. */
    host_test::HostLock hostLock{waitLimit};
    /** The parameter of the last edit that took L. */
    std::atomic<ParamID> lastReported{0};
    std::atomic<int> edits{0};
    ParamID programParameter = 0;
    int programSteps = 0;
    int program = 6;
};
} // namespace

// A save or a restore of the reporter itself, made by a host thread that holds L while a load or a command of
// the reporter reports on its message thread: the report holds the instance's replacement lock, which the
// save and the restore wait for. The control: the same calls on another instance.
TEST_F(BareHost, ASaveOrRestoreOfTheInstanceThatReportsUnderTheHostsLock)
{
    auto reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);
    auto other = make();
    ASSERT_NE(other, nullptr);
    const auto state = reporter->saveState();

    struct Case
    {
        const char* what;
        bool command;
        bool restore;
        bool ofTheReporter;
    };
    const Case cases[] = {
        {"a save of the instance while a load reports", false, false, true},
        {"a restore of the instance while a load reports", false, true, true},
        {"a save of the instance while a command reports", true, false, true},
        {"a restore of the instance while a command reports", true, true, true},
        {"control: a save of another instance while a load reports", false, false, false},
        {"control: a restore of another instance while a load reports", false, true, false},
    };
    for (const auto& one : cases)
    {
        int hung = 0;
        for (int i = 0; i < rounds; ++i)
        {
            auto& target = one.ofTheReporter ? *reporter : *other;
            const auto report =
                one.command ? std::function<void()>([&] { playRandomize(*reporter); }) : aLoadOf(*reporter);
            const auto result = hangsUnderHostLock(*reporter, report,
                                                   [&]
                                                   {
                                                       if (one.restore)
                                                           target.restoreState(state);
                                                       else
                                                           target.saveState();
                                                   });
            ASSERT_TRUE(result.has_value());
            hung += *result ? 1 : 0;
        }
        figure(one.what, hung, rounds);
    }
}

// A value of the parameter being reported, which the host hands the controller (setParamNormalized) or sends
// in a block while a host thread holds L: JUCE's parameter holds its listener lock while it tells its
// listeners, the host among them, and the host's value waits for that lock. The control: a value of another
// parameter.
TEST_F(BareHost, AValueOfTheParameterBeingReportedUnderTheHostsLock)
{
    auto reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);
    std::vector<ParamID> automatable;
    for (const auto& info : reporter->parameters())
        if (info.id != programParameter && (info.flags & Steinberg::Vst::ParameterInfo::kCanAutomate) != 0)
            automatable.push_back(info.id);
    ASSERT_GE(automatable.size(), 2u);

    struct Case
    {
        const char* what;
        bool inABlock;
        bool theReportedOne;
    };
    const Case cases[] = {
        {"handed to the controller", false, true},
        {"sent in a block", true, true},
        {"control: another parameter handed to the controller", false, false},
        {"control: another parameter sent in a block", true, false},
    };
    for (const auto& one : cases)
    {
        int hung = 0;
        for (int i = 0; i < rounds; ++i)
        {
            const auto result = hangsUnderHostLock(*reporter, aLoadOf(*reporter),
                                                   [&]
                                                   {
                                                       const auto reported = lastReported.load();
                                                       const auto id = one.theReportedOne ? reported
                                                                       : automatable[0] != reported
                                                                           ? automatable[0]
                                                                           : automatable[1];
                                                       const auto now = reporter->controllerValue(id);
                                                       const ParamValue value = now < 0.5 ? 0.9 : 0.1;
                                                       if (one.inABlock)
                                                           reporter->processBlockWith({{id, value}});
                                                       else
                                                           reporter->setParameter(id, value);
                                                   });
            ASSERT_TRUE(result.has_value());
            hung += *result ? 1 : 0;
        }
        figure(std::string("a value of the parameter being reported, ") + one.what, hung, rounds);
    }
}

// Taking another instance apart while a host thread holds L and the reporter's message thread waits for it:
// each step made under L, the steps before it made before L was taken. The SDK's terminate disconnects halves
// still connected itself, and JUCE's component holds the message thread while it lets go of the controller
// (disconnect) and of its own pointers (its release).
TEST_F(BareHost, TakingAnotherInstanceApartUnderTheHostsLock)
{
    auto reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);

    enum class Step
    {
        disconnect,
        terminateConnected,
        terminateDisconnected,
        terminateComponent,
        releaseController,
        releaseComponent
    };
    const std::pair<Step, const char*> steps[] = {
        {Step::disconnect, "disconnecting the halves"},
        {Step::terminateConnected, "terminating the controller with the halves connected"},
        {Step::terminateDisconnected, "terminating the controller once the halves were disconnected"},
        {Step::terminateComponent, "terminating the component, the controller terminated"},
        {Step::releaseController, "releasing the controller, both halves terminated"},
        {Step::releaseComponent, "releasing the component, the controller released"},
    };
    for (const auto& [step, what] : steps)
    {
        int hung = 0;
        for (int i = 0; i < rounds; ++i)
        {
            auto other = make();
            ASSERT_NE(other, nullptr);
            other->stopProcessing();
            if (step >= Step::terminateDisconnected)
                other->disconnectHalves();
            if (step >= Step::terminateComponent)
                other->terminateController();
            if (step >= Step::releaseController)
                other->terminateComponent();
            if (step >= Step::releaseComponent)
                other->releaseController();

            const auto result = hangsUnderHostLock(*reporter, aLoadOf(*reporter),
                                                   [&]
                                                   {
                                                       switch (step)
                                                       {
                                                       case Step::disconnect:
                                                           other->disconnectHalves();
                                                           break;
                                                       case Step::terminateConnected:
                                                           other->terminateControllerConnected();
                                                           break;
                                                       case Step::terminateDisconnected:
                                                           other->terminateController();
                                                           break;
                                                       case Step::terminateComponent:
                                                           other->terminateComponent();
                                                           break;
                                                       case Step::releaseController:
                                                           other->releaseController();
                                                           break;
                                                       case Step::releaseComponent:
                                                           other->releaseComponent();
                                                           break;
                                                       }
                                                   });
            ASSERT_TRUE(result.has_value());
            hung += *result ? 1 : 0;
        }
        figure(what, hung, rounds);
    }
}

// A value the host sends in a block right after asking for a program through the controller, equal to the
// value the processor holds: JUCE's wrapper drops it (it compares it with the value held), the parameter is
// not set, and the program's load, asked for before it, goes over it. Sent as soon as the program was asked
// for (the load comes later, on the plug-in's message thread) or 20 ms later (the load is over: the value is
// no longer the one held). The control: a value a little apart from the one held.
TEST_F(BareHost, AValueEqualToTheOneHeldSentRightAfterAProgramIsAskedFor)
{
    auto instance = make();
    ASSERT_NE(instance, nullptr);
    const auto attack = (ParamID)host_test::vst3IdOf("attack_time").getLargeIntValue();
    ASSERT_FALSE(instance->valueText(attack, 0.5).empty()) << "no attack parameter";

    struct Case
    {
        const char* what;
        int afterMs;
        bool equal;
    };
    const Case cases[] = {
        {"equal to the value held, at once", 0, true},
        {"equal to the value held, 20 ms later", 20, true},
        {"control: a value apart from the one held, at once", 0, false},
    };
    for (const auto& one : cases)
    {
        int lost = 0;
        for (int i = 0; i < rounds; ++i)
        {
            const int from = i % 2 == 0 ? 6 : 60, to = i % 2 == 0 ? 60 : 6;
            askFor(*instance, from);
            ASSERT_TRUE(loaded(*instance, from));
            // Quiet: the load's reports are over.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto held = instance->controllerValue(attack);
            const ParamValue sent = one.equal ? held : held + (held < 0.5 ? 0.01 : -0.01);

            askFor(*instance, to);
            if (one.afterMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(one.afterMs));
            ASSERT_TRUE(instance->processBlockWith({{attack, sent}}));
            ASSERT_TRUE(loaded(*instance, to));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lost += std::abs(instance->controllerValue(attack) - sent) > 1.0e-6 ? 1 : 0;
        }
        figure(std::string("a host value in a block after asking for a program, ") + one.what +
                   ": the program's value held instead",
               lost, rounds);
    }
}

// A restore whose halves the host hands the state on two threads of its own, one of them on the host's UI
// thread: the controller has the host read the values (a restart) where it is handed the state, and when that
// comes first, asks again once the component has taken it only where the controller was handed it. The host
// reads every value on each restart and notes each edit in its lanes; a round counts where a lane is apart
// from the processor at rest. The controls: the controller first with both halves on one thread, and the
// component first on two threads.
TEST_F(BareHost, ARestoreWhoseHalvesGetTheStateOnTwoThreads)
{
    auto instance = make();
    ASSERT_NE(instance, nullptr);
    std::mutex lanesLock;
    std::map<ParamID, ParamValue> lanes;
    const auto readAll = [&]
    {
        const std::lock_guard<std::mutex> hold(lanesLock);
        for (const auto& info : instance->parameters())
            lanes[info.id] = instance->controllerValue(info.id);
    };
    instance->onEdit(
        [&](ParamID id, ParamValue value)
        {
            const std::lock_guard<std::mutex> hold(lanesLock);
            lanes[id] = value;
        });
    instance->onRestart(
        [&](Steinberg::int32 flags)
        {
            if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
                readAll();
        });
    readAll();

    std::map<int, std::vector<char>> saves;
    for (const int program : {6, 60})
    {
        askFor(*instance, program);
        ASSERT_TRUE(loaded(*instance, program));
        saves[program] = instance->saveState();
    }

    struct Case
    {
        const char* what;
        bool controllerFirst;
        bool twoThreads;
    };
    const Case cases[] = {
        {"the controller first, on another thread than the component", true, true},
        {"control: the controller first, both on one thread", true, false},
        {"control: the component first, on another thread than the controller", false, true},
    };
    for (const auto& one : cases)
    {
        int apart = 0;
        for (int i = 0; i < rounds; ++i)
        {
            askFor(*instance, 17);
            ASSERT_TRUE(loaded(*instance, 17));
            const auto& state = saves[i % 2 == 0 ? 6 : 60];
            const auto toController = [&] { instance->restoreController(state); };
            if (one.controllerFirst)
            {
                if (one.twoThreads)
                    std::thread(toController).join();
                else
                    toController();
            }
            EXPECT_TRUE(instance->restoreComponent(state));
            if (!one.controllerFirst)
                std::thread(toController).join();

            const auto restUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (std::chrono::steady_clock::now() < restUntil)
                runLoop.runOnce(std::chrono::milliseconds(5));
            int lanesApart = 0;
            {
                const std::lock_guard<std::mutex> hold(lanesLock);
                for (const auto& [id, lane] : lanes)
                    lanesApart += std::abs(lane - instance->controllerValue(id)) > 1.0e-5 ? 1 : 0;
            }
            apart += lanesApart > 0 ? 1 : 0;
        }
        figure(std::string("a restore, ") + one.what + ": rounds with lanes apart at rest", apart, rounds);
    }
}

namespace
{
/** Notes when the plug-in reported a value of the lane from its own thread (JUCE's hosting keeps such a
   report for its timer's hand-over). */
class ReportWatch : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ReportWatch(juce::AudioProcessorParameter& watched) : lane(watched) { lane.addListener(this); }
    ~ReportWatch() override { lane.removeListener(this); }

    std::atomic<bool> reported{false};

private:
    void parameterValueChanged(int, float) override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            reported = true;
    }
    void parameterGestureChanged(int, bool) override {}

    juce::AudioProcessorParameter& lane;
};

using JuceHosting = host_test::HostedInstance;
} // namespace

// JUCE's hosting: a program's load reports attack from the plug-in's message thread, and JUCE's hosting keeps
// the report for a timer of its message thread (60 times a second), which hands it to the controller. The
// user sets attack on the host's message thread, at once or a while after the report (the host's message
// thread runs meanwhile). At rest the plug-in plays the report while the lane shows the user's value, where
// the timer handed the report over after the user's value.
TEST_F(JuceHosting, AUsersValueSetWhileAReportWaitsForTheHostsTimer)
{
    auto* lane = host_test::laneOf(*instance, "attack_time");
    ASSERT_NE(lane, nullptr);

    for (const int afterMs : {0, 2, 40})
    {
        int apart = 0;
        for (int i = 0; i < rounds; ++i)
        {
            const int from = i % 2 == 0 ? 6 : 60, to = i % 2 == 0 ? 60 : 6;
            choose(from);
            const float users = 0.05f + 0.01f * (float)i;

            ReportWatch watch(*lane);
            instance->setCurrentProgram(to);
            const auto deadline = std::chrono::steady_clock::now() + setUpLimit;
            while (!watch.reported.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            ASSERT_TRUE(watch.reported.load()) << "the load reported no attack";
            if (afterMs > 0)
                test_support::pumpMessagesFor(afterMs);
            lane->setValueNotifyingHost(users);
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return isPresetOf(saved().presetPath, to); }));
            test_support::pumpMessagesFor(200);

            const auto held = saved().values.at("attack_time");
            apart += shows(*lane, lane->getValue(), held) ? 0 : 1;
        }
        std::cout << "[  FIGURE  ] the user's value set " << afterMs
                  << " ms after a report from the plug-in's thread, apart at rest: " << apart << " of "
                  << rounds << std::endl;
    }
}
