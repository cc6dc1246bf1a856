#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "DirectVst3Host.h"
#include "HostedInstance.h"
#include "support/HeapHooks.h"
#include "support/JuceTestEnvironment.h"
#include "support/NotePeak.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** One host parameter as the host must see it: its id, name, unit and the text of its default value. */
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
    const char* label;
};

// clang-format off
const ExpectedParameter expectedParameters[] = {
    {"attack_time", "Attack", "1000.00", "ms"},
    {"decay_time", "Decay", "1000.00", "ms"},
    {"decay_crosspoint", "Cross-Point", "0.20", "%"},
    {"framesize", "Framesize", "2048.00", ""},
    {"legato", "Legato", "On", ""},
    {"smooth", "Smooth", "0.00", "ms"},
    {"reset_oscillators", "Reset Oscillators", "1.00", ""},
    {"velocity_depth", "Velocity Depth", "0.00", ""},
    {"p1_punch", "Punch", "0.59", ""},
    {"t1_pitch", "Kick Pitch", "0.00", ""},
    {"stereo_mode", "Stereo Mode", "Kick & Layer", ""},
    {"stereo_width", "Width", "0.00", ""},
    {"master_pitch", "Master Pitch", "0.00", ""},
    {"kick_bypass", "Kick Bypass", "1.00", ""},
    {"master_volume", "Master Volume", "0.50", ""},
    {"layer_bypass", "Layer Bypass", "1.00", ""},
    {"p2_wt_pos", "Wavetable Position", "0.00", ""},
    {"glide", "Glide", "0.15", ""},
    {"p3_drive", "Drive", "0.00", ""},
    {"velocity_dest", "Velocity Destination", "Velocity To Punch", ""},
    {"t3_filter", "Drive Filter", "1.00", ""},
    {"t4_buzz_filter", "Buzz Filter", "1.00", ""},
    {"static_seed", "Static Seed Value", "1.00", ""},
    {"noise_seed", "Noise Seed Value", "0.00", ""},
    {"p4_buzz", "Buzz", "0.00", ""},
    {"p5_level", "Kick Level", "1.00", ""},
    {"pitchbend_range", "Pitchbend Range", "7", ""},
    {"layer_mode", "Layer Mode", "Fifth", ""},
    {"l2_filter", "Layer Filter", "0.33", ""},
    {"layer_level", "Layer Level", "0.33", ""},
    {"t5_fm_depth", "FM Depth", "0.00", ""},
    {"t2_select_buffer", "Select Wavetable", "Boom 1", ""},
    {"velocity_vol", "Velocity To Volume", "0.00", ""},
    {"randomize_all", "Randomize All", "0.00", ""},
    {"randomize", "Randomize", "0.00", ""},
    {"udp_port", "UDP Port", "0.00", ""},
    {"l1_detune", "Layer Detune", "0.34", ""},
    {"mono_note/stealmode", "MIDI Steal Mode", "last", ""},
    {"mono_note/voice/glidecurve", "Portamento Curve", "0.00", ""},
    {"mono_note/voice/portamento_glissando", "Glissando Enable", "Off", ""},
    {"mono_note/voice/portamento_mode", "Portamento Mode", "Linear", ""},
};
// clang-format on

using host_test::vst3IdOf;

double rms(const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getRMSLevel(channel, 0, buffer.getNumSamples());
}

// Loads the bundle once per test, as a host does when it scans and then
// instantiates a plug-in.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = built.instantiate(sampleRate, blockSize);
        ASSERT_NE(instance, nullptr);
    }

    void TearDown() override { instance.reset(); }

    juce::ScopedJuceInitialiser_GUI juce;
    host_test::BuiltBundle built;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

host_test::ModuleRange pluginModule; // the bundle's binary
host_test::ModuleRange hostModule;   // this test program, the host

/** A heap call is the plug-in's when, walking out from the allocator, the plug-in's code comes before the
    host's (system libraries in between, such as the dynamic loader's thread-local storage, count for
    whoever called them). */
bool isPluginsCall(void* const* frames, int depth)
{
    for (int i = 0; i < depth; ++i)
    {
        if (pluginModule.contains(frames[i]))
            return true;
        if (hostModule.contains(frames[i]))
            return false;
    }
    return false;
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}
} // namespace

TEST_F(HostTest, ScanSeesAnInstrumentWithOneStereoOutputAndNoInput)
{
    const auto& d = *built.types[0];
    EXPECT_EQ(d.name, "Gorvanth");
    EXPECT_EQ(d.manufacturerName, "Velkor");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
    EXPECT_TRUE(d.category.contains("Instrument")) << d.category;
    EXPECT_TRUE(d.category.contains("Synth")) << d.category;

    EXPECT_EQ(instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Output");
}

TEST_F(HostTest, ProcessesBlocksWithMidi)
{
    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int block = 0; block < 100; ++block)
    {
        juce::MidiBuffer midi;
        if (block % 10 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + block / 10, (juce::uint8)100), 17);
        if (block % 10 == 5)
            midi.addEvent(juce::MidiMessage::noteOff(1, 36 + block / 10), 300);

        buffer.clear();
        instance->processBlock(buffer, midi);
        ASSERT_TRUE(allFinite(buffer)) << "block " << block;
    }

    instance->releaseResources();
}

TEST_F(HostTest, SeesThePatchParametersWithTheirNamesDefaultsAndTexts)
{
    std::map<juce::String, juce::AudioProcessorParameter*> byId;

    for (auto* parameter : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            byId[hosted->getParameterID()] = parameter;

    const auto& list = instance->getParameters();
    ASSERT_GE(list.size(), 41);

    for (int i = 0; i < 41; ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE(e.id);

        auto* parameter = list[i];
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getParameterID(), vst3IdOf(e.id)); // patch index order
        EXPECT_EQ(parameter->getName(128), e.name);
        EXPECT_EQ(parameter->getLabel(), e.label);
        EXPECT_EQ(parameter->getText(parameter->getDefaultValue(), 128), e.defaultText);
        EXPECT_EQ(parameter->getCurrentValueAsText(), e.defaultText);
        EXPECT_FLOAT_EQ(parameter->getValue(), parameter->getDefaultValue());
        EXPECT_TRUE(parameter->isAutomatable());
    }

    // Whatever the wrapper adds for itself (bypass, controller emulation) is none of the patch's.
    for (int i = 41; i < list.size(); ++i)
        for (auto& e : expectedParameters)
            EXPECT_NE(dynamic_cast<juce::HostedAudioProcessorParameter*>(list[i])->getParameterID(),
                      vst3IdOf(e.id));
}

TEST_F(HostTest, ANotePlaysAndAutomationChangesTheSound)
{
    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);

    auto* volume = instance->getParameters()[14];
    ASSERT_EQ(volume->getName(128), "Master Volume");

    // Silence before any note.
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int block = 0; block < (int)(0.5 * sampleRate) / blockSize; ++block)
    {
        juce::MidiBuffer midi;
        buffer.clear();
        instance->processBlock(buffer, midi);
        ASSERT_LT(buffer.getMagnitude(0, blockSize), 1.0e-4f);
    }

    // A note after a short rest (in which automation reaches the patch and its gain glides there), held for
    // the given blocks and then let go; answers the loudest block.
    auto renderHeldNote = [&](int blocks)
    {
        for (int block = 0; block < 20; ++block)
        {
            juce::MidiBuffer none;
            buffer.clear();
            instance->processBlock(buffer, none);
        }

        double level = 0.0;
        for (int block = 0; block < blocks; ++block)
        {
            juce::MidiBuffer notes;
            if (block == 0)
                notes.addEvent(juce::MidiMessage::noteOn(1, 48, (juce::uint8)110), 0);
            buffer.clear();
            instance->processBlock(buffer, notes);
            EXPECT_TRUE(allFinite(buffer));
            level = std::max(level, std::max(rms(buffer, 0), rms(buffer, 1)));
        }
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, 48), 0);
        for (int block = 0; block < 200; ++block) // let the note die away
        {
            buffer.clear();
            instance->processBlock(buffer, off);
            off.clear();
        }
        return level;
    };

    const double loud = renderHeldNote(20);
    EXPECT_GT(loud, 0.01);

    // The host automates the master volume down: the same note is quieter.
    volume->setValueNotifyingHost(0.1f);
    const double quiet = renderHeldNote(20);
    EXPECT_LT(quiet, loud * 0.5);
    EXPECT_GT(quiet, 1.0e-3);

    volume->setValueNotifyingHost(0.0f);
    EXPECT_LT(renderHeldNote(20), 1.0e-4);

    instance->releaseResources();
}

TEST_F(HostTest, StateSurvivesASaveAndRestore)
{
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    instance->setStateInformation(saved.getData(), (int)saved.getSize());

    juce::MemoryBlock again;
    instance->getStateInformation(again);
    EXPECT_EQ(saved, again);
}

namespace
{
/** The preset files the plug-in installed, in the order of its preset menu. */
juce::Array<juce::File> presetsInMenuOrder()
{
    struct NaturalOrder
    {
        static int compareElements(const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareNatural(b.getFullPathName(), false);
        }
    } order;

    const auto root = fenwood::getSettingsFolder().getChildFile("Presets");
    auto folders = root.findChildFiles(juce::File::findDirectories, false);
    folders.sort(order);
    juce::Array<juce::File> files;
    for (const auto& folder : folders)
    {
        auto inFolder = folder.findChildFiles(juce::File::findFiles, false, "*.preset");
        inFolder.sort(order);
        files.addArray(inFolder);
    }
    return files;
}

/** The text the plug-in shows for the attack time a preset file holds. */
juce::String attackTextOf(const juce::File& preset)
{
    if (const auto xml = juce::XmlDocument::parse(preset))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == "attack_time")
                return juce::String(param->getDoubleAttribute("value"), 2);
    return {};
}

} // namespace

TEST_F(HostTest, OffersTheFirst128PresetsAsPrograms)
{
    const auto presets = presetsInMenuOrder();
    ASSERT_EQ(presets.size(), 162);
    ASSERT_EQ(instance->getNumPrograms(), 128);
    for (int program = 0; program < 128; ++program)
        EXPECT_EQ(instance->getProgramName(program), presets[program].getFileNameWithoutExtension())
            << program;
}

TEST_F(HostTest, SelectsProgramsFromAnotherThread)
{
    // Set up as a host sets an instance up before it plays or shows it: the plug-in reports nothing to a host
    // that has not switched it on (prepareToPlay).
    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);

    const auto presets = presetsInMenuOrder();
    ASSERT_GE(presets.size(), 128);
    auto* attack = instance->getParameters()[0];

    for (const int program : {45, 0, 127})
    {
        SCOPED_TRACE(program);
        std::thread([this, program] { instance->setCurrentProgram(program); }).join();
        const auto expected = attackTextOf(presets[program]);
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&] { return attack->getCurrentValueAsText() == expected; }, 30000))
            << attack->getCurrentValueAsText() << " instead of " << expected;
        EXPECT_EQ(instance->getCurrentProgram(), program);
    }
}

TEST_F(HostTest, AnotherInstanceTakesOverTheSavedState)
{
    // Set up as a host sets an instance up before it plays or shows it: the plug-in reports nothing to a host
    // that has not switched it on (prepareToPlay).
    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);

    std::thread([this] { instance->setCurrentProgram(60); }).join();
    auto* attack = instance->getParameters()[0];
    const auto expected = attackTextOf(presetsInMenuOrder()[60]);
    ASSERT_TRUE(
        test_support::pumpMessagesUntil([&] { return attack->getCurrentValueAsText() == expected; }, 30000));

    juce::MemoryBlock saved;
    instance->getStateInformation(saved);

    auto second = built.instantiate(sampleRate, blockSize);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), (int)saved.getSize());
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(second->getParameters()[i]->getCurrentValueAsText(),
                  instance->getParameters()[i]->getCurrentValueAsText())
            << expectedParameters[i].id;

    // The envelopes travel with the state: the preset's drawn envelopes are not flat, and a second instance
    // that had lost them would save its own flat ones instead.
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(saved, again);
}

TEST_F(HostTest, TheBundleMakesNoHeapCallOnFreshAudioThreadsEvenForDenseBlocks)
{
    if (!heap_hooks::areInstalled())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build";

    pluginModule = host_test::loadedModule(host_test::binary().getFileName().toStdString());
    hostModule = host_test::loadedModule("");
    ASSERT_NE(pluginModule.begin, 0u);
    ASSERT_NE(hostModule.begin, 0u);

    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);
    auto parameters = instance->getParameters();
    ASSERT_GE(parameters.size(), 41);

    juce::AudioBuffer<float> buffer(2, blockSize);
    heap_hooks::setFilter(&isPluginsCall);

    // Blocks of 128 events, then blocks of 4,096 controllers and pitch bends; each block on a thread of its
    // own, with all 41 parameters automated on that thread first, as a host's automation arrives. (No SysEx
    // here: JUCE's VST 3 wrapper copies each one into a juce::MidiMessage of its own before processBlock; the
    // test of the processor itself plays SysEx.)
    for (int block = 0; block < 8; ++block)
    {
        const int events = block < 4 ? 128 : 4096;
        juce::MidiBuffer midi;
        for (int i = 0; i < events; ++i)
        {
            const int position = (int)((long)i * blockSize / events);
            if (i % 2 == 0)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 20 + i % 10, i % 128), position);
            else
                midi.addEvent(juce::MidiMessage::pitchWheel(1, (i * 37) % 16384), position);
        }
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 48, (juce::uint8)110), 0);

        heap_hooks::reset();
        std::thread audio(
            [&]
            {
                const heap_hooks::CountOnThisThread counting;
                for (int p = 0; p < 41; ++p)
                    parameters[p]->setValueNotifyingHost(
                        std::fmod(0.37f * (float)(block + 1) + 0.01f * (float)p, 1.0f));
                buffer.clear();
                instance->processBlock(buffer, midi);
            });
        audio.join();

        const long calls = heap_hooks::count();
        if (calls != 0)
            heap_hooks::printFirstCalls();
        EXPECT_EQ(calls, 0) << "block " << block;
        EXPECT_TRUE(allFinite(buffer));
    }

    heap_hooks::setFilter(nullptr);
    instance->releaseResources();
}

TEST_F(HostTest, OpensTheLayoutEditorTenTimesAtItsDefaultSizeAndResizable)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    host_test::keepRunningThroughDisplayErrors();

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<juce::AudioProcessorEditor> window(instance->createEditorIfNeeded());
        ASSERT_NE(window, nullptr);

        window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        window->setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return window->isShowing(); }));
        test_support::pumpMessagesFor(100);

        if (round == 0)
        {
            EXPECT_EQ(window->getWidth(), 1120);
            EXPECT_EQ(window->getHeight(), 800);

            // The plug-in's view lets the host resize it.
            window->setSize(1000, 700);
            test_support::pumpMessagesFor(50);
            EXPECT_EQ(window->getWidth(), 1000);
            EXPECT_EQ(window->getHeight(), 700);
            window->setSize(1120, 800);
            test_support::pumpMessagesFor(50);
        }
        else
        {
            // Later editors keep the size the first one left.
            EXPECT_EQ(window->getWidth(), 1120);
            EXPECT_EQ(window->getHeight(), 800);
        }

        // JUCE 7's embedding component answers the plug-in window's ConfigureNotify with an asynchronous
        // call that holds a raw pointer to itself: let the queue run dry before the window goes, or
        // the call runs on a deleted object.
        window->setVisible(false);
        test_support::pumpMessagesFor(200);
        window.reset();
        test_support::pumpMessagesFor(20);
    }

    // JUCE's image cache keeps the layout's decoded pictures and runs a timer until it has let go of them
    // (five seconds unused, checked every two); the bundle's JUCE reports a timer still running when it
    // shuts down with the last instance. Let it empty before the instance goes.
    test_support::pumpMessagesFor(7500);
}

namespace
{
/** The document element of the given type with elements nested 100,000 deep below it. */
juce::String nestedDeep(const juce::String& type)
{
    juce::MemoryOutputStream out;
    out << "<" << type << ">";
    for (int i = 0; i < 100000; ++i)
        out << "<a>";
    for (int i = 0; i < 100000; ++i)
        out << "</a>";
    out << "</" << type << ">";
    return out.toString();
}
} // namespace

// Damaged and hostile XML on every road a host or a user can give the bundle: its layout file, its settings
// file, its default preset and the state a project holds. Each is refused as unreadable input is; the
// bundle loads, plays and opens its editor.
TEST(HostWithDamagedInput, TheBundleLoadsPlaysAndOpensItsEditor)
{
    const auto folder = fenwood::getSettingsFolder();
    const auto layout = folder.getChildFile("canvas.xml");
    const auto settings = folder.getChildFile("Gorvanth.settings");
    const auto defaultPreset = folder.getChildFile("Presets/Templates/Default.preset");
    ASSERT_TRUE(defaultPreset.getParentDirectory().createDirectory());
    ASSERT_TRUE(layout.replaceWithText(nestedDeep("canvas")));
    ASSERT_TRUE(settings.replaceWithText(nestedDeep("Settings")));
    ASSERT_TRUE(defaultPreset.replaceWithText(nestedDeep("Parameters")));

    {
        juce::ScopedJuceInitialiser_GUI juce;
        host_test::BuiltBundle built;
        auto instance = built.instantiate(sampleRate, blockSize);
        ASSERT_NE(instance, nullptr);

        // The plug-in's own state, as the host keeps it: inside the host's record of the component's state.
        juce::MemoryOutputStream pluginState;
        const auto deep = nestedDeep("Parameters");
        pluginState.writeInt(0x21324356);
        pluginState.writeInt((int)deep.getNumBytesAsUTF8());
        pluginState << deep;
        pluginState.writeByte(0);
        juce::XmlElement hostRecord("VST3PluginState");
        hostRecord.createNewChildElement("IComponent")
            ->addTextElement(pluginState.getMemoryBlock().toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary(hostRecord, state);
        instance->setStateInformation(state.getData(), (int)state.getSize());
        test_support::pumpMessagesFor(100);

        EXPECT_GT(test_support::notePeak(*instance), 0.01f) << "the note sounds";

        if (!juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            host_test::keepRunningThroughDisplayErrors();
            std::unique_ptr<juce::AudioProcessorEditor> window(instance->createEditorIfNeeded());
            ASSERT_NE(window, nullptr);
            window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            window->setVisible(true);
            EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return window->isShowing(); }));
            EXPECT_EQ(window->getWidth(), 1120) << "the default layout, not the damaged one";
            EXPECT_EQ(window->getHeight(), 800);
            window->setVisible(false);
            test_support::pumpMessagesFor(200);
            window.reset();
            test_support::pumpMessagesFor(20);
        }
        test_support::pumpMessagesFor(7500); // the image cache lets go of the layout's pictures (see above)
        instance.reset();
    }

    layout.deleteFile();
    settings.deleteFile();
    defaultPreset.deleteFile();
}
