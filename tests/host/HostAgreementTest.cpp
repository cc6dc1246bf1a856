// The host and the plug-in hold one value of each parameter and agree on it once things are quiet, in every
// order of calls a VST 3 host may make, and no call of the host waits for the plug-in's message thread.
//
// Each case runs through a host of the bundle's VST 3 interfaces with no host library between. It never hands
// a report back to the controller, so whatever the plug-in ends with is its own doing. It keeps a lane per
// parameter, as a DAW does: the last word said of the parameter, by the host (a value it hands the controller
// or sends in a block) or by the plug-in (an edit it reports; a restart it asks for has the host read every
// value again). At rest, for every parameter, the controller answers the value the processor holds, and the
// lane shows it.
//
// GORVANTH_REST_LIMIT_S=2 shortens the wait for rest, to see a tree that leaves host and plug-in apart fail
// quickly.

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "Contents.h"
#include "DirectVst3Host.h"
#include "HostLock.h"
#include "HostedInstance.h"
#include "QuietAndBusy.h"
#include "support/BusyLoops.h"
#include "support/UdpPorts.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using host_test::Contents;
using host_test::Vst3Instance;
using host_test::Wiring;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

/** How long the plug-in may take on a busy machine to come to rest; it is over in milliseconds. A tree that
    leaves host and plug-in apart takes this long for each round it fails: GORVANTH_REST_LIMIT_S shortens it
    for a look at such a tree. */
const auto restLimit = []
{
    const char* text = std::getenv("GORVANTH_REST_LIMIT_S");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 30);
}();
/** How long the plug-in's calls to the host stay the same before the instance counts as quiet. */
constexpr auto quietFor = std::chrono::milliseconds(100);

constexpr int rounds = 20;
constexpr int busyLoops = 16;

/** The MIDI controllers the settings bind: a learned one (to attack), the preset loader and randomize. */
constexpr int learnedController = 21;
constexpr int loadPresetController = 22;
constexpr int randomizeController = 23;

/** What a save of the instance holds. */
Contents savedBy(Vst3Instance& instance)
{
    const auto bytes = instance.saveState();
    const auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
    return tree != nullptr ? Contents::of(*tree) : Contents{};
}

/** Runs the rounds quiet, then beside busy loops; each answers whether the instance came to agree. */
void quietAndBusy(int count, const std::function<bool(int)>& round)
{
    host_test::quietAndBusy(count, busyLoops, "ended with host and plug-in apart", round);
}

/** What the host keeps of each parameter of one instance: the last word said of it. Any thread. */
class Lanes
{
public:
    void said(ParamID id, ParamValue value)
    {
        const std::lock_guard<std::mutex> hold(lock);
        words[id] = value;
    }

    /** The host reads every value of the controller again, as it does when the plug-in asks it to. */
    void readAll(Vst3Instance& instance)
    {
        const std::lock_guard<std::mutex> hold(lock);
        for (const auto& info : instance.parameters())
            words[info.id] = instance.controllerValue(info.id);
    }

    std::optional<ParamValue> wordOn(ParamID id) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto found = words.find(id);
        return found != words.end() ? std::optional<ParamValue>(found->second) : std::nullopt;
    }

private:
    mutable std::mutex lock;
    std::map<ParamID, ParamValue> words;
};

/** The bare host: instances with OSC, a learned controller and the preset controllers in their settings. */
class Agreement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT(port, 0);
        host_test::writeSettings("<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) +
                                 "\"/><midi-control load-preset-cc-number=\"" +
                                 juce::String(loadPresetController) + "\" randomize-preset-cc-number=\"" +
                                 juce::String(randomizeController) + "\"/><mappings><mapping cc=\"" +
                                 juce::String(learnedController) +
                                 "\" parameter=\"attack_time\"/></mappings>");
        std::string error;
        library = host_test::Vst3Library::loadBuilt(error);
        ASSERT_NE(library, nullptr) << error;
        ASSERT_TRUE(sender.connect("127.0.0.1", port));
    }

    void TearDown() override { host_test::settingsFile().deleteFile(); }

    /** A new instance whose edits and restarts reach the lanes; the host reads every value once it has it
        wired, set up and switched on. Null on failure, which it adds. */
    std::unique_ptr<Vst3Instance> make(Lanes& lanes)
    {
        auto instance = std::make_unique<Vst3Instance>(*library, runLoop);
        EXPECT_TRUE(instance->isValid()) << instance->error();
        if (!instance->isValid())
            return nullptr;
        listen(*instance, lanes);
        instance->showStateToController();
        EXPECT_TRUE(instance->startProcessing(44100.0, 256)) << instance->error();
        lanes.readAll(*instance);
        learnNames(*instance);
        waitForSettings(*instance);
        return instance;
    }

    /** Waits until the instance has applied its settings (the OSC receiver and the MIDI controllers come
        with the same pass, a while after it was made): an OSC value reaches attack. */
    void waitForSettings(Vst3Instance& instance)
    {
        const auto attack = idOf("attack_time");
        const auto deadline = std::chrono::steady_clock::now() + restLimit;
        while (std::abs(instance.controllerValue(attack) - 0.125) > 1.0e-6 &&
               std::chrono::steady_clock::now() < deadline)
        {
            sender.send("/Gorvanth/Attack", 0.125f);
            runLoop.runOnce(std::chrono::milliseconds(5));
        }
        EXPECT_NEAR(instance.controllerValue(attack), 0.125, 1.0e-6) << "the settings were never applied";
    }

    /** Has the instance's edits and restarts reach the lanes. */
    static void listen(Vst3Instance& instance, Lanes& lanes)
    {
        instance.onEdit([&lanes](ParamID id, ParamValue value) { lanes.said(id, value); });
        instance.onRestart(
            [&lanes, &instance](Steinberg::int32 flags)
            {
                if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
                    lanes.readAll(instance);
            });
    }

    /** Has the instance's edits reach the lanes inside the host's lock, which each edit takes first. */
    static void listenUnder(host_test::HostLock& hostLock, Vst3Instance& instance, Lanes& lanes)
    {
        instance.onEdit(
            [&hostLock, &lanes](ParamID id, ParamValue value)
            {
                hostLock.takeInsideEdit();
                lanes.said(id, value);
            });
    }

    /** Notes the controller's id of every parameter a save holds, and the program parameter. */
    void learnNames(Vst3Instance& instance)
    {
        if (!ids.empty())
            return;
        const auto saved = savedBy(instance);
        for (const auto& info : instance.parameters())
        {
            if ((info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                programParameter = info.id;
                programSteps = info.stepCount;
            }
            for (const auto& [name, value] : saved.values)
                if (host_test::vst3IdOf(name.toRawUTF8()) == juce::String(info.id))
                    ids[name] = info.id;
        }
        EXPECT_EQ(ids.size(), saved.values.size()) << "a saved parameter the controller does not offer";
        EXPECT_GT(programSteps, 0) << "no program parameter";
    }

    ParamID idOf(const char* name) const { return ids.at(name); }

    /** The normalised value of each parameter the processor holds, as a save holds it. */
    std::map<ParamID, ParamValue> heldBy(Vst3Instance& instance) const
    {
        std::map<ParamID, ParamValue> held;
        for (const auto& [name, value] : savedBy(instance).values)
            if (const auto found = ids.find(name); found != ids.end())
                held[found->second] = instance.normalisedOf(found->second, value);
        return held;
    }

    /** Whether two normalised values of the parameter are the one value: close, or shown alike (a value
        between two steps shows as the step it lies on). */
    static bool same(Vst3Instance& instance, ParamID id, ParamValue a, ParamValue b)
    {
        return std::abs(a - b) < 1.0e-5 || instance.valueText(id, a) == instance.valueText(id, b);
    }

    /** Every parameter whose controller or lane is apart from the value the processor holds, with the three
        values; empty when they agree. */
    std::string apart(Vst3Instance& instance, const Lanes& lanes) const
    {
        std::string found;
        for (const auto& [id, held] : heldBy(instance))
        {
            const auto controller = instance.controllerValue(id);
            const auto lane = lanes.wordOn(id);
            if (std::abs(controller - held) < 1.0e-6 &&
                (!lane.has_value() || same(instance, id, *lane, held)))
                continue;
            found += "\n  " + nameOf(id) + ": processor " + std::to_string(held) + ", controller " +
                     std::to_string(controller) + ", lane " +
                     (lane.has_value() ? std::to_string(*lane) : std::string("none"));
        }
        return found;
    }

    std::string nameOf(ParamID id) const
    {
        for (const auto& [name, one] : ids)
            if (one == id)
                return name.toStdString();
        return std::to_string(id);
    }

    /** Waits until the instance is quiet (its edits and restarts stay the same for a while) with host and
        plug-in agreeing; answers what is apart once the time is up, empty when they agreed. */
    std::string apartAtRest(Vst3Instance& instance, const Lanes& lanes) const
    {
        const auto deadline = std::chrono::steady_clock::now() + restLimit;
        auto calls = instance.edits().size() + instance.restartsSinceSwitchedOn().size();
        auto stillSince = std::chrono::steady_clock::now();
        for (;;)
        {
            runLoop.runOnce(std::chrono::milliseconds(2));
            const auto now = std::chrono::steady_clock::now();
            const auto callsNow = instance.edits().size() + instance.restartsSinceSwitchedOn().size();
            if (callsNow != calls)
            {
                calls = callsNow;
                stillSince = now;
                continue;
            }
            if (now - stillSince < quietFor)
                continue;
            const auto found = apart(instance, lanes);
            if (found.empty() || now > deadline)
                return found;
        }
    }

    /** The normalised value of the program parameter for a program. */
    ParamValue programValue(int program) const { return (ParamValue)program / (ParamValue)programSteps; }

    /** The file name a save holds once the program has loaded. */
    juce::String presetOf(Vst3Instance& instance, int program) const
    {
        return "/" + juce::String(instance.valueText(programParameter, programValue(program))) + ".preset";
    }

    /** Chooses the program through the controller, as the host does, and notes it in the lanes. */
    void askFor(Vst3Instance& instance, Lanes& lanes, int program) const
    {
        lanes.said(programParameter, programValue(program));
        instance.setParameter(programParameter, programValue(program));
    }

    /** Waits until a save holds the program's preset; false, with a failure, when it never does. */
    bool loaded(Vst3Instance& instance, int program) const
    {
        const auto preset = presetOf(instance, program);
        const auto deadline = std::chrono::steady_clock::now() + restLimit;
        while (!savedBy(instance).presetPath.endsWith(preset))
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ADD_FAILURE() << "program " << program << " never loaded";
                return false;
            }
            runLoop.runOnce(std::chrono::milliseconds(1));
        }
        return true;
    }

    /** The host's value, handed to the controller (setParamNormalized) and noted in the lane. */
    static void handOver(Vst3Instance& instance, Lanes& lanes, ParamID id, ParamValue value)
    {
        lanes.said(id, value);
        instance.setParameter(id, value);
    }

    /** The host's value, sent in a block's parameter changes and noted in the lane. */
    static void sendInBlock(Vst3Instance& instance, Lanes& lanes, ParamID id, ParamValue value)
    {
        lanes.said(id, value);
        EXPECT_TRUE(instance.processBlockWith({{id, value}}));
    }

    /** A MIDI controller's value played in a block, through the controller's parameter that stands for it. */
    static void playController(Vst3Instance& instance, int number, int value)
    {
        const auto id = instance.midiControllerParameter(number);
        ASSERT_NE(id, Steinberg::Vst::kNoParamId) << "no parameter for MIDI controller " << number;
        EXPECT_TRUE(instance.processBlockWith({{id, (ParamValue)value / 127.0}}));
    }

    const int port = test_support::reserveUdpPort();
    juce::OSCSender sender;
    /** The host's UI thread is the test's: it serves the plug-in's calls there once an editor has been
        open, and so runs while the test waits. */
    mutable host_test::HostRunLoop runLoop;
    host_test::Vst3Library* library = nullptr;
    std::map<juce::String, ParamID> ids;
    ParamID programParameter = 0;
    int programSteps = 0;
};
} // namespace

// The controller answers the value the processor holds. The host chooses program B and hands a value V of one
// parameter over twice, as a DAW does: to the controller (setParamNormalized) and in the next block. B's load
// reports that parameter between the two when the program is asked for after the controller had V, or when V
// is the value held before B (the controller takes no value it holds). The processor plays V, the host's last
// word; the controller must answer V too. In the control, V is a value that neither program holds.
TEST_F(Agreement, TheControllerAnswersWhatTheProcessorHoldsAfterAProgramAndTheHostsTwoHandOvers)
{
    Lanes lanes;
    auto instance = make(lanes);
    ASSERT_NE(instance, nullptr);
    const auto attack = idOf("attack_time");
    const int programs[] = {6, 60};
    std::map<int, ParamValue> attackOf;
    for (const auto program : programs)
    {
        askFor(*instance, lanes, program);
        ASSERT_TRUE(loaded(*instance, program));
        attackOf[program] = heldBy(*instance).at(attack);
    }
    ASSERT_GT(std::abs(attackOf[6] - attackOf[60]), 1.0e-3) << "the two programs hold the same attack";

    struct Order
    {
        const char* name;
        bool programAfterTheController; // else before it
        bool valueHeldBefore;           // V is the value held before the program, else one neither holds
    };
    const Order orders[] = {
        {"the program asked after the controller had V", true, false},
        {"V the value held before the program", false, true},
        {"control: the program asked first, V held by neither", false, false},
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE(order.name);
        quietAndBusy(rounds,
                     [&](int i)
                     {
                         const auto before = programs[i % 2], program = programs[(i + 1) % 2];
                         // From the program before as it loads, whatever the round before left.
                         askFor(*instance, lanes, before);
                         const auto deadline = std::chrono::steady_clock::now() + restLimit;
                         while (std::abs(heldBy(*instance).at(attack) - attackOf[before]) > 1.0e-6 &&
                                std::chrono::steady_clock::now() < deadline)
                             runLoop.runOnce(std::chrono::milliseconds(1));
                         // The value held before, exactly as the controller answers it.
                         const auto v = order.valueHeldBefore
                                            ? instance->controllerValue(attack)
                                            : (attackOf[before] + attackOf[program]) / 2.0 + 0.001 * (i % 7);
                         if (!order.programAfterTheController)
                             askFor(*instance, lanes, program);
                         handOver(*instance, lanes, attack, v);
                         if (order.programAfterTheController)
                             askFor(*instance, lanes, program);
                         if (!loaded(*instance, program))
                             return false;
                         sendInBlock(*instance, lanes, attack, v);

                         const auto found = apartAtRest(*instance, lanes);
                         EXPECT_EQ(found, "") << "apart at rest:" << found;
                         EXPECT_TRUE(same(*instance, attack, heldBy(*instance).at(attack), v))
                             << "the processor does not play the host's last word";
                         return found.empty();
                     });
    }
}

// Whatever set the value the host is told, a value the host sends while it is told is looked at again: the
// host's lane ends on the value the plug-in holds. The host sends its value inside the plug-in's report of
// the parameter, before it notes the report: after the parameter's own listeners have looked, before the host
// has heard. The report comes from a command (randomize, played on MIDI), a learned controller, an OSC value,
// a program's load, or a correction of a value the parameter did not take (a value that is no number).
TEST_F(Agreement, AHostValueSentWhileTheHostIsToldAValueIsWhatTheLaneShowsAtRest)
{
    Lanes lanes;
    auto instance = make(lanes);
    ASSERT_NE(instance, nullptr);
    const auto attack = idOf("attack_time");

    // Inside the report of attack that a round arms: the host's own value, in a block of its audio thread.
    // The block stores it at once; its notice waits for the report to be over (the parameter tells its
    // listeners one notice at a time). The report goes on once the value is held.
    std::atomic<bool> armed{false};
    std::atomic<ParamValue> hostValue{0.0};
    std::atomic<int> sentInside{0};
    std::thread block;
    instance->onEdit(
        [&](ParamID id, ParamValue value)
        {
            if (id == attack && armed.exchange(false))
            {
                // The processor's value, read on a thread of the host's own: there the controller answers the
                // value the processor holds (on this one it answers the value it is telling), and that thread
                // holds none of the plug-in's locks, as this one does inside the report.
                const auto heldNow = [&instance, attack]
                {
                    ParamValue held = 0.0;
                    std::thread([&] { held = instance->controllerValue(attack); }).join();
                    return held;
                };
                const auto sent = hostValue.load();
                const auto before = heldNow();
                lanes.said(attack, sent);
                auto done = std::make_shared<std::atomic<bool>>(false);
                block = std::thread(
                    [&instance, attack, sent, done]
                    {
                        EXPECT_TRUE(instance->processBlockWith({{attack, sent}}));
                        *done = true;
                    });
                while (!*done && heldNow() == before)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                ++sentInside;
            }
            lanes.said(id, value);
        });

    struct Road
    {
        const char* name;
        std::function<void(int)> report; // makes the plug-in report attack, in round i
    };
    int program = 6;
    const Road roads[] = {
        {"a command: randomize played on MIDI",
         [&](int)
         {
             playController(*instance, randomizeController, 127);
             playController(*instance, randomizeController, 0);
         }},
        {"a learned controller",
         [&](int i) { playController(*instance, learnedController, 10 + (i * 37) % 100); }},
        {"an OSC value", [&](int i) { sender.send("/Gorvanth/Attack", 0.05f + 0.04f * (float)(i % 20)); }},
        {"a program's load",
         [&](int)
         {
             program = program == 6 ? 60 : 6;
             askFor(*instance, lanes, program);
         }},
        {"a correction of a value that is no number",
         [&](int) { sendInBlock(*instance, lanes, attack, std::numeric_limits<ParamValue>::quiet_NaN()); }},
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.name);
        quietAndBusy(rounds,
                     [&](int i)
                     {
                         hostValue = 0.9 - 0.01 * (i % 30);
                         const auto sentBefore = sentInside.load();
                         armed = true;
                         road.report(i);
                         const auto deadline = std::chrono::steady_clock::now() + restLimit;
                         while (sentInside.load() == sentBefore &&
                                std::chrono::steady_clock::now() < deadline)
                             runLoop.runOnce(std::chrono::milliseconds(1));
                         armed = false;
                         EXPECT_NE(sentInside.load(), sentBefore) << "the plug-in never reported attack";
                         if (block.joinable())
                             block.join();

                         const auto found = apartAtRest(*instance, lanes);
                         EXPECT_EQ(found, "") << "apart at rest:" << found;
                         return found.empty();
                     });
    }
}

// The host learns every value the plug-in changed, whatever the order in which it wires, shows and switches
// on the instance: the component switched on before the halves are connected (the controller made when first
// needed), with the handler handed over before or after they are connected; or the plug-in's editor shown
// before the component is ever switched on. The plug-in then changes values: a program chosen through the
// controller, an OSC value.
TEST_F(Agreement, TheHostLearnsEveryValueChangedInEveryOrderOfSettingUp)
{
    host_test::HostScreen screen;
    ASSERT_TRUE(screen.isOpen()) << "no display";

    enum class Order
    {
        switchedOnThenConnectedThenHandler,
        switchedOnThenHandlerThenConnected,
        editorBeforeSwitchedOn
    };
    const std::pair<Order, const char*> orders[] = {
        {Order::switchedOnThenConnectedThenHandler, "switched on, then connected, then handed the handler"},
        {Order::switchedOnThenHandlerThenConnected, "switched on, then handed the handler, then connected"},
        {Order::editorBeforeSwitchedOn, "the editor shown before the component is switched on"},
    };

    for (const auto& [order, name] : orders)
    {
        SCOPED_TRACE(name);
        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE("round " + std::to_string(i));
            Lanes lanes;
            Vst3Instance instance(*library, runLoop, Wiring::later);
            ASSERT_TRUE(instance.isValid()) << instance.error();
            listen(instance, lanes);
            if (order == Order::editorBeforeSwitchedOn)
            {
                instance.connectHalves();
                instance.handOverHandler();
                instance.showStateToController();
                ASSERT_TRUE(instance.openEditor(screen)) << instance.error();
            }
            else
            {
                ASSERT_TRUE(instance.startProcessing(44100.0, 256)) << instance.error();
                if (order == Order::switchedOnThenConnectedThenHandler)
                    instance.connectHalves();
                instance.handOverHandler();
                instance.connectHalves();
                instance.showStateToController();
            }
            lanes.readAll(instance);
            learnNames(instance);

            const int program = i % 2 == 0 ? 17 : 60;
            askFor(instance, lanes, program);
            ASSERT_TRUE(loaded(instance, program));
            sender.send("/Gorvanth/Attack", 0.3f + 0.1f * (float)i);

            const auto attack = idOf("attack_time");
            const auto deadline = std::chrono::steady_clock::now() + restLimit;
            while (std::abs(heldBy(instance).at(attack) - (0.3 + 0.1 * i)) > 1.0e-5 &&
                   std::chrono::steady_clock::now() < deadline)
            {
                runLoop.runOnce(std::chrono::milliseconds(1));
                sender.send("/Gorvanth/Attack", 0.3f + 0.1f * (float)i);
            }
            const auto found = apartAtRest(instance, lanes);
            EXPECT_EQ(found, "") << "apart at rest:" << found;
            EXPECT_EQ(instance.unpairedGestureEnds(), 0) << "the plug-in ended gestures it never began";
            if (instance.hasEditor())
                instance.closeEditor();
        }
    }
}

// A stepped parameter (a mode, a wavetable, a bypass) holds the step nearest to a value the host hands the
// controller or sends in a block between two steps. The host is not told that step: its lane keeps the value
// it sent, which the plug-in shows as that same step, and the controller answers the value of the step the
// processor holds. At a quarter and three quarters of the way between two steps, by each road. (JUCE's
// wrapper offers these parameters to the host as continuous ones.)
TEST_F(Agreement, AValueBetweenTwoStepsHoldsTheNearestStepAndTheHostIsNotToldIt)
{
    Lanes lanes;
    auto instance = make(lanes);
    ASSERT_NE(instance, nullptr);

    struct Stepped
    {
        const char* name;
        int intervals; // between its first step and its last
    };
    const Stepped stepped[] = {
        {"layer_mode", 11}, {"t2_select_buffer", 26}, {"layer_bypass", 1}, {"legato", 2}};
    for (const auto& info : instance->parameters())
        for (const auto& one : stepped)
        {
            if (info.id == idOf(one.name))
            {
                EXPECT_EQ(info.stepCount, 0) << one.name << " is offered to the host as stepped";
            }
        }

    for (const bool inABlock : {false, true})
    {
        SCOPED_TRACE(inABlock ? "sent in a block" : "handed to the controller");
        for (const auto& one : stepped)
        {
            SCOPED_TRACE(one.name);
            const auto id = idOf(one.name);
            const auto stepWidth = 1.0 / one.intervals;
            const auto step = one.intervals / 2;
            for (const auto fraction : {0.25, 0.75})
            {
                const auto sent = (step + fraction) * stepWidth;
                const auto nearest = (step + (fraction < 0.5 ? 0 : 1)) * stepWidth;
                const auto editsBefore = instance->edits().size();
                const auto restartsBefore = instance->restartsSinceSwitchedOn().size();
                if (inABlock)
                    sendInBlock(*instance, lanes, id, sent);
                else
                    handOver(*instance, lanes, id, sent);

                const auto found = apartAtRest(*instance, lanes);
                EXPECT_EQ(found, "") << "apart at rest:" << found;
                EXPECT_NEAR(heldBy(*instance).at(id), nearest, 1.0e-6) << "the processor holds no step";
                EXPECT_NEAR(instance->controllerValue(id), nearest, 1.0e-6)
                    << "the controller answers no step";
                EXPECT_EQ(instance->valueText(id, sent), instance->valueText(id, nearest))
                    << "the lane's value shows another step";
                for (const auto& edit : instance->edits().since(editsBefore))
                    EXPECT_NE(edit.id, id) << "the host was told the step";
                EXPECT_EQ(instance->restartsSinceSwitchedOn().size(), restartsBefore);
            }
        }
    }
}

// A restore, with the state handed to the two halves in either order: VST 3 asks a host to hand it to the
// component first, and some hosts hand it to the controller first, also the same state as last time, or the
// one the host handed the component alone before it set a value. The host reads every value again when the
// plug-in asks it to (a restart), as Ardour does. Before each restore the instance holds another program,
// which differs from the restored one in most values, and the host has saved since it loaded (so that nothing
// told before the restore is told again after it). At rest the lane of every parameter shows what the
// processor holds, for a restore from the host's UI thread and from another thread of the host's.
TEST_F(Agreement, ARestoreEndsWithHostAndPluginAgreeingWhicheverHalfIsHandedTheStateFirst)
{
    Lanes lanes;
    auto instance = make(lanes);
    ASSERT_NE(instance, nullptr);
    const int before = 17, restoredPrograms[] = {6, 60};
    std::map<int, std::vector<char>> saves;
    for (const auto program : restoredPrograms)
    {
        askFor(*instance, lanes, program);
        ASSERT_TRUE(loaded(*instance, program));
        saves[program] = instance->saveState();
    }

    using host_test::RestoreOrder;
    struct Case
    {
        const char* name;
        RestoreOrder order;
        bool onAnotherThread;
        bool sameStateEachTime = false;
        // Before the restore, the host hands the same state to the component alone and then sets a value.
        bool componentAloneAndAnEditBefore = false;
    };
    const Case cases[] = {
        {"the component first, on the host's UI thread", RestoreOrder::componentFirst, false},
        {"the controller first, on the host's UI thread", RestoreOrder::controllerFirst, false},
        {"the component first, on another thread", RestoreOrder::componentFirst, true},
        {"the controller first, on another thread", RestoreOrder::controllerFirst, true},
        // The same bytes handed over again are a new restore, whichever half took them last time.
        {"the controller first, the same state each time", RestoreOrder::controllerFirst, false, true},
        // A restore of the component alone earlier pairs with no later restore of the controller.
        {"the component alone, an edit, then the controller first, the same state",
         RestoreOrder::controllerFirst, false, true, true},
    };
    for (const auto& one : cases)
    {
        SCOPED_TRACE(one.name);
        quietAndBusy(rounds / 2,
                     [&](int i)
                     {
                         askFor(*instance, lanes, before);
                         if (!loaded(*instance, before))
                             return false;
                         const auto& state = saves[restoredPrograms[one.sameStateEachTime ? 0 : i % 2]];
                         if (one.componentAloneAndAnEditBefore)
                         {
                             EXPECT_TRUE(instance->restoreComponent(state));
                             handOver(*instance, lanes, idOf("attack_time"), 0.25 + 0.5 * (i % 2));
                         }
                         const auto restore = [&] { EXPECT_TRUE(instance->restoreState(state, one.order)); };
                         if (one.onAnotherThread)
                             std::thread(restore).join();
                         else
                             restore();

                         const auto found = apartAtRest(*instance, lanes);
                         EXPECT_EQ(found, "") << "apart at rest:" << found;
                         return found.empty();
                     });
    }
}

// No call of the host waits for the plug-in's message thread: a host thread that holds a lock of its own,
// which the host's handler takes in each edit the plug-in reports, makes an instance, connects its halves,
// hands over or takes back its handler, or terminates its controller, while the message thread reports a
// program's load of another instance and waits for that lock. Every call returns.
TEST_F(Agreement, NoCallOfTheHostWaitsForThePluginsMessageThread)
{
    host_test::HostLock hostLock(restLimit);
    Lanes lanes;
    auto reporter = make(lanes);
    ASSERT_NE(reporter, nullptr);
    listenUnder(hostLock, *reporter, lanes);

    enum class Call
    {
        make,
        connect,
        handOverHandler,
        takeBackHandler,
        terminate
    };
    const std::pair<Call, const char*> calls[] = {
        {Call::make, "making an instance"},
        {Call::connect, "connecting its halves"},
        {Call::handOverHandler, "handing over its handler"},
        {Call::takeBackHandler, "taking back its handler"},
        {Call::terminate, "terminating its controller"},
    };

    int program = 6;
    for (const auto& [call, name] : calls)
    {
        SCOPED_TRACE(name);
        hostLock.reset();
        for (int i = 0; i < rounds && hostLock.hangs.load() == 0; ++i)
        {
            SCOPED_TRACE("round " + std::to_string(i));
            std::unique_ptr<Vst3Instance> other;
            if (call != Call::make)
            {
                other = std::make_unique<Vst3Instance>(*library, runLoop, Wiring::later);
                ASSERT_TRUE(other->isValid()) << other->error();
                if (call != Call::connect)
                    other->connectHalves();
                if (call == Call::takeBackHandler || call == Call::terminate)
                    other->handOverHandler();
                // A host disconnects the halves before it terminates them. (JUCE's own wrapper holds the
                // message thread when the component lets go of the controller there.)
                if (call == Call::terminate)
                    other->disconnectHalves();
            }

            hostLock.lock();
            program = program == 6 ? 60 : 6;
            askFor(*reporter, lanes, program);
            hostLock.untilAReportWaits();

            const auto hangsBefore = hostLock.hangs.load();
            switch (call)
            {
            case Call::make:
                other = std::make_unique<Vst3Instance>(*library, runLoop, Wiring::later);
                break;
            case Call::connect:
                other->connectHalves();
                break;
            case Call::handOverHandler:
                other->handOverHandler();
                break;
            case Call::takeBackHandler:
                other->takeBackHandler();
                break;
            case Call::terminate:
                other->terminateController();
                break;
            }
            const bool returned = hostLock.hangs.load() == hangsBefore;
            hostLock.unlock();
            EXPECT_TRUE(returned) << name << " waited for the plug-in's message thread, which waited for the "
                                  << "host's lock: a hung host";
            EXPECT_TRUE(loaded(*reporter, program));
            other.reset();
        }
    }
}

// A host taking an instance apart as JUCE's own hosting does: the controller terminated, the component
// terminated and released, the controller released last. Terminated while a report of its own was under way
// (the host waits inside the edit), the controller keeps the processor until it goes itself; by then the
// component has gone, and with it the plug-in's JUCE library and its message thread. The processor goes with
// the controller all the same, as it goes with the component (a JUCE assertion fails the test).
TEST_F(Agreement, AControllerTerminatedInsideAReportTakesTheProcessorWithItWhenItGoesLast)
{
    host_test::HostLock hostLock(restLimit);
    Lanes lanes;
    auto instance = make(lanes);
    ASSERT_NE(instance, nullptr);
    listenUnder(hostLock, *instance, lanes);
    instance->stopProcessing();
    instance->disconnectHalves();

    hostLock.lock();
    askFor(*instance, lanes, 60);
    hostLock.untilAReportWaits();
    instance->terminateController();
    hostLock.unlock();
    EXPECT_TRUE(loaded(*instance, 60));
    EXPECT_EQ(hostLock.hangs.load(), 0);

    instance->terminateComponent();
    instance->releaseComponent();
    instance->releaseController();
}

// Random sequences of what hosts and users do, quiet and beside twice as many busy loops as this machine has
// cores: programs chosen through the controller and through the preset controller on MIDI, host values handed
// to the controller with a block or without and sent in blocks alone, saves, restores of earlier saves on the
// host's UI thread and on another, and OSC values. At rest after each sequence, the controller, the processor
// and the host's lane agree on every parameter.
TEST_F(Agreement, RandomHostSequencesEndWithHostAndPluginAgreeing)
{
    Lanes lanes;
    auto instance = make(lanes);
    ASSERT_NE(instance, nullptr);
    std::vector<ParamID> automatable;
    for (const auto& info : instance->parameters())
        if (info.id != programParameter && (info.flags & Steinberg::Vst::ParameterInfo::kCanAutomate) != 0 &&
            ids.count(nameOf(info.id)) != 0)
            automatable.push_back(info.id);
    ASSERT_FALSE(automatable.empty());
    const char* oscNames[] = {"Attack", "Decay", "Glide", "Cutoff"};

    std::vector<std::vector<char>> saves{instance->saveState()};
    std::mt19937 random(20261216);
    const auto pick = [&](auto count) { return (int)(random() % (unsigned)count); };
    const auto anyValue = [&] { return (ParamValue)(random() % 1001) / 1000.0; };

    const int sequences = 60;
    for (const bool busy : {false, true})
    {
        SCOPED_TRACE(busy ? "beside busy loops" : "quiet");
        std::unique_ptr<test_support::BusyLoops> loops;
        if (busy)
            loops = std::make_unique<test_support::BusyLoops>(2 * (int)std::thread::hardware_concurrency());
        int apartCount = 0;
        for (int s = 0; s < sequences; ++s)
        {
            std::string steps;
            const int length = 3 + pick(6);
            for (int step = 0; step < length; ++step)
            {
                const auto id = automatable[(size_t)pick(automatable.size())];
                const auto value = anyValue();
                switch (pick(9))
                {
                case 0:
                {
                    const auto program = pick(programSteps + 1);
                    steps += " program " + std::to_string(program);
                    askFor(*instance, lanes, program);
                    break;
                }
                case 1:
                    steps += " controller " + nameOf(id) + "=" + std::to_string(value);
                    handOver(*instance, lanes, id, value);
                    break;
                case 2:
                    steps += " controller+block " + nameOf(id) + "=" + std::to_string(value);
                    handOver(*instance, lanes, id, value);
                    sendInBlock(*instance, lanes, id, value);
                    break;
                case 3:
                    steps += " block " + nameOf(id) + "=" + std::to_string(value);
                    sendInBlock(*instance, lanes, id, value);
                    break;
                case 4:
                    steps += " save";
                    saves.push_back(instance->saveState());
                    break;
                case 5:
                {
                    steps += " restore";
                    EXPECT_TRUE(instance->restoreState(saves[(size_t)pick(saves.size())]));
                    break;
                }
                case 6:
                {
                    steps += " restore-on-another-thread";
                    const auto& state = saves[(size_t)pick(saves.size())];
                    std::thread([&] { EXPECT_TRUE(instance->restoreState(state)); }).join();
                    break;
                }
                case 7:
                {
                    const auto preset = 1 + pick(127);
                    steps += " midi-program " + std::to_string(preset);
                    playController(*instance, loadPresetController, preset);
                    break;
                }
                case 8:
                {
                    const auto oscName = oscNames[pick(std::size(oscNames))];
                    steps += std::string(" osc ") + oscName + "=" + std::to_string(value);
                    sender.send(juce::String("/Gorvanth/") + oscName, (float)value);
                    break;
                }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(pick(2000)));
                runLoop.runOnce(std::chrono::milliseconds(0));
            }
            const auto found = apartAtRest(*instance, lanes);
            if (!found.empty())
            {
                ++apartCount;
                ADD_FAILURE() << "sequence " << s << ":" << steps << "\nended apart:" << found;
            }
        }
        std::cout << sequences << " sequences " << (busy ? "beside busy loops" : "quiet") << ", "
                  << apartCount << " ended apart" << std::endl;
    }
}
