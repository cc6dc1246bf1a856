// Nothing reaches a host before it has set the instance up. A host hands the controller its component handler
// early and builds what the plug-in's calls reach afterwards: JUCE's own hosting builds its parameter list,
// and the cache that takes the plug-in's edits, after that on its message thread, while the plug-in's message
// thread may already report values (a load's, an OSC value's, a correction's); an edit in between reaches
// half-built maps and can take the host down. A host switches the component on (setActive) once it has set it
// up: until it has done so once, the plug-in tells it nothing (no edit, gesture or restart), and then the
// host learns every value changed meanwhile.
//
// Each case runs through a host of the bundle's VST 3 interfaces with no host library between, which notes
// every call the plug-in makes to it and whether it came before the host switched the component on.

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "Contents.h"
#include "DirectVst3Host.h"
#include "HostedInstance.h"
#include "support/UdpPorts.h"

#include <juce_osc/juce_osc.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using host_test::Contents;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

/** How long the plug-in may take on a busy machine to take a value in, or a host to learn it. */
constexpr auto arrivalLimit = std::chrono::seconds(30);

/** What a save of the instance holds. */
Contents savedBy(host_test::Vst3Instance& instance)
{
    const auto bytes = instance.saveState();
    const auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
    return tree != nullptr ? Contents::of(*tree) : Contents{};
}

/** Checks the condition until it holds or the time is up; answers it. */
/** Serves the host's UI thread until the condition holds (on Windows the plug-in's message thread is that
    thread, and what reaches the plug-in through it waits for it). */
bool waitFor(host_test::HostRunLoop& runLoop, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + arrivalLimit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        runLoop.runOnce(std::chrono::milliseconds(1));
    }
    return true;
}

/** An instance that listens for OSC on a port of the test's own, made by a host that has not switched it on
    yet. */
class HostSetUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT(port, 0);
        host_test::writeSettings("<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>");
        std::string error;
        library = host_test::Vst3Library::loadBuilt(error);
        ASSERT_NE(library, nullptr) << error;
        ASSERT_TRUE(sender.connect("127.0.0.1", port));
    }

    void TearDown() override { host_test::settingsFile().deleteFile(); }

    /** The controller's id of the plug-in's parameter. */
    static ParamID idOf(host_test::Vst3Instance& instance, const char* parameter)
    {
        for (const auto& info : instance.parameters())
            if (host_test::vst3IdOf(parameter) == juce::String(info.id))
                return info.id;
        ADD_FAILURE() << "no parameter " << parameter;
        return 0;
    }

    /** The normalised value of attack that a save of the instance holds, as the controller reads it. */
    static ParamValue savedAttack(host_test::Vst3Instance& instance)
    {
        return instance.normalisedOf(idOf(instance, "attack_time"), savedBy(instance).values["attack_time"]);
    }

    static bool near(ParamValue a, ParamValue b) { return std::abs(a - b) < 1.0e-5; }

    /** Sends the value over OSC until the controller holds it. */
    void sendOverOsc(host_test::Vst3Instance& instance, float value)
    {
        const auto attack = idOf(instance, "attack_time");
        EXPECT_TRUE(waitFor(runLoop,
                            [&]
                            {
                                sender.send("/Gorvanth/Attack", value);
                                return near(instance.controllerValue(attack), value);
                            }))
            << "the controller never took " << value << " sent over OSC";
    }

    const int port = test_support::reserveUdpPort();
    juce::OSCSender sender;
    host_test::HostRunLoop runLoop;
    host_test::Vst3Library* library = nullptr;
};

/** What makes the plug-in change values before the host switches it on; answers the normalised value of
    attack it leaves. */
struct Change
{
    const char* name;
    std::function<ParamValue(host_test::Vst3Instance&)> make;
};
} // namespace

// The plug-in changes values, which it reports once a host has set it up, before the host switches it on:
// values sent over OSC (the second reaches the controller after the first's call on the plug-in's message
// thread is over), a program the host chooses through the controller (a save waits for its load), a state the
// host restores. None of its calls reaches the host before the host switches the component on; from then on
// the host is told (a restart for it to read the values again, or the edits), and the controller holds the
// value the processor holds.
TEST_F(HostSetUp, NothingReachesTheHostBeforeItSwitchesTheInstanceOnAndThenItLearnsEveryValueChanged)
{
    const Change changes[] = {
        {"values sent over OSC",
         [this](host_test::Vst3Instance& instance)
         {
             sendOverOsc(instance, 0.25f);
             sendOverOsc(instance, 0.75f);
             return 0.75;
         }},
        {"a program chosen through the controller",
         [this](host_test::Vst3Instance& instance)
         {
             constexpr int program = 17;
             for (const auto& info : instance.parameters())
             {
                 if ((info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) == 0)
                     continue;
                 const auto value = (ParamValue)program / (ParamValue)info.stepCount;
                 const auto preset = juce::String("/" + instance.valueText(info.id, value) + ".preset");
                 instance.setParameter(info.id, value);
                 EXPECT_TRUE(waitFor(runLoop, [&] { return savedBy(instance).presetPath.endsWith(preset); }))
                     << "program " << program << " never loaded";
             }
             return savedAttack(instance);
         }},
        {"a state restored",
         [this](host_test::Vst3Instance& instance)
         {
             constexpr double restored = 1234.5;
             const auto bytes = instance.saveState();
             auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
             EXPECT_NE(tree, nullptr);
             if (tree == nullptr)
                 return 0.0;
             for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
                 if (param->getStringAttribute("id") == "attack_time")
                     param->setAttribute("value", restored);
             juce::MemoryBlock state;
             juce::AudioProcessor::copyXmlToBinary(*tree, state);
             EXPECT_TRUE(instance.restoreState({state.begin(), state.end()}));
             const auto value = instance.normalisedOf(idOf(instance, "attack_time"), restored);
             EXPECT_TRUE(waitFor(runLoop, [&] { return near(savedAttack(instance), value); }))
                 << "the restore never ended";
             return value;
         }},
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.name);
        host_test::Vst3Instance instance(*library, runLoop);
        ASSERT_TRUE(instance.isValid()) << instance.error();
        const auto attack = idOf(instance, "attack_time");
        const auto before = instance.controllerValue(attack);

        const auto value = change.make(instance);
        EXPECT_FALSE(near(value, before)) << "the change left attack as it was";
        EXPECT_TRUE(near(instance.controllerValue(attack), value));

        const auto from = instance.edits().size();
        ASSERT_TRUE(instance.startProcessing(44100.0, 256)) << instance.error();

        std::string early;
        for (const auto& call : instance.callsBeforeSwitchedOn())
            early += "\n  " + call;
        EXPECT_TRUE(early.empty()) << "the plug-in called the host before it switched the instance on:"
                                   << early;

        const auto told = [&]
        {
            for (const auto flags : instance.restartsSinceSwitchedOn())
                if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
                    return true;
            for (const auto& edit : instance.edits().since(from))
                if (edit.id == attack && near(edit.value, value))
                    return true;
            return false;
        };
        EXPECT_TRUE(waitFor(runLoop, told))
            << "once switched on, the host was never told of the values changed before";
        EXPECT_TRUE(near(instance.controllerValue(attack), value))
            << "the controller holds " << instance.controllerValue(attack) << ", not " << value;
        EXPECT_TRUE(near(savedAttack(instance), value))
            << "the processor holds " << savedAttack(instance) << ", not " << value;
    }
}
