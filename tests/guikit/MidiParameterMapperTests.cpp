#include "GuikitTestSupport.h"
#include "TestProcessor.h"
#include "support/HostThreads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
juce::MidiBuffer controller(int number, int value)
{
    juce::MidiBuffer buffer;
    buffer.addEvent(juce::MidiMessage::controllerEvent(1, number, value), 0);
    return buffer;
}

struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { gestures += starting ? 1 : 0; }
    int changes = 0;
    int gestures = 0;
};

float normalised(juce::AudioProcessorParameter* parameter)
{
    return parameter->getValue();
}

juce::ValueTree storedMappings()
{
    return fenwood::ApplicationSettings::getInstance()->settingsTree.getChildWithName("mappings");
}

class MidiLearnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TestProcessor>();
        state().refreshParameterLookup();
    }

    void TearDown() override
    {
        processor.reset();
        guikit_test::pumpMessagesFor(5);
    }

    fenwood::CanvasProcessorState& state() { return processor->canvasState; }

    /** A block with one controller message, and the message thread's turn that applies it. */
    void send(int number, int value)
    {
        auto buffer = controller(number, value);
        state().processMidiBuffer(buffer, 64, false);
        state().getMidiMapper().applyPendingValues();
    }

    std::unique_ptr<TestProcessor> processor;
};
} // namespace

TEST_F(MidiLearnTest, ControllerValuesScaleOntoEveryBoundParameter)
{
    EXPECT_EQ(state().getLastController(), -1);

    state().mapMidiController(7, "gain");
    state().mapMidiController(7, "cutoff");

    send(7, 127);
    EXPECT_FLOAT_EQ(normalised(processor->gain), 1.0f);
    EXPECT_FLOAT_EQ(normalised(processor->cutoff), 1.0f);
    EXPECT_EQ(state().getLastController(), 7);

    send(7, 64);
    EXPECT_NEAR(normalised(processor->gain), 0.503937f, 1e-6f);
    EXPECT_NEAR(normalised(processor->cutoff), 0.503937f, 1e-6f);

    send(8, 0); // unbound: only remembered
    EXPECT_EQ(state().getLastController(), 8);
    EXPECT_NEAR(normalised(processor->gain), 0.503937f, 1e-6f);

    const auto mappings = storedMappings();
    ASSERT_EQ(mappings.getNumChildren(), 2);
    EXPECT_EQ(mappings.getChild(0).getType().toString(), "mapping");
    EXPECT_EQ(mappings.getChild(0).getPropertyName(0).toString(), "cc");
    EXPECT_EQ(mappings.getChild(0).getPropertyName(1).toString(), "parameter");
    EXPECT_EQ(mappings.getChild(1)["parameter"].toString(), "cutoff");
}

TEST_F(MidiLearnTest, ADuplicateBindingActsTwiceWithinAGesture)
{
    state().mapMidiController(10, "gain");
    state().mapMidiController(10, "gain");

    ChangeCounter counter;
    processor->gain->addListener(&counter);
    send(10, 20);
    processor->gain->removeListener(&counter);

    EXPECT_EQ(counter.gestures, 2);
    EXPECT_NEAR(normalised(processor->gain), 20 * 0.007874016f, 1e-6f);
}

TEST_F(MidiLearnTest, BindingsThatCannotActAreStoredButIgnored)
{
    state().mapMidiController(0, "gain");
    state().mapMidiController(11, "no_such_parameter");
    state().mapMidiController(12, "");

    processor->gain->setValueNotifyingHost(0.25f);
    send(0, 127);
    send(11, 127);
    send(12, 127);

    EXPECT_FLOAT_EQ(normalised(processor->gain), 0.25f);
    EXPECT_EQ(storedMappings().getNumChildren(), 3);
    EXPECT_TRUE(state().getMidiMapper().getBoundParameters(0).empty());
    EXPECT_TRUE(state().getMidiMapper().getBoundParameters(11).empty());
}

TEST_F(MidiLearnTest, UnmappingRemovesEveryBindingOfTheNumber)
{
    state().unmapMidiController(5); // nothing stored yet
    EXPECT_FALSE(storedMappings().isValid());

    state().mapMidiController(5, "gain");
    state().mapMidiController(6, "gain");
    state().mapMidiController(5, "cutoff");

    state().unmapMidiController(5);
    ASSERT_EQ(storedMappings().getNumChildren(), 1);
    EXPECT_EQ((int)storedMappings().getChild(0)["cc"], 6);

    for (int number = 0; number <= 127; ++number)
        state().unmapMidiController(number);

    EXPECT_TRUE(storedMappings().isValid());
    EXPECT_EQ(storedMappings().getNumChildren(), 0);
    EXPECT_TRUE(state().getMidiMapper().getBoundParameters(6).empty());

    processor->gain->setValueNotifyingHost(0.25f);
    send(6, 127);
    EXPECT_FLOAT_EQ(normalised(processor->gain), 0.25f);
}

TEST_F(MidiLearnTest, RemovingTheWholeMappingsNodeLeavesTheLastTableInForce)
{
    state().mapMidiController(3, "gain");
    auto& settings = state().getSettings();
    settings.removeChild(storedMappings(), nullptr);

    send(3, 127);
    EXPECT_FLOAT_EQ(normalised(processor->gain), 1.0f);
}

TEST(MidiLearnStartUp, StoredBindingsActAsSoonAsTheProcessorsParametersExist)
{
    const auto file = guikit_test::makeScratchFolder("midi-learn-start-up").getChildFile("Gorvanth.settings");
    ASSERT_TRUE(file.replaceWithText(
        "<Settings><mappings><mapping cc=\"21\" parameter=\"gain\"/></mappings></Settings>"));

    auto send = [](TestProcessor& processor, int number, int value)
    {
        auto buffer = controller(number, value);
        processor.canvasState.processMidiBuffer(buffer, 64, false);
        processor.canvasState.getMidiMapper().applyPendingValues();
    };

    // The first processor of the process loads the file once its parameters exist.
    TestProcessor first;
    first.canvasState.setApplicationSettingsFile(file);
    send(first, 21, 127);
    EXPECT_FLOAT_EQ(normalised(first.gain), 1.0f);

    // A later one finds the settings already loaded: nothing in them changes, yet its bindings act.
    TestProcessor second;
    second.canvasState.setApplicationSettingsFile(file);
    send(second, 21, 0);
    EXPECT_FLOAT_EQ(normalised(second.gain), 0.0f);

    // So do they for a processor that only refreshes its lookup.
    TestProcessor third;
    third.canvasState.refreshParameterLookup();
    send(third, 21, 127);
    EXPECT_FLOAT_EQ(normalised(third.gain), 1.0f);

    // A refresh on a host's thread (saving state, say) leaves the table to the message thread.
    TestProcessor fourth;
    std::thread hostThread([&] { fourth.canvasState.refreshParameterLookup(); });
    hostThread.join();
    EXPECT_TRUE(fourth.canvasState.getMidiMapper().getBoundParameters(21).empty());
    EXPECT_TRUE(guikit_test::pumpMessagesUntil(
        [&] { return fourth.canvasState.getMidiMapper().getBoundParameters(21).size() == 1; }));

    // A processor made on a host's thread and played there at once, before the message thread comes round
    // to build its table: the bound controller's value waits for the table and is played then.
    std::unique_ptr<TestProcessor> fifth;
    std::thread madeOnHostThread(
        [&]
        {
            fifth = std::make_unique<TestProcessor>();
            fifth->canvasState.setApplicationSettingsFile(file);
            auto buffer = controller(21, 127);
            fifth->canvasState.processMidiBuffer(buffer, 64, false);
        });
    madeOnHostThread.join();
    EXPECT_FLOAT_EQ(normalised(fifth->gain), 0.5f) << "applied before the message thread came round";
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return normalised(fifth->gain) == 1.0f; }));
}

// A host opening a project makes its instances one after another on a thread of its own, or on several at
// once, while the message thread runs behind (here: it does not come round until every instance is made and
// has played its first block). Every instance follows the controller learned in the settings from its first
// block on, whatever the others name meanwhile, also where its settings are read only once another process
// lets go of their lock (and the read finds nothing new); a controller it played before it was learned never
// acts once learned.
TEST(MidiLearnStartUp, EveryInstanceMadeOnHostThreadsFollowsItsLearnedControllerFromItsFirstBlock)
{
    const auto folder = guikit_test::makeScratchFolder("midi-learn-host-threads");
    const juce::File files[] = {folder.getChildFile("Gorvanth.settings"),
                                folder.getChildFile("Other.settings")};
    for (const auto& file : files)
        ASSERT_TRUE(file.replaceWithText(
            "<Settings><mappings><mapping cc=\"21\" parameter=\"gain\"/></mappings></Settings>"));
    const auto settings = fenwood::ApplicationSettings::getInstance();
    settings->setFileName(files[0]);

    const auto scaled = [](int value)
    { return (float)value * fenwood::MidiParameterMapper::controllerScale; };
    const auto play = [](TestProcessor& instance, std::initializer_list<std::pair<int, int>> values)
    {
        juce::MidiBuffer block;
        for (const auto& [number, value] : values)
            block.addEvent(juce::MidiMessage::controllerEvent(1, number, value), block.getNumEvents());
        instance.canvasState.processMidiBuffer(block, 64, false);
    };

    const struct
    {
        const char* name;
        int hostThreads;
        int instancesEach;
        bool settingsLockHeld; // by another process, as each new settings file is named
        int rounds;
    } shapes[] = {
        {"two, one after the other on one host thread", 1, 2, false, 20},
        {"eight, one after the other on one host thread", 1, 8, false, 20},
        {"two at once on two host threads", 2, 1, false, 20},
        {"one, whose settings file is read once another process lets go of its lock", 1, 1, true, 3},
    };

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        for (int round = 0; round < shape.rounds; ++round)
        {
            SCOPED_TRACE("round " + juce::String(round));
            const auto& file = files[shape.settingsLockHeld ? (round + 1) % 2 : 0];
            std::unique_ptr<guikit_test::LockHoldingProcess> otherProcess;
            if (shape.settingsLockHeld)
            {
                otherProcess = std::make_unique<guikit_test::LockHoldingProcess>(
                    file.getSiblingFile(file.getFileName() + ".lock"));
                ASSERT_TRUE(otherProcess->holdsLock());
            }

            // Each names the settings file and plays its first block at once.
            auto instances =
                test_support::makeOnHostThreads(shape.hostThreads, shape.instancesEach,
                                                [&]
                                                {
                                                    auto made = std::make_unique<TestProcessor>();
                                                    made->canvasState.setApplicationSettingsFile(file);
                                                    play(*made, {{21, 100}, {22, 100}});
                                                    return made;
                                                });
            if (otherProcess != nullptr)
            {
                guikit_test::pumpMessagesFor(fenwood::ApplicationSettings::retryIntervalMs);
                otherProcess->release();
            }

            const auto following = [&](int value)
            {
                juce::String astray;
                for (size_t i = 0; i < instances.size(); ++i)
                    if (instances[i]->gain->get() != scaled(value))
                        astray << " instance " << (int)i << " at " << instances[i]->gain->get();
                return astray;
            };
            const bool first = guikit_test::pumpMessagesUntil([&] { return following(100).isEmpty(); });
            EXPECT_TRUE(first) << "the first block's value not applied:" << following(100);

            for (auto& instance : instances)
                play(*instance, {{21, 30}});
            const bool later = guikit_test::pumpMessagesUntil([&] { return following(30).isEmpty(); });
            EXPECT_TRUE(later) << "a later value not applied:" << following(30);

            // Learned now: the value each instance played before stays unplayed.
            instances.front()->canvasState.mapMidiController(22, "cutoff");
            for (size_t i = 0; i < instances.size(); ++i)
            {
                instances[i]->canvasState.getMidiMapper().applyPendingValues();
                EXPECT_EQ(instances[i]->cutoff->get(), 5.0f)
                    << "instance " << i << " played cc 22 once learned";
            }
            instances.front()->canvasState.unmapMidiController(22);

            instances.clear();
            guikit_test::pumpMessagesFor(5);
            if (!first || !later)
                break;
        }
    }
}

namespace
{
/** The values a parameter took, in order, normalised. */
struct ValueRecorder : juce::AudioProcessorParameter::Listener
{
    explicit ValueRecorder(juce::AudioProcessorParameter& watched) : parameter(watched)
    {
        parameter.addListener(this);
    }
    ~ValueRecorder() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float value) override { values.push_back(value); }
    void parameterGestureChanged(int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values; // message thread
};

void playBlock(TestProcessor& instance, std::initializer_list<std::pair<int, int>> values)
{
    juce::MidiBuffer block;
    for (const auto& [number, value] : values)
        block.addEvent(juce::MidiMessage::controllerEvent(1, number, value), block.getNumEvents());
    instance.canvasState.processMidiBuffer(block, 64, false);
}
} // namespace

// Values an instance holds until its settings are read play only under the bindings that existed when they
// were played. cc 22 = 100 is played while nothing binds cc 22, then cc 22 is learned, then cc 22 = 0 is
// played: once the holding ends only 0 reaches cutoff. Two shapes: the instance made on the message thread
// while another process holds the settings' lock over the first read, and learning on it (the learned mapping
// joins the one the file stores, which plays the value held from the first block); and the instance made on a
// host thread, the learn made on another instance before the message thread comes round to the new one.
TEST(MidiLearnStartUp, AHeldValuePlaysOnlyUnderTheBindingsMadeBeforeItWasPlayed)
{
    const auto scaled = [](int value)
    { return (float)value * fenwood::MidiParameterMapper::controllerScale; };
    const auto folder = guikit_test::makeScratchFolder("midi-learn-held-values");
    const auto stored = R"(<Settings><mappings><mapping cc="21" parameter="gain"/></mappings></Settings>)";

    {
        SCOPED_TRACE("learned on the instance while another process holds the settings' lock");
        const auto file = folder.getChildFile("Locked.settings");
        ASSERT_TRUE(file.replaceWithText(stored));
        guikit_test::LockHoldingProcess otherProcess(file.getSiblingFile(file.getFileName() + ".lock"));
        ASSERT_TRUE(otherProcess.holdsLock());

        TestProcessor instance;
        instance.canvasState.setApplicationSettingsFile(file);
        ValueRecorder cutoff(*instance.cutoff);
        playBlock(instance, {{21, 100}, {22, 100}});
        instance.canvasState.mapMidiController(22, "cutoff");
        playBlock(instance, {{22, 0}});
        otherProcess.release();

        ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return !cutoff.values.empty(); }));
        EXPECT_EQ(cutoff.values, std::vector<float>{0.0f})
            << "cc 22 played before it was learned reached cutoff";
        EXPECT_EQ(instance.gain->get(), scaled(100)) << "the stored mapping did not play the first block";

        // The mapping learned carries the time it was learned.
        const auto written = juce::ValueTree::fromXml(file.loadFileAsString());
        auto learned = written.getChildWithName("mappings").getChild(1);
        EXPECT_GT((juce::int64)learned["made-at"], 0) << file.loadFileAsString();
        learned.removeProperty("made-at", nullptr);
        const auto expected = juce::ValueTree::fromXml(
            R"(<Settings><mappings><mapping cc="21" parameter="gain"/><mapping cc="22" parameter="cutoff"/></mappings></Settings>)");
        EXPECT_TRUE(written.isEquivalentTo(expected)) << file.loadFileAsString();
        instance.canvasState.unmapMidiController(22);
    }

    {
        SCOPED_TRACE(
            "made on a host thread, learned on another instance before the message thread came round");
        const auto file = folder.getChildFile("Gorvanth.settings");
        ASSERT_TRUE(file.replaceWithText(stored));
        TestProcessor learning;
        learning.canvasState.setApplicationSettingsFile(file);

        std::unique_ptr<TestProcessor> instance;
        std::thread(
            [&]
            {
                instance = std::make_unique<TestProcessor>();
                instance->canvasState.setApplicationSettingsFile(file);
                playBlock(*instance, {{21, 100}, {22, 100}});
            })
            .join();
        ValueRecorder cutoff(*instance->cutoff);
        learning.canvasState.mapMidiController(22, "cutoff");
        std::thread([&] { playBlock(*instance, {{22, 0}}); }).join();

        ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return !cutoff.values.empty(); }));
        EXPECT_EQ(cutoff.values, std::vector<float>{0.0f})
            << "cc 22 played before it was learned reached cutoff";
        EXPECT_EQ(instance->gain->get(), scaled(100)) << "the stored mapping did not play the first block";
        learning.canvasState.unmapMidiController(22);
    }
}

// While another process holds the settings' lock over the instance's first read, values are held, and
// bindings learned, unlearned and reset meanwhile count from when they were made: a held value plays under
// every binding there was when it was played, the file's included, and under no other. The file stores cc 21
// -> gain. Each case ends by learning cc 20 -> cutoff and playing it: once cutoff takes that value, every
// value held before it has been played or dropped.
TEST(MidiLearnStartUp, AHeldValuePlaysUnderEveryBindingThereWasWhenItWasPlayed)
{
    struct Step
    {
        enum Kind
        {
            play,
            learn,
            unlearn,
            reset
        } kind;
        int cc = 0;
        int value = 0;
    };
    const auto play = [](int cc, int value) { return Step{Step::play, cc, value}; };
    const auto learn = [](int cc) { return Step{Step::learn, cc}; };
    const auto unlearn = [](int cc) { return Step{Step::unlearn, cc}; };
    const Step reset{Step::reset};

    const struct
    {
        const char* name;
        std::vector<Step> steps; // every learn binds gain
        float gain;              // as played, or the default 0.5 where nothing may play
        const char* stored;      // the mappings the file holds at the end
    } cases[] = {
        {"a stored controller learned and unlearned after the value: the file's binding plays it",
         {play(21, 100), learn(21), unlearn(21)},
         100 / 127.0f,
         "21 gain, 20 cutoff"},
        {"reset and learned again after the value: the file's binding plays it",
         {play(21, 100), reset, learn(21)},
         100 / 127.0f,
         "21 gain, 20 cutoff"},
        {"reset before the value: nothing plays it", {reset, play(21, 100)}, 0.5f, "20 cutoff"},
        {"reset before the value, learned again after it: nothing plays it",
         {reset, play(21, 100), learn(21)},
         0.5f,
         "21 gain, 20 cutoff"},
        {"learned before the value, unlearned after it: the learned binding plays it",
         {learn(22), play(22, 90), unlearn(22)},
         90 / 127.0f,
         "21 gain, 20 cutoff"},
        {"learned after the value: it plays nothing",
         {play(22, 90), learn(22)},
         0.5f,
         "21 gain, 22 gain, 20 cutoff"},
    };

    const auto folder = guikit_test::makeScratchFolder("midi-learn-held-bindings");
    int fileNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.getChildFile("Case" + juce::String(++fileNumber) + ".settings");
        ASSERT_TRUE(file.replaceWithText(
            R"(<Settings><mappings><mapping cc="21" parameter="gain"/></mappings></Settings>)"));
        guikit_test::LockHoldingProcess otherProcess(file.getSiblingFile(file.getFileName() + ".lock"));
        ASSERT_TRUE(otherProcess.holdsLock());

        {
            TestProcessor instance;
            instance.canvasState.setApplicationSettingsFile(file);
            for (const auto& step : c.steps)
            {
                switch (step.kind)
                {
                case Step::play:
                    playBlock(instance, {{step.cc, step.value}});
                    break;
                case Step::learn:
                    instance.canvasState.mapMidiController(step.cc, "gain");
                    break;
                case Step::unlearn:
                    instance.canvasState.unmapMidiController(step.cc);
                    break;
                case Step::reset:
                    instance.canvasState.unmapAllMidiControllers();
                    break;
                }
            }
            instance.canvasState.mapMidiController(20, "cutoff");
            playBlock(instance, {{20, 127}});
            otherProcess.release();

            ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return instance.cutoff->get() > 9.99f; }));
            EXPECT_NEAR(instance.gain->get(), c.gain, 1.0e-6f);
            ASSERT_TRUE(guikit_test::pumpMessagesUntil(
                [&] { return !instance.canvasState.getApplicationSettings().isRetryPending(); }));
        }

        juce::StringArray stored;
        for (const auto& mapping :
             juce::ValueTree::fromXml(file.loadFileAsString()).getChildWithName("mappings"))
            stored.add(mapping["cc"].toString() + " " + mapping["parameter"].toString());
        EXPECT_EQ(stored.joinIntoString(", "), juce::String(c.stored)) << file.loadFileAsString();
    }
}

TEST_F(MidiLearnTest, AudioThreadNeverWaitsForARebuild)
{
    state().mapMidiController(7, "gain");
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};

    std::thread audioThread(
        [&]
        {
            for (int i = 0; !done.load() || i < 100; ++i)
            {
                auto buffer = controller(7, i % 128);
                state().processMidiBuffer(buffer, 64, false);
                ++blocks;
            }
        });

    // Every settings change rebuilds the table while the audio thread applies it.
    for (int i = 0; i < 200; ++i)
    {
        state().mapMidiController(8, "cutoff");
        state().unmapMidiController(8);
    }

    done = true;
    audioThread.join();

    EXPECT_GE(blocks.load(), 100);
    send(7, 127);
    EXPECT_FLOAT_EQ(normalised(processor->gain), 1.0f);
    EXPECT_TRUE(state().getMidiMapper().getBoundParameters(8).empty());
}

// The audio thread only notes the values; the message thread applies them, in the order they came, each
// within a gesture of its own. The newest value of a controller replaces the ones not yet applied.
TEST_F(MidiLearnTest, ValuesFromTheAudioThreadReachTheParametersOnTheMessageThreadInOrder)
{
    state().mapMidiController(20, "gain");
    state().mapMidiController(21, "gain");
    state().mapMidiController(22, "cutoff");

    struct Watch : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float value) override
        {
            values.push_back(value);
            offMessageThread = offMessageThread || !juce::MessageManager::existsAndIsCurrentThread();
        }
        void parameterGestureChanged(int, bool starting) override
        {
            gestures.push_back(starting);
            offMessageThread = offMessageThread || !juce::MessageManager::existsAndIsCurrentThread();
        }
        std::vector<float> values;
        std::vector<bool> gestures;
        bool offMessageThread = false;
    } gain, cutoff;
    processor->gain->addListener(&gain);
    processor->cutoff->addListener(&cutoff);

    juce::MidiBuffer block;
    block.addEvent(juce::MidiMessage::controllerEvent(1, 22, 10), 0);
    block.addEvent(juce::MidiMessage::controllerEvent(1, 20, 30), 1);
    block.addEvent(juce::MidiMessage::controllerEvent(1, 22, 127), 2); // replaces 10
    block.addEvent(juce::MidiMessage::controllerEvent(1, 21, 64), 3);  // the same parameter as 20, later
    std::thread audio([&] { state().processMidiBuffer(block, 64, false); });
    audio.join();

    EXPECT_TRUE(gain.values.empty()) << "applied on the audio thread";
    EXPECT_EQ(state().getLastController(), 21);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return gain.values.size() == 2; }));
    guikit_test::pumpMessagesFor(3 * 1000 / fenwood::MidiParameterMapper::applyHz);

    processor->gain->removeListener(&gain);
    processor->cutoff->removeListener(&cutoff);

    EXPECT_EQ(gain.values, (std::vector<float>{30 * 0.007874016f, 64 * 0.007874016f}));
    EXPECT_EQ(gain.gestures, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(cutoff.values, std::vector<float>{127 * 0.007874016f});
    EXPECT_EQ(cutoff.gestures, (std::vector<bool>{true, false}));
    EXPECT_FALSE(gain.offMessageThread || cutoff.offMessageThread);
}

// The message thread applies only a controller's newest value, except where the controller crossed 0 in
// between: a press and its release within one turn of the message thread both reach the parameter, in
// order, so that a momentary button bound to it is pressed.
TEST_F(MidiLearnTest, APressAndItsReleaseWithinOneTurnBothReachTheParameter)
{
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float value) override { values.push_back(value); }
        void parameterGestureChanged(int, bool) override {}
        std::vector<float> values;
    };
    const auto scaled = [](int value)
    { return (float)value * fenwood::MidiParameterMapper::controllerScale; };

    const struct
    {
        const char* name;
        std::vector<int> before; // applied one by one first
        std::vector<int> played; // in one block, applied in one turn
        std::vector<int> heard;
    } cases[] = {
        {"pressed and let go", {0}, {127, 0}, {127, 0}},
        {"let go and pressed again", {127}, {0, 127}, {0, 127}},
        {"pressed and let go twice", {0}, {127, 0, 64, 0}, {127, 0, 64, 0}},
        {"the first values ever, pressed and let go", {}, {127, 0}, {127, 0}},
        {"turned without reaching 0", {10}, {20, 30, 40}, {40}},
        {"let go, with more values at 0", {90}, {50, 0, 0}, {50, 0}},
    };

    int number = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        state().mapMidiController(++number, "gain");
        for (const auto value : c.before)
            send(number, value);

        Heard heard;
        processor->gain->addListener(&heard);
        juce::MidiBuffer block;
        for (const auto value : c.played)
            block.addEvent(juce::MidiMessage::controllerEvent(1, number, value), block.getNumEvents());
        state().processMidiBuffer(block, 64, false);
        state().getMidiMapper().applyPendingValues();
        state().getMidiMapper().applyPendingValues();
        processor->gain->removeListener(&heard);

        std::vector<float> expected;
        for (const auto value : c.heard)
            expected.push_back(scaled(value));
        EXPECT_EQ(heard.values, expected);
    }
}
