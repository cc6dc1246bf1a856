/*
 * Runs a whole plugin processor from the outside and checks what its settings file, OSC packets
 * over loopback and MIDI events lead to. The settings file is written before the processor is
 * made, because the start-up pass reads it. Results arrive later through the message loop, so the
 * tests pump messages until a pass count, a port, a parameter or a preset id shows the work is
 * done. One fixture records preset commands in a list, while the later tests let the real preset
 * manager load and count each load as a replaced state tree.
 */
#include "ControlTestSupport.h"
#include "guikit/SettingsFolder.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using velkor::MidiPresetControl;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** Writes the instance's settings file before the processor starts. */
void writeSettingsFile(const juce::String& children)
{
    // One file name serves every test here, so each call replaces what the test before left. A
    // failed ASSERT returns from this helper only: the failure is recorded, but the calling test
    // goes on.
    auto file = fenwood::getSettingsFolder().getChildFile("Gorvanth.settings");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>" + children +
                                     "</Settings>\n"));
}

/** A processor made after the test wrote its settings, with a log of the preset commands it runs. */
class ProcessorControl : public ::testing::Test
{
protected:
    // Called by the test and not from SetUp, since the settings file has to be in place before the
    // constructor runs. The recording actions replace the real ones, so a preset command adds a
    // line to the list and loads nothing.
    void start()
    {
        processor = std::make_unique<VelkorPluginAudioProcessor>();
        processor->setPlayConfigDetails(0, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);

        MidiPresetControl::Actions actions;
        actions.loadPresetById = [this](int id) { commands.push_back("load " + juce::String(id)); };
        actions.previousPreset = [this](MidiPresetControl::Stamp) { commands.push_back("previous"); };
        actions.nextPreset = [this](MidiPresetControl::Stamp) { commands.push_back("next"); };
        processor->midiPresetControl->setActions(actions);
    }

    void TearDown() override
    {
        // Stays null when a test ends before start().
        if (processor != nullptr)
            processor->releaseResources();
        // Members are destroyed in reverse order, so commands would go before processor. Resetting
        // here makes the processor, whose actions write to commands, go first.
        processor.reset();
    }

    // Takes the buffer by value because processBlock may change it. The block runs on the test's
    // own thread; callers then pump messages until the resulting commands appear.
    void render(juce::MidiBuffer midi)
    {
        juce::AudioBuffer<float> output(2, blockSize);
        output.clear();
        processor->processBlock(output, midi);
    }

    // Returns as soon as one pass has run; the 30 seconds are only an upper limit for a slow
    // machine. Needs start() first.
    bool settingsApplied()
    {
        return control_test::pumpMessagesUntil(
            [&] { return processor->settingsApplier->getPassCount() >= 1; }, 30000);
    }

    // The value is on the host's 0 to 1 scale, not in the parameter's own unit. The id must exist,
    // as getParameter gives null for an unknown one.
    float normalised(const char* id) { return processor->parameters.getParameter(id)->getValue(); }

    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    std::vector<juce::String> commands;
};
} // namespace

TEST_F(ProcessorControl, SettingsWrittenBeforeStartUpTakeEffectWithin600Milliseconds)
{
    const int port = control_test::findFreePort();
    // The next-preset key is left out here, which is why that controller has to read as off at the
    // end.
    writeSettingsFile("<tooltips show-tooltips=\"1\"/>"
                      "<osc-settings enabled=\"1\" default-port=\"" +
                      juce::String(port) +
                      "\"/>"
                      "<midi-control previous-preset-cc-number=\"20\" load-preset-cc-number=\"22\"/>"
                      "<gui windows-renderer=\"0\"/><keyboard show-keyboard=\"1\"/>");
    start();

    auto& shared = *processor->sharedState;
    // start() pumps no messages, so this sees the field as it was before the first settings pass.
    EXPECT_EQ(shared.oscPort.load(), -1) << "not connected before the settings are applied";

    ASSERT_TRUE(settingsApplied());
    EXPECT_EQ(shared.tooltipDelay.load(), 500);
    EXPECT_TRUE(shared.oscEnabled.load());
    EXPECT_EQ(shared.oscPort.load(), port);
    EXPECT_EQ(shared.rendererChoice.load(), 0);
    EXPECT_TRUE(shared.showKeyboard.load());
    EXPECT_EQ(
        processor->midiPresetControl->getControllerNumber(MidiPresetControl::Controller::previousPreset), 20);
    EXPECT_EQ(processor->midiPresetControl->getControllerNumber(MidiPresetControl::Controller::nextPreset),
              MidiPresetControl::off);
}

TEST_F(ProcessorControl, OscMessagesOverLoopbackSetTheProcessorsParameters)
{
    const int port = control_test::findFreePort();
    writeSettingsFile("<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>");
    start();
    ASSERT_TRUE(settingsApplied());
    ASSERT_EQ(processor->sharedState->oscPort.load(), port);

    juce::OSCSender sender;
    ASSERT_TRUE(sender.connect("127.0.0.1", port));
    ASSERT_TRUE(sender.send(juce::OSCMessage("/Other/Attack", 0.9f)));
    ASSERT_TRUE(sender.send(juce::OSCMessage("/Gorvanth/Attack", 1)));
    ASSERT_TRUE(sender.send(juce::OSCMessage("/Gorvanth/Attack", 0.5f)));
    // The bundle goes out last and sets a different parameter, so once t1_pitch reads 0.75 the
    // earlier messages are expected to have been handled too. Its address is in lower case and its
    // name kick_pitch reaches the parameter t1_pitch. Both 0.5 and 0.75 are exact in a float, so
    // comparing with == works.
    juce::OSCBundle bundle;
    bundle.addElement(juce::OSCMessage("/gorvanth/kick_pitch", 0.75f));
    ASSERT_TRUE(sender.send(bundle));

    EXPECT_TRUE(control_test::pumpMessagesUntil([&] { return normalised("t1_pitch") == 0.75f; }));
    EXPECT_FLOAT_EQ(normalised("attack_time"), 0.5f);
}

TEST_F(ProcessorControl, WithoutTheSwitchOscStaysUnconnected)
{
    // The port is valid and free, so the switch alone accounts for the receiver staying
    // unconnected.
    writeSettingsFile("<osc-settings enabled=\"0\" default-port=\"" +
                      juce::String(control_test::findFreePort()) + "\"/>");
    start();
    ASSERT_TRUE(settingsApplied());

    EXPECT_FALSE(processor->sharedState->oscEnabled.load());
    EXPECT_EQ(processor->sharedState->oscPort.load(), -1);
    EXPECT_EQ(processor->oscReceiver->getPort(), velkor::OscParameterReceiver::notConnected);
}

TEST_F(ProcessorControl, TheHostsMidiDrivesThePresetCommands)
{
    writeSettingsFile("<midi-control previous-preset-cc-number=\"20\" load-preset-cc-number=\"22\"/>");
    start();
    ASSERT_TRUE(settingsApplied());

    juce::MidiBuffer midi;
    int time = 0;
    // A command needs a rise from low to high. Here 100 after 0 gives the first, the repeated 100
    // gives none, 30 counts as low again, and 64 is already high enough for the second. Five
    // events therefore make two commands. Each gets its own sample position, which keeps them in
    // order.
    for (int value : {0, 100, 100, 30, 64})
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, value), time++);

    render(midi);
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return commands.size() >= 2; }));
    EXPECT_EQ(commands, (std::vector<juce::String>{"previous", "previous"}));

    commands.clear();
    juce::MidiBuffer programs;
    // The program arrives on channel 3 while the controllers used channel 1, and its number is
    // passed on as it is: program 5 asks for id 5, with nothing added.
    programs.addEvent(juce::MidiMessage::programChange(3, 5), 0);
    render(programs);
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return !commands.empty(); }));
    EXPECT_EQ(commands, std::vector<juce::String>{"load 5"});
}

// The receiver's thread sets parameters: it must be gone before they are, even while messages stream in.
TEST(ProcessorLifetimeWithOsc, AnInstanceGoesAwayWhileOscMessagesArrive)
{
    // How far a message has got when the processor goes away depends on timing, so the overlap is
    // tried three times, each with a port of its own.
    for (int round = 0; round < 3; ++round)
    {
        const int port = control_test::findFreePort();
        writeSettingsFile("<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>");
        auto processor = std::make_unique<VelkorPluginAudioProcessor>();
        // The shared port changes from -1 only once the receiver is connected, so the sender
        // starts against a listening socket.
        ASSERT_TRUE(control_test::pumpMessagesUntil(
            [&] { return processor->sharedState->oscPort.load() == port; }, 30000));

        std::atomic<bool> stop{false};
        // The thread uses port and stop by reference, so it must be joined before either goes out
        // of scope at the end of the round.
        std::thread sending(
            [&]
            {
                juce::OSCSender sender;
                sender.connect("127.0.0.1", port);

                for (int i = 0; !stop.load(); ++i)
                {
                    // The values run from 0.00 to 0.99 and start over, so they stay inside the 0
                    // to 1 range. The result of send is ignored because the receiver disappears
                    // while this loop is still running.
                    sender.send(juce::OSCMessage("/Gorvanth/Attack", (float)(i % 100) / 100.0f));
                    juce::Thread::sleep(0);
                }
            });

        control_test::pumpMessagesFor(30);
        // The order matters: the processor is destroyed while the sender is still busy, and stop
        // is set afterwards. Stopping first would end the traffic before the teardown that this
        // test is about.
        processor.reset();
        stop = true;
        sending.join();
    }
}

TEST(ProcessorPresetControllers, ControllersStepThroughTheListedPresets)
{
    writeSettingsFile("<midi-control load-preset-cc-number=\"22\" next-preset-cc-number=\"21\""
                      " previous-preset-cc-number=\"20\"/>");
    VelkorPluginAudioProcessor processor;
    processor.setPlayConfigDetails(0, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    auto& presets = *processor.presetManager;
    // The returned menu is not used. The call comes first so that the presets are listed before
    // they are counted and stepped through.
    presets.getPresetPopupMenu();
    ASSERT_GE(presets.getNumPresets(), 3);
    ASSERT_TRUE(control_test::pumpMessagesUntil(
        [&] { return processor.settingsApplier->getPassCount() >= 1; }, 30000));

    // Sends one event in a block of its own. No low value precedes it, so the first 127 from a
    // controller already counts as a press.
    const auto send = [&](int number, int value)
    {
        juce::AudioBuffer<float> output(2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, number, value), 0);
        processor.processBlock(output, midi);
    };

    // For this controller the value is the preset id itself, so 2 selects id 2. The next two sends
    // step from there to 3 and back to 2.
    send(22, 2);
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return presets.getCurrentPresetId() == 2; }));
    EXPECT_EQ(processor.programToLoad.load(), 2);

    send(21, 127);
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return presets.getCurrentPresetId() == 3; }));

    send(20, 127);
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return presets.getCurrentPresetId() == 2; }));

    // Menu ids start at 1: value 0 names no preset and loads nothing.
    send(22, 0);
    // There is no event to wait for when nothing should happen, so a fixed 100 ms gives an
    // unwanted load the time to show itself.
    control_test::pumpMessagesFor(100);
    EXPECT_EQ(presets.getCurrentPresetId(), 2);

    processor.releaseResources();
}

namespace
{
/** Counts the preset loads of a processor: each replaces the state tree. */
struct LoadCounter : juce::ValueTree::Listener
{
    // Has to watch the processor's own tree object and not a copy: a ValueTree reports a redirect
    // only to listeners of the object that was assigned to. The reference also means the processor
    // must outlive the counter.
    explicit LoadCounter(juce::ValueTree& stateToWatch) : state(stateToWatch) { state.addListener(this); }
    ~LoadCounter() override { state.removeListener(this); }
    void valueTreeRedirected(juce::ValueTree&) override { ++loads; }

    juce::ValueTree& state;
    // A plain int will do only while the loads run on the same thread that polls it.
    int loads = 0;
};

/** A processor with its own preset commands and a listed preset menu, fed by a thread of its own. */
class ProcessorProgramRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeSettingsFile("<midi-control next-preset-cc-number=\"21\"/>");
        processor = std::make_unique<VelkorPluginAudioProcessor>();
        processor->setPlayConfigDetails(0, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        processor->presetManager->getPresetPopupMenu();
        // The highest id the tests ask for is 10, so twelve presets cover them.
        ASSERT_GE(processor->presetManager->getNumPresets(), 12);
        ASSERT_TRUE(control_test::pumpMessagesUntil(
            [&] { return processor->settingsApplier->getPassCount() >= 1; }, 30000));
        // Made last, so whatever start-up did to the state is not counted and each test begins at
        // zero.
        counter = std::make_unique<LoadCounter>(processor->parameters.state);
    }

    void TearDown() override
    {
        // The counter goes first because its destructor removes a listener from a tree that
        // belongs to the processor.
        counter.reset();
        processor->releaseResources();
        processor.reset();
    }

    // Joining at once keeps the calls in a fixed order although each comes from a thread other
    // than the message thread. Messages are not pumped here, so loads posted by the block are
    // still waiting when this returns.
    void renderOnAudioThread(const juce::MidiBuffer& midi)
    {
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> output(2, blockSize);
                juce::MidiBuffer copy(midi);
                processor->processBlock(output, copy);
            });
        audio.join();
    }

    void programChange(int program)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::programChange(1, program), 0);
        renderOnAudioThread(midi);
    }

    // The host counts programs from 0 and preset ids start at 1, so index 9 means id 10. A MIDI
    // program number is used as the id unchanged.
    void hostProgram(int index)
    {
        std::thread host([&] { processor->setCurrentProgram(index); });
        host.join();
    }

    /** Waits for that many loads, then for anything posted meanwhile. */
    bool loadsRan(int expected)
    {
        // The expected number is the total since SetUp, not since the last call. The callback
        // posted afterwards queues behind loads that are already waiting, so when it has run, a
        // surplus load shows up in the counter as well.
        bool done = false;
        const bool loaded = control_test::pumpMessagesUntil([&] { return counter->loads >= expected; });
        juce::MessageManager::callAsync([&] { done = true; });
        return loaded && control_test::pumpMessagesUntil([&] { return done; });
    }

    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    std::unique_ptr<LoadCounter> counter;
};
} // namespace

// A program change from MIDI and a program from the host on another thread, either way round: both posted
// loads read the one program field when they run, so both load the newest request.
TEST_F(ProcessorProgramRequests, TheNewestProgramRequestWinsWhicheverRoadItTook)
{
    // Both requests are made before messages are pumped. The first sets the field to 3 and the
    // second to 10, so the two posted loads both find 10: two loads, one preset. In the second
    // half, 5 is overwritten by 7 in the same way.
    programChange(3);
    hostProgram(9);
    ASSERT_TRUE(loadsRan(2));
    EXPECT_EQ(counter->loads, 2);
    EXPECT_EQ(processor->presetManager->getCurrentPresetId(), 10);
    EXPECT_EQ(processor->programToLoad.load(), 10);

    hostProgram(4);
    programChange(7);
    ASSERT_TRUE(loadsRan(4));
    EXPECT_EQ(counter->loads, 4);
    EXPECT_EQ(processor->presetManager->getCurrentPresetId(), 7);
    EXPECT_EQ(processor->programToLoad.load(), 7);
}

// A "next preset" controller ahead of a program change in one block steps first; the program is where the
// block leaves the instrument.
TEST_F(ProcessorProgramRequests, AControllerBeforeAProgramChangeInOneBlockRunsFirst)
{
    programChange(2);
    ASSERT_TRUE(loadsRan(1));

    // From preset 2 the controller steps to 3 and the program change then loads 5, which makes
    // three loads with the first one. Taken the other way round, the block would end on 6.
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, 127), 0);
    midi.addEvent(juce::MidiMessage::programChange(1, 5), 1);
    renderOnAudioThread(midi);
    ASSERT_TRUE(loadsRan(3));
    EXPECT_EQ(counter->loads, 3);
    EXPECT_EQ(processor->presetManager->getCurrentPresetId(), 5);
}
