// The processor's plug-in state and host programs, with the preset manager it owns.

#include "FileOpening.h"
#include "PresetTestSupport.h"
#include "plugin/SubPresetManager.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "resources/BinaryData.h"
#include "support/BusyLoops.h"
#include "support/HeavyRounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace presets_test;
using velkor::PresetManager;

namespace
{
/** The value the parameter holds, in its own units. */
float plain(VelkorPluginAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameters.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
}

void setPlain(VelkorPluginAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** Processes one block of 256 frames carrying the MIDI, on the calling thread. */
void processOneBlock(VelkorPluginAudioProcessor& p, juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> output(2, 256);
    output.clear();
    p.processBlock(output, midi);
}

/** The same on a thread of its own, as a host's audio thread; returns once the block is done. */
void processOneBlockOnAnotherThread(VelkorPluginAudioProcessor& p, juce::MidiBuffer& midi)
{
    std::thread([&] { processOneBlock(p, midi); }).join();
}

/** The attack time a preset file holds. */
float attackIn(const juce::File& file)
{
    const auto xml = juce::XmlDocument::parse(file);
    if (xml == nullptr)
        return -1.0f;
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == "attack_time")
            return static_cast<float>(param->getDoubleAttribute("value"));
    return -1.0f;
}

class ProcessorPresets : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F(ProcessorPresets, ANewInstanceStartsFromTheDefaultPreset)
{
    VelkorPluginAudioProcessor p;
    ASSERT_NE(p.presetManager, nullptr);
    EXPECT_EQ(p.presetManager->getNumPresets(), 162);
    EXPECT_EQ(p.presetManager->getCurrentPresetId(), -1);
    EXPECT_EQ(p.parameters.state["presetPath"].toString(), "");

    int size = 0;
    const auto* init = BinaryData::getNamedResource("Init_preset", size);
    ASSERT_NE(init, nullptr);
    const auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(init, size));
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
    {
        const auto id = param->getStringAttribute("id");
        auto* parameter = p.parameters.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        EXPECT_NEAR(plain(p, id), param->getDoubleAttribute("value"), 1e-3 * (1.0 + std::abs(plain(p, id))))
            << id;
    }
    EXPECT_FALSE(p.undoManager.canUndo());
}

// A new instance in the same process writes back the factory presets the user deleted and keeps the user's
// version of those the user overwrote.
TEST_F(ProcessorPresets, UserEditedFactoryPresetsSurviveANewInstanceAndDeletedOnesComeBack)
{
    const auto edited = PresetManager::getPresetRootFolder().getChildFile("Lead/Acid Lead.preset");
    const auto removed = PresetManager::getPresetRootFolder().getChildFile("Boom/Doom.preset");
    juce::String original;
    {
        VelkorPluginAudioProcessor first;
        original = removed.loadFileAsString();
        writePreset(edited, 4321.0f);
        ASSERT_TRUE(removed.deleteFile());
    }
    VelkorPluginAudioProcessor second;
    EXPECT_EQ(attackIn(edited), 4321.0f);
    EXPECT_TRUE(removed.existsAsFile());
    EXPECT_EQ(removed.loadFileAsString(), original);
    EXPECT_EQ(second.presetManager->getNumPresets(), 162);
}

TEST_F(ProcessorPresets, StateRoundTripsThroughTheBinaryForm)
{
    juce::MemoryBlock block;
    juce::String path;
    std::map<juce::String, float> values;
    {
        VelkorPluginAudioProcessor p;
        p.presetManager->loadPresetById(7);
        path = p.parameters.state["presetPath"].toString();
        ASSERT_TRUE(path.endsWith(p.presetManager->getPresetName(7) + ".preset"));
        setPlain(p, "attack_time", 1234.0f);
        setPlain(p, "layer_mode", 7.0f);
        juce::ValueTree extra("SampleSlot");
        extra.setProperty("file", "kick.wav", nullptr);
        p.parameters.state.appendChild(extra, nullptr);
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                values[ranged->getParameterID()] = plain(p, ranged->getParameterID());

        p.getStateInformation(block);
    }
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    ASSERT_EQ(block.getSize(), 8u + length + 1u);
    EXPECT_EQ(bytes[8 + length], 0);
    EXPECT_TRUE(juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), static_cast<int>(length))
                    .startsWith("<?xml"));

    VelkorPluginAudioProcessor restored;
    restored.presetManager->consumeLoadedFlag();
    restored.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_TRUE(restored.presetManager->consumeLoadedFlag());
    EXPECT_EQ(restored.parameters.state["presetPath"].toString(), path);
    EXPECT_EQ(restored.parameters.state["version"].toString(), "1.0.0");
    EXPECT_EQ(restored.presetManager->getCurrentPresetId(), 7) << "the restored path is the preset shown";
    EXPECT_EQ(restored.parameters.state.getChildWithName("SampleSlot")["file"].toString(), "kick.wav");
    for (const auto& [id, value] : values)
        EXPECT_NEAR(plain(restored, id), value, 1e-3 * (1.0 + std::abs(value))) << id;
}

// A state saved without some of its envelopes (from another version, or edited by hand): each envelope it
// lacks becomes one flat segment at 0, in the segments, the patch table and the state, whatever the
// instrument held before; the envelopes it holds are as stored. On the message thread and from a host's own
// thread alike.
TEST_F(ProcessorPresets, AnEnvelopeTheRestoredStateLacksBecomesFlatAtZero)
{
    // Envelopes 1 and 7 of the initial preset are drawn, 3 is flat; the instrument's envelope 3 is drawn
    // below.
    const juce::StringArray missing{"envBuffer1", "envBuffer3", "envBuffer7"};

    juce::MemoryBlock block;
    std::map<juce::String, std::vector<EnvelopeSegment>> stored;
    {
        VelkorPluginAudioProcessor source;
        for (int n = 1; n <= 8; ++n)
        {
            auto* generator = source.findEnvelopeGenerator("envBuffer" + juce::String(n));
            ASSERT_NE(generator, nullptr);
            generator->setSingleSegment(0.1f * (float)n, 1.0f - 0.05f * (float)n);
            stored[generator->getName()] = generator->getSegmentsCopy();
        }
        auto xml = source.parameters.copyState().createXml();
        for (const auto& id : missing)
            xml->removeChildElement(xml->getChildByName(id), true);
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    }

    for (const bool fromAnotherThread : {false, true})
    {
        SCOPED_TRACE(fromAnotherThread ? "restored from another thread" : "restored on the message thread");
        VelkorPluginAudioProcessor p;
        p.findEnvelopeGenerator("envBuffer3")->setSingleSegment(1.0f, 0.5f);

        if (fromAnotherThread)
        {
            std::thread host([&]
                             { p.setStateInformation(block.getData(), static_cast<int>(block.getSize())); });
            host.join();
            // The tree is installed on the message thread.
            auto* kept = p.findEnvelopeGenerator("envBuffer2");
            ASSERT_TRUE(pumpUntil([&] { return kept->getSegmentsCopy() == stored["envBuffer2"]; }));
        }
        else
        {
            p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        }

        for (const auto& [id, segments] : stored)
        {
            SCOPED_TRACE(id);
            auto* generator = p.findEnvelopeGenerator(id);
            const auto* table = p.sharedState->findDataRef(id);
            ASSERT_NE(generator, nullptr);
            ASSERT_NE(table, nullptr);
            const auto child = p.parameters.state.getChildWithName(id);
            ASSERT_TRUE(child.isValid()) << "every envelope is in the state";

            if (!missing.contains(id))
            {
                EXPECT_EQ(generator->getSegmentsCopy(), segments);
                EXPECT_FLOAT_EQ(table->data[0], segments.front().getInitial());
                continue;
            }

            EXPECT_EQ(generator->getSegmentsCopy(), std::vector<EnvelopeSegment>{EnvelopeSegment{}});
            ASSERT_EQ(child.getNumChildren(), 1);
            const auto segment = child.getChild(0);
            for (const auto& [property, value] : std::vector<std::pair<const char*, float>>{
                     {"initial", 0.0f}, {"final", 0.0f}, {"start", 0.0f}, {"length", 1.0f}, {"curve", 0.0f}})
                EXPECT_EQ(static_cast<float>(segment.getProperty(property)), value) << property;
            ASSERT_EQ(table->sampleCount, 2000);
            EXPECT_EQ(juce::FloatVectorOperations::findMinAndMax(table->data, table->sampleCount),
                      juce::Range<float>(0.0f, 0.0f));
        }
    }
}

TEST_F(ProcessorPresets, UnreadableStateLoadsTheDefaultPreset)
{
    juce::MemoryBlock foreignRoot;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("Settings"), foreignRoot);
    const juce::String plainXml = "<?xml version=\"1.0\"?><Parameters presetPath=\"x\"/>";
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases = {
        {"empty", juce::MemoryBlock()},
        {"XML without the header", juce::MemoryBlock(plainXml.toRawUTF8(), plainXml.getNumBytesAsUTF8())},
        {"foreign bytes", juce::MemoryBlock("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12)},
        {"a tree that is not Parameters", foreignRoot},
    };

    VelkorPluginAudioProcessor p;
    const auto defaultAttack = plain(p, "attack_time");
    for (const auto& [what, data] : cases)
    {
        p.presetManager->loadPresetById(100);
        ASSERT_NE(plain(p, "attack_time"), defaultAttack);
        p.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
        EXPECT_EQ(plain(p, "attack_time"), defaultAttack) << what;
        EXPECT_EQ(p.parameters.state["presetPath"].toString(), "") << what;
        EXPECT_EQ(p.presetManager->getCurrentPresetId(), -1) << what;
    }

    // With a default preset of the user's, that one is loaded.
    writePreset(PresetManager::getDefaultPresetFile(), 2222.0f);
    p.setStateInformation(nullptr, 0);
    EXPECT_FLOAT_EQ(plain(p, "attack_time"), 2222.0f);
    EXPECT_EQ(p.parameters.state["presetPath"].toString(),
              PresetManager::getDefaultPresetFile().getFullPathName());
}

TEST_F(ProcessorPresets, ProgramsAreThePresetsInMenuOrder)
{
    VelkorPluginAudioProcessor p;
    EXPECT_EQ(p.getNumPrograms(), 162) << "outside VST 3 the program count is the preset count";
    for (int index = 0; index < 162; ++index)
        ASSERT_EQ(p.getProgramName(index), p.presetManager->getPresetName(index + 1)) << index;
    EXPECT_EQ(p.getProgramName(0), "Acid Line");
    EXPECT_EQ(p.getProgramName(162), "");
    EXPECT_EQ(p.getProgramName(-1), "");

    p.setCurrentProgram(0);
    EXPECT_EQ(p.presetManager->getCurrentPresetId(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ(plain(p, "attack_time"), attackIn(p.presetManager->getPresetFile(1)));

    p.setCurrentProgram(41);
    EXPECT_EQ(p.getCurrentProgram(), 41);
    p.setCurrentProgram(0);
    EXPECT_EQ(p.getCurrentProgram(), 0) << "program 0 is selectable after another one";
    EXPECT_EQ(p.presetManager->getCurrentPresetId(), 1);

    const auto before = p.presetManager->getCurrentPresetId();
    p.setCurrentProgram(500);
    EXPECT_EQ(p.presetManager->getCurrentPresetId(), before) << "beyond the list nothing changes";
}

TEST_F(ProcessorPresets, ProgramRequestsFromOtherThreadsArePostedAndTheNewestWins)
{
    VelkorPluginAudioProcessor p;
    std::thread(
        [&p]
        {
            p.setCurrentProgram(10);
            p.setCurrentProgram(20);
        })
        .join();
    EXPECT_EQ(p.presetManager->getCurrentPresetId(), -1) << "nothing loads off the message thread";

    ASSERT_TRUE(pumpUntil([&p] { return p.presetManager->getCurrentPresetId() == 21; }));
    EXPECT_FLOAT_EQ(plain(p, "attack_time"), attackIn(p.presetManager->getPresetFile(21)));
    EXPECT_EQ(p.getCurrentProgram(), 20);

    // A request posted just before the processor goes is dropped safely.
    auto doomed = std::make_unique<VelkorPluginAudioProcessor>();
    std::thread([&doomed] { doomed->setCurrentProgram(3); }).join();
    doomed.reset();
    const auto end = juce::Time::getMillisecondCounter() + 50;
    pumpUntil([end] { return juce::Time::getMillisecondCounter() >= end; });
}

namespace
{
/** The tree a saved state holds, with its parameter values read as the floats the parameters hold. */
std::unique_ptr<juce::XmlElement> savedTree(const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    if (xml != nullptr)
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            param->setAttribute("value",
                                juce::String(static_cast<float>(param->getDoubleAttribute("value"))));
    return xml;
}

double millisecondsSince(double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

// A host that saves and restores on a worker while its message thread waits for that worker: the calls must
// not wait for the message thread, and the state must still round-trip.
TEST_F(ProcessorPresets, StateCallsFromAWorkerReturnWhileTheMessageThreadWaitsForIt)
{
    juce::MemoryBlock other;
    {
        VelkorPluginAudioProcessor source;
        source.presetManager->loadPresetById(7);
        setPlain(source, "attack_time", 1234.0f);
        source.getStateInformation(other);
    }

    VelkorPluginAudioProcessor p;
    juce::MemoryBlock before, after;
    double getMs = 0.0, setMs = 0.0, getAgainMs = 0.0;
    juce::WaitableEvent finished;
    std::thread worker(
        [&]
        {
            auto start = juce::Time::getMillisecondCounterHiRes();
            p.getStateInformation(before);
            getMs = millisecondsSince(start);
            start = juce::Time::getMillisecondCounterHiRes();
            p.setStateInformation(other.getData(), static_cast<int>(other.getSize()));
            setMs = millisecondsSince(start);
            start = juce::Time::getMillisecondCounterHiRes();
            p.getStateInformation(after);
            getAgainMs = millisecondsSince(start);
            finished.signal();
        });

    // The message thread waits for the worker and runs nothing meanwhile. (Should the calls wait for it
    // after all, the loop runs afterwards to let the worker finish.)
    // Calls that waited for it would never return: the limits are generous, for a busy machine.
    const bool returned = finished.wait(30000);
    if (!returned)
        pumpUntil([&] { return finished.wait(0); }, 30000);
    worker.join();
    ASSERT_TRUE(returned) << "the state calls waited for the message thread";
    EXPECT_LT(getMs, 10000.0);
    EXPECT_LT(setMs, 10000.0);
    EXPECT_LT(getAgainMs, 10000.0);

    // The parameters changed at once, and what the worker read back is what it restored.
    EXPECT_FLOAT_EQ(plain(p, "attack_time"), 1234.0f);
    const auto restored = savedTree(other);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(savedTree(after)->isEquivalentTo(restored.get(), false));
    EXPECT_FALSE(savedTree(before)->isEquivalentTo(restored.get(), false));

    // Once the message thread runs, the state tree itself is the restored one.
    ASSERT_TRUE(pumpUntil([&] { return p.presetManager->getCurrentPresetId() == 7; }));
    EXPECT_EQ(p.parameters.state["presetPath"].toString(), restored->getStringAttribute("presetPath"));
    juce::MemoryBlock live;
    p.getStateInformation(live);
    EXPECT_TRUE(savedTree(live)->isEquivalentTo(restored.get(), false));
}

namespace
{
/** The plain attack time a saved state holds; NaN when it holds none. */
float savedAttack(const juce::MemoryBlock& block)
{
    if (const auto xml =
            juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize())))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == "attack_time")
                return static_cast<float>(param->getDoubleAttribute("value"));
    return std::numeric_limits<float>::quiet_NaN();
}

juce::MemoryBlock saveOnAnotherThread(VelkorPluginAudioProcessor& p)
{
    juce::MemoryBlock block;
    std::thread([&] { p.getStateInformation(block); }).join();
    return block;
}

void restoreOnAnotherThread(VelkorPluginAudioProcessor& p, const juce::MemoryBlock& block)
{
    std::thread([&] { p.setStateInformation(block.getData(), static_cast<int>(block.getSize())); }).join();
}
} // namespace

// A host restores from its own thread, and the restore is installed later on the message thread. A value set
// after the restore, by any of the roads that set parameters, is newer than the restored one: the saves that
// follow at once, from either thread, hold it, and it stays once the restore is installed.
TEST_F(ProcessorPresets, AValueSetAfterARestoreIsTheOneSavedAndKept)
{
    constexpr int learnedController = 21;
    const struct
    {
        const char* what;
        /** Sets the attack time to about the plain value; answers the value the parameter took. */
        std::function<float(VelkorPluginAudioProcessor&, float)> set;
    } roads[] = {
        {"the host's automation, on the host's thread",
         [](VelkorPluginAudioProcessor& p, float value)
         {
             std::thread([&] { setPlain(p, "attack_time", value); }).join();
             return plain(p, "attack_time");
         }},
        {"OSC, on the receiver's thread",
         [](VelkorPluginAudioProcessor& p, float value)
         {
             auto* parameter = p.parameters.getParameter("attack_time");
             const juce::OSCMessage message("/Gorvanth/Attack", parameter->convertTo0to1(value));
             std::thread([&] { p.oscReceiver->oscMessageReceived(message); }).join();
             return plain(p, "attack_time");
         }},
        {"MIDI learn: noted on the audio thread, set on the message thread",
         [](VelkorPluginAudioProcessor& p, float value)
         {
             auto* parameter = p.parameters.getParameter("attack_time");
             const auto controllerValue = juce::roundToInt(parameter->convertTo0to1(value) * 127.0f);
             juce::MidiBuffer midi;
             midi.addEvent(juce::MidiMessage::controllerEvent(1, learnedController, controllerValue), 0);
             processOneBlockOnAnotherThread(p, midi);
             const auto target = parameter->convertFrom0to1((float)controllerValue / 127.0f);
             pumpUntil([&] { return std::abs(plain(p, "attack_time") - target) < 1.0f; });
             return plain(p, "attack_time");
         }},
        {"the editor, on the message thread",
         [](VelkorPluginAudioProcessor& p, float value)
         {
             juce::Slider knob;
             juce::SliderParameterAttachment attachment(*p.parameters.getParameter("attack_time"), knob);
             knob.setValue(value, juce::sendNotificationSync);
             return plain(p, "attack_time");
         }},
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.what);
        VelkorPluginAudioProcessor p;
        p.setPlayConfigDetails(0, 2, 48000.0, 256);
        p.prepareToPlay(48000.0, 256);
        p.canvasState.mapMidiController(learnedController, "attack_time");

        p.presetManager->loadPresetById(7);
        setPlain(p, "attack_time", 1234.0f);
        juce::MemoryBlock saved;
        p.getStateInformation(saved);

        // Restored while another preset is loaded: the restore is installed when preset 7 is current again.
        for (const bool saveOnTheMessageThread : {false, true})
        {
            SCOPED_TRACE(saveOnTheMessageThread ? "saved on the message thread"
                                                : "saved on the host's thread");
            p.presetManager->loadPresetById(20);
            ASSERT_NE(p.presetManager->getCurrentPresetId(), 7);
            restoreOnAnotherThread(p, saved);
            ASSERT_FLOAT_EQ(plain(p, "attack_time"), 1234.0f);

            const float newest = road.set(p, saveOnTheMessageThread ? 4321.0f : 2345.0f);
            ASSERT_GT(std::abs(newest - 1234.0f), 100.0f) << "the road did not reach the parameter";

            juce::MemoryBlock atOnce;
            if (saveOnTheMessageThread)
                p.getStateInformation(atOnce);
            else
                atOnce = saveOnAnotherThread(p);
            EXPECT_FLOAT_EQ(savedAttack(atOnce), newest);

            ASSERT_TRUE(pumpUntil([&] { return p.presetManager->getCurrentPresetId() == 7; }))
                << "the restore was never installed";
            EXPECT_FLOAT_EQ(plain(p, "attack_time"), newest);
            EXPECT_FLOAT_EQ(savedAttack(saveOnAnotherThread(p)), newest);
            juce::MemoryBlock later;
            p.getStateInformation(later);
            EXPECT_FLOAT_EQ(savedAttack(later), newest);

            // The parameter state follows the installed tree both ways: a new value reaches its PARAM child,
            // and a change of the child (as an undo makes) sets the parameter.
            setPlain(p, "attack_time", 5555.0f);
            auto child = p.parameters.state.getChildWithProperty("id", "attack_time");
            EXPECT_TRUE(pumpUntil([&] { return std::abs((float)child["value"] - 5555.0f) < 0.5f; }));
            child.setProperty("value", 3333.0f, nullptr);
            EXPECT_NEAR(plain(p, "attack_time"), 3333.0f, 0.5f);
        }

        p.releaseResources();
    }
}

namespace
{
using Values = std::map<juce::String, float>;

/** The plain value of every host parameter. */
Values valuesOf(VelkorPluginAudioProcessor& p)
{
    Values values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getValue());
    return values;
}

/** The plain value of every PARAM child of a saved state. */
Values valuesIn(const juce::MemoryBlock& block)
{
    Values values;
    if (const auto xml = savedTree(block))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id")] = static_cast<float>(param->getDoubleAttribute("value"));
    return values;
}

/** The ids whose values differ between the two, empty when they agree. */
juce::String differences(const Values& actual, const Values& expected)
{
    juce::StringArray ids;
    for (const auto& [id, value] : expected)
    {
        const auto found = actual.find(id);
        if (found == actual.end() || std::abs(found->second - value) > 1e-4f * (1.0f + std::abs(value)))
            ids.add(id);
    }
    return ids.joinIntoString(" ");
}

/** Runs the message loop until everything posted so far has run. */
void runWhatIsPosted()
{
    std::atomic<bool> reached{false};
    juce::MessageManager::callAsync([&reached] { reached = true; });
    ASSERT_TRUE(pumpUntil([&reached] { return reached.load(); }, 20000));
}
} // namespace

namespace
{
/** States for a host to restore, each saved after a preset was loaded and its attack time edited, with their
    values. */
std::vector<std::pair<juce::MemoryBlock, Values>>
editedStates(VelkorPluginAudioProcessor& p, const std::vector<std::pair<int, float>>& presetsAndAttacks)
{
    std::vector<std::pair<juce::MemoryBlock, Values>> states;
    for (const auto& [preset, attack] : presetsAndAttacks)
    {
        p.presetManager->loadPresetById(preset);
        setPlain(p, "attack_time", attack);
        juce::MemoryBlock block;
        p.getStateInformation(block);
        states.emplace_back(block, valuesOf(p));
    }
    return states;
}

/** Two states for a host to restore, saved after presets 7 and 100 were loaded and edited, with their values.
 */
std::vector<std::pair<juce::MemoryBlock, Values>> twoEditedStates(VelkorPluginAudioProcessor& p)
{
    return editedStates(p, {{7, 1234.0f}, {100, 2345.0f}});
}
} // namespace

// A host restores a project: the moment setStateInformation returns, every parameter holds the value it
// restored, and nothing the restore or an earlier request left for the message thread changes it later (a
// program the host asked for just before, or the default preset that unreadable data asked for, both from
// the host's own thread, are overtaken by the restore). Many rounds, alternating between two states, from
// the message thread and from the host's own thread.
TEST_F(ProcessorPresets, ARestoreHoldsEveryValueAtOnceAndNothingLaterUndoesIt)
{
    VelkorPluginAudioProcessor p;
    const auto states = twoEditedStates(p);
    ASSERT_FALSE(differences(states[0].second, states[1].second).isEmpty());

    enum class Before
    {
        nothing,
        programFromAnotherThread,
        programOnTheMessageThread,
        unreadableStateFromAnotherThread
    };
    const struct
    {
        const char* what;
        Before before;
        bool restoreFromAnotherThread;
    } cases[] = {
        {"restored on the message thread", Before::nothing, false},
        {"restored from another thread", Before::nothing, true},
        {"restored on the message thread right after a program asked from another thread",
         Before::programFromAnotherThread, false},
        {"restored from another thread right after a program asked from another thread",
         Before::programFromAnotherThread, true},
        {"restored from another thread right after a program chosen on the message thread",
         Before::programOnTheMessageThread, true},
        {"restored from another thread right after unreadable data from another thread",
         Before::unreadableStateFromAnotherThread, true},
    };
    const juce::MemoryBlock unreadable("not a state", 11);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 40; ++round)
        {
            SCOPED_TRACE("round " + juce::String(round));
            const auto& [block, expected] = states[(size_t)round % 2];
            const int program = 30 + round;

            if (c.before == Before::programFromAnotherThread)
                std::thread([&] { p.setCurrentProgram(program); }).join();
            else if (c.before == Before::programOnTheMessageThread)
                p.setCurrentProgram(program);
            else if (c.before == Before::unreadableStateFromAnotherThread)
                restoreOnAnotherThread(p, unreadable);

            if (c.restoreFromAnotherThread)
                restoreOnAnotherThread(p, block);
            else
                p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));

            ASSERT_EQ(differences(valuesOf(p), expected), "") << "at once";
            ASSERT_EQ(differences(valuesIn(saveOnAnotherThread(p)), expected), "") << "saved at once";

            runWhatIsPosted();
            ASSERT_EQ(differences(valuesOf(p), expected), "") << "once the message thread has run";
            juce::MemoryBlock later;
            p.getStateInformation(later);
            ASSERT_EQ(differences(valuesIn(later), expected), "") << "saved once the message thread has run";
        }
    }
}

namespace
{
/** Runs the host's part on a thread of its own while the message thread does its own part and then runs its
    loop, until the host's part is over and everything posted by then has run. */
void besideTheMessageThread(const std::function<void()>& host, const std::function<void()>& messageThread)
{
    std::atomic<bool> done{false};
    std::thread thread(
        [&]
        {
            host();
            done = true;
        });
    messageThread();
    while (!done.load())
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::yield();
    thread.join();
    runWhatIsPosted();
}
} // namespace

// A host reopens a project the way DAWs do: it asks for the program the project names, and restores the
// project's state right after, while the message thread runs on. Whenever the request comes (from the host's
// own thread, or as a load on the message thread that the restore meets halfway), and however little time
// lies between the two, the restore is what stays once the message thread has caught up. The same holds for
// the default preset that unreadable data asks for just before a restore.
TEST_F(ProcessorPresets, ARestoreThatFollowsAProgramRequestWinsWhileTheMessageThreadRuns)
{
    VelkorPluginAudioProcessor p;
    const auto states = twoEditedStates(p);
    const juce::MemoryBlock unreadable("not a state", 11);

    enum class Request
    {
        programFromTheHostsThread,
        programOnTheMessageThread,
        unreadableStateFromTheHostsThread
    };
    const struct
    {
        const char* what;
        Request request;
        int rounds;
    } cases[] = {
        {"program asked from the host's thread, state restored from there",
         Request::programFromTheHostsThread, 400},
        {"program loading on the message thread, state restored from the host's thread",
         Request::programOnTheMessageThread, 400},
        {"unreadable data restored from the host's thread, then the state",
         Request::unreadableStateFromTheHostsThread, 200},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int lost = 0;
        juce::String firstLoss;
        for (int round = 0; round < c.rounds; ++round)
        {
            const auto& [block, expected] = states[(size_t)round % 2];
            const int program = 10 + round % 100; // never 7 or 100, whose values the states start from
            const auto pause = round % 3;         // milliseconds between request and restore

            besideTheMessageThread(
                [&]
                {
                    if (c.request == Request::programFromTheHostsThread)
                        p.setCurrentProgram(program);
                    else if (c.request == Request::unreadableStateFromTheHostsThread)
                        p.setStateInformation(unreadable.getData(), static_cast<int>(unreadable.getSize()));
                    else
                        while (p.programToLoad.load() != program + 1)
                            std::this_thread::yield();

                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
                },
                [&]
                {
                    if (c.request == Request::programOnTheMessageThread)
                        p.setCurrentProgram(program);
                });

            if (const auto differing = differences(valuesOf(p), expected); differing.isNotEmpty())
                if (lost++ == 0)
                    firstLoss = "round " + juce::String(round) + ": " + differing;
        }
        EXPECT_EQ(lost, 0) << "of " << c.rounds << " restores lost; first " << firstLoss;
    }
}

namespace
{
/** The preset path of each tree installed as the state, in order: every load and restore installs one. */
class InstalledTrees : private juce::ValueTree::Listener
{
public:
    explicit InstalledTrees(juce::ValueTree& stateToWatch) : state(stateToWatch) { state.addListener(this); }
    ~InstalledTrees() override { state.removeListener(this); }

    juce::StringArray paths;

private:
    void valueTreeRedirected(juce::ValueTree& tree) override { paths.add(tree["presetPath"].toString()); }

    juce::ValueTree& state;
};
} // namespace

// The host restores data the plug-in cannot read, from its own thread, which asks for the default preset on
// the message thread; then a program or preset is asked for, and its load is carried out before the default
// preset is: it came from MIDI (a program change or a preset step, which the message thread carries out on a
// road of its own), from the host on the message thread, or from a load posted before the restore that reads
// the newest request. The load asked for after the restore is what stays, and the default preset never goes
// over it.
TEST_F(ProcessorPresets, ADefaultPresetThatUnreadableDataAsksForNeverGoesOverALoadAskedForAfterIt)
{
    using Controller = velkor::MidiPresetControl::Controller;
    constexpr int nextController = 21, startPreset = 5, target = 40;
    VelkorPluginAudioProcessor p;
    p.setPlayConfigDetails(0, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    p.midiPresetControl->setControllerNumber(Controller::nextPreset, nextController);
    const juce::MemoryBlock unreadable("not a state", 11);
    const auto play = [&p](std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& message : messages)
            midi.addEvent(message, 0);
        processOneBlockOnAnotherThread(p, midi);
    };
    const auto onTheHostsThread = [](const std::function<void()>& call) { std::thread(call).join(); };

    enum class Road
    {
        programChangeOnMidi,
        presetStepOnMidi,
        programOnTheMessageThread,
        programReadByALoadPostedBefore,
        editorLoad
    };
    const struct
    {
        const char* what;
        Road road;
        int loads;
    } cases[] = {
        {"a program change played on MIDI", Road::programChangeOnMidi, target},
        {"a next-preset step played on MIDI", Road::presetStepOnMidi, startPreset + 1},
        {"a program the host chooses on the message thread", Road::programOnTheMessageThread, target},
        {"a program the host chooses from its thread, which a load posted before the restore reads",
         Road::programReadByALoadPostedBefore, target},
        {"a preset the editor loads", Road::editorLoad, target},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        p.presetManager->loadPresetById(c.loads);
        const auto expected = valuesOf(p);
        const auto expectedPath = p.presetManager->getPresetFile(c.loads).getFullPathName();
        p.presetManager->loadPresetById(startPreset);
        runWhatIsPosted();
        const InstalledTrees installed(p.parameters.state);

        if (c.road == Road::programReadByALoadPostedBefore)
            onTheHostsThread([&] { p.setCurrentProgram(startPreset + 10); });
        onTheHostsThread([&] { p.setStateInformation(unreadable.getData(), (int)unreadable.getSize()); });
        switch (c.road)
        {
        case Road::programChangeOnMidi:
            play({juce::MidiMessage::programChange(1, target)});
            p.midiPresetControl->dispatchPending();
            break;
        case Road::presetStepOnMidi:
            play({juce::MidiMessage::controllerEvent(1, nextController, 0),
                  juce::MidiMessage::controllerEvent(1, nextController, 127)});
            p.midiPresetControl->dispatchPending();
            break;
        case Road::programOnTheMessageThread:
            p.setCurrentProgram(target - 1);
            break;
        case Road::programReadByALoadPostedBefore:
            onTheHostsThread([&] { p.setCurrentProgram(target - 1); });
            break;
        case Road::editorLoad:
            p.presetManager->loadPresetById(target);
            break;
        }
        runWhatIsPosted();

        EXPECT_EQ(p.presetManager->getCurrentPresetId(), c.loads);
        EXPECT_EQ(differences(valuesOf(p), expected), "");
        const auto first = installed.paths.indexOf(expectedPath);
        juce::StringArray afterIt;
        for (int i = first + 1; first >= 0 && i < installed.paths.size(); ++i)
            if (installed.paths[i] != expectedPath)
                afterIt.add(installed.paths[i].isEmpty() ? "the built-in default preset"
                                                         : installed.paths[i]);
        EXPECT_TRUE(first >= 0 && afterIt.isEmpty()) << "installed: " << installed.paths.joinIntoString(", ")
                                                     << "; over the load: " << afterIt.joinIntoString(", ");
    }
    p.releaseResources();
}

namespace
{
/** Sets `later` from another thread, once, when the first `trigger` parameter is set by a replacement of the
    whole state on the message thread: a value the host's automation sets while a load or restore runs there.
    Answers, through `setTo`, the plain value the parameter took. */
class SetWhileReplacing : private juce::AudioProcessorParameter::Listener
{
public:
    SetWhileReplacing(juce::RangedAudioParameter& triggerParameter,
                      juce::RangedAudioParameter& laterParameter, float normalised)
        : trigger(triggerParameter), later(laterParameter), value(normalised)
    {
        trigger.addListener(this);
    }
    ~SetWhileReplacing() override { trigger.removeListener(this); }

    bool hasSet() const { return setTo.has_value(); }
    float getSetValue() const { return *setTo; }

private:
    void parameterValueChanged(int, float) override
    {
        if (setTo.has_value() || !PatchParameters::HostParameter::Replacement::isUnderWay() ||
            !juce::MessageManager::existsAndIsCurrentThread())
            return;
        std::thread(
            [this]
            {
                later.setValueNotifyingHost(value);
                setTo = later.convertFrom0to1(later.getValue());
            })
            .join();
    }
    void parameterGestureChanged(int, bool) override {}

    juce::RangedAudioParameter& trigger;
    juce::RangedAudioParameter& later;
    const float value;
    std::optional<float> setTo;
};
} // namespace

// The host sets a value from its own thread while a program it chose, or a state it restores, is being
// installed on the message thread, after the replacement has set other parameters: the host's value is newer,
// stays, and is the one saved; every other parameter holds the replacement's value.
TEST_F(ProcessorPresets, AValueTheHostSetsWhileAReplacementRunsStays)
{
    constexpr int program = 40;
    VelkorPluginAudioProcessor source;
    source.setCurrentProgram(program);
    const auto programValues = valuesOf(source);
    juce::MemoryBlock state;
    source.getStateInformation(state);

    const struct
    {
        const char* what;
        std::function<void(VelkorPluginAudioProcessor&)> replace;
    } cases[] = {
        {"a program chosen on the message thread",
         [](VelkorPluginAudioProcessor& p) { p.setCurrentProgram(program); }},
        {"a program chosen on the host's thread",
         [](VelkorPluginAudioProcessor& p)
         {
             std::thread([&p] { p.setCurrentProgram(program); }).join();
             runWhatIsPosted();
         }},
        {"a state restored on the message thread", [&state](VelkorPluginAudioProcessor& p)
         { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelkorPluginAudioProcessor p;
        p.presetManager->loadPresetById(7);

        // The library installs a tree parameter by parameter in the order of their ids: the host's value
        // comes after the first has been set and before the last is. Both were edited before the request.
        std::vector<juce::RangedAudioParameter*> ordered;
        for (auto* parameter : p.getParameters())
            if (auto* host = dynamic_cast<PatchParameters::HostParameter*>(parameter))
                ordered.push_back(host);
        std::sort(ordered.begin(), ordered.end(),
                  [](auto* a, auto* b) { return a->getParameterID() < b->getParameterID(); });
        auto& first = *ordered.front();
        auto& last = *ordered.back();
        const auto awayFrom = [&](juce::RangedAudioParameter& parameter, float near, float far)
        { return parameter.convertTo0to1(programValues.at(parameter.getParameterID())) < 0.5f ? far : near; };
        first.setValueNotifyingHost(awayFrom(first, 0.1f, 0.9f));
        last.setValueNotifyingHost(awayFrom(last, 0.05f, 0.95f));

        SetWhileReplacing host(first, last, awayFrom(last, 0.3f, 0.7f));
        c.replace(p);
        ASSERT_TRUE(host.hasSet()) << "the replacement did not set " << first.getParameterID();

        auto expected = programValues;
        expected[last.getParameterID()] = host.getSetValue();
        EXPECT_EQ(differences(valuesOf(p), expected), juce::String());
        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        EXPECT_EQ(differences(valuesIn(saved), expected), juce::String());
    }
}

namespace
{
/** The saved form of each envelope a saved state holds (its children other than the parameters), by name. */
std::map<juce::String, juce::String> envelopesIn(const juce::MemoryBlock& block)
{
    std::map<juce::String, juce::String> envelopes;
    if (const auto xml = savedTree(block))
        for (auto* child : xml->getChildIterator())
            if (!child->hasTagName("PARAM"))
                envelopes[child->getTagName()] =
                    child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return envelopes;
}

/** What of a restored state an instance no longer holds, saved or played: empty when it holds all of it. */
juce::String lossOf(VelkorPluginAudioProcessor& p, const Values& expected,
                    const std::map<juce::String, juce::String>& expectedEnvelopes)
{
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    juce::StringArray loss;
    for (const auto& [where, values] :
         {std::pair<const char*, Values>{"held", valuesOf(p)}, {"saved", valuesIn(saved)}})
        if (const auto differing = differences(values, expected); differing.isNotEmpty())
            loss.add(juce::String(juce::StringArray::fromTokens(differing, false).size()) + " of " +
                     juce::String(expected.size()) + " parameters " + where + " differ (" + differing + ")");
    int envelopes = 0;
    const auto envelopesSaved = envelopesIn(saved);
    for (const auto& [name, envelope] : expectedEnvelopes)
        if (const auto found = envelopesSaved.find(name);
            found == envelopesSaved.end() || found->second != envelope)
            ++envelopes;
    if (envelopes > 0)
        loss.add(juce::String(envelopes) + " of " + juce::String(expectedEnvelopes.size()) +
                 " envelopes saved differ");
    return loss.joinIntoString("; ");
}

/** Waits the given time without giving the processor up: a sleep of a few microseconds lasts far longer. */
void spinFor(std::chrono::microseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

/** Work of the message thread that a host's thread is released to meet: the host waits until the work has
    begun. */
class Meeting
{
public:
    /** Message thread: releases the host and does the work. */
    void hold(const std::function<void()>& work)
    {
        begun = true;
        work();
    }

    /** Host's thread. */
    void awaitBegin() const
    {
        while (!begun.load())
            std::this_thread::yield();
    }

private:
    std::atomic<bool> begun{false};
};

/** Prints how a race of many rounds went, beside the test's own verdict. */
void reportRounds(const juce::String& what, const juce::String& counts)
{
    std::cout << "[ rounds   ] " << what << ": " << counts << std::endl;
}

/** The parameters whose values, as the processor holds them or as a save holds them, differ from those
    expected; empty when none does. */
juce::String lossOf(VelkorPluginAudioProcessor& p, const Values& expected)
{
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    auto loss = differences(valuesOf(p), expected);
    if (const auto differing = differences(valuesIn(saved), expected); differing.isNotEmpty())
        loss << " (saved: " << differing << ")";
    return loss;
}

/** The rounds of a race that lost something, with the first loss. */
struct Losses
{
    void note(int round, const juce::String& loss)
    {
        if (loss.isNotEmpty() && lost++ == 0)
            first = "round " + juce::String(round) + ": " + loss;
    }
    /** Reports the counts and expects no loss. */
    void expectNone(const juce::String& what, int rounds, const juce::String& moreCounts = {}) const
    {
        reportRounds(what, juce::String(rounds) + " rounds, " + juce::String(lost) + " lost" + moreCounts);
        EXPECT_EQ(lost, 0) << "of " << rounds << " rounds; first " << first;
    }

    int lost = 0;
    juce::String first;
};
} // namespace

// A preset command played on MIDI just before the host restores a project (a step to the next or previous
// preset, a program change, randomize or mutate of the preset or of all) waits for the message thread, and
// does nothing once the restore has come: the restored state stays whole, parameters and envelopes, and the
// user's Next goes on from the restored preset. The project holds preset 50 with an edit, and the instance
// shows preset 50 when the command is played: a step that the restore overtook and left a trace (its target
// as the current id, or a record of a step that did not load) makes the next one skip a preset. The host
// restores on the message thread, before the command is carried out or after it, or from its own thread:
// returning before the message thread runs, right after the block while the message thread runs, or released
// as the message thread begins to carry the command out, after a pause that differs from round to round, so
// that the restore lands before, inside and after a step, a program load or a randomize.
TEST_F(ProcessorPresets, APresetCommandPlayedBeforeARestoreLeavesTheRestoreAlone)
{
    using Controller = velkor::MidiPresetControl::Controller;
    constexpr int previousController = 20, nextController = 21, randomizeController = 23,
                  randomizeAllController = 24;
    const std::pair<Controller, int> controllers[] = {{Controller::previousPreset, previousController},
                                                      {Controller::nextPreset, nextController},
                                                      {Controller::randomizePreset, randomizeController},
                                                      {Controller::randomizeAll, randomizeAllController}};
    VelkorPluginAudioProcessor p;
    p.setPlayConfigDetails(0, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    for (const auto& [controller, number] : controllers)
        p.midiPresetControl->setControllerNumber(controller, number);

    constexpr int shownPreset = 50;
    const auto shownPath = p.presetManager->getPresetFile(shownPreset).getFullPathName();
    const auto states = editedStates(p, {{shownPreset, 1234.0f}, {shownPreset, 2345.0f}});
    std::vector<std::map<juce::String, juce::String>> stateEnvelopes;
    for (const auto& [block, values] : states)
    {
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        stateEnvelopes.push_back(envelopesIn(saved));
        ASSERT_FALSE(stateEnvelopes.back().empty());
    }

    // The kind the MIDI randomize commands repeat is the one the menu chose last.
    enum class Kind
    {
        load,
        randomize,
        mutate,
        nothing
    };
    const struct
    {
        const char* what;
        std::optional<juce::MidiMessage> played;
        Kind kind;
    } commands[] = {
        {"next preset", juce::MidiMessage::controllerEvent(1, nextController, 127), Kind::load},
        {"previous preset", juce::MidiMessage::controllerEvent(1, previousController, 127), Kind::load},
        {"program change", juce::MidiMessage::programChange(1, 30), Kind::load},
        {"randomize preset", juce::MidiMessage::controllerEvent(1, randomizeController, 127),
         Kind::randomize},
        {"randomize all", juce::MidiMessage::controllerEvent(1, randomizeAllController, 127),
         Kind::randomize},
        {"mutate preset", juce::MidiMessage::controllerEvent(1, randomizeController, 127), Kind::mutate},
        {"mutate all", juce::MidiMessage::controllerEvent(1, randomizeAllController, 127), Kind::mutate},
        {"nothing", std::nullopt, Kind::nothing},
    };

    enum class Restore
    {
        onTheMessageThread,
        fromTheHostsThreadBeforeTheMessageThreadRuns,
        fromTheHostsThreadWhileTheMessageThreadRuns,
        fromTheHostsThreadAsTheCommandIsCarriedOut
    };
    const struct
    {
        const char* what;
        Restore restore;
        int rounds;
    } timings[] = {
        {"restored on the message thread right after the block (every second round once the command was "
         "carried out)",
         Restore::onTheMessageThread, test_support::heavyRounds(100)},
        {"restored from the host's thread before the message thread runs",
         Restore::fromTheHostsThreadBeforeTheMessageThreadRuns, test_support::heavyRounds(100)},
        {"restored from the host's thread right after the block while the message thread runs",
         Restore::fromTheHostsThreadWhileTheMessageThreadRuns, test_support::heavyRounds(150)},
        {"restored from the host's thread as the message thread carries the command out",
         Restore::fromTheHostsThreadAsTheCommandIsCarriedOut, test_support::heavyRounds(300)},
    };

    for (const auto& command : commands)
    {
        if (command.kind == Kind::randomize)
            p.presetManager->randomizePresetMenuButton();
        else if (command.kind == Kind::mutate)
            p.presetManager->mutatePresetMenuButton();

        for (const auto& timing : timings)
        {
            const auto what = juce::String(command.what) + ", " + timing.what;
            SCOPED_TRACE(what);
            int lost = 0, skipped = 0, astray = 0, stillShown = 0;
            juce::String firstLoss, firstSkip, firstAstray;
            for (int round = 0; round < timing.rounds; ++round)
            {
                const auto& [block, expected] = states[(size_t)round % 2];
                p.presetManager->loadPresetById(shownPreset);

                juce::MidiBuffer midi;
                for (const auto& [controller, number] : controllers)
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, number, 0), 0);
                if (command.played.has_value())
                    midi.addEvent(*command.played, 1);
                const auto play = [&] { processOneBlock(p, midi); };
                const auto restore = [&]
                { p.setStateInformation(block.getData(), static_cast<int>(block.getSize())); };
                const auto carryOut = [&] { p.midiPresetControl->dispatchPending(); };

                switch (timing.restore)
                {
                case Restore::onTheMessageThread:
                    std::thread(play).join();
                    if (round % 2 == 1)
                        carryOut();
                    restore();
                    carryOut();
                    runWhatIsPosted();
                    break;
                case Restore::fromTheHostsThreadBeforeTheMessageThreadRuns:
                    std::thread(
                        [&]
                        {
                            play();
                            restore();
                        })
                        .join();
                    carryOut();
                    runWhatIsPosted();
                    break;
                case Restore::fromTheHostsThreadWhileTheMessageThreadRuns:
                    besideTheMessageThread(
                        [&]
                        {
                            play();
                            restore();
                        },
                        [] {});
                    break;
                case Restore::fromTheHostsThreadAsTheCommandIsCarriedOut:
                {
                    std::atomic<bool> played{false};
                    Meeting meeting;
                    const auto pause = std::chrono::microseconds(round % 8 * 60);
                    besideTheMessageThread(
                        [&]
                        {
                            play();
                            played = true;
                            meeting.awaitBegin();
                            spinFor(pause);
                            restore();
                        },
                        [&]
                        {
                            while (!played.load())
                                std::this_thread::yield();
                            meeting.hold(carryOut);
                            // The restore's tree waits for the message thread: the state still names the
                            // preset the command found when the restore overtook it, and the current id
                            // names the preset the state names, whether the command loaded or not.
                            const auto path = p.presetManager->getCurrentPresetPath();
                            const auto id = p.presetManager->getCurrentPresetId();
                            stillShown += path == shownPath ? 1 : 0;
                            if (p.presetManager->getPresetFile(id).getFullPathName() != path)
                                if (astray++ == 0)
                                    firstAstray = "round " + juce::String(round) + ": the current id is " +
                                                  juce::String(id) + ", the state names " + path;
                        });
                    break;
                }
                }

                if (const auto loss = lossOf(p, expected, stateEnvelopes[(size_t)round % 2]);
                    loss.isNotEmpty())
                    if (lost++ == 0)
                        firstLoss = "round " + juce::String(round) + ": " + loss;

                // The user steps on from the restored preset.
                p.presetManager->loadNextPreset();
                if (const auto reached = p.presetManager->getCurrentPresetId(); reached != shownPreset + 1)
                    if (skipped++ == 0)
                        firstSkip = "round " + juce::String(round) + ": Next went from " +
                                    juce::String(shownPreset) + " to " + juce::String(reached);
            }
            reportRounds(what, juce::String(timing.rounds) + " rounds, " + juce::String(lost) +
                                   " restores lost, " + juce::String(skipped) + " steps skipped" +
                                   (timing.restore == Restore::fromTheHostsThreadAsTheCommandIsCarriedOut
                                        ? ", " + juce::String(stillShown) +
                                              " commands found overtaken or loading nothing, " +
                                              juce::String(astray) + " current ids astray"
                                        : juce::String()));
            EXPECT_EQ(lost, 0) << "of " << timing.rounds << " rounds; first " << firstLoss;
            EXPECT_EQ(skipped, 0) << "of " << timing.rounds << " rounds; first " << firstSkip;
            EXPECT_EQ(astray, 0) << "of " << timing.rounds << " rounds; first " << firstAstray;
        }
    }

    p.releaseResources();
}


// The user picks a preset in the editor (its menu loads the preset on the message thread) while the host
// restores a project from its own thread: the later of the two stays. A restore that comes while the load
// runs (released once the load has opened its file, after a pause that differs from round to round, so that
// it lands anywhere in the load or just after it) wins over the load; one that came before the load began
// gives way to it. The preset picked carries a long sequence, as presets made elsewhere may, so that its load
// lasts long enough for most restores to land inside it.
TEST_F(ProcessorPresets, TheLaterOfAnEditorLoadAndARestoreStays)
{
    VelkorPluginAudioProcessor p;
    const std::vector<std::pair<int, float>> restoredPresets{{7, 1234.0f}, {100, 2345.0f}};
    const auto states = editedStates(p, restoredPresets);
    constexpr int shownBefore = 20, picked = 61;
    const auto pickedFile = p.presetManager->getPresetFile(picked);
    {
        const auto xml = juce::XmlDocument::parse(pickedFile);
        ASSERT_NE(xml, nullptr);
        auto* sequence = xml->createNewChildElement("Sequence");
        for (int step = 0; step < 4000; ++step)
        {
            auto* element = sequence->createNewChildElement("Step");
            element->setAttribute("note", 36 + step % 12);
            element->setAttribute("velocity", 0.75);
        }
        ASSERT_TRUE(xml->writeTo(pickedFile));
    }
    p.presetManager->loadPresetById(picked);
    ASSERT_TRUE(p.parameters.state.getChildWithName("Sequence").isValid());
    const auto pickedValues = valuesOf(p);

    const struct
    {
        const char* what;
        bool whileTheLoadRuns;
        int rounds;
    } cases[] = {
        {"restored from the host's thread just before the load", false, test_support::heavyRounds(100)},
        {"restored from the host's thread while the load runs", true, test_support::heavyRounds(300)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int lost = 0, overlapped = 0, neverOpened = 0;
        juce::String firstLoss;
        for (int round = 0; round < c.rounds; ++round)
        {
            const auto& [block, restored] = states[(size_t)round % 2];
            p.presetManager->loadPresetById(shownBefore);
            const auto restore = [&]
            { p.setStateInformation(block.getData(), static_cast<int>(block.getSize())); };
            const auto pick = [&] { p.presetManager->loadPresetById(picked); };

            if (c.whileTheLoadRuns)
            {
                FileOpening opening(pickedFile);
                ASSERT_TRUE(opening.isWatching());
                std::atomic<bool> loading{true};
                const auto pause = std::chrono::microseconds(round % 10 * 100);
                besideTheMessageThread(
                    [&]
                    {
                        neverOpened += opening.await(30000) ? 0 : 1;
                        spinFor(pause);
                        overlapped += loading.load() ? 1 : 0;
                        restore();
                    },
                    [&]
                    {
                        pick();
                        loading = false;
                    });
            }
            else
            {
                std::thread(restore).join();
                pick();
                runWhatIsPosted();
            }

            const auto& expected = c.whileTheLoadRuns ? restored : pickedValues;
            const auto expectedId = c.whileTheLoadRuns ? restoredPresets[(size_t)round % 2].first : picked;
            auto loss = lossOf(p, expected);
            if (p.presetManager->getCurrentPresetId() != expectedId)
                loss << " (shown: " << p.presetManager->getCurrentPresetId() << ")";
            if (loss.isNotEmpty())
                if (lost++ == 0)
                    firstLoss = "round " + juce::String(round) + ": " + loss;
        }
        reportRounds(c.what, juce::String(c.rounds) + " rounds, " + juce::String(lost) + " lost" +
                                 (c.whileTheLoadRuns ? ", " + juce::String(overlapped) +
                                                           " restores began before the load returned"
                                                     : juce::String()));
        EXPECT_EQ(neverOpened, 0) << "the load never opened its file";
        EXPECT_EQ(lost, 0) << "of " << c.rounds << " rounds; first " << firstLoss;
    }
}

// JUCE's wrapper tells the host nothing of the values a restore sets while the restore is under way, so the
// host may still hold the values of a preset loaded before it (and hand them back later). Once the restore is
// over, the host hears again, from the message thread, each value it was told since the last restore or save:
// those the restore changed, and those told again after the restore before (a copy of which the host may
// still hand back). After a save, a restore tells it nothing it left alone: a value it did not change may be
// one the host has just set.
TEST_F(ProcessorPresets, OnceARestoreIsOverTheHostHearsTheValuesItChanged)
{
    struct Host : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            if (listening.load())
                heard.push_back({index, value, juce::MessageManager::existsAndIsCurrentThread()});
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

        struct Heard
        {
            int index;
            float value;
            bool onTheMessageThread;
        };
        std::atomic<bool> listening{false};
        std::vector<Heard> heard;
    };

    VelkorPluginAudioProcessor p;
    const auto states = twoEditedStates(p);
    const auto& parameters = p.getParameters();
    Host host;
    p.addListener(&host);

    const struct
    {
        const char* what;
        int presetBefore;
        bool fromAnotherThread;
    } cases[] = {
        {"another preset, restored on the message thread", 20, false},
        {"another preset, restored from another thread", 20, true},
        {"the same state again after a save, restored from another thread", -1, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto& [block, expected] = states[1];
        if (c.presetBefore > 0)
            p.presetManager->loadPresetById(c.presetBefore);
        else
        {
            juce::MemoryBlock saved;
            p.getStateInformation(saved);
        }
        runWhatIsPosted();
        std::vector<float> before;
        for (auto* parameter : parameters)
            before.push_back(parameter->getValue());

        if (c.fromAnotherThread)
            restoreOnAnotherThread(p, block);
        else
            p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        host.listening = true;
        runWhatIsPosted();
        host.listening = false;
        ASSERT_EQ(differences(valuesOf(p), expected), "");

        for (int index = 0; index < parameters.size(); ++index)
        {
            SCOPED_TRACE("parameter " + juce::String(index));
            const auto isThis = [index](const Host::Heard& one) { return one.index == index; };
            const auto last = std::find_if(host.heard.rbegin(), host.heard.rend(), isThis);
            if (parameters[index]->getValue() == before[(size_t)index])
            {
                EXPECT_EQ(last, host.heard.rend()) << "a value the restore left alone was reported";
                continue;
            }
            ASSERT_NE(last, host.heard.rend()) << "the host never heard the restored value";
            EXPECT_EQ(last->value, parameters[index]->getValue());
            EXPECT_TRUE(last->onTheMessageThread);
        }
        host.heard.clear();
    }

    p.removeListener(&host);
}

// A host saves on its own thread while the message thread loads presets (a program change, the editor's
// preset menu): every save holds one whole preset, never one half loaded, and never an older one than the
// host saw arrive: having seen the attack time of a preset, the host saves that preset or the one after it.
TEST_F(ProcessorPresets, ASaveWhileAPresetLoadsHoldsTheWholePresetTheHostSawArrive)
{
    VelkorPluginAudioProcessor p;
    const int presets[] = {7, 100, 61};
    std::vector<Values> loaded;
    for (const int preset : presets)
    {
        p.presetManager->loadPresetById(preset);
        loaded.push_back(valuesOf(p));
    }
    for (size_t i = 0; i < loaded.size(); ++i)
        ASSERT_NE(loaded[i]["attack_time"], loaded[(i + 1) % loaded.size()]["attack_time"]);

    // Load number n loads presets[n % 3]; loadsBegun counts the loads begun.
    constexpr int loads = 600;
    std::atomic<int> loadsBegun{0};
    struct Save
    {
        int loadsBegunBefore = 0, loadsBegunAfter = 0;
        float seen = 0.0f; // the attack time the host saw just before saving
        juce::MemoryBlock block;
    };
    std::vector<Save> saves;
    std::thread host(
        [&]
        {
            while (loadsBegun.load() < loads)
            {
                Save save;
                save.loadsBegunBefore = loadsBegun.load();
                save.seen = plain(p, "attack_time");
                p.getStateInformation(save.block);
                save.loadsBegunAfter = loadsBegun.load();
                saves.push_back(std::move(save));
            }
        });

    for (int load = 0; load < loads; ++load)
    {
        loadsBegun = load + 1;
        p.presetManager->loadPresetById(presets[load % 3]);
    }
    host.join();

    // The load of the three last begun whose preset has the values; -1 when none has them.
    const auto loadWith = [&](int loadsBegunBefore, const std::function<bool(const Values&)>& holds)
    {
        for (int load = loadsBegunBefore - 1; load >= std::max(0, loadsBegunBefore - 3); --load)
            if (holds(loaded[(size_t)load % 3]))
                return load;
        return -1;
    };

    int halfLoaded = 0, older = 0, judged = 0;
    juce::String firstHalf;
    for (const auto& save : saves)
    {
        const auto values = valuesIn(save.block);
        const auto holds = [&](const Values& preset) { return differences(values, preset).isEmpty(); };
        if (std::none_of(loaded.begin(), loaded.end(), holds))
        {
            if (halfLoaded++ == 0)
                firstHalf = differences(values, loaded[0]);
            continue;
        }
        // With at most one load begun while the host looked and saved, the three last loads tell which
        // preset it saw and which it saved.
        if (save.loadsBegunAfter - save.loadsBegunBefore > 1 || save.loadsBegunBefore < 3)
            continue;
        const auto saved = loadWith(save.loadsBegunAfter, holds);
        ++judged;
        const auto seen = loadWith(save.loadsBegunBefore, [&](const Values& preset)
                                   { return std::abs(preset.at("attack_time") - save.seen) < 0.01f; });
        if (seen > saved)
            ++older;
    }
    ASSERT_GT(judged, 10) << "of " << saves.size() << " saves";
    EXPECT_EQ(halfLoaded, 0) << "of " << saves.size() << " saves; the first differs from preset 7 in "
                             << firstHalf;
    EXPECT_EQ(older, 0) << "of " << judged << " saves held an older preset than the one seen";
}

namespace
{
/** Whether the thread of this process with that id sleeps (waits for a lock, say): it is not running nor
   ready to run. */
bool isAsleep(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the name, which is in parentheses and may hold blanks.
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

/** Runs the callable once, on the message thread, at the first parameter notice it hears there while armed.
 */
class AtTheFirstValueSet : private juce::AudioProcessorListener
{
public:
    AtTheFirstValueSet(juce::AudioProcessor& processorToWatch, std::function<void()> callable)
        : processor(processorToWatch), call(std::move(callable))
    {
        processor.addListener(this);
    }
    ~AtTheFirstValueSet() override { processor.removeListener(this); }

    std::atomic<bool> armed{false};
    bool hasRun() const { return ran; }

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread() || !armed.exchange(false))
            return;
        ran = true;
        call();
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::function<void()> call;
    bool ran = false;
};
} // namespace

namespace
{
/** The controllers that randomize the preset and randomize all. */
constexpr int randomizeController = 23, randomizeAllController = 24;

/** Prepares the processor to play and has the two controllers randomize. */
void playWithRandomizeControllers(VelkorPluginAudioProcessor& p)
{
    using Controller = velkor::MidiPresetControl::Controller;
    p.setPlayConfigDetails(0, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    p.midiPresetControl->setControllerNumber(Controller::randomizePreset, randomizeController);
    p.midiPresetControl->setControllerNumber(Controller::randomizeAll, randomizeAllController);
}
} // namespace

// A randomize or mutate played on MIDI sets its values on the message thread; while it does, the host
// restores a project from its own thread (the restore is counted and waits for the randomize), and then the
// host's automation sets the master volume, which the randomize leaves alone. The restore goes over every
// value the randomize set and keeps the automation, which came after it: held and saved.
TEST_F(ProcessorPresets, ARestoreThatOvertakesARandomizeKeepsTheValuesSetAfterIt)
{
    VelkorPluginAudioProcessor p;
    playWithRandomizeControllers(p);
    const auto states = twoEditedStates(p);
    auto& volume = *p.parameters.getParameter("master_volume");

    const struct
    {
        const char* what;
        int controller;
        bool mutate;
    } commands[] = {
        {"randomize preset", randomizeController, false},
        {"randomize all", randomizeAllController, false},
        {"mutate preset", randomizeController, true},
        {"mutate all", randomizeAllController, true},
    };

    for (const auto& command : commands)
    {
        SCOPED_TRACE(command.what);
        if (command.mutate)
            p.presetManager->mutatePresetMenuButton();
        else
            p.presetManager->randomizePresetMenuButton();

        constexpr int rounds = 20;
        Losses losses;
        for (int round = 0; round < rounds; ++round)
        {
            const auto& [block, restored] = states[(size_t)round % 2];
            p.presetManager->loadPresetById(50);
            const auto automated = round % 2 == 0 ? 0.2f : 0.9f;

            std::atomic<pid_t> restoreThread{0};
            std::thread host;
            AtTheFirstValueSet duringTheRandomize(
                p,
                [&]
                {
                    p.programToLoad = 999; // a restore clears it right before it is counted
                    host = std::thread(
                        [&]
                        {
                            restoreThread = gettid();
                            p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
                        });
                    while (restoreThread.load() == 0 || p.programToLoad.load() != 0 ||
                           !isAsleep(restoreThread.load()))
                        std::this_thread::yield();
                    std::thread([&] { volume.setValueNotifyingHost(automated); }).join();
                });

            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::controllerEvent(1, command.controller, 0), 0);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, command.controller, 127), 1);
            processOneBlockOnAnotherThread(p, midi);
            duringTheRandomize.armed = true;
            p.midiPresetControl->dispatchPending();
            duringTheRandomize.armed = false;
            ASSERT_TRUE(duringTheRandomize.hasRun()) << "the randomize set nothing";
            host.join();
            runWhatIsPosted();

            auto expected = restored;
            expected["master_volume"] = volume.convertFrom0to1(automated);
            auto loss = lossOf(p, expected);
            losses.note(round, loss);
        }
        losses.expectNone(command.what, rounds);
    }
    p.releaseResources();
}

// A controller sends a preset command on MIDI and, in the next block, before the message thread has carried
// the command out, a value for a parameter: the host's automation, or a controller learned for the parameter
// (which the message thread sets before it carries the command out).
// The load the command asked for (a program change, the load-preset controller, the next- and previous-preset
// controllers) keeps that value, as a program request of the host's keeps the values set after it; every
// other parameter holds the preset's value. Quiet and beside busy loops.
TEST_F(ProcessorPresets, ALoadPlayedOnMidiKeepsTheValuesSetAfterItWasPlayed)
{
    using Controller = velkor::MidiPresetControl::Controller;
    constexpr int loadController = 20, nextController = 21, previousController = 22, learnedController = 25;
    VelkorPluginAudioProcessor p;
    p.setPlayConfigDetails(0, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    p.midiPresetControl->setControllerNumber(Controller::loadPreset, loadController);
    p.midiPresetControl->setControllerNumber(Controller::nextPreset, nextController);
    p.midiPresetControl->setControllerNumber(Controller::previousPreset, previousController);
    p.canvasState.mapMidiController(learnedController, "attack_time");
    auto& attack = *p.parameters.getParameter("attack_time");

    constexpr int shownPreset = 50;
    std::map<int, Values> presets;
    for (const int id : {30, shownPreset - 1, shownPreset + 1})
    {
        p.presetManager->loadPresetById(id);
        presets[id] = valuesOf(p);
    }

    const struct
    {
        const char* what;
        juce::MidiMessage played;
        int loads;
    } commands[] = {
        {"program change", juce::MidiMessage::programChange(1, 30), 30},
        {"load-preset controller", juce::MidiMessage::controllerEvent(1, loadController, 30), 30},
        {"next-preset controller", juce::MidiMessage::controllerEvent(1, nextController, 127),
         shownPreset + 1},
        {"previous-preset controller", juce::MidiMessage::controllerEvent(1, previousController, 127),
         shownPreset - 1},
    };

    for (const bool learned : {false, true})
        for (const auto& command : commands)
            for (const int busyLoops : {0, 3})
            {
                const auto what = juce::String(command.what) + ", then " +
                                  (learned ? "a learned controller" : "the host's automation") + ", " +
                                  juce::String(busyLoops) + " busy loops beside";
                SCOPED_TRACE(what);
                const test_support::BusyLoops busy(busyLoops);
                constexpr int rounds = 20;
                Losses losses;
                for (int round = 0; round < rounds; ++round)
                {
                    p.presetManager->loadPresetById(shownPreset);
                    const int controllerValue = 20 + round * 4;
                    const auto later = attack.convertFrom0to1((float)controllerValue / 127.0f);

                    std::thread(
                        [&]
                        {
                            juce::AudioBuffer<float> output(2, 256);
                            juce::MidiBuffer first, next;
                            for (const int controller : {nextController, previousController})
                                first.addEvent(juce::MidiMessage::controllerEvent(1, controller, 0), 0);
                            first.addEvent(command.played, 1);
                            output.clear();
                            p.processBlock(output, first);
                            if (learned)
                                next.addEvent(
                                    juce::MidiMessage::controllerEvent(1, learnedController, controllerValue),
                                    0);
                            else
                                attack.setValueNotifyingHost((float)controllerValue / 127.0f);
                            output.clear();
                            p.processBlock(output, next);
                        })
                        .join();
                    // The learned value reaches the parameter on the message thread at the mapper's next
                    // turn: here before the command is carried out, which is when a load could go over it.
                    if (learned)
                        p.canvasState.getMidiMapper().applyPendingValues();
                    runWhatIsPosted();
                    pumpUntil([&] { return p.presetManager->getCurrentPresetId() == command.loads; }, 10000);
                    runWhatIsPosted();

                    auto expected = presets.at(command.loads);
                    expected["attack_time"] = later;
                    auto loss = lossOf(p, expected);
                    if (p.presetManager->getCurrentPresetId() != command.loads)
                        loss << " (shown: " << p.presetManager->getCurrentPresetId() << ")";
                    losses.note(round, loss);
                }
                losses.expectNone(what, rounds);
            }
    p.releaseResources();
}

// A controller learned for the attack is played, and a program change with it in one block or in the next
// one: the program's load was asked for after the controller's value was played, so the program's attack is
// held, whichever of the mapper's turn and the load the message thread takes first. Played the other way
// round (the program change, then the controller in the next block), the controller's value is newer and
// stays. Quiet and beside busy loops.
TEST_F(ProcessorPresets, ALearnedControllerPlayedBeforeAProgramChangeGivesWayToIt)
{
    constexpr int learnedController = 25, program = 30, shownPreset = 50;
    VelkorPluginAudioProcessor p;
    p.setPlayConfigDetails(0, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    p.canvasState.mapMidiController(learnedController, "attack_time");
    auto& attack = *p.parameters.getParameter("attack_time");
    p.presetManager->loadPresetById(program);
    const auto programValues = valuesOf(p);

    enum class Order
    {
        inOneBlock,
        inTwoBlocks,
        programChangeFirst
    };
    const struct
    {
        const char* what;
        Order order;
    } orders[] = {
        {"the controller, then the program change in the same block", Order::inOneBlock},
        {"the controller, then the program change in the next block", Order::inTwoBlocks},
        {"the program change, then the controller in the next block", Order::programChangeFirst},
    };

    for (const auto& order : orders)
        for (const bool mapperFirst : {true, false})
            for (const int busyLoops : {0, 3})
            {
                const auto what = juce::String(order.what) +
                                  (mapperFirst ? ", the mapper's turn first" : ", the load first") + ", " +
                                  juce::String(busyLoops) + " busy loops beside";
                SCOPED_TRACE(what);
                const test_support::BusyLoops busy(busyLoops);
                constexpr int rounds = 20;
                Losses losses;
                for (int round = 0; round < rounds; ++round)
                {
                    p.presetManager->loadPresetById(shownPreset);
                    const int controllerValue = 20 + round * 4;
                    const auto controlled = attack.convertFrom0to1((float)controllerValue / 127.0f);
                    const auto controller =
                        juce::MidiMessage::controllerEvent(1, learnedController, controllerValue);
                    const auto programChange = juce::MidiMessage::programChange(1, program);

                    std::thread(
                        [&]
                        {
                            juce::MidiBuffer first, next;
                            if (order.order == Order::programChangeFirst)
                            {
                                first.addEvent(programChange, 0);
                                next.addEvent(controller, 0);
                            }
                            else
                            {
                                first.addEvent(controller, 0);
                                (order.order == Order::inOneBlock ? first : next).addEvent(programChange, 1);
                            }
                            processOneBlock(p, first);
                            processOneBlock(p, next);
                        })
                        .join();

                    if (mapperFirst)
                        p.canvasState.getMidiMapper().applyPendingValues();
                    p.midiPresetControl->dispatchPending();
                    p.canvasState.getMidiMapper().applyPendingValues();
                    runWhatIsPosted();

                    auto expected = programValues;
                    if (order.order == Order::programChangeFirst)
                        expected["attack_time"] = controlled;
                    auto loss = lossOf(p, expected);
                    losses.note(round, loss);
                }
                losses.expectNone(what, rounds);
            }
    p.releaseResources();
}

// A randomize or mutate played on MIDI sets its values on the message thread. While it does, the host's
// automation sets, from its own thread, parameters that the command reaches later: each value the host set
// after the command began is held and saved, quiet and beside busy loops. With a restore asked for meanwhile
// (it waits for the command and then goes over it), the automation set after the restore was asked for is
// kept too.
TEST_F(ProcessorPresets, ARandomizeNeverStoresOverHostValuesSetAfterItBegan)
{
    VelkorPluginAudioProcessor p;
    playWithRandomizeControllers(p);
    const auto states = twoEditedStates(p);

    // The parameters a randomize reaches, in the order it reaches them, but for the few it may set again to
    // keep the sound audible.
    std::vector<juce::RangedAudioParameter*> reached;
    const auto excluded = PresetManager::readExcludedParameters();
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (!excluded.contains(ranged->paramID) &&
                !juce::StringArray{"kick_bypass", "layer_bypass", "p5_level", "layer_level"}.contains(
                    ranged->paramID))
                reached.push_back(ranged);
    ASSERT_GE(reached.size(), 4u);

    const struct
    {
        const char* what;
        int controller;
        bool mutate;
    } commands[] = {
        {"randomize preset", randomizeController, false},
        {"randomize all", randomizeAllController, false},
        {"mutate preset", randomizeController, true},
    };

    for (const bool withRestore : {false, true})
        for (const auto& command : commands)
            for (const int busyLoops : {0, 3})
            {
                const auto what = juce::String(command.what) +
                                  (withRestore ? ", a restore asked for meanwhile" : "") + ", " +
                                  juce::String(busyLoops) + " busy loops beside";
                SCOPED_TRACE(what);
                if (command.mutate)
                    p.presetManager->mutatePresetMenuButton();
                else
                    p.presetManager->randomizePresetMenuButton();
                const test_support::BusyLoops busy(busyLoops);

                constexpr int rounds = 20;
                Losses losses;
                for (int round = 0; round < rounds; ++round)
                {
                    const auto& [block, restored] = states[(size_t)round % 2];
                    p.presetManager->loadPresetById(50);

                    // The host automates every parameter the command reaches after its first, last first, on
                    // its own thread while the command goes on.
                    Values automated;
                    std::thread host, automation;
                    std::atomic<pid_t> restoreThread{0};
                    AtTheFirstValueSet duringTheRandomize(
                        p,
                        [&]
                        {
                            if (withRestore)
                            {
                                host = std::thread(
                                    [&]
                                    {
                                        restoreThread = gettid();
                                        p.setStateInformation(block.getData(),
                                                              static_cast<int>(block.getSize()));
                                    });
                                while (restoreThread.load() == 0 || !isAsleep(restoreThread.load()))
                                    std::this_thread::yield();
                            }
                            // Values the parameters do not hold yet: a value equal to the one held sets
                            // nothing.
                            for (size_t i = reached.size(); i-- > 1;)
                                for (size_t shift = 0; shift < 10; ++shift)
                                {
                                    const auto value = reached[i]->convertFrom0to1(
                                        (float)((i * 7 + (size_t)round + shift) % 10) / 10.0f + 0.05f);
                                    automated[reached[i]->paramID] = value;
                                    if (value != reached[i]->convertFrom0to1(reached[i]->getValue()))
                                        break;
                                }
                            automation = std::thread(
                                [&]
                                {
                                    for (size_t i = reached.size(); i-- > 1;)
                                        reached[i]->setValueNotifyingHost(
                                            reached[i]->convertTo0to1(automated[reached[i]->paramID]));
                                });
                            if (withRestore)
                                automation.join();
                        });

                    juce::MidiBuffer midi;
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, command.controller, 0), 0);
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, command.controller, 127), 1);
                    processOneBlockOnAnotherThread(p, midi);
                    duringTheRandomize.armed = true;
                    p.midiPresetControl->dispatchPending();
                    duringTheRandomize.armed = false;
                    ASSERT_TRUE(duringTheRandomize.hasRun()) << "the randomize set nothing";
                    if (automation.joinable())
                        automation.join();
                    if (host.joinable())
                        host.join();
                    runWhatIsPosted();

                    Values now = valuesOf(p), expected;
                    if (withRestore)
                        expected = restored;
                    for (const auto& [id, value] : automated)
                        expected[id] = value;
                    if (!withRestore)
                        for (const auto& [id, value] : now)
                            expected.emplace(id, value);
                    juce::MemoryBlock saved;
                    p.getStateInformation(saved);
                    auto loss = differences(now, expected);
                    if (const auto differing = differences(valuesIn(saved), expected); differing.isNotEmpty())
                        loss << " (saved: " << differing << ")";
                    losses.note(round, loss);
                }
                losses.expectNone(what, rounds);
            }
    p.releaseResources();
}

namespace
{
/** The parameters a randomize of the preset reaches, in the order it reaches them, but for the few it may set
    again to keep the sound audible. */
std::vector<juce::RangedAudioParameter*> reachedByARandomize(VelkorPluginAudioProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> reached;
    const auto excluded = PresetManager::readExcludedParameters();
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (!excluded.contains(ranged->paramID) &&
                !juce::StringArray{"kick_bypass", "layer_bypass", "p5_level", "layer_level"}.contains(
                    ranged->paramID))
                reached.push_back(ranged);
    return reached;
}

/** A plain value of the parameter that it does not hold now, picked by the seed among ten normalised values
    (tenths from the offset on). */
float anotherValue(const juce::RangedAudioParameter& parameter, size_t seed, float offset = 0.05f)
{
    float value = 0.0f;
    for (size_t shift = 0; shift < 10; ++shift)
    {
        value = parameter.convertFrom0to1((float)((seed + shift) % 10) / 10.0f + offset);
        if (value != parameter.convertFrom0to1(parameter.getValue()))
            break;
    }
    return value;
}
} // namespace

// A command sets many values: from the editor (the triggers "Randomize Preset" and "Randomize All"), from the
// preset menu (Randomize, Mutate), from a sub-preset menu (Randomize, Mutate, a sub-preset file chosen) or
// played on MIDI (the randomize-preset and randomize-all controllers). Each counts as set when it was sent.
// The host's automation sets, from its own thread, the parameters the command reaches after its first:
// right after the command set its first value (the host's thread done before the command goes on), over and
// over while the command goes on (the host's thread beside it), or, for a command played on MIDI, after it
// was played and before the message thread carries it out. Every value the host set after the command was
// sent is held and saved, quiet and beside eight busy loops.
TEST_F(ProcessorPresets, ACommandNeverStoresOverHostValuesSetAfterItWasSent)
{
    VelkorPluginAudioProcessor p;
    playWithRandomizeControllers(p);

    const auto reached = reachedByARandomize(p);
    ASSERT_GE(reached.size(), 4u);
    juce::StringArray reachedIds;
    for (const auto* parameter : reached)
        reachedIds.add(parameter->paramID);

    // A sub-preset of every parameter a randomize reaches, loaded and randomized in the same order.
    velkor::SubPresetManager::Settings settings;
    settings.presetRootFolder = home.getFolder().getChildFile("Sub Presets");
    settings.parameterListResourceName = "listed_txt";
    settings.randomizeListResourceName = "listed_txt";
    velkor::SubPresetManager subPresets(p.parameters, &p.getParameterTree(), p.sharedState.get(),
                                        &p.envelopeGenerators, settings);
    subPresets.setResourceLookup(
        [&](const juce::String& name)
        { return name == "listed_txt" ? reachedIds.joinIntoString("\n") : juce::String(); });
    const auto subPresetFile = settings.presetRootFolder.getChildFile("chosen.subpreset");
    ASSERT_TRUE(settings.presetRootFolder.createDirectory());

    enum class Timing
    {
        rightAfterTheFirstValue,
        besideTheCommand,
        beforeItIsCarriedOut // only for a command played on MIDI
    };
    const struct
    {
        const char* what;
        Timing timing;
    } timings[] = {
        {"right after its first value", Timing::rightAfterTheFirstValue},
        {"beside it", Timing::besideTheCommand},
        {"after it was played, before it is carried out", Timing::beforeItIsCarriedOut},
    };

    const struct
    {
        const char* what;
        std::function<void()> send; // on the message thread; none for a command played on MIDI
        int controller;
    } commands[] = {
        {"the trigger Randomize Preset", [&] { p.runTrigger("Randomize Preset"); }, 0},
        {"the trigger Randomize All", [&] { p.runTrigger("Randomize All"); }, 0},
        {"the preset menu's Randomize", [&] { p.presetManager->randomizePresetMenuButton(); }, 0},
        {"the preset menu's Mutate", [&] { p.presetManager->mutatePresetMenuButton(); }, 0},
        {"the sub-preset menu's Randomize", [&] { subPresets.randomizeMenuButton(); }, 0},
        {"the sub-preset menu's Mutate", [&] { subPresets.mutateMenuButton(); }, 0},
        {"a sub-preset file chosen", [&] { subPresets.loadPresetFile(subPresetFile); }, 0},
        {"the randomize-preset controller", {}, randomizeController},
        {"the randomize-all controller", {}, randomizeAllController},
    };

    for (const auto& command : commands)
        for (const auto& timing : timings)
            for (const int busyLoops : {0, 8})
            {
                const bool played = command.send == nullptr;
                if (timing.timing == Timing::beforeItIsCarriedOut && !played)
                    continue;
                const auto what = juce::String(command.what) + ", the host's values " + timing.what + ", " +
                                  juce::String(busyLoops) + " busy loops beside";
                SCOPED_TRACE(what);
                // A command played on MIDI randomizes with the amount the menu left.
                p.presetManager->randomizePresetMenuButton();
                const test_support::BusyLoops busy(busyLoops);

                constexpr int rounds = 20;
                Losses losses;
                for (int round = 0; round < rounds; ++round)
                {
                    p.presetManager->loadPresetById(50);

                    // The sub-preset file differs from the preset in every value.
                    juce::String text = "<Parameters presetPath=\"\" version=\"2.0.0020\">";
                    for (size_t i = 0; i < reached.size(); ++i)
                        text << "<PARAM id=\"" << reached[i]->paramID << "\" value=\""
                             << anotherValue(*reached[i], i * 3 + (size_t)round) << "\"/>";
                    ASSERT_TRUE(subPresetFile.replaceWithText(text + "</Parameters>"));

                    // The host automates every parameter the command reaches after its first, last first:
                    // once (right after the first value, or after the command was played), or over and over
                    // from before the command begins until it is over (beside it), where only the values it
                    // set once the command had begun count. Over and over, it sets only values of its own,
                    // which it was never told: those of the parameters without steps that neither a
                    // sub-preset file nor a draw gives.
                    Values automated;
                    const auto automateOnce = [&]
                    {
                        for (size_t i = reached.size(); i-- > 1;)
                        {
                            automated[reached[i]->paramID] = anotherValue(*reached[i], i * 7 + (size_t)round);
                            reached[i]->setValueNotifyingHost(
                                reached[i]->convertTo0to1(automated[reached[i]->paramID]));
                        }
                    };
                    std::atomic<bool> began{false}, over{false};
                    const auto automateBeside = [&]
                    {
                        for (size_t pass = 0; !over.load(); ++pass)
                            for (size_t i = reached.size(); i-- > 1 && !over.load();)
                            {
                                if (reached[i]->getNormalisableRange().interval > 0.0f)
                                    continue;
                                const bool afterItBegan = began.load();
                                const auto value = anotherValue(*reached[i], i * 7 + pass, 0.07f);
                                reached[i]->setValueNotifyingHost(reached[i]->convertTo0to1(value));
                                if (afterItBegan)
                                    automated[reached[i]->paramID] = value;
                                else
                                    automated.erase(reached[i]->paramID);
                            }
                    };

                    std::thread automation;
                    AtTheFirstValueSet atTheFirstValue(p,
                                                       [&]
                                                       {
                                                           began = true;
                                                           if (timing.timing ==
                                                               Timing::rightAfterTheFirstValue)
                                                               std::thread(automateOnce).join();
                                                       });

                    if (played)
                    {
                        juce::MidiBuffer midi;
                        midi.addEvent(juce::MidiMessage::controllerEvent(1, command.controller, 0), 0);
                        midi.addEvent(juce::MidiMessage::controllerEvent(1, command.controller, 127), 1);
                        processOneBlockOnAnotherThread(p, midi);
                        if (timing.timing == Timing::beforeItIsCarriedOut)
                            std::thread(automateOnce).join();
                    }
                    if (timing.timing == Timing::besideTheCommand)
                        automation = std::thread(automateBeside);
                    atTheFirstValue.armed = true;
                    if (played)
                        p.midiPresetControl->dispatchPending();
                    else
                        command.send();
                    atTheFirstValue.armed = false;
                    over = true;
                    if (automation.joinable())
                        automation.join();
                    ASSERT_TRUE(atTheFirstValue.hasRun()) << "the command set nothing";
                    runWhatIsPosted();

                    losses.note(round, lossOf(p, automated));
                }
                losses.expectNone(what, rounds);
            }
    p.releaseResources();
}

// Two MIDI events of one block take their times in the order they were played: of a program change and a
// controller learned for the attack, the later in the block holds the attack (the program's load holds every
// other value), also when both lie at one sample position; the same for a randomize and the learned
// controller. A learned controller that sends the value held, played after a program change, counts as set
// all the same: the attack stays at that value. Whichever of the mapper's turn and the command the message
// thread takes first; quiet and beside eight busy loops.
TEST_F(ProcessorPresets, OfTwoMidiEventsInOneBlockTheLaterOneHolds)
{
    using Controller = velkor::MidiPresetControl::Controller;
    constexpr int learnedController = 25, randomizeController = 23, program = 30, shownPreset = 50;
    constexpr float drawn = 0.37f;
    VelkorPluginAudioProcessor p;
    p.setPlayConfigDetails(0, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    p.canvasState.mapMidiController(learnedController, "attack_time");
    p.midiPresetControl->setControllerNumber(Controller::randomizePreset, randomizeController);
    p.presetManager->setRandomSource([] { return drawn; });
    p.presetManager->randomAmount = PresetManager::randomizeAmount;
    auto& attack = *p.parameters.getParameter("attack_time");
    p.presetManager->loadPresetById(program);
    const auto programValues = valuesOf(p);

    enum class Event
    {
        programChange,
        learned,       // the learned controller, with a value the attack does not hold
        learnedAsHeld, // the learned controller, with the value the attack holds when it is played
        randomize
    };
    enum class Holds
    {
        program,
        learned,
        randomize
    };
    struct Played
    {
        Event event;
        int position;
    };
    const struct
    {
        const char* what;
        std::vector<Played> first, next;
        Holds holds;
    } cases[] = {
        {"a program change, then the controller",
         {{Event::programChange, 0}, {Event::learned, 10}},
         {},
         Holds::learned},
        {"the controller, then a program change",
         {{Event::learned, 0}, {Event::programChange, 10}},
         {},
         Holds::program},
        {"a program change, then the controller, at one position",
         {{Event::programChange, 5}, {Event::learned, 5}},
         {},
         Holds::learned},
        {"the controller, then a program change, at one position",
         {{Event::learned, 5}, {Event::programChange, 5}},
         {},
         Holds::program},
        {"a randomize, then the controller",
         {{Event::randomize, 0}, {Event::learned, 10}},
         {},
         Holds::learned},
        {"the controller, then a randomize",
         {{Event::learned, 0}, {Event::randomize, 10}},
         {},
         Holds::randomize},
        {"a program change, then the controller at the value held",
         {{Event::programChange, 0}, {Event::learnedAsHeld, 10}},
         {},
         Holds::learned},
        {"a program change, then the controller at the value held in the next block",
         {{Event::programChange, 0}},
         {{Event::learnedAsHeld, 0}},
         Holds::learned},
    };

    for (const auto& c : cases)
        for (const bool mapperFirst : {true, false})
            for (const int busyLoops : {0, 8})
            {
                const auto what = juce::String(c.what) +
                                  (mapperFirst ? ", the mapper's turn first" : ", the command first") + ", " +
                                  juce::String(busyLoops) + " busy loops beside";
                SCOPED_TRACE(what);
                const test_support::BusyLoops busy(busyLoops);
                constexpr int rounds = 20;
                Losses losses;
                for (int round = 0; round < rounds; ++round)
                {
                    p.presetManager->loadPresetById(shownPreset);
                    const int controllerValue = 20 + round * 4;
                    const auto controlled =
                        (float)controllerValue * fenwood::MidiParameterMapper::controllerScale;
                    const auto asHeld = [&](const std::vector<Played>& events)
                    {
                        return std::any_of(events.begin(), events.end(),
                                           [](const Played& e) { return e.event == Event::learnedAsHeld; });
                    };
                    // The value the controller sends is the attack's when it is played (the program's load
                    // comes later, on the message thread).
                    if (asHeld(c.first) || asHeld(c.next))
                        attack.setValueNotifyingHost(controlled);

                    const auto fill = [&](const std::vector<Played>& events)
                    {
                        juce::MidiBuffer midi;
                        for (const auto& e : events)
                            switch (e.event)
                            {
                            case Event::programChange:
                                midi.addEvent(juce::MidiMessage::programChange(1, program), e.position);
                                break;
                            case Event::learned:
                            case Event::learnedAsHeld:
                                midi.addEvent(
                                    juce::MidiMessage::controllerEvent(1, learnedController, controllerValue),
                                    e.position);
                                break;
                            case Event::randomize:
                                midi.addEvent(juce::MidiMessage::controllerEvent(1, randomizeController, 0),
                                              e.position);
                                midi.addEvent(juce::MidiMessage::controllerEvent(1, randomizeController, 127),
                                              e.position);
                                break;
                            }
                        return midi;
                    };
                    std::thread(
                        [&]
                        {
                            auto first = fill(c.first);
                            processOneBlock(p, first);
                            auto next = fill(c.next);
                            processOneBlock(p, next);
                        })
                        .join();

                    if (mapperFirst)
                        p.canvasState.getMidiMapper().applyPendingValues();
                    p.midiPresetControl->dispatchPending();
                    p.canvasState.getMidiMapper().applyPendingValues();
                    runWhatIsPosted();

                    Values expected;
                    if (c.holds == Holds::randomize)
                        expected["attack_time"] =
                            attack.convertFrom0to1(attack.convertTo0to1(attack.convertFrom0to1(drawn)));
                    else if (c.holds == Holds::learned)
                        expected["attack_time"] = attack.convertFrom0to1(controlled);
                    if (c.holds == Holds::program || c.first.front().event == Event::programChange)
                        for (const auto& [id, value] : programValues)
                            expected.emplace(id, value);
                    losses.note(round, lossOf(p, expected));
                }
                losses.expectNone(what, rounds);
            }
    p.releaseResources();
}
