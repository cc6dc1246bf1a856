#include "support/HeapHooks.h"

#include "plugin/PluginTestSupport.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

using plugin_test::TestPlayHead;

// Controllers that MIDI learn binds to parameters, and the five preset controllers.
const std::vector<std::pair<int, const char*>> learnedControllers = {
    {20, "p3_drive"}, {21, "p4_buzz"}, {22, "l2_filter"}, {23, "stereo_width"}, {24, "t5_fm_depth"}};
const int presetControllers[] = {30, 31, 32, 33, 34};

class RealtimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!heap_hooks::areInstalled())
            GTEST_SKIP() << "a sanitizer owns the allocator in this build";

        processor = std::make_unique<VelkorPluginAudioProcessor>();

        // The kick's level envelope falls from 1 to 0 over the note; the others stay flat.
        auto* level = processor->findEnvelopeGenerator("envBuffer5");
        ASSERT_NE(level, nullptr);
        level->setSingleSegment(1.0f, 0.0f);

        for (const auto& [number, id] : learnedControllers)
            processor->canvasState.mapMidiController(number, id);

        int i = 0;
        for (const auto& key : velkor::MidiPresetControl::getControllerKeys())
            processor->midiPresetControl->setControllerNumber(key.controller, presetControllers[i++]);

        processor->setPlayConfigDetails(0, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        processor->setPlayHead(&playHead);
        output.setSize(2, blockSize);

        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                if (processor->getPatchIndex(ranged->getParameterID()) >= 0)
                    automated.push_back(ranged);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->setPlayHead(nullptr);
        processor.reset();
    }

    /** One host block on a thread made for it, as hosts with a thread pool or a fresh thread per transport
        start do: the host's automation reaches the parameters on that thread first, then processBlock runs.
        Answers the heap calls made on that thread meanwhile. */
    long runBlockOnFreshThread(const std::vector<std::pair<juce::RangedAudioParameter*, float>>& automation,
                               juce::MidiBuffer& midi)
    {
        // Room for the on-screen keyboard's notes, which processBlock adds to the host's buffer.
        midi.ensureSize((size_t)midi.data.size() + 256);
        output.clear();
        heap_hooks::reset();

        std::thread audio(
            [&]
            {
                const heap_hooks::CountOnThisThread counting;

                for (const auto& [parameter, value] : automation)
                    parameter->setValueNotifyingHost(value);

                processor->processBlock(output, midi);
            });
        audio.join();

        const long calls = heap_hooks::count();
        if (calls != 0)
            heap_hooks::printFirstCalls();
        return calls;
    }

    /** Every forwarded parameter moved to a new normalised value. */
    std::vector<std::pair<juce::RangedAudioParameter*, float>> automateAll(float base, int skip = -1)
    {
        std::vector<std::pair<juce::RangedAudioParameter*, float>> moves;
        for (size_t i = 0; i < automated.size(); ++i)
            if ((int)i != skip)
                moves.emplace_back(automated[i], std::fmod(base + 0.013f * (float)i, 1.0f));
        return moves;
    }

    void setTransport(double bpm, int numerator, int denominator, bool playing, double ppq)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, denominator});
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        playHead.position = info;
    }

    /** A dense block: notes, controllers, pitch bend and aftertouch spread over the block. */
    static juce::MidiBuffer channelMessages(int count, int seed)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            const int position = (int)((long)i * blockSize / count);
            const int value = (i * 7 + seed) % 128;
            switch (i % 4)
            {
            case 0:
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, value), position);
                break;
            case 1:
                midi.addEvent(juce::MidiMessage::pitchWheel(1, value * 128), position);
                break;
            case 2:
                midi.addEvent(juce::MidiMessage::channelPressureChange(1, value), position);
                break;
            default:
                midi.addEvent(juce::MidiMessage::aftertouchChange(1, 40, value), position);
                break;
            }
        }
        return midi;
    }

    /** The worst block: count events in all, among them SysEx of 1 KB, a sweep of every learned and every
        preset controller, and a note-on at noteAt (none when negative). */
    static juce::MidiBuffer worstBlock(int count, int noteAt)
    {
        juce::MidiBuffer midi;
        std::vector<juce::uint8> sysex(1024, 0x11);
        sysex.front() = 0xf0;
        sysex.back() = 0xf7;

        std::vector<int> controllers;
        for (const auto& learned : learnedControllers)
            controllers.push_back(learned.first);
        controllers.insert(controllers.end(), std::begin(presetControllers), std::end(presetControllers));

        int added = 0;
        auto positionOf = [count](int i) { return (int)((long)i * blockSize / count); };

        if (noteAt >= 0)
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, 48, (juce::uint8)110), noteAt);
            ++added;
        }

        for (int i = 0; added < count; ++i, ++added)
        {
            const int position = positionOf(i);
            if (i % 512 == 0)
                midi.addEvent(sysex.data(), (int)sysex.size(), position);
            else if (i % 2 == 0)
                midi.addEvent(juce::MidiMessage::controllerEvent(
                                  1, controllers[(size_t)(i / 2) % controllers.size()], (i / 2) % 128),
                              position);
            else
                midi.addEvent(juce::MidiMessage::pitchWheel(1, (i * 37) % 16384), position);
        }
        return midi;
    }

    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    TestPlayHead playHead;
    juce::AudioBuffer<float> output;
    std::vector<juce::RangedAudioParameter*> automated;
};

double patchValue(VelkorPluginAudioProcessor& processor, const char* id)
{
    const auto index = (ORVA::ParameterIndex)processor.getPatchIndex(id);
    return processor.coreObject.getEngine().getPatcher()->getParameterValue(index);
}
} // namespace

TEST(HeapHooks, CountEveryAllocatorEntryOnTheCountingThreadOnly)
{
    if (!heap_hooks::areInstalled())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build";

    heap_hooks::reset();
    std::thread counted(
        []
        {
            const heap_hooks::CountOnThisThread counting;
            // Each pointer escapes, so that the compiler keeps every call.
            auto keep = [](void* p) { asm volatile("" : : "g"(p) : "memory"); };
            auto* numbers = new std::vector<int>(16); // two news
            keep(numbers);
            delete numbers; // two deletes
            void* p = std::malloc(8);
            keep(p);
            p = std::realloc(p, 64);
            keep(p);
            std::free(p);
#if JUCE_WINDOWS
            // Windows' aligned entries, with their own release.
            void* aligned = ::_aligned_malloc(128, 64);
            keep(aligned);
            ::_aligned_free(aligned);
            void* zeroed = std::calloc(4, 4);
            keep(zeroed);
            std::free(zeroed);
            void* page = ::_aligned_realloc(nullptr, 64, 64);
            keep(page);
            ::_aligned_free(page);
#else
            void* aligned = nullptr;
            EXPECT_EQ(::posix_memalign(&aligned, 64, 128), 0);
            keep(aligned);
            std::free(aligned);
            void* zeroed = std::calloc(4, 4);
            keep(zeroed);
            std::free(zeroed);
            void* page = std::aligned_alloc(64, 64);
            keep(page);
            std::free(page);
#endif
        });
    counted.join();
    EXPECT_EQ(heap_hooks::count(), 13);

    std::thread notCounted(
        []
        {
            void* p = std::malloc(8);
            asm volatile("" : : "g"(p) : "memory");
            std::free(p);
        });
    notCounted.join();
    EXPECT_EQ(heap_hooks::count(), 13);
}

TEST_F(RealtimeTest, FromTheFirstBlockOnNoBlockOnAFreshThreadTouchesTheHeap)
{
    ASSERT_EQ(automated.size(), 41u);

    // Every block: all 41 parameters automated, 128 MIDI events and a change of tempo, time signature,
    // play state and position; the first block is the processor's very first.
    for (int block = 0; block < 6; ++block)
    {
        setTransport(120.0 + block, 3 + block % 3, block % 2 == 0 ? 4 : 8, block % 2 == 0, 4.0 * block);
        auto midi = channelMessages(128, block);
        EXPECT_EQ(runBlockOnFreshThread(automateAll(0.1f * (float)block), midi), 0) << "block " << block;
    }

    // The host's changes reached the patch, the newest value of each.
    for (size_t i = 0; i < automated.size(); ++i)
    {
        auto* parameter = automated[i];
        const double expected = parameter->convertFrom0to1(parameter->getValue());
        EXPECT_NEAR(
            patchValue(*processor, parameter->getParameterID().toRawUTF8()),
            processor->coreObject.constrainParameterValue(
                (ORVA::ParameterIndex)processor->getPatchIndex(parameter->getParameterID()), expected),
            1.0e-4)
            << parameter->getParameterID();
    }
    EXPECT_EQ(processor->transport.lastTempo, 125.0);
    EXPECT_FALSE(processor->transport.lastIsPlaying);
}

TEST_F(RealtimeTest, TheWorstBlockTouchesNoHeapAndItsEventsStillArriveInOrder)
{
    // The host has played a while (which also brings the patch the values the processor set at its start).
    juce::MidiBuffer none;
    ASSERT_EQ(runBlockOnFreshThread({}, none), 0);

    // A preset set and a preset get, scheduled from this (the message) thread, come due in the worst block.
    const auto volumeIndex = processor->getPatchIndex("master_volume");
    auto preset = std::make_shared<ORVA::PatcherState>();
    preset->child("master_volume").put("value", 0.375);
    processor->coreObject.scheduleEvent(ORVA::PresetEvent{0.0, ORVA::PresetEvent::Set, preset, nullptr});
    preset.reset(); // the block holds the last share of it
    std::shared_ptr<ORVA::PatcherState> answer;
    processor->coreObject.scheduleEvent(ORVA::PresetEvent{0.0, ORVA::PresetEvent::Get, nullptr,
                                                          [&answer](std::shared_ptr<ORVA::PatcherState> s)
                                                          { answer = s; }});

    // A keyboard note from the editor joins the block too: 4,096 events in all.
    processor->canvasState.getKeyboardState().noteOn(1, 60, 0.8f);

    setTransport(98.0, 7, 8, true, 0.0);
    auto midi = worstBlock(4095, -1);
    EXPECT_EQ(runBlockOnFreshThread(automateAll(0.3f, (int)volumeIndex), midi), 0);

    EXPECT_EQ(processor->getNumDroppedMidiEvents(), 0u);
    EXPECT_EQ(processor->coreObject.getEngine().getNumDroppedEvents(), 0u);
    EXPECT_NEAR(patchValue(*processor, "master_volume"), 0.375, 1.0e-9);

    EXPECT_TRUE(processor->canvasState.getKeyboardState().isNoteOn(1, 60));

    // The get request is answered on the message thread, where its state is made.
    EXPECT_EQ(answer, nullptr);
    processor->coreObject.getEngine().serviceHandedBack();
    ASSERT_NE(answer, nullptr);
    EXPECT_NEAR(answer->child("master_volume").readDouble("value"), 0.375, 1.0e-9);

    // The message thread carries out the block's preset commands and sets its learned controllers' values;
    // a value played before a command that loads or randomizes gives way to it (the learned values alone
    // reach their parameters in the sweep test below). The patch follows the parameters in the next block.
    processor->midiPresetControl->dispatchPending();
    processor->canvasState.getMidiMapper().applyPendingValues();
    juce::MidiBuffer next;
    EXPECT_EQ(runBlockOnFreshThread({}, next), 0);

    for (const auto& [number, id] : learnedControllers)
    {
        auto* parameter = processor->parameters.getParameter(id);
        EXPECT_NEAR(
            patchValue(*processor, id),
            processor->coreObject.constrainParameterValue((ORVA::ParameterIndex)processor->getPatchIndex(id),
                                                          parameter->convertFrom0to1(parameter->getValue())),
            1.0e-4)
            << id;
    }
}

TEST_F(RealtimeTest, EventsPastTheRoomOfABlockAreDroppedAndCountedNotAllocated)
{
    auto midi = worstBlock(4096 + 25, -1);
    EXPECT_EQ(runBlockOnFreshThread({}, midi), 0);
    EXPECT_EQ(processor->getNumDroppedMidiEvents(), 25u);
}

TEST_F(RealtimeTest, AGetRequestTakesThePatchsPresetWhenItComesDueWithoutTouchingTheHeap)
{
    juce::MidiBuffer none;
    ASSERT_EQ(runBlockOnFreshThread({}, none), 0);
    ASSERT_NEAR(patchValue(*processor, "attack_time"), 1000.0, 1.0e-9);

    // In one block: a get at 1 ms past its start, then a set of the attack time at 2 ms.
    auto& engine = processor->coreObject.getEngine();
    const double start = engine.getCurrentTime();
    std::shared_ptr<ORVA::PatcherState> answer;
    processor->coreObject.scheduleEvent(ORVA::PresetEvent{start + 1.0, ORVA::PresetEvent::Get, nullptr,
                                                          [&answer](std::shared_ptr<ORVA::PatcherState> s)
                                                          { answer = s; }});
    auto preset = std::make_shared<ORVA::PatcherState>();
    preset->child("attack_time").put("value", 5000.0);
    processor->coreObject.scheduleEvent(
        ORVA::PresetEvent{start + 2.0, ORVA::PresetEvent::Set, preset, nullptr});
    preset.reset();

    EXPECT_EQ(runBlockOnFreshThread({}, none), 0);
    EXPECT_NEAR(patchValue(*processor, "attack_time"), 5000.0, 1.0e-9);

    engine.serviceHandedBack();
    ASSERT_NE(answer, nullptr);
    EXPECT_NEAR(answer->child("attack_time").readDouble("value"), 1000.0, 1.0e-9);
    EXPECT_STREQ(answer->readText("__presetid"), "orva");
    EXPECT_FALSE(answer->child("__sps").child("mono_note").child("__sps").child("voice").isEmpty())
        << "the subpatchers' values come along";
    EXPECT_EQ(engine.getNumDroppedEvents(), 0u);
}

TEST_F(RealtimeTest, ANoteInAWorstBlockStillSounds)
{
    // Quiet blocks past the patch's start-up, each on a thread of its own.
    const int quietBlocks = (int)(2.1 * rate) / blockSize;
    for (int block = 0; block < quietBlocks; ++block)
    {
        juce::MidiBuffer none;
        ASSERT_EQ(runBlockOnFreshThread({}, none), 0) << block;
        ASSERT_LT(output.getMagnitude(0, blockSize), 1.0e-4f) << block;
    }

    // The note sits among 4,095 other events, late in the block; it sounds from there on.
    auto midi = worstBlock(4096, 400);
    EXPECT_EQ(runBlockOnFreshThread({}, midi), 0);
    EXPECT_LT(output.getMagnitude(0, 0, 400), 1.0e-4f);

    float peak = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer none;
        EXPECT_EQ(runBlockOnFreshThread({}, none), 0);
        peak = std::max(peak, output.getMagnitude(0, 0, blockSize));
    }
    EXPECT_GT(peak, 0.03f);
}

TEST_F(RealtimeTest, ALearnedControllerSweptWithTheEditorOpenTouchesNoHeapAndPostsNothing)
{
    // With the editor open every parameter has attachments that would post a message when the parameter
    // moved on the audio thread.
    struct OpenEditor
    {
        ~OpenEditor()
        {
            if (editor != nullptr)
                processor.editorBeingDeleted(editor.get()); // as a host does before it deletes the editor
        }
        juce::AudioProcessor& processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor{processor.createEditorIfNeeded()};
    } open{*processor};
    ASSERT_NE(open.editor, nullptr);
    juce::MidiBuffer none;
    ASSERT_EQ(runBlockOnFreshThread({}, none), 0);
    test_support::pumpMessagesFor(200); // the message queue runs dry, so that a post would write

    struct GestureWatch : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override {}
        void parameterGestureChanged(int, bool starting) override
        {
            starts += starting ? 1 : 0;
            ends += starting ? 0 : 1;
            offMessageThread = offMessageThread || !juce::MessageManager::existsAndIsCurrentThread();
        }
        int starts = 0, ends = 0;
        bool offMessageThread = false;
    };
    std::vector<std::unique_ptr<GestureWatch>> watches;
    for (const auto& [number, id] : learnedControllers)
        processor->parameters.getParameter(id)->addListener(
            watches.emplace_back(std::make_unique<GestureWatch>()).get());

    // Every learned controller swept from 0 to 127 within one block, beside a note.
    juce::MidiBuffer sweep;
    sweep.addEvent(juce::MidiMessage::noteOn(1, 48, (juce::uint8)100), 0);
    for (int value = 0; value < 128; ++value)
        for (const auto& learned : learnedControllers)
            sweep.addEvent(juce::MidiMessage::controllerEvent(1, learned.first, value), value * 4);

    EXPECT_EQ(runBlockOnFreshThread({}, sweep), 0);
    EXPECT_EQ(heap_hooks::writeCount(), 0) << "a message was posted from the audio thread";

    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&]
        {
            for (const auto& [number, id] : learnedControllers)
                if (processor->parameters.getParameter(id)->getValue() != 1.0f)
                    return false;
            return true;
        }));

    for (size_t i = 0; i < learnedControllers.size(); ++i)
    {
        processor->parameters.getParameter(learnedControllers[i].second)->removeListener(watches[i].get());
        EXPECT_GE(watches[i]->starts, 1) << learnedControllers[i].second;
        EXPECT_EQ(watches[i]->starts, watches[i]->ends) << learnedControllers[i].second;
        EXPECT_FALSE(watches[i]->offMessageThread) << learnedControllers[i].second;
    }
}

// While an editor is open the play head is published 60 times a second: a tick allocates nothing, whether the
// host's position moved or not (with nothing bound to the values yet).
TEST_F(RealtimeTest, APlayHeadTickAllocatesNothing)
{
    auto& state = processor->canvasState;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm(120.0);
    position.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 4});
    playHead.position = position;
    state.updatePlayheadInformation(&playHead);
    state.publishPlayheadProperties(); // the first makes the properties

    long calls = 0;

    for (int tick = 0; tick < 10; ++tick)
    {
        position.setBpm(120.0 + tick % 2);
        position.setTimeInSeconds(0.1 * tick);
        position.setPpqPosition(0.2 * tick);
        position.setIsPlaying(tick % 2 == 0);
        playHead.position = position;
        state.updatePlayheadInformation(&playHead);

        heap_hooks::reset();
        {
            const heap_hooks::CountOnThisThread counting;
            state.publishPlayheadProperties();
        }
        calls += heap_hooks::count();
    }

    EXPECT_EQ(calls, 0);
    EXPECT_EQ((double)state.getPropertyRoot().getChildWithName("playhead")["bpm"], 121.0);
}
