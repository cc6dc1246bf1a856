// Host programs and restored states as a DAW mixes them when it opens a project, driven through JUCE's own
// VST 3 hosting. The bundle's message thread is a thread of its own here: every call of the host, from its
// message thread too, comes to the plug-in from another thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

/** The plug-in's own state inside a state the host saved, or null. */
std::unique_ptr<juce::XmlElement> pluginTreeIn(const juce::MemoryBlock& hostState)
{
    const auto record = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (record == nullptr)
        return nullptr;
    const auto* component = record->getChildByName("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding(component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(bytes.getData(), (int)bytes.getSize());
}

/** A host state that holds the plug-in state tree, as the host keeps it in a project. */
juce::MemoryBlock hostStateOf(const juce::XmlElement& pluginTree)
{
    juce::MemoryBlock pluginState;
    juce::AudioProcessor::copyXmlToBinary(pluginTree, pluginState);
    juce::XmlElement record("VST3PluginState");
    record.createNewChildElement("IComponent")->addTextElement(pluginState.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(record, state);
    return state;
}

/** What a save holds of the plug-in: every parameter value, and every other child (the envelopes) as text. */
struct Contents
{
    std::map<juce::String, double> values;
    std::map<juce::String, juce::String> others;
    juce::String presetPath;

    static Contents of(const juce::XmlElement& tree)
    {
        Contents contents;
        contents.presetPath = tree.getStringAttribute("presetPath");
        for (auto* child : tree.getChildIterator())
        {
            if (child->hasTagName("PARAM"))
                contents.values[child->getStringAttribute("id")] = child->getDoubleAttribute("value");
            else
                contents.others[child->getTagName()] =
                    child->toString(juce::XmlElement::TextFormat().singleLine());
        }
        return contents;
    }

    /** The parameter ids and children that differ, empty when the two hold the same. */
    juce::String differencesFrom(const Contents& other) const
    {
        juce::StringArray differing;
        for (const auto& [id, value] : other.values)
        {
            const auto found = values.find(id);
            if (found == values.end() || std::abs(found->second - value) > 1.0e-4 * (1.0 + std::abs(value)))
                differing.add(id);
        }
        for (const auto& [name, text] : other.others)
        {
            const auto found = others.find(name);
            if (found == others.end() || found->second != text)
                differing.add(name);
        }
        return differing.joinIntoString(" ");
    }
};

class HostProgramState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = built.instantiate(sampleRate, blockSize);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->getNumPrograms(), 128);
    }

    void TearDown() override { instance.reset(); }

    /** What the plug-in holds now, as the host saves it. Host's message thread. */
    Contents saved()
    {
        juce::MemoryBlock block;
        instance->getStateInformation(block);
        const auto tree = pluginTreeIn(block);
        return tree != nullptr ? Contents::of(*tree) : Contents{};
    }

    /** Chooses the program and waits until the plug-in holds its preset. Host's message thread. */
    Contents choose(int program)
    {
        const auto name = instance->getProgramName(program);
        instance->setCurrentProgram(program);
        Contents contents;
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&]
            {
                contents = saved();
                return contents.presetPath.endsWith("/" + name + ".preset");
            },
            30000))
            << "program " << program << " (" << name << ") never loaded; the plug-in holds "
            << contents.presetPath;
        return contents;
    }

    /** A state for the host to restore: the program's preset with some parameters edited. */
    std::pair<juce::MemoryBlock, Contents> editedStateOf(int program, float attack)
    {
        choose(program);
        juce::MemoryBlock block;
        instance->getStateInformation(block);
        auto tree = pluginTreeIn(block);
        EXPECT_NE(tree, nullptr);
        if (tree == nullptr)
            return {};
        for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
        {
            if (param->getStringAttribute("id") == "attack_time")
                param->setAttribute("value", attack);
            if (param->getStringAttribute("id") == "glide")
                param->setAttribute("value", 0.5 + attack / 10000.0);
        }
        return {hostStateOf(*tree), Contents::of(*tree)};
    }

    juce::ScopedJuceInitialiser_GUI juce;
    host_test::BuiltBundle built;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

// A DAW opens a project: it chooses the program the project names and restores the project's state right
// after. Whether both calls come from the host's message thread or the program from another of its threads,
// the restore is what the plug-in holds afterwards, round after round.
TEST_F(HostProgramState, ARestoreRightAfterAProgramChoiceIsWhatStays)
{
    const std::vector<std::pair<juce::MemoryBlock, Contents>> states{editedStateOf(7, 1234.0f),
                                                                     editedStateOf(100, 2345.0f)};
    ASSERT_NE(states[0].second.differencesFrom(states[1].second), "");

    for (const bool programFromAnotherThread : {false, true})
    {
        SCOPED_TRACE(programFromAnotherThread ? "program chosen on another thread of the host"
                                              : "program chosen on the host's message thread");
        constexpr int rounds = 300;
        int lost = 0;
        juce::String firstLoss;

        for (int round = 0; round < rounds; ++round)
        {
            const auto& [block, expected] = states[(size_t)round % 2];
            const int program = 10 + round % 80;

            if (programFromAnotherThread)
                std::thread([&] { instance->setCurrentProgram(program); }).join();
            else
                instance->setCurrentProgram(program);
            if (round % 3 != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
            instance->setStateInformation(block.getData(), (int)block.getSize());

            // The plug-in's message thread catches up meanwhile; a program load it still held would land by
            // then and be seen here or, at the latest, by the next round's check.
            test_support::pumpMessagesFor(round % 10 == 0 ? 30 : 3);
            const auto now = saved();
            if (const auto differing = now.differencesFrom(expected); differing.isNotEmpty())
                if (lost++ == 0)
                    firstLoss = "round " + juce::String(round) + " (program " + juce::String(program) +
                                ", holding " + now.presetPath + "): " + differing;
        }
        test_support::pumpMessagesFor(200);
        if (saved().differencesFrom(states[(rounds - 1) % 2].second).isNotEmpty())
            ++lost;

        EXPECT_EQ(lost, 0) << "of " << rounds << " restores lost; first " << firstLoss;
    }
}

// The host saves again and again while the plug-in loads programs (the host's program choices from two of its
// threads, MIDI program changes the audio thread plays) and the host restores states, with blocks processed
// all the while. Every save holds one whole preset or one whole restored state: never a mix of two, as
// values the plug-in reported to the host for an older load would make if they came back over a newer one.
TEST_F(HostProgramState, EverySaveWhileLoadsAndRestoresRaceHoldsOneWholeState)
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
    int saves = 0, mixed = 0;
    juce::String firstMix;
    const auto end = juce::Time::getMillisecondCounter() + 8000;
    while (juce::Time::getMillisecondCounter() < end)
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
            const auto isWhole = [&](const Contents& one) { return contents.differencesFrom(one).isEmpty(); };
            if (std::none_of(whole.begin(), whole.end(), isWhole) && mixed++ == 0)
                for (size_t i = 0; i < whole.size(); ++i)
                    firstMix << "\n  against state " << (int)i << ": " << contents.differencesFrom(whole[i]);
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
    EXPECT_EQ(mixed, 0) << "of " << saves << " saves held a mix; the first differs" << firstMix;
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
