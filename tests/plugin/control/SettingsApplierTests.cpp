/*
 * Checks how an instance's settings travel from an XML file into the running parts. The applier
 * reads the settings tree held by the GUI state and passes the values on to shared atomics, the
 * OSC receiver, the MIDI controller numbers and the panel properties. Each test names its own file
 * through useSettings(); the first then lets the timed start-up passes run, and the others call
 * the applier directly. Several edit the tree in memory between calls, and such an edit counts
 * only from the next call on. The last test goes the other way, from a new editor size back to the
 * file.
 */
#include "ControlTestSupport.h"
#include "guikit/CanvasGUIState.h"
#include "guikit/SettingsFolder.h"
#include "plugin/SettingsApplier.h"

#include <gtest/gtest.h>

using velkor::MidiPresetControl;
using velkor::OscParameterReceiver;
using velkor::SettingsApplier;
using Controller = MidiPresetControl::Controller;

namespace
{
/** The shared record's fields with the values a new record has. */
struct SharedRecord
{
    std::atomic<std::int32_t> tooltipDelay{SettingsApplier::tooltipsNever};
    std::atomic<bool> oscEnabled{false};
    // -1 stands for no connection, whatever oscEnabled says.
    std::atomic<std::int32_t> oscPort{-1};
    std::atomic<std::int32_t> rendererChoice{1};
    std::atomic<bool> showKeyboard{false};
    std::atomic<bool> showOscilloscope{true};
    std::atomic<std::int32_t> editorWidth{0};
    std::atomic<std::int32_t> editorHeight{0};

    // Atomics cannot be copied, so the result refers to this record, which must outlive the
    // applier. The list goes by position: swapping two entries of one type, such as width and
    // height, would still compile.
    SettingsApplier::SharedFields fields()
    {
        return {tooltipDelay, oscEnabled,       oscPort,     rendererChoice,
                showKeyboard, showOscilloscope, editorWidth, editorHeight};
    }
};

/** An instance's settings side: GUI state, OSC receiver, MIDI control and the applier over them. */
class SettingsFixture : public ::testing::Test
{
protected:
    /** Writes the settings file (the text between the root tags) and names it to the GUI state. */
    void useSettings(const juce::String& children)
    {
        // Named after the running test, so no test reads settings that another one wrote.
        settingsFile = fenwood::getSettingsFolder().getChildFile(
            juce::String(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".settings");
        ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
        ASSERT_TRUE(settingsFile.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>" +
                                                 children + "</Settings>\n"));
        gui.setApplicationSettingsFile(settingsFile);
    }

    int controller(Controller which) const { return midi.getControllerNumber(which); }

    juce::var property(const char* path) { return gui.getPropertyAsValue(path).getValue(); }

    control_test::NamedProcessor processor;
    fenwood::CanvasGUIState gui;
    OscParameterReceiver osc{processor};
    // The empty actions are enough, since these tests look only at the controller numbers.
    MidiPresetControl midi{{}};
    SharedRecord record;
    // Refers to the members above it, so it must stay below them: members are built in this order
    // and destroyed in reverse.
    SettingsApplier applier{gui, record.fields(), osc, midi};
    juce::File settingsFile;
};

juce::String oscNode(int port)
{
    return "<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>";
}
} // namespace

// The start-up passes run at about 250 and 500 ms and never again; a file written before the instance
// starts is in effect within 600 ms.
TEST_F(SettingsFixture, AFileWrittenBeforeStartUpIsAppliedTwiceThenNeverAgain)
{
    const int port = control_test::findFreePort();
    useSettings("<tooltips show-tooltips=\"1\"/>" + oscNode(port) +
                "<midi-control load-preset-cc-number=\"22\" previous-preset-cc-number=\"20\""
                " next-preset-cc-number=\"21\" randomize-preset-cc-number=\"23\""
                " randomize-all-cc-number=\"24\"/>"
                "<gui windows-renderer=\"0\"/><keyboard show-keyboard=\"1\"/>"
                "<oscilloscope show-oscilloscope=\"0\"/>");

    applier.startStartupPasses();
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return applier.getPassCount() >= 1; }, 30000));

    EXPECT_EQ(record.tooltipDelay.load(), SettingsApplier::tooltipDelayMs);
    EXPECT_TRUE(record.oscEnabled.load());
    EXPECT_EQ(record.oscPort.load(), port);
    EXPECT_EQ(osc.getPort(), port);
    EXPECT_EQ(record.rendererChoice.load(), 0);
    EXPECT_TRUE(record.showKeyboard.load());
    EXPECT_FALSE(record.showOscilloscope.load());
    // The two properties run opposite ways. The keyboard's is false when the keyboard is shown,
    // while the oscilloscope's tab is 1 when shown and 0 when hidden.
    EXPECT_EQ(property("visibility:value-2"), juce::var(false));
    EXPECT_EQ((int)property("tab-selected:value-2"), 0);

    // Listed in the order of the Controller enum, since its value is the index: load, previous,
    // next, randomize preset, randomize all. A reordered enum needs this table reordered with it.
    const int expected[] = {22, 20, 21, 23, 24};
    for (auto& key : MidiPresetControl::getControllerKeys())
        EXPECT_EQ(controller(key.controller), expected[(int)key.controller]) << key.settingsKey;

    // The receiver listens: a message over loopback sets the parameter.
    juce::OSCSender sender;
    ASSERT_TRUE(sender.connect("127.0.0.1", port));
    ASSERT_TRUE(sender.send(juce::OSCMessage("/Gorvanth/Attack", 0.75f)));
    EXPECT_TRUE(control_test::pumpMessagesUntil(
        [&] { return control_test::normalised(*processor.attack) == 0.75f; }));

    // The edit has to wait for the second pass, which would otherwise pick up the 99 itself.
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return applier.getPassCount() >= 2; }, 30000));
    gui.getSettings().getChildWithName("midi-control").setProperty("next-preset-cc-number", 99, nullptr);
    // The two passes are about 250 ms apart, so 600 ms leaves room for a third one at the same
    // pace to show up.
    control_test::pumpMessagesFor(600);

    EXPECT_EQ(applier.getPassCount(), 2);
    EXPECT_EQ(controller(Controller::nextPreset), 21) << "later edits wait for the next instance";
    EXPECT_EQ(osc.getPort(), port);
}

TEST_F(SettingsFixture, AbsentNodesAndKeysKeepWhatTheInstanceHas)
{
    useSettings("");
    // The 5 and the switched-on OSC differ from the starting values, so a pass that put defaults
    // in place of absent keys would be noticed.
    midi.setControllerNumber(Controller::nextPreset, 5);
    record.oscEnabled = true;
    record.rendererChoice = 1;

    applier.applySettings();
    applier.updateViewFromSettings();

    EXPECT_EQ(record.tooltipDelay.load(), SettingsApplier::tooltipsNever);
    EXPECT_TRUE(record.oscEnabled.load()) << "no OSC node: OSC is left as it is";
    EXPECT_EQ(record.oscPort.load(), -1);
    EXPECT_EQ(osc.getPort(), OscParameterReceiver::notConnected);
    EXPECT_EQ(record.rendererChoice.load(), 1);
    EXPECT_EQ(controller(Controller::nextPreset), 5);
    EXPECT_EQ(controller(Controller::loadPreset), MidiPresetControl::off);
    EXPECT_TRUE(record.showOscilloscope.load());
    // The panel properties are set even without nodes, from what the record holds: a shown
    // oscilloscope gives tab 1, and a hidden keyboard gives true.
    EXPECT_EQ((int)property("tab-selected:value-2"), 1);
    EXPECT_FALSE(record.showKeyboard.load());
    EXPECT_EQ(property("visibility:value-2"), juce::var(true));
    EXPECT_EQ(record.editorWidth.load(), 0);

    // A node with only some keys changes only those.
    gui.getSettings()
        .getOrCreateChildWithName("midi-control", nullptr)
        .setProperty("load-preset-cc-number", 3, nullptr);
    // The port is usable in principle, but with no "enabled" key the node switches OSC off and the
    // port is not opened.
    gui.getSettings()
        .getOrCreateChildWithName("osc-settings", nullptr)
        .setProperty("default-port", 9001, nullptr);
    applier.applySettings();
    EXPECT_EQ(controller(Controller::loadPreset), 3);
    EXPECT_EQ(controller(Controller::nextPreset), 5);
    EXPECT_FALSE(record.oscEnabled.load()) << "an OSC node without \"enabled\" means off";
    EXPECT_EQ(osc.getPort(), OscParameterReceiver::notConnected);
}

TEST_F(SettingsFixture, ToolTipsAndRendererFollowTheirKeys)
{
    useSettings("");
    // The values are strings, as they would come from an XML attribute. For the renderer only "1"
    // gives 1; "0", "2" and "yes" all give 0. The rows share one record and run in order, so the
    // last row, with no renderer key, keeps the 0 from the row before it.
    const struct
    {
        const char* tooltips; // nullptr: key absent
        const char* renderer;
        std::int32_t delay, choice;
    } cases[] = {
        {"1", "1", SettingsApplier::tooltipDelayMs, 1},    {"0", "0", SettingsApplier::tooltipsNever, 0},
        {nullptr, "2", SettingsApplier::tooltipsNever, 0}, {"1", "yes", SettingsApplier::tooltipDelayMs, 0},
        {"0", nullptr, SettingsApplier::tooltipsNever, 0}, // no renderer key: the choice stays
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.tooltips ? c.tooltips : "-") + " " + (c.renderer ? c.renderer : "-"));
        auto settings = gui.getSettings();
        // Clears the nodes of the previous row, so that a key given as null is really absent. The
        // record is deliberately not reset, as the last row depends on it.
        settings.removeAllChildren(nullptr);

        if (c.tooltips != nullptr)
            settings.getOrCreateChildWithName("tooltips", nullptr)
                .setProperty("show-tooltips", c.tooltips, nullptr);
        if (c.renderer != nullptr)
            settings.getOrCreateChildWithName("gui", nullptr)
                .setProperty("windows-renderer", c.renderer, nullptr);

        applier.applySettings();
        EXPECT_EQ(record.tooltipDelay.load(), c.delay);
        EXPECT_EQ(record.rendererChoice.load(), c.choice);
    }
}

TEST_F(SettingsFixture, TheOscPortComesFromTheParameterOrTheDefaultAndMustBeUsable)
{
    const int freePort = control_test::findFreePort();
    useSettings(oscNode(freePort));

    applier.applySettings();
    EXPECT_EQ(record.oscPort.load(), freePort);

    // The "UDP Port" parameter wins when it shows 1 or more.
    const int parameterPort = control_test::findFreePortBelow(10000);
    // The parameter wins only from 1 upwards, so a result of 0 would test the file's port a second
    // time.
    ASSERT_GT(parameterPort, 0);
    *processor.udpPort = (float)parameterPort;
    // The file still names freePort, so the move to another port is the parameter's doing.
    applier.applySettings();
    EXPECT_EQ(record.oscPort.load(), parameterPort);
    EXPECT_EQ(osc.getPort(), parameterPort);
    *processor.udpPort = 0.0f;

    // A port outside 1..65535 or one that is held means no connection, OSC still switched on.
    juce::DatagramSocket holder(false);
    const int heldPort = control_test::findFreePort();
    // The socket keeps the port bound until the end of the test, so the receiver cannot bind it
    // although the number is in range.
    ASSERT_TRUE(holder.bindToPort(heldPort));

    // 0 and -3 lie below the range and 65536 is one above it; the last is valid but taken. The
    // receiver enters the loop connected to parameterPort, so the first round also shows that an
    // unusable port closes an open connection.
    for (int port : {0, -3, 65536, heldPort})
    {
        SCOPED_TRACE(port);
        gui.getSettings().getChildWithName("osc-settings").setProperty("default-port", port, nullptr);
        applier.applySettings();
        EXPECT_TRUE(record.oscEnabled.load());
        EXPECT_EQ(record.oscPort.load(), -1);
        EXPECT_EQ(osc.getPort(), OscParameterReceiver::notConnected);
    }

    // Switched off in the file: the receiver stops listening.
    gui.getSettings().getChildWithName("osc-settings").setProperty("default-port", freePort, nullptr);
    applier.applySettings();
    // Connects again first, so that switching off has an open port to close.
    ASSERT_EQ(osc.getPort(), freePort);
    gui.getSettings().getChildWithName("osc-settings").setProperty("enabled", 0, nullptr);
    applier.applySettings();
    EXPECT_FALSE(record.oscEnabled.load());
    EXPECT_EQ(record.oscPort.load(), -1);
    EXPECT_EQ(osc.getPort(), OscParameterReceiver::notConnected);
}

TEST_F(SettingsFixture, ViewSettingsSetThePanelPropertiesAndTheRecordedSize)
{
    useSettings("<oscilloscope/><keyboard show-keyboard=\"0\"/>");
    // Set before the update, because the update is what copies the last editor size into the
    // record.
    gui.setLastEditorSize(1008, 864);

    applier.updateViewFromSettings();

    EXPECT_FALSE(record.showOscilloscope.load()) << "a node without the key counts as hidden";
    EXPECT_EQ((int)property("tab-selected:value-2"), 0);
    EXPECT_FALSE(record.showKeyboard.load());
    EXPECT_EQ(property("visibility:value-2"), juce::var(true));
    EXPECT_EQ(record.editorWidth.load(), 1008);
    EXPECT_EQ(record.editorHeight.load(), 864);

    // Turns both panels on in the tree, so each property has to change to the opposite of what was
    // checked above.
    gui.getSettings().getChildWithName("oscilloscope").setProperty("show-oscilloscope", 1, nullptr);
    gui.getSettings().getChildWithName("keyboard").setProperty("show-keyboard", 1, nullptr);
    applier.updateViewFromSettings();

    EXPECT_TRUE(record.showOscilloscope.load());
    EXPECT_EQ((int)property("tab-selected:value-2"), 1);
    EXPECT_TRUE(record.showKeyboard.load());
    EXPECT_EQ(property("visibility:value-2"), juce::var(false));
}

TEST_F(SettingsFixture, ANewEditorSizeIsStoredEverywhereAndRequested)
{
    useSettings("");
    // Cleared first, so a true afterwards can only come from setEditorSize.
    gui.resizeRequested = false;

    applier.setEditorSize(1232, 1056);

    int width = 0, height = 0;
    // The return value tells whether a size is stored at all; without it, the zeros above would be
    // compared.
    ASSERT_TRUE(gui.getLastEditorSize(width, height));
    EXPECT_EQ(width, 1232);
    EXPECT_EQ(height, 1056);
    EXPECT_EQ(record.editorWidth.load(), 1232);
    EXPECT_EQ(record.editorHeight.load(), 1056);
    EXPECT_TRUE(gui.resizeRequested);

    // Parsed from disk and not asked of the GUI state. No messages are pumped in between, so the
    // size must be in the file by the time setEditorSize returns.
    const auto written = juce::parseXML(settingsFile);
    ASSERT_NE(written, nullptr);
    const auto* size = written->getChildByName("last-size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getIntAttribute("width"), 1232);
    EXPECT_EQ(size->getIntAttribute("height"), 1056);
}
