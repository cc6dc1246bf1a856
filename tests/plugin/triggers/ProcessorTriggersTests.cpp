// The processor's named triggers and the GUI state properties they and the layout share.

#include "plugin/VelkorPluginAudioProcessor.h"

#include "support/JuceTestEnvironment.h"
#include "support/UdpPorts.h"

#include <juce_osc/juce_osc.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using test_support::pumpMessagesUntil;

// These tests run the processor's triggers by name, as a menu or button would, and compare what
// each run leaves behind. Every test gets a new processor from the fixture and cleared settings. A
// trigger can write to the settings tree, the atomic fields of the shared state, the GUI
// properties and the envelopes with their undo history. Those are read directly after the run,
// while the attachment mirrors and incoming OSC messages arrive through the message loop and have
// to be pumped for. Envelope triggers act on the tab chosen in "tab-selected:value-1", so a test
// selects the tab first.
const juce::StringArray allTriggers{"Previous Preset",
                                    "Next Preset",
                                    "Randomize Preset",
                                    "Randomize All",
                                    "MIDI Learn",
                                    "Reset MIDI Learn",
                                    "Enable OSC",
                                    "Set Current Size As Default",
                                    "Show Tool Tips",
                                    "Use Direct2D",
                                    "Undo",
                                    "Redo",
                                    "Go To Website...",
                                    "Open Manual...",
                                    "Get More Presets...",
                                    "Show Keyboard",
                                    "Show Oscilloscope",
                                    "Dynamic Knobs",
                                    "About...",
                                    "Clear",
                                    "Copy Envelope",
                                    "Paste Envelope",
                                    "Clear Envelope",
                                    "Flip Envelope",
                                    "Reverse Envelope",
                                    "Enable Snapping",
                                    "80%",
                                    "90%",
                                    "100%",
                                    "110%",
                                    "120%"};

/** A UDP port that the "UDP Port" parameter (0 to 9999) can name, which nothing holds and no other test is
    handed; below the program's own default port. */
int findFreePortBelowTenThousand()
{
    // The upper end of the range also stays clear of 9001, the port the OSC tests expect as the
    // stored default. Callers assert that the result is above zero before they use it.
    return test_support::reserveUdpPort(2000, 8999);
}

// Owns the processor under test and stands in for the desktop: web addresses and message boxes go
// into string lists, so no browser or dialog opens and a test can compare what would have
// appeared.
class Triggers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings are shared by every processor of the program: each test starts from none.
        fresh();
    }

    // The current modifiers are static in JUCE. A test that stops at a failed assertion with shift
    // or alt set would otherwise pass them on to the next test.
    void TearDown() override { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }

    void fresh()
    {
        // Destroying the old processor first keeps two from existing at once; the assignment alone
        // would build the new one before it released the old.
        processor.reset();
        processor = std::make_unique<VelkorPluginAudioProcessor>();
        // The nodes are removed after construction, so a setting that a test reads later was
        // written during that test. The null undo manager keeps the removal out of any undo
        // history.
        processor->canvasState.getSettings().removeAllChildren(nullptr);
        processor->setBrowserLauncher([this](const juce::String& address) { launched.add(address); });
        // Title and text are joined into one entry, so a single list comparison covers both and
        // the order of the boxes.
        processor->setMessageBoxShower([this](const juce::String& title, const juce::String& text)
                                       { shownBoxes.add(title + " | " + text); });
    }

    void run(const juce::String& name)
    {
        // An unknown name gives an empty callable, which is caught before the call. The assertion
        // leaves only this helper: the test records the failure and carries on with its next line.
        auto trigger = processor->canvasState.getTrigger(name);
        ASSERT_TRUE(trigger) << name;
        trigger();
    }

    // A missing node or key reads as a void value, which turns into 0 as an int and into empty
    // text as a string. Tests of on/off settings therefore compare the text with "0", which tells
    // a written zero from a setting that was never written.
    juce::var setting(const char* node, const char* key)
    {
        return processor->canvasState.getSettings().getChildWithName(node).getProperty(key);
    }

    // Reads the property itself, which is up to date at once; the attachment that mirrors it may
    // still be waiting for the message loop.
    juce::var property(const juce::String& path)
    {
        return processor->canvasState.getPropertyAsValue(path).getValue();
    }

    // Tabs count from 0 and envelopes from 1: tab 4 selects "envBuffer5".
    void selectTab(int tab) { processor->canvasState.getPropertyAsValue("tab-selected:value-1") = tab; }

    // Takes the envelope's own number, one more than its tab: envelope(3) is the one that
    // selectTab(2) selects.
    Harnwick::EnvelopeGenerator& envelope(int number)
    {
        auto* generator = processor->findEnvelopeGenerator("envBuffer" + juce::String(number));
        EXPECT_NE(generator, nullptr);
        return *generator;
    }

    // Returns a copy of the samples, so a table taken before a trigger can be compared with the
    // one after it. The result is empty if no buffer has that id.
    std::vector<float> table(int number)
    {
        for (auto& info : processor->sharedState->envelopeBuffers)
            if (info.id == "envBuffer" + juce::String(number))
                return std::vector<float>(info.data, info.data + info.sampleCount);
        return {};
    }

    // Reduces a shape to the start and end value of each segment, in order, which is enough to
    // compare the single-segment shapes used here.
    static std::vector<std::pair<float, float>> values(const Harnwick::EnvelopeGenerator& generator)
    {
        std::vector<std::pair<float, float>> result;
        for (auto& segment : generator.getSegmentsCopy())
            result.emplace_back(segment.getInitial(), segment.getFinal());
        return result;
    }

    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* found = processor->parameters.getParameter(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    juce::StringArray launched, shownBoxes;
};

//======================================================================================================
TEST_F(Triggers, ConstructionBindsTheEighteenPropertiesToTheirMirrorsAndRegistersEveryTrigger)
{
    // Straight after construction, before the settings are applied.
    const std::vector<int> tabs{0, 1, 0, 0, 0, 0};

    // The eighteen properties fall into three runs of slots: visibility 1 to 6 in bool slots 0 to
    // 5, tab-selected in int slots 0 to 5, and misc in int slots 6 to 11. For i = 6 the misc slot
    // is 6 + 5 = 11.
    for (int i = 1; i <= 6; ++i)
    {
        const auto n = juce::String(i);
        SCOPED_TRACE(i);
        EXPECT_TRUE((bool)property("visibility:value-" + n));
        EXPECT_EQ((int)property("tab-selected:value-" + n), tabs[(size_t)i - 1]);
        EXPECT_EQ((int)property("misc:value-" + n), 0);

        EXPECT_TRUE(processor->boolAttachments[(size_t)i - 1].get());
        EXPECT_EQ(processor->intAttachments[(size_t)i - 1].get(), tabs[(size_t)i - 1]);
        EXPECT_EQ(processor->intAttachments[(size_t)i + 5].get(), 0);
    }

    // Each mirror follows its own property (the change reaches it through the message loop).
    for (int i = 1; i <= 6; ++i)
    {
        const auto n = juce::String(i);
        // Each property gets a number of its own, 11 to 16 for misc and 21 to 26 for the tabs, so
        // a mirror bound to the wrong property shows a wrong value and not a lucky match.
        processor->canvasState.getPropertyAsValue("misc:value-" + n) = 10 + i;
        processor->canvasState.getPropertyAsValue("tab-selected:value-" + n) = 20 + i;
        // All six start as true, so the odd ones change to false and the even ones must stay as
        // they are.
        processor->canvasState.getPropertyAsValue("visibility:value-" + n) = i % 2 == 0;
    }
    processor->canvasState.getPropertyAsValue("undo:undo-possible") = 1;

    // Slot 11 mirrors "misc:value-6", which was set to 10 + 6 = 16. It held 0 before, so the wait
    // cannot end before a change has been delivered.
    ASSERT_TRUE(pumpMessagesUntil([&] { return processor->intAttachments[11].get() == 16; }));

    for (int i = 1; i <= 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(processor->intAttachments[(size_t)i + 5].get(), 10 + i);
        EXPECT_EQ(processor->intAttachments[(size_t)i - 1].get(), 20 + i);
        EXPECT_EQ(processor->boolAttachments[(size_t)i - 1].get(), i % 2 == 0);
    }

    // The slots between the bound ones and the undo slots must still hold their defaults; a
    // binding made one slot too far would show here.
    for (size_t slot = 12; slot < 32; ++slot)
        EXPECT_EQ(processor->intAttachments[slot].get(), 0) << "int slot " << slot << " is not bound";
    for (size_t slot = 6; slot < 16; ++slot)
        EXPECT_FALSE(processor->boolAttachments[slot].get()) << "bool slot " << slot << " is not bound";
    EXPECT_EQ(processor->intAttachments[32].get(), 1) << "the undo slots keep their properties";

    juce::StringArray listed;
    // The iterator does not enter submenus by default, so the triggers have to be top-level items
    // of the menu to be counted.
    const auto menu = processor->canvasState.createTriggerMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        listed.add(it.getItem().text);

    // Comparing string arrays depends on order, and only the set of names matters here, so both
    // sides are sorted the same way. A name listed twice still fails.
    auto expected = allTriggers;
    expected.sortNatural();
    listed.sortNatural();
    EXPECT_EQ(listed.size(), 31);
    EXPECT_EQ(listed, expected);
}

//======================================================================================================
TEST_F(Triggers, RandomizeTriggersTakeTheirAmountFromShiftAndTheSwitchAndAltSparesTheEnvelopes)
{
    // The sentinel equals neither of the two real amounts, so any write to randomAmount can be
    // seen. The constant draw makes each random result predictable, and -1 only marks the rows in
    // which the envelopes must not change.
    constexpr float sentinel = 0.5f, draw = 0.25f;
    constexpr float randomize = 1.0f, mutate = 0.03f, untouched = -1.0f;
    constexpr int shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;

    struct Case
    {
        const char* trigger;
        int modifiers;
        bool mutateSwitch;
        float presetAmount;
        float envelopeAmount; // untouched: the envelopes stay as they were
    };

    // Shift or the switch alone is enough for the small amount, 0.03, and the last row shows that
    // having both does not cancel out. Alt leaves the amount for the preset alone and only keeps
    // "Randomize All" away from the envelopes.
    const Case cases[] = {
        {"Randomize Preset", 0, false, randomize, untouched},
        {"Randomize Preset", 0, true, mutate, untouched},
        {"Randomize Preset", shift, false, mutate, untouched},
        {"Randomize Preset", alt, false, randomize, untouched},
        {"Randomize All", 0, false, randomize, randomize},
        {"Randomize All", 0, true, mutate, mutate},
        {"Randomize All", shift, false, mutate, mutate},
        {"Randomize All", alt, false, randomize, untouched},
        {"Randomize All", shift | alt, true, mutate, untouched},
    };

    // All rows share one processor, so the random source, the switch, the amounts, the envelopes
    // and the attack parameter are set again for each row.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.trigger) + " modifiers " + juce::String(c.modifiers) + " switch " +
                     juce::String((int)c.mutateSwitch));

        processor->presetManager->setRandomSource([] { return draw; });
        processor->sharedState->lastRandomizeWasMutate.store(c.mutateSwitch);
        processor->presetManager->randomAmount = sentinel;

        std::vector<juce::ValueTree> before;
        for (auto& generator : processor->envelopeGenerators)
            if (generator != nullptr)
            {
                generator->randomAmount = sentinel;
                generator->setSingleSegment(0.4f, 0.6f);
                // Value trees share their data by reference, so a deep copy is needed for a
                // snapshot that the trigger cannot change.
                before.push_back(generator->toValueTree().createCopy());
            }
        // Null slots are skipped, so the count makes sure that the comparisons below do cover
        // eight envelopes.
        ASSERT_EQ(before.size(), 8u);

        auto& attack = parameter("attack_time");
        attack.setValueNotifyingHost(0.6f);

        // The trigger takes shift and alt from this static while it runs, so it is set just before
        // the call and cleared right after it.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(c.modifiers);
        run(c.trigger);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

        EXPECT_FLOAT_EQ(processor->presetManager->randomAmount, c.presetAmount);
        EXPECT_EQ(processor->sharedState->lastRandomizeWasMutate.load(), c.mutateSwitch) << "never written";
        // A mutation moves the value by at most the amount in either direction: 0.6 + (0.25 - 0.5)
        // * 2 * 0.03 = 0.585. With the full amount the parameter simply becomes the draw, 0.25.
        const float mutated = 0.6f + (draw - 0.5f) * 2.0f * mutate;
        EXPECT_NEAR(attack.getValue(), c.presetAmount == randomize ? draw : mutated, 1.0e-5f);

        size_t k = 0;
        for (auto& generator : processor->envelopeGenerators)
            if (generator != nullptr)
            {
                // The index advances only for generators that exist, in the same order in which
                // the snapshots were taken, so each one is compared with its own.
                const bool same = generator->toValueTree().isEquivalentTo(before[k++]);

                if (c.envelopeAmount == untouched)
                {
                    // Finding the sentinel still there proves that the amount was not even
                    // written, which an unchanged shape alone would not show.
                    EXPECT_FLOAT_EQ(generator->randomAmount.load(), sentinel);
                    EXPECT_TRUE(same) << generator->getName();
                }
                else
                {
                    EXPECT_FLOAT_EQ(generator->randomAmount.load(), c.envelopeAmount);
                    EXPECT_FALSE(same) << generator->getName();
                }
            }
    }
}

//======================================================================================================
TEST_F(Triggers, ZoomSizesDependOnTheKeyboard)
{
    struct Case
    {
        const char* trigger;
        int width, shownHeight, hiddenHeight;
    };

    // Widths and heights are multiples of the 100% size, 1120 by 800, and a visible keyboard adds
    // a fifth to the height: at 90% that is 1008 by 720, or 720 * 1.2 = 864 with the keyboard.
    const Case cases[] = {{"80%", 896, 768, 640},
                          {"90%", 1008, 864, 720},
                          {"100%", 1120, 960, 800},
                          {"110%", 1232, 1056, 880},
                          {"120%", 1344, 1152, 960}};

    for (const auto& c : cases)
        for (const bool keyboard : {true, false})
        {
            SCOPED_TRACE(juce::String(c.trigger) + (keyboard ? " keyboard shown" : " keyboard hidden"));
            // The flag is stored directly and not switched by its trigger, which would also
            // rescale the height recorded by the previous round.
            processor->sharedState->showKeyboard.store(keyboard);
            run(c.trigger);

            const int height = keyboard ? c.shownHeight : c.hiddenHeight;
            int w = 0, h = 0;
            // One run has to update three places that must agree: the recorded editor size, the
            // "last-size" setting and the shared width and height. No editor is open, so the
            // trigger does this by itself.
            ASSERT_TRUE(processor->canvasState.getLastEditorSize(w, h));
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, height);
            EXPECT_EQ((int)setting("last-size", "width"), c.width);
            EXPECT_EQ((int)setting("last-size", "height"), height);
            EXPECT_EQ(processor->sharedState->editorWidth.load(), c.width);
            EXPECT_EQ(processor->sharedState->editorHeight.load(), height);
        }
}

// Every run scales the height left by the run before it, so a single pixel lost in rounding would
// add up with each switch. Going back and forth has to return to exactly the starting height.
TEST_F(Triggers, ShowKeyboardScalesTheHeightInSinglePrecisionSoItNeverCreeps)
{
    struct Step
    {
        bool shownAfter;
        int height;
    };

    struct Case
    {
        bool shownAtStart;
        int startHeight;
        std::vector<Step> steps;
    };

    // Showing multiplies the height by 1.2 and hiding divides by it, so 960 becomes 800 and then
    // 960 again. The last two rows pin a lower limit of 600: 700 / 1.2 is about 583 and 600 / 1.2
    // is 500, yet both end at 600, and showing the keyboard from there gives 720.
    const Case cases[] = {
        {true, 960, {{false, 800}, {true, 960}, {false, 800}, {true, 960}}},
        {false, 640, {{true, 768}, {false, 640}, {true, 768}, {false, 640}}},
        {true, 700, {{false, 600}}},
        {true, 600, {{false, 600}, {true, 720}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE("from " + juce::String(c.startHeight));
        processor->sharedState->showKeyboard.store(c.shownAtStart);
        // Gives the trigger a size to scale without an editor. The width must come through
        // unchanged.
        processor->canvasState.setLastEditorSize(1120, c.startHeight);

        for (const auto& step : c.steps)
        {
            run("Show Keyboard");
            int w = 0, h = 0;
            ASSERT_TRUE(processor->canvasState.getLastEditorSize(w, h));
            EXPECT_EQ(w, 1120);
            EXPECT_EQ(h, step.height);
            EXPECT_EQ(processor->sharedState->showKeyboard.load(), step.shownAfter);
            // This property has the opposite sense of the flag: it is true while the keyboard is
            // hidden.
            EXPECT_EQ((bool)property("visibility:value-2"), !step.shownAfter);
            EXPECT_EQ(setting("keyboard", "show-keyboard").toString(), step.shownAfter ? "1" : "0");
            EXPECT_EQ((int)setting("last-size", "height"), step.height);
        }
    }
}

TEST_F(Triggers, WithoutARecordedSizeShowKeyboardOnlyFlipsTheKeyboard)
{
    int w = 0, h = 0;
    // With no size recorded there is nothing to scale, so neither trigger may invent one or create
    // the "last-size" node.
    ASSERT_FALSE(processor->canvasState.getLastEditorSize(w, h));

    run("Show Keyboard");
    EXPECT_TRUE(processor->sharedState->showKeyboard.load());
    EXPECT_FALSE((bool)property("visibility:value-2"));
    EXPECT_FALSE(processor->canvasState.getLastEditorSize(w, h));
    EXPECT_FALSE(processor->canvasState.getSettings().getChildWithName("last-size").isValid());

    run("Set Current Size As Default");
    EXPECT_FALSE(processor->canvasState.getSettings().getChildWithName("last-size").isValid());

    // Once a size is recorded it is stored as it is, not fitted to one of the zoom steps.
    processor->canvasState.setLastEditorSize(1000, 700);
    run("Set Current Size As Default");
    EXPECT_EQ((int)setting("last-size", "width"), 1000);
    EXPECT_EQ((int)setting("last-size", "height"), 700);
}

//======================================================================================================
TEST_F(Triggers, PanelSwitchesFlipTheSettingsAndSharedFieldsOnEachRun)
{
    // Oscilloscope: shown at start (tab 1).
    run("Show Oscilloscope");
    // Tab 1 means shown and tab 0 hidden. Property, setting and shared field must all have changed
    // when the trigger returns; only the mirror in int slot 1 needs the message loop.
    EXPECT_EQ((int)property("tab-selected:value-2"), 0);
    EXPECT_EQ(setting("oscilloscope", "show-oscilloscope").toString(), "0");
    EXPECT_FALSE(processor->sharedState->showOscilloscope.load());
    EXPECT_TRUE(pumpMessagesUntil([&] { return processor->intAttachments[1].get() == 0; }))
        << "the mirror follows";
    run("Show Oscilloscope");
    EXPECT_EQ((int)property("tab-selected:value-2"), 1);
    EXPECT_EQ(setting("oscilloscope", "show-oscilloscope").toString(), "1");
    EXPECT_TRUE(processor->sharedState->showOscilloscope.load());

    // Dynamic knobs: absent reads 0.
    run("Dynamic Knobs");
    // The setting does not exist before the first run, so the switch counts it as off and turns it
    // on.
    EXPECT_EQ(setting("controls", "dynamic-knobs").toString(), "1");
    EXPECT_TRUE(processor->sharedState->dynamicKnobs.load());
    run("Dynamic Knobs");
    EXPECT_EQ(setting("controls", "dynamic-knobs").toString(), "0");
    EXPECT_FALSE(processor->sharedState->dynamicKnobs.load());

    // A damaged settings file: any other value counts as on, and the switch still goes off and on.
    processor->canvasState.getSettings()
        .getOrCreateChildWithName("controls", nullptr)
        .setProperty("dynamic-knobs", 2, nullptr);
    // The stored 2 has to become 0. A switch that computed 1 minus the value would write -1 here,
    // which again counts as on.
    run("Dynamic Knobs");
    EXPECT_EQ(setting("controls", "dynamic-knobs").toString(), "0");
    EXPECT_FALSE(processor->sharedState->dynamicKnobs.load());
    run("Dynamic Knobs");
    EXPECT_TRUE(processor->sharedState->dynamicKnobs.load());

    // MIDI learn.
    run("MIDI Learn");
    EXPECT_TRUE(processor->sharedState->midiLearnEnabled.load());
    run("MIDI Learn");
    EXPECT_FALSE(processor->sharedState->midiLearnEnabled.load());
}

// Until an editor has been created, both triggers must leave no trace: no settings node, no
// changed delay and no message box. Afterwards the same calls switch on and off.
TEST_F(Triggers, ToolTipsAndRendererActOnlyOnceAnEditorHasBeenBuilt)
{
    constexpr int never = ProcessorSharedState::tooltipsNever;

    run("Show Tool Tips");
    run("Use Direct2D");
    EXPECT_EQ(processor->sharedState->tooltipDelay.load(), never);
    EXPECT_FALSE(processor->canvasState.getSettings().getChildWithName("tooltips").isValid());
    EXPECT_FALSE(processor->canvasState.getSettings().getChildWithName("gui").isValid());
    EXPECT_TRUE(shownBoxes.isEmpty());

    // The editor is gone again before the triggers run: they must not need it.
    delete processor->createEditor();

    // Having built an editor once is enough, even though it has been deleted. The first run turns
    // the tips on with a delay of 500, and the second goes back to the value that stands for
    // never.
    run("Show Tool Tips");
    EXPECT_EQ(processor->sharedState->tooltipDelay.load(), 500);
    EXPECT_EQ(setting("tooltips", "show-tooltips").toString(), "1");
    run("Show Tool Tips");
    EXPECT_EQ(processor->sharedState->tooltipDelay.load(), never);
    EXPECT_EQ(setting("tooltips", "show-tooltips").toString(), "0");

    run("Use Direct2D");
    EXPECT_EQ(setting("gui", "windows-renderer").toString(), "1");
    EXPECT_EQ(processor->sharedState->rendererChoice.load(), 1);
    run("Use Direct2D");
    EXPECT_EQ(setting("gui", "windows-renderer").toString(), "0");
    EXPECT_EQ(processor->sharedState->rendererChoice.load(), 0);
    run("Use Direct2D");
    EXPECT_EQ(setting("gui", "windows-renderer").toString(), "1");

    // Each run that changes the renderer shows one box naming the renderer just chosen, hence
    // Direct2D, OpenGL, Direct2D. The run before the editor existed must not have added a fourth.
    const auto text = juce::String(" | Reload the plugin for the change to take effect");
    EXPECT_EQ(shownBoxes, juce::StringArray(juce::String("Use Direct2D Renderer") + text,
                                            "Use OpenGL Renderer" + text, "Use Direct2D Renderer" + text));
}

TEST_F(Triggers, WebTriggersOpenTheirPagesAndAboutDoesNothing)
{
    run("Go To Website...");
    run("Open Manual...");
    run("Get More Presets...");
    run("About...");

    // The list is compared in order and as a whole, so it also proves that "About..." opened no
    // page.
    const juce::String root = VelkorPluginAudioProcessor::siteRoot;
    EXPECT_EQ(launched,
              juce::StringArray(root, root + "/pages/gorvanth-cheatsheet", root + "/pages/sound-store"));
    EXPECT_TRUE(juce::URL(root).isWellFormed());
    EXPECT_TRUE(shownBoxes.isEmpty());
}

//======================================================================================================
TEST_F(Triggers, EnableOscWritesTheDefaultPortAndListensOnTheParametersPort)
{
    run("Enable OSC");
    EXPECT_TRUE(processor->sharedState->oscEnabled.load());
    EXPECT_EQ(setting("osc-settings", "enabled").toString(), "1");
    EXPECT_EQ(setting("osc-settings", "default-port").toString(), "9001");
    // Another program may hold 9001; then OSC stays enabled without a port.
    const int port = processor->sharedState->oscPort.load();
    // The shared field and the receiver must report the same port in both outcomes, with -1
    // standing for not listening.
    EXPECT_TRUE(port == 9001 || port == -1) << port;
    EXPECT_EQ(processor->oscReceiver->getPort(), port);

    run("Enable OSC");
    EXPECT_FALSE(processor->sharedState->oscEnabled.load());
    EXPECT_EQ(setting("osc-settings", "enabled").toString(), "0");
    EXPECT_EQ(processor->sharedState->oscPort.load(), -1);
    EXPECT_EQ(processor->oscReceiver->getPort(), -1);

    // Listening on 9001 may fail, so the part that needs a working connection uses a port known to
    // be free.
    const int free = findFreePortBelowTenThousand();
    ASSERT_GT(free, 0);
    auto& udpPort = parameter("udp_port");
    // The parameter is set by its normalised value, so the port is converted first. The text is
    // then read back to make sure that no rounding has moved it to a neighbouring port.
    udpPort.setValueNotifyingHost(udpPort.convertTo0to1((float)free));
    ASSERT_EQ(udpPort.getCurrentValueAsText().getIntValue(), free);

    run("Enable OSC");
    // The port named by the parameter wins over the stored default, and using it must not
    // overwrite that default.
    ASSERT_EQ(processor->sharedState->oscPort.load(), free);
    EXPECT_EQ(setting("osc-settings", "default-port").toString(), "9001") << "the setting keeps its port";

    juce::OSCSender sender;
    ASSERT_TRUE(sender.connect("127.0.0.1", free));
    ASSERT_TRUE(sender.send(juce::OSCMessage("/Gorvanth/Attack", 0.375f)));
    // The message crosses a real socket and reaches the parameter later, so the loop is pumped
    // until it does. The exact comparison works because 0.375 is 3/8, which a float holds without
    // rounding.
    EXPECT_TRUE(pumpMessagesUntil([&] { return parameter("attack_time").getValue() == 0.375f; }));

    run("Enable OSC");
    EXPECT_EQ(processor->sharedState->oscPort.load(), -1);
}

TEST_F(Triggers, AnOscPortThatCannotBeOpenedLeavesOscEnabledWithoutAPort)
{
    const int held = findFreePortBelowTenThousand();
    ASSERT_GT(held, 0);
    // Must stay in scope until the trigger has run, since its destructor would free the port
    // again.
    juce::DatagramSocket holder(false);
    ASSERT_TRUE(holder.bindToPort(held));

    processor->canvasState.getSettings()
        .getOrCreateChildWithName("osc-settings", nullptr)
        .setProperty("default-port", held, nullptr);
    run("Enable OSC");
    // The enabled flag and its setting record the choice, while the port field tells whether
    // anything is listening. The -1 also shows that no other port is tried in place of the one
    // that is taken.
    EXPECT_TRUE(processor->sharedState->oscEnabled.load());
    EXPECT_EQ(setting("osc-settings", "enabled").toString(), "1");
    EXPECT_EQ(processor->sharedState->oscPort.load(), -1);
}

TEST_F(Triggers, ResetMidiLearnRemovesEveryMapping)
{
    auto& state = processor->canvasState;
    state.mapMidiController(1, "attack_time");
    state.mapMidiController(7, "decay_time");
    state.mapMidiController(127, "glide");
    auto& mapper = state.getMidiMapper();
    // Confirms that the mappings exist before the reset; otherwise the empty lists afterwards
    // would prove nothing.
    mapper.rebuildMappings();
    ASSERT_EQ(mapper.getBoundParameters(1).size(), 1u);
    ASSERT_EQ(mapper.getBoundParameters(127).size(), 1u);

    run("Reset MIDI Learn");
    // Rebuilding again after the reset gives a mapping that is still stored the chance to reappear
    // and fail the test.
    mapper.rebuildMappings();
    for (int controller : {1, 7, 127})
        EXPECT_TRUE(mapper.getBoundParameters(controller).empty()) << controller;
}

//======================================================================================================
TEST_F(Triggers, ClearGivesTheFifthAndEighthEnvelopesAFallAndTheOthersAFlatLine)
{
    struct Case
    {
        int tab;
        std::pair<float, float> cleared;
    };

    // Tabs 4 and 7 are the fifth and eighth envelopes, which are cleared to a fall from 1 to 0;
    // tabs 0 and 2 stand for the others, which become flat at 0.
    for (const Case& c :
         {Case{0, {0.0f, 0.0f}}, Case{4, {1.0f, 0.0f}}, Case{7, {1.0f, 0.0f}}, Case{2, {0.0f, 0.0f}}})
        for (const char* trigger : {"Clear", "Clear Envelope"})
        {
            SCOPED_TRACE(juce::String(trigger) + " on tab " + juce::String(c.tab));
            auto& generator = envelope(c.tab + 1);
            generator.setSingleSegment(0.3f, 0.7f);
            // The two shapes differ, so at least one call is a real change, whatever the envelope
            // held before. That leaves actions in the open transaction, without which the count of
            // 0 after the trigger would mean nothing.
            generator.setSingleSegment(0.2f, 0.6f);
            ASSERT_GT(processor->undoManager.getNumActionsInCurrentTransaction(), 0);

            selectTab(c.tab);
            run(trigger);

            EXPECT_EQ(values(generator), (std::vector<std::pair<float, float>>{c.cleared}));
            EXPECT_EQ(processor->undoManager.getNumActionsInCurrentTransaction(), 0) << "a new step begins";
            // The shape lives in three places that must agree: the generator, the saved parameter
            // state and the rendered table, whose first sample is the segment's starting value.
            const auto stored =
                processor->parameters.state.getChildWithName("envBuffer" + juce::String(c.tab + 1));
            ASSERT_EQ(stored.getNumChildren(), 1);
            EXPECT_FLOAT_EQ((float)stored.getChild(0).getProperty("initial"), c.cleared.first);
            EXPECT_FLOAT_EQ((float)stored.getChild(0).getProperty("final"), c.cleared.second);
            EXPECT_FLOAT_EQ(table(c.tab + 1).front(), c.cleared.first);
        }
}

TEST_F(Triggers, CopyAndPasteCarryAShapeAcrossTabsAndTextThatIsNotXmlChangesNothing)
{
    // The two envelopes start out different, so that the paste has a visible effect.
    envelope(3).setSingleSegment(0.2f, 0.9f);
    envelope(1).setSingleSegment(0.5f, 0.5f);

    selectTab(2);
    run("Copy Envelope");
    EXPECT_TRUE(juce::SystemClipboard::getTextFromClipboard().contains("envBuffer3"));

    selectTab(0);
    ASSERT_GT(processor->undoManager.getNumActionsInCurrentTransaction(), 0);
    run("Paste Envelope");
    EXPECT_EQ(processor->undoManager.getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ(values(envelope(1)), values(envelope(3)));
    // The copied text carries the name "envBuffer3", and keeping it would leave two envelopes with
    // the same id.
    EXPECT_EQ(envelope(1).toValueTree().getType().toString(), "envBuffer1") << "taken in under its own id";
    const auto stored = processor->parameters.state.getChildWithName("envBuffer1");
    ASSERT_EQ(stored.getNumChildren(), 1);
    EXPECT_FLOAT_EQ((float)stored.getChild(0).getProperty("initial"), 0.2f);
    EXPECT_EQ(table(1), table(3));

    // Gives the envelope a shape unlike the one just pasted and leaves actions in the open
    // transaction, so an unwanted paste or a new undo step would both be noticed.
    envelope(1).setSingleSegment(0.4f, 0.1f);
    const auto before = envelope(1).toValueTree().createCopy();
    const auto tableBefore = table(1);
    const int open = processor->undoManager.getNumActionsInCurrentTransaction();
    ASSERT_GT(open, 0);

    // The last text names the right envelope but its tag is never closed, so it fails to parse
    // like the others. The text has to be parsed before an undo step is begun, or the action count
    // would drop to 0.
    for (const char* junk : {"not xml", "", "<envBuffer1/"})
    {
        SCOPED_TRACE(junk);
        juce::SystemClipboard::copyTextToClipboard(junk);
        run("Paste Envelope");
        EXPECT_TRUE(envelope(1).toValueTree().isEquivalentTo(before));
        EXPECT_EQ(table(1), tableBefore);
        EXPECT_EQ(processor->undoManager.getNumActionsInCurrentTransaction(), open) << "no new step";
    }
}

TEST_F(Triggers, FlipAndReverseAreUndoneAndRedoneWithTheirTables)
{
    auto& generator = envelope(1);
    generator.setSingleSegment(0.2f, 0.9f);
    // Closes the step that set the shape, so that "Undo" takes back the flip alone.
    processor->undoManager.beginNewTransaction();
    const auto shape = generator.toValueTree().createCopy();
    const auto shapeTable = table(1);

    selectTab(0);
    run("Flip Envelope");
    ASSERT_EQ(values(generator).size(), 1u);
    // Flipping replaces each value v by 1 - v, so 0.2 to 0.9 becomes 0.8 to 0.1.
    EXPECT_NEAR(values(generator)[0].first, 0.8f, 1.0e-6f);
    EXPECT_NEAR(values(generator)[0].second, 0.1f, 1.0e-6f);
    const auto flipped = generator.toValueTree().createCopy();
    const auto flippedTable = table(1);
    // If the flip left the table as it was, the table checks after undo and redo would pass
    // without testing anything.
    EXPECT_NE(flippedTable, shapeTable);

    run("Undo");
    EXPECT_TRUE(generator.toValueTree().isEquivalentTo(shape));
    EXPECT_EQ(table(1), shapeTable);

    run("Redo");
    EXPECT_TRUE(generator.toValueTree().isEquivalentTo(flipped));
    EXPECT_EQ(table(1), flippedTable);

    run("Reverse Envelope");
    // Reversing swaps the two ends in time, so the flipped 0.8 to 0.1 becomes 0.1 to 0.8.
    EXPECT_NEAR(values(generator)[0].first, 0.1f, 1.0e-6f);
    EXPECT_NEAR(values(generator)[0].second, 0.8f, 1.0e-6f);
    run("Undo");
    // Undo returns to the flipped shape and not to the first one: each trigger is a step of its
    // own.
    EXPECT_TRUE(generator.toValueTree().isEquivalentTo(flipped));
}

TEST_F(Triggers, EnableSnappingReachesTheEditorOfEveryGenerator)
{
    // Stands in for an envelope editor and keeps the received values in order, so a missing or
    // repeated call can be told apart.
    struct SnappingEditor : Harnwick::AttachedEnvelopeEditor
    {
        void setHorizontalSnappingDefault(bool enabled) override { calls.push_back(enabled); }
        std::vector<bool> calls;
    };

    std::vector<std::unique_ptr<SnappingEditor>> editors;
    for (auto& generator : processor->envelopeGenerators)
        if (generator != nullptr)
        {
            editors.push_back(std::make_unique<SnappingEditor>());
            // The generator is given a plain pointer; the vector above keeps ownership of the
            // editor.
            generator->setAttachedEditor(editors.back().get());
        }
    ASSERT_EQ(editors.size(), 8u);

    run("Enable Snapping");
    EXPECT_TRUE(processor->sharedState->envelopeSnapping.load());
    run("Enable Snapping");
    EXPECT_FALSE(processor->sharedState->envelopeSnapping.load());

    // Exactly one call per run is expected, on first and then off, for each generator.
    for (auto& editor : editors)
        EXPECT_EQ(editor->calls, (std::vector<bool>{true, false}));

    // The processor belongs to the fixture and outlives these local editors, so the pointers have
    // to be cleared before the editors are destroyed.
    for (auto& generator : processor->envelopeGenerators)
        if (generator != nullptr)
            generator->setAttachedEditor(nullptr);
}

TEST_F(Triggers, EnvelopeTriggersOnATabWithoutAnEnvelopeDoNothing)
{
    const auto before = envelope(1).toValueTree().createCopy();
    // Tab 12 would need "envBuffer13", which no generator has.
    selectTab(12);
    // A known text makes it visible if "Copy Envelope" writes to the clipboard anyway.
    juce::SystemClipboard::copyTextToClipboard("unchanged");

    for (const char* trigger :
         {"Clear", "Clear Envelope", "Flip Envelope", "Reverse Envelope", "Copy Envelope"})
        run(trigger);

    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "unchanged");
    // A trigger that fell back to the first envelope when it found none for the tab would be
    // caught here.
    EXPECT_TRUE(envelope(1).toValueTree().isEquivalentTo(before));
}
} // namespace
