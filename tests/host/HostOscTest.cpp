// The bundle driven over OSC and by the host at once, as a user's controller and a DAW do: every value that
// reaches a parameter is in the next save, and a restore of that save gives it back, however quickly the
// next value follows.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_osc/juce_osc.h>

#include <gtest/gtest.h>

#include "Contents.h"
#include "DirectVst3Host.h"
#include "HostedInstance.h"
#include "support/JuceTestEnvironment.h"
#include "support/UdpPorts.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** How long a value sent over the loopback may take to show in a save, on a busy machine. */
constexpr int arrivalLimitMs = 30000;

/** A UDP port that nothing held a moment ago and no other test is handed. */
int freePort()
{
    return test_support::reserveUdpPort();
}

using host_test::writeSettings;

/** The bundle with OSC switched on in its settings, loaded as a host loads it, and a sender aimed at it. */
class HostWithOsc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = freePort();
        ASSERT_GT(port, 0);
        writeSettings("<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>");

        instance = built.instantiate(sampleRate, blockSize);
        ASSERT_NE(instance, nullptr);

        attack = instance->getParameters()[0];
        decay = instance->getParameters()[1];
        ASSERT_EQ(attack->getName(128), "Attack");
        ASSERT_EQ(decay->getName(128), "Decay");
        ASSERT_TRUE(sender.connect("127.0.0.1", port));
    }

    void TearDown() override
    {
        sender.disconnect();
        instance.reset();
    }

    /** The text the plug-in shows for a normalised value, or for the value the host holds now. */
    juce::String textOf(juce::AudioProcessorParameter* parameter, std::optional<float> value) const
    {
        return parameter->getText(value.value_or(parameter->getValue()), 128);
    }

    /** Saves until a save holds both values; answers whether one did within the time. */
    bool savedWithin(int milliseconds, const juce::String& attackText, const juce::String& decayText,
                     const std::function<void()>& eachTime = {})
    {
        return test_support::pumpMessagesUntil(
            [&]
            {
                if (eachTime)
                    eachTime();
                juce::MemoryBlock state;
                instance->getStateInformation(state);
                const auto tree = host_test::pluginTreeIn(state);
                return tree != nullptr &&
                       host_test::Contents::of(*tree).textOf("attack_time") == attackText &&
                       host_test::Contents::of(*tree).textOf("decay_time") == decayText;
            },
            milliseconds);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    host_test::BuiltBundle built;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioProcessorParameter* attack = nullptr;
    juce::AudioProcessorParameter* decay = nullptr;
    juce::OSCSender sender;
    int port = 0;
};

juce::OSCMessage message(const char* address, float value)
{
    return juce::OSCMessage(juce::OSCAddressPattern(address), value);
}

juce::OSCBundle bundleOf(std::initializer_list<juce::OSCBundle::Element> elements)
{
    juce::OSCBundle result;
    for (const auto& element : elements)
        result.addElement(element);
    return result;
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

/** What a case leaves in a parameter: a normalised value, the value it had, or its default. */
struct Expected
{
    enum Kind
    {
        value,
        unchanged,
        byDefault
    } kind;
    float normalised = 0.0f;
};

Expected is(float normalised)
{
    return {Expected::value, normalised};
}
const Expected unchanged{Expected::unchanged};
const Expected byDefault{Expected::byDefault};
} // namespace

// Each case sends its messages, waits until a save holds its values, then saves, restores and reads both
// parameters at once; the next case's messages follow straight away. The last message of each case changes
// a value, so that once the save shows it every earlier message has been taken in too. (JUCE's hosting hands
// the plug-in back what it reports, on a timer; a copy it read before the case's report may land after it,
// but the case's own report follows, so the case's values are what stays.)
TEST_F(HostWithOsc, EveryValueSentIsInTheNextSaveAndSurvivesItsRestore)
{
    // The receiver connects while the instance starts: wait until a value gets through.
    ASSERT_TRUE(savedWithin(30000, textOf(attack, 0.5f), textOf(decay, std::nullopt),
                            [&] { sender.send(message("/Gorvanth/Attack", 0.5f)); }))
        << "no OSC message reached the plug-in on port " << port;

    const struct
    {
        const char* what;
        std::function<void(juce::OSCSender&)> send;
        Expected attack, decay;
    } cases[] = {
        {"one value each",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 0.25f));
             s.send(message("/Gorvanth/Decay", 0.75f));
         },
         is(0.25f), is(0.75f)},
        {"the ends of the range",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 0.0f));
             s.send(message("/Gorvanth/Decay", 1.0f));
         },
         is(0.0f), is(1.0f)},
        {"a second value right after the first",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 0.1f));
             s.send(message("/Gorvanth/Attack", 0.9f));
             s.send(message("/Gorvanth/Decay", 0.3f));
             s.send(message("/Gorvanth/Decay", 0.6f));
         },
         is(0.9f), is(0.6f)},
        {"back to an earlier value",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 0.2f));
             s.send(message("/Gorvanth/Attack", 0.8f));
             s.send(message("/Gorvanth/Attack", 0.9f));
             s.send(message("/Gorvanth/Decay", 0.55f));
         },
         is(0.9f), is(0.55f)},
        {"NaN gives the default",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", notANumber));
             s.send(message("/Gorvanth/Decay", 0.4f));
         },
         byDefault, is(0.4f)},
        {"a value, then NaN to both",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 0.6f));
             s.send(message("/Gorvanth/Attack", notANumber));
             s.send(message("/Gorvanth/Decay", notANumber));
         },
         byDefault, byDefault},
        {"a bundle with both values",
         [](auto& s) {
             s.send(bundleOf({message("/Gorvanth/Attack", 0.33f), message("/Gorvanth/Decay", 0.66f)}));
         },
         is(0.33f), is(0.66f)},
        {"a bundle that sets one value twice",
         [](auto& s)
         {
             s.send(bundleOf({message("/Gorvanth/Attack", 0.2f), message("/Gorvanth/Attack", 0.7f),
                              message("/Gorvanth/Decay", 0.15f)}));
         },
         is(0.7f), is(0.15f)},
        {"a bundle inside a bundle is ignored",
         [](auto& s)
         {
             s.send(
                 bundleOf({bundleOf({message("/Gorvanth/Attack", 0.95f), message("/Gorvanth/Decay", 0.95f)}),
                           message("/Gorvanth/Decay", 0.45f)}));
         },
         unchanged, is(0.45f)},
        {"values beyond the range are limited",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 1.5f));
             s.send(message("/Gorvanth/Decay", -0.5f));
         },
         is(1.0f), is(0.0f)},
        {"infinities are limited",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", -infinity));
             s.send(message("/Gorvanth/Decay", infinity));
         },
         is(0.0f), is(1.0f)},
        {"a number as text",
         [](auto& s)
         {
             s.send(juce::OSCMessage("/Gorvanth/Attack", juce::String("0.8")));
             s.send(juce::OSCMessage("/Gorvanth/Decay", juce::String("0.125")));
         },
         is(0.8f), is(0.125f)},
        {"text that is no number gives the default",
         [](auto& s)
         {
             s.send(juce::OSCMessage("/Gorvanth/Attack", juce::String("loud")));
             s.send(message("/Gorvanth/Decay", 0.9f));
         },
         byDefault, is(0.9f)},
        {"any case, and segments in between",
         [](auto& s)
         {
             s.send(message("/GORVANTH/attack", 0.45f));
             s.send(message("/gorvanth/x/y/DECAY", 0.35f));
         },
         is(0.45f), is(0.35f)},
        {"another plug-in's address is ignored",
         [](auto& s)
         {
             s.send(message("/Other/Attack", 0.99f));
             s.send(message("/Gorvanth/Decay", 0.05f));
         },
         unchanged, is(0.05f)},
        {"an integer argument is ignored",
         [](auto& s)
         {
             s.send(juce::OSCMessage("/Gorvanth/Attack", (juce::int32)1));
             s.send(message("/Gorvanth/Decay", 0.65f));
         },
         unchanged, is(0.65f)},
        {"two arguments are ignored",
         [](auto& s)
         {
             juce::OSCMessage two("/Gorvanth/Attack");
             two.addFloat32(0.1f);
             two.addFloat32(0.2f);
             s.send(two);
             s.send(message("/Gorvanth/Decay", 0.85f));
         },
         unchanged, is(0.85f)},
        {"a bundle, then a message",
         [](auto& s)
         {
             s.send(bundleOf({message("/Gorvanth/Attack", 0.3f), message("/Gorvanth/Decay", 0.3f)}));
             s.send(message("/Gorvanth/Attack", 0.85f));
         },
         is(0.85f), is(0.3f)},
        {"a message, then a bundle",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 0.15f));
             s.send(bundleOf({message("/Gorvanth/Attack", 0.6f), message("/Gorvanth/Decay", 0.7f)}));
         },
         is(0.6f), is(0.7f)},
        {"twenty quick values",
         [](auto& s)
         {
             for (int i = 1; i <= 20; ++i)
                 s.send(message("/Gorvanth/Attack", (float)i / 40.0f));
             s.send(message("/Gorvanth/Decay", 0.25f));
         },
         is(0.5f), is(0.25f)},
        {"the value a parameter holds already",
         [](auto& s)
         {
             s.send(message("/Gorvanth/Attack", 0.5f));
             s.send(message("/Gorvanth/Decay", 0.8f));
         },
         is(0.5f), is(0.8f)},
    };

    float attackNow = attack->getValue();
    float decayNow = decay->getValue();
    int passed = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto expected = [](const Expected& e, juce::AudioProcessorParameter* parameter, float now)
        {
            return e.kind == Expected::value       ? e.normalised
                   : e.kind == Expected::byDefault ? parameter->getDefaultValue()
                                                   : now;
        };
        const float attackValue = expected(c.attack, attack, attackNow);
        const float decayValue = expected(c.decay, decay, decayNow);
        ASSERT_TRUE(attackValue != attackNow || decayValue != decayNow) << "the case must change a value";

        c.send(sender);
        const bool arrived =
            savedWithin(arrivalLimitMs, textOf(attack, attackValue), textOf(decay, decayValue));

        EXPECT_TRUE(arrived) << "no save within " << arrivalLimitMs << " ms held the case's values";

        juce::MemoryBlock saved;
        instance->getStateInformation(saved);
        instance->setStateInformation(saved.getData(), (int)saved.getSize());
        // The plug-in holds an OSC value at once and tells the host from its message thread, which may come
        // to it only after the restore on a busy machine: the host's lanes show the restored values by then.
        test_support::pumpMessagesUntil(
            [&]
            {
                return std::abs(attack->getValue() - attackValue) <= 1.0e-4f &&
                       std::abs(decay->getValue() - decayValue) <= 1.0e-4f;
            },
            arrivalLimitMs);
        const float attackRead = attack->getValue();
        const float decayRead = decay->getValue();

        EXPECT_NEAR(attackRead, attackValue, 1.0e-4f);
        EXPECT_NEAR(decayRead, decayValue, 1.0e-4f);
        passed += arrived && std::abs(attackRead - attackValue) <= 1.0e-4f &&
                  std::abs(decayRead - decayValue) <= 1.0e-4f;
        attackNow = attackValue;
        decayNow = decayValue;
    }

    EXPECT_EQ(passed, (int)std::size(cases));
}

// The host automates a parameter on its own thread and saves at once, again and again, each save restored
// before the next value: every save holds the value set last, and so does the parameter after the restore.
TEST_F(HostWithOsc, AValueTheHostAutomatesIsInTheSaveThatFollowsIt)
{
    for (int step = 1; step <= 20; ++step)
    {
        SCOPED_TRACE(step);
        const float value = (float)((step * 7) % 20 + 1) / 21.0f;
        attack->setValueNotifyingHost(value);

        juce::MemoryBlock saved;
        instance->getStateInformation(saved);
        const auto tree = host_test::pluginTreeIn(saved);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(host_test::Contents::of(*tree).textOf("attack_time"), textOf(attack, value));

        instance->setStateInformation(saved.getData(), (int)saved.getSize());
        EXPECT_NEAR(attack->getValue(), value, 1.0e-4f);
    }
}

namespace
{
/** The bundle in the project's bare host, which hands no value back, with OSC switched on and a sender
    aimed at it: whatever value it ends with is the plug-in's own doing. */
class OscInBareHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = freePort();
        ASSERT_GT(port, 0);
        writeSettings("<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>");

        std::string error;
        library = host_test::Vst3Library::loadBuilt(error);
        ASSERT_NE(library, nullptr) << error;
        instance = std::make_unique<host_test::Vst3Instance>(*library, runLoop);
        ASSERT_TRUE(instance->isValid()) << instance->error();
        instance->showStateToController();
        // Set up and switched on, as a host does: the plug-in tells a host nothing before.
        ASSERT_TRUE(instance->startProcessing(sampleRate, blockSize)) << instance->error();

        for (const auto& info : instance->parameters())
        {
            const auto name =
                juce::String(juce::CharPointer_UTF16((const juce::CharPointer_UTF16::CharType*)info.title));
            if (name == "Attack")
                attack = info.id;
            if (name == "Decay")
                decay = info.id;
        }
        ASSERT_NE(attack, decay) << "no Attack and Decay parameters";
        ASSERT_TRUE(sender.connect("127.0.0.1", port));
    }

    void TearDown() override
    {
        sender.disconnect();
        if (instance != nullptr)
            instance->stopProcessing();
        instance.reset();
    }

    /** Notes the value of each parameter the plug-in reported last, from the edits not read yet. */
    void readEdits()
    {
        const auto edits = instance->edits().since(editsRead);
        for (const auto& edit : edits)
            reported[edit.id] = edit.value;
        editsRead += edits.size();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    host_test::HostRunLoop runLoop;
    host_test::Vst3Library* library = nullptr;
    std::unique_ptr<host_test::Vst3Instance> instance;
    Steinberg::Vst::ParamID attack = 0, decay = 0;
    juce::OSCSender sender;
    int port = 0;
    size_t editsRead = 0;
    std::map<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue> reported;
};
} // namespace

// The plug-in holds an OSC value at once and tells the host of it later, from its message thread; the next
// value may land while it tells the one before. That next value is the one that stays: in the plug-in's
// saves, in the controller and in the last edit the host heard. The second value of each round follows the
// first after a pause that sweeps the time the plug-in takes to start telling the host, so that some rounds
// land it right inside that report; a host that hands nothing back leaves the plug-in no reason to keep the
// first.
TEST_F(OscInBareHost, AValueLandingWhileTheOneBeforeIsToldIsTheOneThatStays)
{
    constexpr int rounds = 400;
    constexpr int longestPauseUs = 1500;

    const auto savedText = [&](const char* id)
    {
        const auto bytes = instance->saveState();
        const auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
        return tree != nullptr ? host_test::Contents::of(*tree).textOf(id) : juce::String();
    };
    const auto textOf = [&](Steinberg::Vst::ParamID id, double value)
    { return juce::String(instance->valueText(id, value)); };

    // The receiver connects while the instance starts: wait until a value gets through.
    const auto gotThrough = [&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(arrivalLimitMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            sender.send(message("/Gorvanth/Attack", 0.5f));
            // The host's UI thread serves its loop while it waits: on Windows it is the plug-in's message
            // thread, which the values received reach the plug-in through.
            runLoop.runOnce(std::chrono::milliseconds(5));
            if (savedText("attack_time") == textOf(attack, 0.5))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(gotThrough()) << "no OSC message reached the plug-in on port " << port;

    for (int round = 0; round < rounds; ++round)
    {
        const float first = 0.1f + 0.01f * (float)(round % 20);
        const float second = 0.6f + 0.01f * (float)(round % 20);
        const float marker = round % 2 == 0 ? 0.25f : 0.75f;

        sender.send(message("/Gorvanth/Attack", first));
        const auto pause = std::chrono::microseconds(round * 997 % longestPauseUs);
        for (const auto start = std::chrono::steady_clock::now();
             std::chrono::steady_clock::now() - start < pause;)
        {
        }
        sender.send(message("/Gorvanth/Attack", second));
        // Sent last: once the plug-in holds it, it has taken both values before it.
        sender.send(message("/Gorvanth/Decay", marker));

        const auto attackText = textOf(attack, second);
        const auto decayText = textOf(decay, marker);
        juce::String attackSaved;
        const auto settled = [&]
        {
            readEdits();
            attackSaved = savedText("attack_time");
            return attackSaved == attackText && savedText("decay_time") == decayText &&
                   std::abs(reported[attack] - second) <= 1.0e-6 &&
                   std::abs(reported[decay] - marker) <= 1.0e-6 &&
                   std::abs(instance->controllerValue(attack) - second) <= 1.0e-6;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(arrivalLimitMs);
        bool done = settled();
        while (!done && std::chrono::steady_clock::now() < deadline)
        {
            runLoop.runOnce(std::chrono::milliseconds(1));
            done = settled();
        }

        ASSERT_TRUE(done) << "round " << round << " (" << pause.count() << " us between the two values): the "
                          << "plug-in saved attack " << attackSaved << ", told the host "
                          << textOf(attack, reported[attack]) << " and its controller holds "
                          << textOf(attack, instance->controllerValue(attack)) << ", for " << attackText
                          << " (the first value was " << textOf(attack, first) << ")";
    }
}

namespace
{
/** An instance with OSC switched on and a sender aimed at it, whose host chooses programs as a DAW does. */
class OscBesideProgramChoices : public host_test::HostedInstance
{
protected:
    void SetUp() override
    {
        port = freePort();
        ASSERT_GT(port, 0);
        HostedInstance::SetUp();
        instance->prepareToPlay(sampleRate, blockSize);
        attack = host_test::laneOf(*instance, "attack_time");
        ASSERT_NE(attack, nullptr);
        ASSERT_TRUE(sender.connect("127.0.0.1", port));

        // The receiver connects while the instance starts: wait until a value gets through, then until one
        // more sent after all the others has (the loopback keeps their order), so that no late one lands in a
        // round.
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&]
            {
                sender.send(message("/Gorvanth/Attack", 0.5f));
                test_support::pumpMessagesFor(5);
                return holds(0.5f);
            }))
            << "no OSC message reached the plug-in on port " << port;
        // On a busy machine the socket may have dropped that one among the many values before it (a full
        // receive buffer drops datagrams): a value not held within a while is sent again as a new value, so
        // that the one held last is the last one sent.
        bool lastHeld = false;
        for (int attempt = 0; attempt < 20 && !lastHeld; ++attempt)
        {
            const auto last = 0.55f + 0.01f * (float)attempt;
            sender.send(message("/Gorvanth/Attack", last));
            lastHeld = test_support::pumpMessagesUntil([&] { return holds(last); }, 3000);
        }
        ASSERT_TRUE(lastHeld) << "no marker value reached the plug-in after the first";
        otherProgramAttack = choose(otherProgram).textOf("attack_time");
        programAttack = choose(program).textOf("attack_time");
        ASSERT_NE(programAttack, attack->getText(0.5f, 128));
        ASSERT_NE(programAttack, otherProgramAttack);
    }

    void TearDown() override
    {
        sender.disconnect();
        if (instance != nullptr)
            instance->releaseResources();
        HostedInstance::TearDown();
    }

    juce::String settingsAtStart() const override
    {
        return "<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>";
    }

    /** Whether the plug-in holds the normalised attack, as a save shows it. Host's message thread. */
    bool holds(float normalised) const
    {
        return saved().textOf("attack_time") == attack->getText(normalised, 128);
    }

    /** Chooses the program again and waits until its load is over. The preset path names the program from
        the round before already, so the wait is for the program's attack (whatever came back over it later
        is the round's to judge): false when the plug-in never held it. Host's message thread. */
    bool chooseAgain()
    {
        instance->setCurrentProgram(program);
        return test_support::pumpMessagesUntil([&] { return saved().textOf("attack_time") == programAttack; },
                                               10000);
    }

    /** An attack value for a round, far from the program's and from every other round's. */
    static float oscValueOf(int round) { return 0.02f + 0.01f * (float)(round % 30); }

    /** Runs blocks as the host's audio thread does, with the transport stopped. */
    void runBlocks(int count)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int i = 0; i < count; ++i)
        {
            juce::MidiBuffer midi;
            buffer.clear();
            instance->processBlock(buffer, midi);
        }
    }

    /** What a round ended on: empty when the plug-in and the host's lane both hold the program's attack. */
    juce::String endOfRound(float oscValue)
    {
        const auto held = saved().textOf("attack_time");
        const auto lane = attack->getText(attack->getValue(), 128);
        if (held == programAttack && lane == programAttack)
            return {};
        return "the plug-in holds " + held +
               (held == attack->getText(oscValue, 128) ? " (the OSC value)" : "") + ", the host's lane " +
               lane + ", the program " + programAttack;
    }

    static constexpr int program = 23, otherProgram = 47;
    juce::OSCSender sender;
    int port = 0;
    juce::AudioProcessorParameter* attack = nullptr;
    juce::String programAttack, otherProgramAttack;
};
} // namespace

// OSC sets the attack and the plug-in holds it; then the host chooses a program, and only then do blocks run
// (the transport stopped). The plug-in told the host of the OSC value before the program's values: that older
// report must never come back over the program's attack, and the host's lane must show what the plug-in
// holds.
TEST_F(OscBesideProgramChoices, AnOscValueHeldBeforeAProgramIsChosenNeverComesBackOverIt)
{
    constexpr int rounds = 10;
    int kept = 0;
    juce::String firstMiss;
    for (int round = 0; round < rounds; ++round)
    {
        const auto value = oscValueOf(round);
        sender.send(message("/Gorvanth/Attack", value));
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return holds(value); })) << "round " << round;

        const bool loaded = chooseAgain();
        runBlocks(4);
        handOnPending();
        runBlocks(1);
        handOnPending();

        if (const auto miss = endOfRound(value); miss.isEmpty() && loaded)
            ++kept;
        else if (firstMiss.isEmpty())
            firstMiss = "round " + juce::String(round) + ": " + (loaded ? miss : "the program never loaded");
    }
    EXPECT_EQ(kept, rounds) << "first: " << firstMiss;
}

// The same with blocks running all the while on an audio thread, every 3, 11 or 23 ms, and a program chosen
// 0 to 20 ms after the plug-in took the OSC value, each round the other of two programs. JUCE's hosting keeps
// each value the plug-in reports for its next block, and hands it back there as the host's own: the OSC value
// too, in a block that may come after the program was asked for and before its load runs. The plug-in takes
// every value a host sends, and a value set after a program was asked for stays once it loads: then the OSC
// value is what stays, in the plug-in and in the host's lane (a host value cannot be told from a copy by what
// it is). Whenever the blocks come, once the load is over and things are quiet, the plug-in and the host's
// lane agree, on the program's attack or on that OSC value, never on another value and never apart.
TEST_F(OscBesideProgramChoices, AnOscValueHeldBeforeAProgramIsChosenNeverComesBackWhileBlocksRun)
{
    for (const int periodMs : {3, 11, 23})
    {
        SCOPED_TRACE("a block every " + juce::String(periodMs) + " ms");
        // Blocks on an audio thread of the host's, which stops whichever way the case ends.
        struct AudioThread
        {
            AudioThread(juce::AudioPluginInstance& instance, int periodMs)
                : thread(
                      [this, &instance, periodMs]
                      {
                          juce::AudioBuffer<float> buffer(2, blockSize);
                          while (running.load())
                          {
                              juce::MidiBuffer midi;
                              buffer.clear();
                              instance.processBlock(buffer, midi);
                              ++blocks;
                              std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
                          }
                      })
            {
            }
            ~AudioThread()
            {
                running = false;
                thread.join();
            }
            std::atomic<bool> running{true};
            std::atomic<int> blocks{0};
            std::thread thread;
        } audio(*instance, periodMs);
        auto& blocks = audio.blocks;
        // The host hands over what its lanes hold (the program's values it was told) with its first blocks,
        // and the plug-in takes those as every value the host sends: the rounds begin once it has.
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return blocks.load() >= 2; }));

        constexpr int rounds = 11;
        int apart = 0, oscValueStayed = 0;
        juce::String firstMiss;
        for (int round = 0; round < rounds; ++round)
        {
            const auto value = oscValueOf(round + 11 * periodMs);
            sender.send(message("/Gorvanth/Attack", value));
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return holds(value); })) << "round " << round;

            const auto delayMs = round * 2;
            test_support::pumpMessagesFor(delayMs);
            const auto chosen = round % 2 == 0 ? otherProgram : program;
            instance->setCurrentProgram(chosen);
            ASSERT_TRUE(
                test_support::pumpMessagesUntil([&] { return isPresetOf(saved().presetPath, chosen); }))
                << "round " << round << ": program " << chosen << " never loaded";

            // Quiet: three more blocks, and the host's hand-overs.
            const auto seen = blocks.load();
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return blocks.load() >= seen + 3; }));
            handOnPending();
            test_support::pumpMessagesFor(50);
            handOnPending();

            const auto programsAttack = chosen == program ? programAttack : otherProgramAttack;
            const auto held = saved().textOf("attack_time");
            const auto lane = attack->getText(attack->getValue(), 128);
            const auto oscText = attack->getText(value, 128);
            if (held != lane || (held != programsAttack && held != oscText))
            {
                ++apart;
                if (firstMiss.isEmpty())
                    firstMiss = "round " + juce::String(round) + " (chosen " + juce::String(delayMs) +
                                " ms after): the plug-in holds " + held + ", the host's lane " + lane +
                                ", the program " + programsAttack + ", the OSC value " + oscText;
            }
            else if (held == oscText)
            {
                ++oscValueStayed;
            }
        }
        EXPECT_EQ(apart, 0) << "of " << rounds << " rounds; first: " << firstMiss;
        std::cout << "[          ] a block every " << periodMs << " ms: the OSC value stayed in "
                  << oscValueStayed << " of " << rounds << " rounds\n";
    }
}
