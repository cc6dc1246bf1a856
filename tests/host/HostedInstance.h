#pragma once

// An instance of the built bundle as a DAW holds one: the states the host saves and restores, what a save
// holds of the plug-in, the settings file an instance reads when it starts, and a fixture that chooses
// programs and saves as the host does. JUCE's hosting runs the bundle's message thread as a thread of its own
// here: every call of the host, from its message thread too, comes to the plug-in from another thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "Contents.h"
#include "guikit/SettingsFolder.h"
#include "support/JuceTestEnvironment.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace host_test
{
/** The component's bytes inside a state the host saved: the plug-in's state and, after it, the private
    section of JUCE's wrapper. Empty when there are none. */
inline juce::MemoryBlock componentStateIn(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    const auto record = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (record == nullptr)
        return bytes;
    if (const auto* component = record->getChildByName("IComponent"))
        if (!bytes.fromBase64Encoding(component->getAllSubText()))
            bytes.reset();
    return bytes;
}

/** A host state that hands the component these bytes, as the host keeps them in a project. */
inline juce::MemoryBlock hostStateWithComponent(const juce::MemoryBlock& componentState)
{
    juce::XmlElement record("VST3PluginState");
    record.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(record, state);
    return state;
}

/** The plug-in's own state inside a state the host saved, or null. */
inline std::unique_ptr<juce::XmlElement> pluginTreeIn(const juce::MemoryBlock& hostState)
{
    const auto bytes = componentStateIn(hostState);
    return juce::AudioProcessor::getXmlFromBinary(bytes.getData(), (int)bytes.getSize());
}

/** A host state that holds the plug-in state tree, as the host keeps it in a project. */
inline juce::MemoryBlock hostStateOf(const juce::XmlElement& pluginTree)
{
    juce::MemoryBlock pluginState;
    juce::AudioProcessor::copyXmlToBinary(pluginTree, pluginState);
    return hostStateWithComponent(pluginState);
}

/** The VST 3 id under which JUCE's wrapper publishes a parameter id: its hash without the sign bit. */
inline juce::String vst3IdOf(const char* parameterID)
{
    const auto hash = (juce::uint32)juce::String(parameterID).hashCode() & 0x7fffffffu;
    return juce::String(hash);
}

/** The host's parameter (its lane) for a parameter id of the plug-in, or null. */
inline juce::AudioProcessorParameter* laneOf(juce::AudioPluginInstance& instance, const char* parameterID)
{
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (hosted->getParameterID() == vst3IdOf(parameterID))
                return parameter;
    return nullptr;
}

/** The settings file every instance reads when it starts, below the test's private HOME, with these
    children. */
inline juce::File settingsFile()
{
    return fenwood::getSettingsFolder().getChildFile("Gorvanth.settings");
}

inline void writeSettings(const juce::String& children)
{
    const auto file = settingsFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>" + children +
                                     "</Settings>\n"));
}

/** One instance of the bundle, made and switched on for each test; settingsAtStart() names what the settings
    file holds when the instance starts (nothing by default). */
class HostedInstance : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 256;

    void SetUp() override
    {
        if (const auto settings = settingsAtStart(); settings.isNotEmpty())
            writeSettings(settings);
        instance = built.instantiate(sampleRate, blockSize);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->getNumPrograms(), 128);
        // Set up and switched on, as a host does once it has made an instance: the plug-in reports nothing to
        // a host before that.
        instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
    }

    void TearDown() override
    {
        instance.reset();
        if (settingsAtStart().isNotEmpty())
            settingsFile().deleteFile();
    }

    virtual juce::String settingsAtStart() const { return {}; }

    /** What the plug-in holds now, as the host saves it. Host's message thread. */
    Contents saved() const { return savedBy(*instance); }

    static Contents savedBy(juce::AudioPluginInstance& one)
    {
        juce::MemoryBlock block;
        one.getStateInformation(block);
        const auto tree = pluginTreeIn(block);
        return tree != nullptr ? Contents::of(*tree) : Contents{};
    }

    /** The host's lanes whose value, shown as the plug-in shows a value, is not the one the plug-in holds (to
        the two decimals the plug-in shows, or the label of a choice), with both; empty when they all agree.
        A lane the caller excuses (given its id and the value held) is left out. */
    juce::String lanesNotShowing(const Contents& held,
                                 const std::function<bool(const juce::String&, double)>& excused = {}) const
    {
        juce::StringArray differing;
        for (const auto& [id, value] : held.values)
        {
            const auto* lane = laneOf(*instance, id.toRawUTF8());
            if (lane == nullptr || shows(*lane, lane->getValue(), value) || (excused && excused(id, value)))
                continue;
            differing.add(id + " " + held.textOf(id) + " shown as " + lane->getText(lane->getValue(), 128));
        }
        return differing.joinIntoString(", ");
    }

    /** Whether the lane's normalised value, shown as the plug-in shows a value, is that value. */
    bool shows(const juce::AudioProcessorParameter& lane, float normalised, double value) const
    {
        const auto shown = lane.getText(normalised, 128);
        const auto& labels = labelsOf(lane);
        return labels.isEmpty() ? std::abs(value - shown.getDoubleValue()) <= 0.006 + 1.0e-5 * std::abs(value)
                                : shown == labels[(int)value];
    }

    /** The labels of a lane that shows its values as labels, in the order of their choices (the plug-in shows
        choice v for the values v to v + 1); none for a lane that shows numbers. */
    const juce::StringArray& labelsOf(const juce::AudioProcessorParameter& lane) const
    {
        auto& labels = laneLabels[lane.getParameterIndex()];
        if (labels.has_value())
            return *labels;
        labels.emplace();
        if (!lane.getText(0.0f, 128).containsOnly("0123456789.-"))
        {
            constexpr int points = 4096;
            for (int i = 0; i <= points; ++i)
                if (const auto label = lane.getText((float)i / (float)points, 128);
                    label != labels->strings.getLast())
                    labels->add(label);
        }
        return *labels;
    }

    /** Whether a preset path names the program's preset. */
    bool isPresetOf(const juce::String& presetPath, int program) const
    {
        return presetPath.endsWith("/" + instance->getProgramName(program) + ".preset");
    }

    /** Has JUCE's hosting hand on to the plug-in's controller what it keeps for its next hand-over (a save
        is one): the edits the plug-in reported from its own message thread, a load's values among them. Left
        pending, they reach the controller on a timer of the host's message thread, after whatever the host
        sets meanwhile, and set those values over it. Host's message thread. */
    void handOnPending() const { saved(); }

    /** Chooses the program and waits until the plug-in holds its preset and the host has handed on the
        values its load reported. Host's message thread. */
    Contents choose(int program)
    {
        instance->setCurrentProgram(program);
        Contents contents;
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&]
            {
                contents = saved();
                return isPresetOf(contents.presetPath, program);
            },
            30000))
            << "program " << program << " (" << instance->getProgramName(program)
            << ") never loaded; the plug-in holds " << contents.presetPath;
        handOnPending();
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
    BuiltBundle built;
    mutable std::map<int, std::optional<juce::StringArray>> laneLabels;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace host_test
