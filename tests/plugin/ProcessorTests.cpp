#include "PluginTestSupport.h"

#include "guikit/SettingsKeys.h"
#include "plugin/BufferNames.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HostThreads.h"
#include "support/MemoryProtection.h"
#include "support/ThreadWakeUps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

using plugin_test::TestPlayHead;

class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<VelkorPluginAudioProcessor>();
        shapeEnvelopes();
        processor->setPlayConfigDetails(0, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
    }

    /** One block with the given MIDI; answers the output. */
    juce::AudioBuffer<float>& render(juce::MidiBuffer midi = {}, int numSamples = blockSize)
    {
        output.setSize(2, numSamples, false, false, true);
        output.clear();
        processor->processBlock(output, midi);
        return output;
    }

    juce::RangedAudioParameter& parameter(const char* id) { return *processor->parameters.getParameter(id); }

    /** New generators start flat at 0, which keeps the patch silent: let the kick's level envelope (E5)
        fall from 1 to 0 over the note and leave the others flat at 0. */
    void shapeEnvelopes()
    {
        for (int n = 1; n <= 8; ++n)
        {
            auto* generator = processor->findEnvelopeGenerator("envBuffer" + juce::String(n));
            ASSERT_NE(generator, nullptr) << n;
            if (n == 5)
                generator->setSingleSegment(1.0f, 0.0f);
        }
    }

    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    juce::AudioBuffer<float> output;
};

/** Below this the patch is silent (it keeps a tiny offset of a few millionths). */
constexpr float audible = 1.0e-4f;

int firstSoundingSample(const juce::AudioBuffer<float>& buffer)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs(buffer.getSample(0, i)) > audible || std::abs(buffer.getSample(1, i)) > audible)
            return i;
    return -1;
}
} // namespace

TEST_F(ProcessorTest, ConstructionPublishesThePatchParametersAndForwardsThem)
{
    auto& p = *processor;
    const auto& list = p.getParameters();
    ASSERT_EQ(list.size(), 41);
    ASSERT_EQ((size_t)p.coreObject.getNumParameters(), 41u);

    for (int i = 0; i < list.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), p.coreObject.getParameterId((ORVA::ParameterIndex)i));
        EXPECT_EQ(p.getPatchIndex(ranged->getParameterID()), i);

        // The patch starts from the host parameter's value.
        EXPECT_NEAR(p.coreObject.getParameterValue((ORVA::ParameterIndex)i),
                    ranged->convertFrom0to1(ranged->getValue()), 1.0e-3)
            << ranged->getParameterID();
    }

    EXPECT_EQ(p.getPatchIndex("no_such_parameter"), -1);
    EXPECT_EQ(p.getPatchIndex(""), -1);
}

TEST_F(ProcessorTest, ConstructionLeavesTheStateTreeSharedStateAndGuiStateReady)
{
    auto& p = *processor;

    EXPECT_EQ(p.parameters.state.getType().toString(), "Parameters");
    EXPECT_EQ(p.parameters.state["presetPath"].toString(), "");
    EXPECT_EQ(p.parameters.state["version"].toString(), "2.0.0020");

    ASSERT_NE(p.sharedState, nullptr);
    EXPECT_EQ(p.sharedState->versionText, "2.0.0020");
    EXPECT_EQ(p.canvasState.pluginProcessor, &p);

    EXPECT_EQ((int)p.canvasState.getPropertyAsValue("undo:undo-possible").getValue(), 0);
    EXPECT_EQ((int)p.canvasState.getPropertyAsValue("undo:redo-possible").getValue(), 0);
    EXPECT_EQ(p.intAttachments[32].get(), 0);
    EXPECT_EQ(p.intAttachments[33].get(), 0);

    const double loadedAt = p.canvasState.getPropertyAsValue("time:pluginLoad").getValue();
    EXPECT_GT(loadedAt, 0.0);
    EXPECT_LE(loadedAt, juce::Time::getMillisecondCounterHiRes());

    EXPECT_EQ(p.canvasState.getObjectWithType<fenwood::CanvasLevelSource>("output"), p.levelSource);
    ASSERT_EQ(p.canvasState.getObjectWithType<fenwood::CanvasOscilloscope>("oscilloscope"), p.oscilloscope);
    EXPECT_DOUBLE_EQ(p.oscilloscope->getTimeWindow(), 0.04);
    EXPECT_EQ(p.oscilloscope->getSyncChannel(), 1);

    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_EQ(p.getName(), "Gorvanth");
    EXPECT_EQ(p.getTotalNumInputChannels(), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
}

// A VST 3 host may make and destroy instances on threads of its own, several at once, while the message
// thread runs the timers and listeners of another: what every instance shares (the settings and their
// listeners, JUCE's look-and-feel globals, the buffer directory) is touched by the processor's bases and
// members as they are made and go, on the message thread, by a thread holding it, or under a lock of its own.
// (A ThreadSanitizer build reports any of it touched by two threads at once.)
TEST_F(ProcessorTest, InstancesAreMadeAndDestroyedOnSeveralHostThreadsAtOnce)
{
    constexpr int hostThreads = 3;
    std::atomic<int> done{0};
    std::atomic<int> complete{0};
    std::vector<std::thread> hosts;

    for (int t = 0; t < hostThreads; ++t)
        hosts.emplace_back(
            [&]
            {
                for (int i = 0; i < 2; ++i)
                {
                    auto instance = std::make_unique<VelkorPluginAudioProcessor>();
                    if (instance->canvasState.pluginProcessor == instance.get() &&
                        instance->findEnvelopeGenerator("envBuffer8") != nullptr)
                        complete.fetch_add(1);
                    instance.reset();
                }
                done.fetch_add(1);
            });

    // Meanwhile this thread, the message thread, runs the first instance's timers and posted calls.
    EXPECT_TRUE(plugin_test::pumpMessagesUntil([&] { return done.load() == hostThreads; }, 120000));
    for (auto& host : hosts)
        host.join();
    EXPECT_EQ(complete.load(), 2 * hostThreads);
}

// A host may make an instance on a thread of its own, without waiting for the message thread, and use it at
// once, before the message thread has come round to what only it starts (the requests' client, the undo
// history's listener, the posted loads and the settings' passes). Each use takes effect once the message
// thread has come round: whether that thread ran meanwhile, changing the settings every instance listens to,
// reading the buffer names and moving another instance's value, or only afterwards. (A ThreadSanitizer build
// reports whatever of the instance, or of what the instances share, both threads touch at once.)
TEST_F(ProcessorTest, AnInstanceMadeOnAHostThreadIsUsableThereAtOnce)
{
    constexpr int learnedController = 41;
    using plugin_test::pumpMessagesFor;
    using plugin_test::pumpMessagesUntil;
    using Instance = VelkorPluginAudioProcessor;

    const auto driveIsHeld = [](Instance& instance, float value)
    {
        auto& drive = *instance.parameters.getParameter("p3_drive");
        const auto inTree = instance.parameters.state.getChildWithProperty("id", "p3_drive")["value"];
        return std::abs(drive.getValue() - value) < 1.0e-6f &&
               std::abs((float)inTree - drive.convertFrom0to1(value)) < 1.0e-4f;
    };

    // The host switches the instance on and plays a block with the message in it.
    const auto playFirstBlock = [](Instance& instance, const juce::MidiMessage& message)
    {
        instance.setPlayConfigDetails(0, 2, rate, blockSize);
        instance.prepareToPlay(rate, blockSize);
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent(message, 0);
        instance.processBlock(buffer, midi);
    };

    // A state the host saved of another instance, with a value of its own.
    processor->parameters.getParameter("p3_drive")->setValueNotifyingHost(0.7f);
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);

    struct Use
    {
        const char* name;
        std::function<void(Instance&)> onHostThread;
        std::function<bool(Instance&)> tookEffect;
    };
    const Use uses[] = {
        {"save",
         [](Instance& instance)
         {
             juce::MemoryBlock state;
             instance.getStateInformation(state);
             const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
             EXPECT_TRUE(xml != nullptr && xml->hasTagName("Parameters") &&
                         xml->getChildByAttribute("id", "p3_drive") != nullptr);
         },
         [](Instance&) { return true; }},
        {"restore",
         [&](Instance& instance) { instance.setStateInformation(saved.getData(), (int)saved.getSize()); },
         [&](Instance& instance) { return driveIsHeld(instance, 0.7f); }},
        {"program", [](Instance& instance) { instance.setCurrentProgram(5); },
         [](Instance& instance) { return instance.getCurrentProgram() == 5; }},
        {"program change played",
         [&](Instance& instance) { playFirstBlock(instance, juce::MidiMessage::programChange(1, 9)); },
         [](Instance& instance) { return instance.getCurrentProgram() == 8; }},
        {"value",
         [](Instance& instance)
         { instance.parameters.getParameter("p3_drive")->setValueNotifyingHost(0.3f); },
         [&](Instance& instance)
         { return driveIsHeld(instance, 0.3f) && instance.intAttachments[32].get() == 1; }},
        // A controller learned in the settings, played in the first block, before the message thread has
        // come round to bind it.
        {"learned controller played",
         [&](Instance& instance)
         { playFirstBlock(instance, juce::MidiMessage::controllerEvent(1, learnedController, 100)); },
         [](Instance& instance)
         {
             return std::abs(instance.parameters.getParameter("attack_time")->getValue() -
                             100 * fenwood::MidiParameterMapper::controllerScale) < 1.0e-5f;
         }},
    };
    processor->canvasState.mapMidiController(learnedController, "attack_time");

    for (const bool messageThreadRuns : {true, false})
    {
        SCOPED_TRACE(messageThreadRuns ? "the message thread runs meanwhile" : "the message thread waits");

        for (const auto& use : uses)
        {
            SCOPED_TRACE(use.name);
            std::unique_ptr<Instance> instance;
            std::atomic<bool> used{false};
            std::thread host(
                [&]
                {
                    instance = std::make_unique<Instance>();
                    use.onHostThread(*instance);
                    used = true;
                });

            for (int round = 0; messageThreadRuns && !used.load(); ++round)
            {
                auto tooltips = processor->canvasState.getSettings().getOrCreateChildWithName(
                    fenwood::settings_keys::tooltipsNode, nullptr);
                tooltips.setProperty(fenwood::settings_keys::showTooltipsKey, round % 2, nullptr);
                EXPECT_TRUE(velkor::getPatchBufferNames().contains("envBuffer1"));
                processor->parameters.getParameter("l2_filter")
                    ->setValueNotifyingHost((float)(round % 10) / 10.0f);
                pumpMessagesFor(1);
            }
            host.join();

            EXPECT_TRUE(pumpMessagesUntil(
                [&]
                {
                    return use.tookEffect(*instance) && instance->settingsApplier->getPassCount() == 2 &&
                           instance->defaultLookAndFeel.has_value();
                },
                60000));
            instance.reset();
        }
    }
    processor->canvasState.unmapMidiController(learnedController);
}

// A host opening a project makes its instances one after another on a thread of its own, or on several at
// once, while the plug-in's message thread runs behind (another instance was just given a burst of programs
// from a host thread, and this thread, the message thread, comes round only once every instance has played
// its first block). Each instance plays a learned controller in its first block: every one applies it, and a
// later value.
TEST_F(ProcessorTest, EveryInstanceMadeOnHostThreadsAppliesItsLearnedControllerFromItsFirstBlock)
{
    constexpr int learnedController = 21;
    processor->canvasState.mapMidiController(learnedController, "attack_time");
    const auto play = [](VelkorPluginAudioProcessor& instance, int value)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, learnedController, value), 0);
        instance.processBlock(buffer, midi);
    };

    // The host switches the instance on and plays its first block.
    const auto makeAndPlay = [&]
    {
        auto instance = std::make_unique<VelkorPluginAudioProcessor>();
        instance->setPlayConfigDetails(0, 2, rate, blockSize);
        instance->prepareToPlay(rate, blockSize);
        play(*instance, 100);
        return instance;
    };

    const struct
    {
        const char* name;
        int hostThreads;
        int instancesEach;
        int rounds;
    } shapes[] = {
        {"two, one after the other on one host thread", 1, 2, 20},
        {"eight, one after the other on one host thread", 1, 8, 20},
        {"two at once on two host threads", 2, 1, 20},
    };
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        for (int round = 0; round < shape.rounds; ++round)
        {
            SCOPED_TRACE("round " + juce::String(round));
            std::thread(
                [&]
                {
                    for (int program = 0; program < 30; ++program)
                        processor->setCurrentProgram((round + program) % 20);
                })
                .join();

            auto instances =
                test_support::makeOnHostThreads(shape.hostThreads, shape.instancesEach, makeAndPlay);

            const auto following = [&](int value)
            {
                juce::String astray;
                for (size_t i = 0; i < instances.size(); ++i)
                {
                    const auto held = instances[i]->parameters.getParameter("attack_time")->getValue();
                    if (std::abs(held - (float)value * fenwood::MidiParameterMapper::controllerScale) >
                        1.0e-6f)
                        astray << " instance " << (int)i << " at " << held;
                }
                return astray;
            };
            const bool first =
                plugin_test::pumpMessagesUntil([&] { return following(100).isEmpty(); }, 60000);
            EXPECT_TRUE(first) << "the first block's value not applied:" << following(100);
            for (auto& instance : instances)
                play(*instance, 30);
            const bool later = plugin_test::pumpMessagesUntil([&] { return following(30).isEmpty(); }, 60000);
            EXPECT_TRUE(later) << "a later value not applied:" << following(30);

            instances.clear();
            if (!first || !later)
                break;
        }
    }
    processor->canvasState.unmapMidiController(learnedController);
}

TEST_F(ProcessorTest, ThePatchBuffersAreLoadedIntoTheSharedStateInDescriptionOrder)
{
    const auto& refs = processor->sharedState->dataRefs;

    int used = 0;
    for (auto& slot : refs)
        used += slot.id.isNotEmpty() ? 1 : 0;
    EXPECT_EQ(used, 37);
    EXPECT_EQ(processor->getLoadedBuffers().size(), 37u);

    for (int k = 0; k < 27; ++k)
        EXPECT_EQ(refs[(size_t)k].id, "buffer_" + juce::String(k + 1));

    const char* const tail[] = {"envBuffer6", "envBuffer1", "envBuffer5", "envBuffer2", "envBuffer8",
                                "envBuffer7", "envBuffer4", "meters",     "envBuffer3", "wt_display_synced"};
    for (int k = 27; k < 37; ++k)
    {
        const auto& slot = refs[(size_t)k];
        EXPECT_EQ(slot.id, tail[k - 27]);
        EXPECT_EQ(slot.unipolar, slot.id.contains("env")) << slot.id;
    }

    for (int k = 0; k < 37; ++k)
    {
        const auto& slot = refs[(size_t)k];
        ASSERT_NE(slot.data, nullptr) << slot.id;
        EXPECT_EQ(slot.byteCount, 4 * slot.sampleCount) << slot.id;
        EXPECT_EQ(processor->getLoadedBuffers()[(size_t)k], slot.data);
        EXPECT_EQ(BufferDirectory::dataRefs()[(size_t)k].data, slot.data); // the latest instance's
    }

    EXPECT_EQ(refs[27 + 1].sampleCount, 2000); // an envelope table
    EXPECT_EQ(refs[36].sampleCount, 512);      // the wavetable display
}

TEST_F(ProcessorTest, OutputLayoutsOfOneOrTwoChannelsOnly)
{
    const struct
    {
        juce::AudioChannelSet set;
        bool supported;
    } cases[] = {
        {juce::AudioChannelSet::mono(), true},          {juce::AudioChannelSet::stereo(), true},
        {juce::AudioChannelSet::disabled(), false},     {juce::AudioChannelSet::createLCR(), false},
        {juce::AudioChannelSet::quadraphonic(), false}, {juce::AudioChannelSet::create5point1(), false},
    };

    for (auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(c.set);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.supported) << c.set.getDescription();
    }

    // In mono the host gets the left channel and the level meter follows it.
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(processor->setBusesLayout(mono));
    processor->prepareToPlay(rate, blockSize);
    EXPECT_EQ(processor->levelSource->getNumChannels(), 1);

    juce::AudioBuffer<float> monoBuffer(1, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 40, (juce::uint8)120), 0);
    for (int block = 0; block < 4; ++block)
    {
        monoBuffer.clear();
        processor->processBlock(monoBuffer, midi);
        midi.clear();
    }
    EXPECT_GT(monoBuffer.getRMSLevel(0, 0, blockSize), 0.01f);
}

TEST_F(ProcessorTest, ANoteAtSample480Of48kHzSoundsTenMillisecondsIntoTheBlock)
{
    const double start = processor->coreObject.getCurrentTime();

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 45, (juce::uint8)127), 480);
    auto& out = render(midi);

    EXPECT_EQ(firstSoundingSample(out), 480);
    EXPECT_NEAR(processor->coreObject.getCurrentTime() - start, blockSize * 1000.0 / rate, 1.0e-9);
}

namespace
{
/** One step of a session that starts right after construction. */
struct SessionStep
{
    enum Kind
    {
        noteSounds, // a note at sample 0 of the next block peaks above -30 dBFS within 50 ms; then let go
        silence,    // the given seconds without a note stay below -100 dBFS, the envelope meter at 1
        ringOut,    // the given seconds without a note, whatever they sound like
        prepareAt,  // the host prepares the processor again at the given sample rate
    };

    Kind kind;
    double amount = 0.0;
};

struct SessionCase
{
    const char* name;
    std::vector<SessionStep> steps;
};

const SessionCase sessionCases[] = {
    {"a note in the first block", {{SessionStep::noteSounds}}},
    {"no note for three seconds", {{SessionStep::silence, 3.0}}},
    {"a note after one second of silence", {{SessionStep::silence, 1.0}, {SessionStep::noteSounds}}},
    {"prepared again at 44.1 kHz between two notes",
     {{SessionStep::noteSounds},
      {SessionStep::ringOut, 0.5},
      {SessionStep::prepareAt, 44100.0},
      {SessionStep::noteSounds}}},
    {"prepared again at 96 kHz between two notes",
     {{SessionStep::noteSounds},
      {SessionStep::ringOut, 0.5},
      {SessionStep::prepareAt, 96000.0},
      {SessionStep::noteSounds}}},
};
} // namespace

TEST_F(ProcessorTest, NotesSoundFromTheFirstBlockAndNothingSoundsWithoutThem)
{
    for (const auto& session : sessionCases)
    {
        SCOPED_TRACE(session.name);
        if (&session != &sessionCases[0]) // the first one plays the fixture's new processor
        {
            TearDown();
            SetUp();
        }
        const auto* meters = processor->sharedState->findDataRef("meters");
        ASSERT_NE(meters, nullptr);
        ASSERT_NE(meters->data, nullptr);
        double sampleRate = rate;

        // Renders the given samples in prepared blocks, the MIDI in the first; answers the peak of both
        // channels.
        auto play = [&](double seconds, juce::MidiBuffer midi)
        {
            float peak = 0.0f;
            for (int done = 0, total = (int)std::ceil(seconds * sampleRate); done < total; done += blockSize)
            {
                auto& out = render(midi, std::min(blockSize, total - done));
                midi.clear();
                peak = std::max({peak, out.getMagnitude(0, 0, out.getNumSamples()),
                                 out.getMagnitude(1, 0, out.getNumSamples())});
            }
            return juce::Decibels::gainToDecibels(peak, -200.0f);
        };

        bool noteSeen = false;
        for (const auto& step : session.steps)
        {
            switch (step.kind)
            {
            case SessionStep::noteSounds:
            {
                juce::MidiBuffer on;
                on.addEvent(juce::MidiMessage::noteOn(1, 45, (juce::uint8)110), 0);
                EXPECT_GT(play(0.05, on), -30.0f);
                juce::MidiBuffer off;
                off.addEvent(juce::MidiMessage::noteOff(1, 45), 0);
                play((double)blockSize / sampleRate, off);
                noteSeen = true;
                break;
            }
            case SessionStep::silence:
                EXPECT_LT(play(step.amount, {}), -100.0f);
                if (!noteSeen)
                {
                    EXPECT_EQ(meters->data[0], 1.0f) << "the envelope rests at its end until the first note";
                }
                break;
            case SessionStep::ringOut:
                play(step.amount, {});
                break;
            case SessionStep::prepareAt:
                sampleRate = step.amount;
                processor->setPlayConfigDetails(0, 2, sampleRate, blockSize);
                processor->prepareToPlay(sampleRate, blockSize);
                break;
            }
        }
    }
}

TEST_F(ProcessorTest, NotesAtTheSameSampleKeepTheirOrder)
{
    // The patch plays the last of its notes: of two notes pressed at the same sample, the second one sounds.
    // Counted by the rising zero crossings of the left channel over a quarter second.
    auto crossingsAfter = [this](int firstNote, int secondNote)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, firstNote, (juce::uint8)120), 0);
        midi.addEvent(juce::MidiMessage::noteOn(1, secondNote, (juce::uint8)120), 0);
        render(midi);

        int crossings = 0;
        float previous = 0.0f;
        for (int block = 0; block < (int)(0.25 * rate) / blockSize; ++block)
        {
            auto& out = render();
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = out.getSample(0, i);
                crossings += (previous < 0.0f && x >= 0.0f) ? 1 : 0;
                previous = x;
            }
        }
        return crossings;
    };

    const int lowLast = crossingsAfter(69, 45);
    TearDown();
    SetUp();
    const int highLast = crossingsAfter(45, 69);

    EXPECT_GT(highLast, lowLast * 3 / 2) << lowLast << " vs " << highLast;
}

TEST_F(ProcessorTest, TransportChangesReachThePatchOnlyWhenTheyChange)
{
    TestPlayHead head;
    processor->setPlayHead(&head);

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(120.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{7, 8});
    head.position = info;

    const double before = processor->coreObject.getCurrentTime();
    for (int block = 0; block < 3; ++block)
        render();

    EXPECT_EQ(processor->transport.lastTempo, 120.0);
    EXPECT_EQ(processor->transport.lastTimeSigNumerator, 7);
    EXPECT_EQ(processor->transport.lastTimeSigDenominator, 8);
    EXPECT_FALSE(processor->transport.lastIsPlaying);

    info.setBpm(121.0);
    info.setIsPlaying(true);
    head.position = info;
    const auto timing = processor->sendTransportToPatch();
    EXPECT_EQ(processor->transport.lastTempo, 121.0);
    EXPECT_TRUE(processor->transport.lastIsPlaying);
    EXPECT_DOUBLE_EQ(timing.now, before + 3 * blockSize * 1000.0 / rate);
    EXPECT_DOUBLE_EQ(timing.sampleRate, rate);
    EXPECT_DOUBLE_EQ(timing.millisecondsPerSample, 1000.0 / rate);
    EXPECT_DOUBLE_EQ(timing.samplesPerMillisecond, rate * 0.001);

    processor->setPlayHead(nullptr);
    render();
}

TEST_F(ProcessorTest, AutomationFromAnyThreadReachesThePatch)
{
    auto& volume = parameter("master_volume");
    const auto index = (ORVA::ParameterIndex)processor->getPatchIndex("master_volume");

    std::thread audio([&] { volume.setValueNotifyingHost(volume.convertTo0to1(0.25f)); });
    audio.join();
    EXPECT_NEAR(processor->coreObject.getParameterValue(index), 0.25, 1.0e-4);

    auto& mode = parameter("layer_mode");
    mode.setValueNotifyingHost(mode.convertTo0to1(3.0f));
    EXPECT_NEAR(
        processor->coreObject.getParameterValue((ORVA::ParameterIndex)processor->getPatchIndex("layer_mode")),
        3.0, 1.0e-6);
    EXPECT_EQ(mode.getCurrentValueAsText(), "Octave");

    // A name the patch does not know is ignored: it neither enters the map nor moves patch parameter 0.
    processor->parameterChanged("no_such_parameter", 1.0f);
    EXPECT_EQ(processor->getPatchIndex("no_such_parameter"), -1);
    EXPECT_DOUBLE_EQ(processor->coreObject.getParameterValue(0), 1000.0);
}

namespace
{
/** The undo-step clock of the test below: it moves only when the test moves it. */
std::atomic<juce::uint32> testClockMs{0};

juce::uint32 readTestClock()
{
    return testClockMs.load();
}
} // namespace

TEST_F(ProcessorTest, ParameterChangesCloseAnUndoStepAfterTheyRest)
{
    using plugin_test::pumpMessagesFor;
    using plugin_test::pumpMessagesUntil;

    // The rest is measured on a clock the test steps, so however slowly the message loop runs here, the
    // timers see only the rests the test makes; they may fire at any time.
    testClockMs = 1000;
    processor->setUndoStepClock(&readTestClock);

    auto& drive = parameter("p3_drive");
    const auto driveState = processor->parameters.state.getChildWithProperty("id", "p3_drive");
    pumpMessagesFor(100);
    processor->undoManager.clearUndoHistory();

    // A change reaches the undo history once the state tree holds it.
    auto change = [&](float value, bool fromAudioThread = false)
    {
        if (fromAudioThread)
            std::thread([&] { drive.setValueNotifyingHost(value); }).join();
        else
            drive.setValueNotifyingHost(value);
        const float plain = drive.convertFrom0to1(value);
        ASSERT_TRUE(
            pumpMessagesUntil([&] { return std::abs((float)driveState["value"] - plain) < 1.0e-6f; }));
    };
    // The parameters rest for the given time, and the undo-step timer looks.
    auto rest = [&](juce::uint32 milliseconds)
    {
        testClockMs += milliseconds;
        processor->timerCallback(VelkorPluginAudioProcessor::undoStepTimer);
    };
    auto steps = [&] { return processor->undoManager.getUndoDescriptions().size(); };

    // Moves less than 200 ms apart: one step.
    change(0.2f);
    rest(50);
    change(0.4f);
    rest(199);
    change(0.5f);
    rest(200);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(pumpMessagesUntil(
        [&]
        { return (int)processor->canvasState.getPropertyAsValue("undo:undo-possible").getValue() == 1; }));
    EXPECT_TRUE(pumpMessagesUntil([&] { return processor->intAttachments[32].get() == 1; })); // its mirror

    // Two more 300 ms apart: two more steps.
    change(0.6f);
    rest(300);
    change(0.8f);
    rest(200);
    EXPECT_EQ(steps(), 3);

    // A change from the audio thread closes its step just the same, without a timer started there.
    change(0.9f, true);
    rest(200);
    change(0.8f);
    rest(200);
    EXPECT_EQ(steps(), 5);

    processor->undoManager.undo();
    processor->undoManager.undo();
    processor->undoManager.undo();
    EXPECT_TRUE(pumpMessagesUntil(
        [&]
        { return (int)processor->canvasState.getPropertyAsValue("undo:redo-possible").getValue() == 1; }));
    EXPECT_TRUE(pumpMessagesUntil([&] { return std::abs(drive.getValue() - 0.6f) < 1.0e-6f; }))
        << drive.getValue();
}

TEST_F(ProcessorTest, TheOscilloscopeIsFedOnlyWhileAnEditorShowsItAndTheMeterAlways)
{
    processor->sharedState->showOscilloscope = true;

    // No editor: the patch leaves the oscilloscope's signals undone.
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 45, (juce::uint8)127), 0);
    render(midi);
    render();
    EXPECT_FALSE(processor->isOscilloscopeShown());
    EXPECT_EQ(processor->oscilloscope->lastDataUpdate.load(), 0);
    EXPECT_EQ(processor->oscilloscope->getWritePosition(), 0);
    EXPECT_GT(processor->levelSource->getChannel(0)->peak.load(), 0.01f);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
        ASSERT_NE(editor, nullptr);

        // An editor with its oscilloscope panel switched off.
        processor->sharedState->showOscilloscope = false;
        EXPECT_FALSE(processor->isOscilloscopeShown());
        render();
        EXPECT_EQ(processor->oscilloscope->getWritePosition(), 0);

        processor->sharedState->showOscilloscope = true;
        EXPECT_TRUE(processor->isOscilloscopeShown());
        render();
        EXPECT_GT(processor->oscilloscope->getWritePosition(), 0);
    }
    EXPECT_FALSE(processor->isOscilloscopeShown()) << "the editor is gone";
}

TEST_F(ProcessorTest, BlocksOfAnyLengthUpToThePreparedOneAndEmptyOnes)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 45, (juce::uint8)127), 0);
    render(midi, 100);
    render({}, 0);
    render({}, 1);
    render({}, blockSize);

    // A host that breaks its own maximum still gets sound, not a crash.
    auto& large = render({}, blockSize * 4);
    EXPECT_EQ(large.getNumSamples(), blockSize * 4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < large.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(large.getSample(ch, i)));
}

namespace
{
/** A visual source that reads a patch buffer when the GUI state lets it go, as a plot of that buffer may. */
struct BufferReadingSource : fenwood::CanvasPlotSource
{
    BufferReadingSource(const float* bufferToRead, std::vector<float>& seenOnRelease)
        : buffer(bufferToRead), seen(seenOnRelease)
    {
    }

    ~BufferReadingSource() override { seen.assign(buffer, buffer + 4); }

    void pushSamples(const juce::AudioBuffer<float>&) override {}
    void createPlotPaths(juce::Path&, juce::Path&, juce::Rectangle<float>,
                         fenwood::CanvasPlotComponent&) override
    {
    }
    void prepareToPlay(double, int) override {}

    const float* buffer;
    std::vector<float>& seen;
};
} // namespace

TEST(ProcessorLifetime, TheBuffersOutliveEverythingThatReadsThem)
{
    auto processor = std::make_unique<VelkorPluginAudioProcessor>();
    const auto& table = processor->sharedState->dataRefs[28];
    ASSERT_EQ(table.id, "envBuffer1");

    // The source reads the table when the GUI state lets it go; were the table freed before, the values could
    // be anything, and under AddressSanitizer the read itself fails the test.
    const std::vector<float> marks{0.25f, 0.5f, 0.75f, 1.0f};
    std::copy(marks.begin(), marks.end(), table.data);

    std::vector<float> seen;
    ASSERT_NE(processor->canvasState.createAndAddObject<BufferReadingSource>("reader", table.data, seen),
              nullptr);

    processor.reset();
    EXPECT_EQ(seen, marks);
}

TEST(ProcessorLifetime, AGoneInstanceLeavesNoMemoryInTheBufferDirectory)
{
    auto first = std::make_unique<VelkorPluginAudioProcessor>();
    ASSERT_NE(BufferDirectory::dataRefs()[0].data, nullptr);
    first.reset();

    for (auto& slot : BufferDirectory::dataRefs())
        EXPECT_EQ(slot.data, nullptr) << slot.id;
    EXPECT_TRUE(BufferDirectory::getDataRefIds().contains("envBuffer1"));
}

TEST(ProcessorLifetime, CreatePlayAndDestroyTwentyTimes)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        auto processor = std::make_unique<VelkorPluginAudioProcessor>();
        auto* level = processor->findEnvelopeGenerator("envBuffer5");
        ASSERT_NE(level, nullptr);
        level->setSingleSegment(1.0f, 0.0f); // new envelopes are flat at 0, which keeps the patch silent
        processor->setPlayConfigDetails(0, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);

        // The audio thread plays a note while the message thread changes a parameter.
        float peak = 0.0f;
        bool finite = true;
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, blockSize);
                for (int block = 0; block < 8; ++block)
                {
                    juce::MidiBuffer midi;
                    if (block == 0)
                        midi.addEvent(juce::MidiMessage::noteOn(1, 36 + round, (juce::uint8)100), 3);
                    buffer.clear();
                    processor->processBlock(buffer, midi);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            finite = finite && std::isfinite(buffer.getSample(ch, i));
                    peak = std::max(peak, buffer.getMagnitude(0, blockSize));
                }
            });

        auto* cutoff = processor->parameters.getParameter("l2_filter");
        for (int i = 0; i < 100; ++i)
        {
            cutoff->setValueNotifyingHost((float)(i % 10) / 10.0f);
            std::this_thread::yield();
        }

        audio.join();
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, audible) << "the note sounds";

        // Changes reach the patch at the next block: the audio thread may have finished before the last.
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            processor->processBlock(buffer, midi);
        }
        // The last change reached the patch.
        const auto index = (ORVA::ParameterIndex)processor->getPatchIndex("l2_filter");
        EXPECT_NEAR(processor->coreObject.getParameterValue(index), cutoff->convertFrom0to1(0.9f), 1.0e-3);

        processor->releaseResources();
        processor.reset();
        EXPECT_EQ(BufferDirectory::dataRefs()[0].data, nullptr) << "the buffers went with the processor";
    }
}

// Instances in one process share the buffers that only the patch reads, which nobody can write, and keep
// their own of the others: a drawn envelope in one leaves the other's table alone.
TEST(ProcessorInstances, ShareTheReadOnlyBuffersAndKeepTheirOwnWritableOnes)
{
    VelkorPluginAudioProcessor first, second;
    const auto& a = first.sharedState->dataRefs;
    const auto& b = second.sharedState->dataRefs;
    juce::StringArray shared, own;

    for (size_t k = 0; k < 37; ++k)
    {
        SCOPED_TRACE(a[k].id.toStdString());
        ASSERT_EQ(a[k].id, b[k].id);
        const bool isShared = a[k].data == b[k].data;
        (isShared ? shared : own).add(a[k].id);
        EXPECT_EQ(test_support::isWritableMemory(a[k].data), !isShared);
        EXPECT_EQ(test_support::isWritableMemory(b[k].data), !isShared);
    }

    EXPECT_EQ(shared.size(), 27);
    for (int n = 1; n <= 27; ++n)
        EXPECT_TRUE(shared.contains("buffer_" + juce::String(n))) << n;
    EXPECT_EQ(own,
              juce::StringArray({"envBuffer6", "envBuffer1", "envBuffer5", "envBuffer2", "envBuffer8",
                                 "envBuffer7", "envBuffer4", "meters", "envBuffer3", "wt_display_synced"}));

    first.findEnvelopeGenerator("envBuffer3")->setSingleSegment(1.0f, 0.0f);
    const auto* drawn = first.sharedState->findDataRef("envBuffer3");
    const auto* other = second.sharedState->findDataRef("envBuffer3");
    EXPECT_EQ(drawn->data[0], 1.0f);
    EXPECT_EQ(drawn->data[1999], 0.0f);
    EXPECT_TRUE(std::all_of(other->data, other->data + 2000, [](float v) { return v == 0.0f; }));
}

// At rest with no editor, nothing of an instance runs: the timers that serve only an editor (the play-head
// publisher, the undo state) are stopped, the undo step's timer runs only while a step waits to be closed,
// and the envelopes' display tables were rendered once, without a thread: no thread of the instance runs.
// An editor starts the play-head publisher for as long as it exists.
TEST(ProcessorAtRest, WithoutAnEditorNoTimerOrThreadOfTheInstanceRuns)
{
    using plugin_test::pumpMessagesUntil;

    const auto threadsBefore = test_support::wakeUpsByThread();
    VelkorPluginAudioProcessor processor;
    const auto started = test_support::threadsStartedBetween(threadsBefore, test_support::wakeUpsByThread());

    EXPECT_FALSE(processor.canvasState.isPublishingPlayhead());
    EXPECT_TRUE(pumpMessagesUntil([&] { return processor.settingsApplier->getPassCount() == 2; }));

    // A parameter change opens an undo step, whose timer runs until the step is closed.
    processor.parameters.getParameter("p3_drive")->setValueNotifyingHost(0.7f);
    EXPECT_TRUE(pumpMessagesUntil(
        [&] { return processor.isTimerRunning(VelkorPluginAudioProcessor::undoStepTimer); }));
    EXPECT_TRUE(pumpMessagesUntil(
        [&] { return !processor.isTimerRunning(VelkorPluginAudioProcessor::undoStepTimer); }));
    EXPECT_EQ((int)processor.canvasState.getPropertyAsValue("undo:undo-possible").getValue(), 1);

    for (int n = 1; n <= 8; ++n)
    {
        auto* generator = processor.findEnvelopeGenerator("envBuffer" + juce::String(n));
        EXPECT_TRUE(generator->getRenderer().displayReady) << n;
    }

    EXPECT_TRUE(pumpMessagesUntil([&] { return test_support::runningOf(started) == 0; }));
    EXPECT_FALSE(processor.isTimerRunning(VelkorPluginAudioProcessor::undoStepTimer));
    EXPECT_FALSE(processor.canvasState.isPublishingPlayhead());

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        EXPECT_TRUE(processor.canvasState.isPublishingPlayhead());
    }
    EXPECT_FALSE(processor.canvasState.isPublishingPlayhead());
}

// The parameter state copies values into its tree (and so into the undo history) only while they change: at
// rest its timer is stopped, the first change from any thread is in the tree at once, and once the changes
// rest the tree holds the last of them and the timer stops again.
TEST(ProcessorAtRest, TheParameterStateTakesInChangesFromAnyThreadAndThenRests)
{
    using plugin_test::pumpMessagesUntil;

    VelkorPluginAudioProcessor processor;
    EXPECT_TRUE(pumpMessagesUntil([&] { return processor.settingsApplier->getPassCount() == 2; }));
    EXPECT_TRUE(pumpMessagesUntil([&] { return !processor.isParameterStateTimerRunning(); }, 30000));

    auto& drive = *processor.parameters.getParameter("p3_drive");
    const auto driveState = processor.parameters.state.getChildWithProperty("id", "p3_drive");
    const auto inTree = [&](float value)
    { return std::abs((float)driveState["value"] - drive.convertFrom0to1(value)) < 1.0e-6f; };

    // Host automation on its own thread: a burst of values, of which the tree takes the last.
    std::thread(
        [&]
        {
            for (int step = 1; step <= 20; ++step)
                drive.setValueNotifyingHost(0.3f + 0.02f * (float)step);
        })
        .join();
    EXPECT_TRUE(pumpMessagesUntil([&] { return inTree(0.7f); }));
    EXPECT_TRUE(processor.isParameterStateTimerRunning());
    EXPECT_TRUE(processor.undoManager.canUndo());

    EXPECT_TRUE(pumpMessagesUntil([&] { return !processor.isParameterStateTimerRunning(); }, 30000));
    EXPECT_TRUE(inTree(0.7f));

    // And again from the message thread, after the rest.
    drive.setValueNotifyingHost(0.25f);
    EXPECT_TRUE(pumpMessagesUntil([&] { return inTree(0.25f); }));
}

TEST(ProcessorEnvelopes, OneGeneratorPerEnvelopeBufferInTheOrderOfThePatchBuffers)
{
    VelkorPluginAudioProcessor processor;
    const auto& shared = *processor.sharedState;

    const juce::StringArray expected{"envBuffer6", "envBuffer1", "envBuffer5", "envBuffer2",
                                     "envBuffer8", "envBuffer7", "envBuffer4", "envBuffer3"};
    ASSERT_EQ(shared.envelopeCount.load(), expected.size());

    for (int k = 0; k < expected.size(); ++k)
    {
        SCOPED_TRACE(k);
        const auto& info = shared.envelopeBuffers[(size_t)k];
        const auto* ref = shared.findDataRef(expected[k]);
        ASSERT_NE(ref, nullptr);

        EXPECT_EQ(info.id, expected[k]);
        EXPECT_EQ(info.name, expected[k]);
        EXPECT_EQ(info.fileName, ref->fileName);
        EXPECT_EQ(info.data, ref->data);
        EXPECT_EQ(info.sampleCount, 2000);
        EXPECT_EQ(info.byteCount, 8000);
        EXPECT_TRUE(info.unipolar);
        EXPECT_EQ(BufferDirectory::envelopeBuffers()[(size_t)k].id, expected[k]);
        ASSERT_NE(processor.envelopeGenerators[(size_t)k], nullptr);
        EXPECT_EQ(processor.findEnvelopeGenerator(expected[k]),
                  processor.envelopeGenerators[(size_t)k].get());
    }

    EXPECT_EQ(processor.envelopeGenerators[expected.size()], nullptr);
    EXPECT_EQ(processor.findEnvelopeGenerator("meters"), nullptr);
}

TEST(ProcessorEnvelopes, AGeneratorRendersIntoThePatchTableAndStoresItselfInTheStateTree)
{
    VelkorPluginAudioProcessor processor;
    auto* generator = processor.findEnvelopeGenerator("envBuffer3");
    const auto* table = processor.sharedState->findDataRef("envBuffer3");
    ASSERT_NE(generator, nullptr);
    ASSERT_NE(table, nullptr);

    // A new generator is flat at 0, in the table and in the state.
    EXPECT_EQ(table->data[0], 0.0f);
    EXPECT_TRUE(processor.parameters.state.getChildWithName("envBuffer3").isValid());

    generator->setSingleSegment(1.0f, 0.0f);
    EXPECT_EQ(table->data[0], 1.0f);
    EXPECT_EQ(table->data[1999], 0.0f);

    const auto stored = processor.parameters.state.getChildWithName("envBuffer3");
    ASSERT_EQ(stored.getNumChildren(), 1);
    EXPECT_FLOAT_EQ((float)stored.getChild(0).getProperty("initial"), 1.0f);
    EXPECT_FLOAT_EQ((float)stored.getChild(0).getProperty("final"), 0.0f);
}
