// The preset box, the MIDI drop box, the batch conversion and the three node types that show them.

#include "SequenceTestSupport.h"
#include "guikit/GuikitTestSupport.h"
#include "guikit/ItemFixture.h"
#include "guikit/PixelProbes.h"
#include "guikit/SettingsFolder.h"
#include "plugin/presets/PresetTestSupport.h"
#include "sequence/MidiFileConversion.h"
#include "sequence/MidiFileDropperItem.h"
#include "sequence/SequenceDragToExportItem.h"
#include "sequence/SequenceLookup.h"
#include "sequence/SequencePresetManager.h"
#include "sequence/SequencePresetMenuItem.h"

#include <gtest/gtest.h>

using namespace sequence_test;
using presets_test::ScriptedDialogs;

namespace
{
// Tests the preset box, the MIDI drop box and the batch conversion, first as bare components and
// then as nodes of a GUI layout. SequenceSetup ties the pieces together: a GUI state, a model with
// its sequence, a preset manager on an emptied library folder and, after build, an editor made
// from a layout string. Once store has entered the sequence in the GUI state, the nodes find it by
// their midi-state-index and exchange values through named properties. Much of this arrives
// through timers and asynchronous notices, so the tests pump messages until a condition holds.
// Real files are written below the test folders and the settings folder, so the tests empty the
// folders they rely on first.
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto right = juce::ModifierKeys::rightButtonModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
const auto ctrl = juce::ModifierKeys::ctrlModifier;

// Builds the same event for a press and a release. The modifiers carry the mouse button as well as
// the keys, as JUCE keeps both in one set of flags.
juce::MouseEvent pressOn(juce::Component& component, int modifiers)
{
    const juce::Point<float> position(5.0f, 5.0f);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys(modifiers), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component,
                            juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
}

// Deletes the folder with everything in it, so pass just folders that belong to the tests. Files
// left from an earlier run would otherwise show up as extra presets or sources.
juce::File freshFolder(const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** Writes a MIDI file with one note per entry (start and end in beats, 480 ticks a beat). */
juce::File writeMidi(const juce::File& file, const std::vector<std::pair<double, double>>& notes,
                     int note = 60)
{
    juce::MidiMessageSequence track;
    for (const auto& [start, end] : notes)
    {
        // Time stamps are in ticks: an end at beat 20 is written as 9600.
        track.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100).withTimeStamp(start * 480.0));
        track.addEvent(juce::MidiMessage::noteOff(1, note).withTimeStamp(end * 480.0));
    }
    // Links each note-on with its note-off, which JUCE does not do by itself while events are
    // added.
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(480);
    midi.addTrack(track);
    file.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream opens an existing file at its end, so without this a second run
    // would append to the old data.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // The stream is a local object that is flushed and closed when the function returns, so the
    // caller can read the complete file.
    EXPECT_TRUE(midi.writeTo(out, 1));
    return file;
}

// Gives -1 for an empty sequence, a value no MIDI note has, so a failed load shows up as a plain
// mismatch.
int firstNote(const Harnwick::MidiState& state)
{
    const auto events = eventsOf(state.sequence);
    return events.empty() ? -1 : events.front().note;
}

// Gives the three item types one common function shape, so that the address of an instance can be
// registered as a factory.
template <typename Item>
std::unique_ptr<fenwood::GuiItem> make(fenwood::CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<Item>(builder, node);
}

/** A GUI state with one stored sequence and its manager, and a layout of one of the node types. */
struct SequenceSetup
{
    // The library folder is emptied before the manager is constructed on it. The members are
    // initialised in the order of their declaration, so library must stay declared ahead of
    // manager.
    explicit SequenceSetup(const juce::String& libraryName)
        : library(freshFolder(test_support::getTestHome().getChildFile(libraryName))),
          manager(model.state, library)
    {
        auto owned = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before ownership moves to the manager. It lets a test answer
        // the file choosers and stays usable while the manager keeps these dialogs.
        dialogs = owned.get();
        manager.setDialogs(std::move(owned));
    }

    // Kept apart from the constructor so a test can begin without a stored sequence. Call it
    // before build if the nodes are to be bound from the start; later on they bind at their next
    // update.
    void store() { velkor::SequenceLookup::enter(state, model.state, &manager); }

    void build(const juce::String& item, int width, int height)
    {
        const auto layout = R"(<canvas><View id="root" class="nomargin">)" + item + "</View></canvas>";
        editor = std::make_unique<guikit_test::Editor>(state, layout.toRawUTF8(), width, height, false);
        // The factories have to be known before createGUI runs, since that is when the tags of the
        // layout are turned into items.
        editor->builder->registerFactory("SequencePresetMenu", &make<velkor::SequencePresetMenuItem>);
        editor->builder->registerFactory("MidiFileDropper", &make<velkor::MidiFileDropperItem>);
        editor->builder->registerFactory("SequenceDragToExport", &make<velkor::SequenceDragToExportItem>);
        editor->builder->createGUI();
    }

    // The cast is to a reference, so a node of another type throws and fails the test at once
    // instead of handing back null.
    template <typename Item>
    Item& item(const juce::String& id)
    {
        return dynamic_cast<Item&>(editor->item(id));
    }

    juce::var property(const juce::String& path) { return state.getPropertyAsValue(path).getValue(); }

    // Returns false where there is no display, and the callers then skip. Tests that go through
    // the window's peer need this, because a component has a peer just while it is on the desktop.
    bool showOnDesktop()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return false;

        guikit_test::tolerateXErrors();
        auto& parent = editor->parent;
        parent.addToDesktop(0);
        parent.setTopLeftPosition(40, 40);
        parent.setVisible(true);
        const bool shown =
            pumpMessagesUntil([&] { return parent.getPeer() != nullptr && parent.isShowing(); });
        // Lets the events that follow the first showing run out before a test sends its own.
        pumpMessagesFor(50);
        return shown;
    }

    ~SequenceSetup()
    {
        // Open menus and the current modifiers are global to the process. Left as they are, they
        // would carry over into the next test.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModifierKeys::currentModifiers = {};

        if (editor != nullptr && editor->parent.isOnDesktop())
            editor->parent.removeFromDesktop();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // editor with its items goes before the manager, the model and the GUI state those items point
    // to.
    fenwood::CanvasGUIState state;
    Model model;
    juce::File library;
    Harnwick::SequencePresetManager manager;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<guikit_test::Editor> editor;
};

// Writes a preset with a single note on beats 0 to 1, which later tells the presets apart, and a
// settings child beside it. Key 4, scale 2 and snapping off are fixed, so a test that checks a
// load must start from other values.
void writePreset(const juce::File& file, int note, int barsChoice)
{
    Model source;
    addNote(source.state.sequence, note, 0.0, 1.0);
    auto tree = source.state.toValueTree();
    juce::ValueTree settings(Harnwick::SequencePresetManager::settingsElementName);
    settings.setProperty("barsChoice", barsChoice, nullptr);
    settings.setProperty("key", 4, nullptr);
    settings.setProperty("scale", 2, nullptr);
    settings.setProperty("snapping", false, nullptr);
    tree.appendChild(settings, nullptr);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(tree.createXml()->writeTo(file));
}
} // namespace

//==================================================================================================
// The preset box

TEST(SequencePresetPanel, ModifiedPressesStepAndAPlainPressOpensTheMenu)
{
    SequenceSetup setup("panel-steps");
    // The files are listed by name, so a, b and c get the ids 1, 2 and 3 with the notes 60, 61 and
    // 62. That is why the loop below can expect note 59 + id.
    writePreset(setup.library.getChildFile("a.sequence"), 60, 0);
    writePreset(setup.library.getChildFile("b.sequence"), 61, 0);
    writePreset(setup.library.getChildFile("c.sequence"), 62, 0);

    velkor::SequencePresetPanel panel;
    panel.setSize(120, 24);
    panel.initialize(&setup.manager, &setup.state);

    struct Case
    {
        int modifiers;
        int id;
    };
    // From none: next goes to 1, previous from 1 to the last.
    const Case cases[] = {
        {left | ctrl, 1}, {right, 2}, {left | shift, 1}, {right | shift, 3}, {left | ctrl, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.modifiers);
        panel.mouseDown(pressOn(panel, c.modifiers));
        panel.mouseUp(pressOn(panel, c.modifiers));
        EXPECT_EQ(setup.manager.getCurrentPresetId(), c.id);
        EXPECT_EQ(firstNote(setup.model.state), 59 + c.id);
        EXPECT_FALSE(panel.isPopupActive());
    }

    // Called by hand, so the test need not wait for the timer by which the panel takes over the
    // manager's new preset.
    panel.timerCallback();
    pumpMessagesFor(20); // the box's asynchronous change notice
    EXPECT_EQ(panel.getText(), "a");
    EXPECT_EQ(setup.property("system:current-sequence-preset0").toString(), "a");
    EXPECT_TRUE(panel.consumeLoadedFlag());

    // A plain left press opens the menu and leaves the current preset as it is.
    panel.mouseDown(pressOn(panel, left));
    EXPECT_TRUE(panel.isPopupActive());
    EXPECT_EQ(panel.getSelectedId(), 1);
    EXPECT_EQ(panel.getItemText(0), "a");
    // Closes the menu while the panel still exists, since the panel is destroyed at the end of the
    // test.
    panel.hidePopup();
}

TEST(SequencePresetPanel, ClearAndAnOutsideFileShowTheirNames)
{
    SequenceSetup setup("panel-names");
    writePreset(setup.library.getChildFile("a.sequence"), 60, 0);
    // Lies outside the setup's library folder, so the file has no entry in the preset menu.
    const auto outside = test_support::getTestHome().getChildFile("outside/far away.sequence");
    writePreset(outside, 70, 0);

    velkor::SequencePresetPanel panel;
    panel.setSize(120, 24);
    panel.initialize(&setup.manager, &setup.state);
    panel.mouseDown(pressOn(panel, left | ctrl));
    panel.timerCallback();
    ASSERT_EQ(panel.getText(), "a");

    // Clearing removes the notes along with the name, in the box as well as in the published
    // property.
    setup.manager.clearSequenceMenuButton();
    panel.timerCallback();
    EXPECT_EQ(panel.getText(), "");
    EXPECT_EQ(setup.property("system:current-sequence-preset0").toString(), "");
    EXPECT_EQ(setup.model.state.sequence.getNumEvents(), 0);

    setup.manager.loadPresetFileMenuButton();
    ASSERT_EQ(setup.dialogs->choosers.size(), 1u);
    // The scripted dialogs just record the chooser; the file is loaded when the test answers it
    // here.
    setup.dialogs->choosers[0].choose(outside);
    panel.timerCallback();
    pumpMessagesFor(20); // the box's asynchronous change notice
    EXPECT_EQ(panel.getText(), "far away");
    // An id of 0 means no menu entry is selected. The box shows the file's name as free text
    // instead.
    EXPECT_EQ(panel.getSelectedId(), 0);
    EXPECT_EQ(setup.property("system:current-sequence-preset0").toString(), "far away");
    EXPECT_EQ(firstNote(setup.model.state), 70);
}

// Without initialize the panel has neither manager nor GUI state, and a press or a timer tick must
// cope with that.
TEST(SequencePresetPanel, UnboundItDoesNothing)
{
    velkor::SequencePresetPanel panel;
    panel.setSize(120, 24);
    panel.mouseDown(pressOn(panel, left | ctrl));
    panel.timerCallback();
    EXPECT_FALSE(panel.consumeLoadedFlag());
    EXPECT_EQ(panel.getNumItems(), 0);
}

//==================================================================================================
// The drop box

TEST(MidiFileDropper, DrawsOnlyWhileAFileHoversWithItsCorner)
{
    struct Case
    {
        const char* corner;
        bool roundCorner; // a corner of 20 leaves (4, 4) empty; one of 6 fills it
    };
    // A percentage is taken from the height, so 50% of 40 gives a radius of 20; a bare number is
    // the radius in pixels. Pixel (4, 4) lies about 21.9 from the centre of the large corner and
    // so outside it, but well within the corner of 6.
    const Case cases[] = {{"50%", true}, {"6", false}};
    const auto red = juce::Colours::red;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.corner);
        velkor::MidiFileDropper dropper;
        dropper.setSize(100, 40);
        dropper.cornerText = c.corner;
        // Without a caption no text can cover the probe in the middle of the box.
        dropper.midiFileCaption = {};
        dropper.setColour(velkor::MidiFileDropper::boxColourId, red);

        // Counts pixels that are not fully transparent. While nothing hovers the box must paint
        // none, so what lies beneath shows through.
        const auto idle = guikit_test::countPixels(
            dropper.createComponentSnapshot(dropper.getLocalBounds()), dropper.getLocalBounds(),
            [](juce::Colour colour) { return colour.getAlpha() != 0; });
        EXPECT_EQ(idle, 0);

        // The capital extension checks that the file type is recognised regardless of case.
        ASSERT_TRUE(dropper.isInterestedInFileDrag({"/somewhere/song.MID"}));
        dropper.fileDragEnter({"/somewhere/song.MID"}, 10, 10);

        // Starts out fully transparent, so an alpha of 0 afterwards proves that a pixel was not
        // painted.
        juce::Image image(juce::Image::ARGB, 100, 40, true);
        {
            juce::Graphics g(image);
            dropper.paintEntireComponent(g, false);
        }
        EXPECT_NEAR(dropper.getCornerSize(40.0f), c.roundCorner ? 20.0f : 6.0f, 1.0e-4f);
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(50, 20), red));
        EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(10, 10), red));
        if (c.roundCorner)
            EXPECT_EQ(image.getPixelAt(4, 4).getAlpha(), 0);
        else
            EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(4, 4), red));

        dropper.fileDragExit({"/somewhere/song.MID"});
        const auto after = guikit_test::countPixels(
            dropper.createComponentSnapshot(dropper.getLocalBounds()), dropper.getLocalBounds(),
            [](juce::Colour colour) { return colour.getAlpha() != 0; });
        EXPECT_EQ(after, 0);
    }

    velkor::MidiFileDropper plain;
    // A dropper whose corner text was not touched uses a radius of 4 at this height.
    EXPECT_FLOAT_EQ(plain.getCornerSize(40.0f), 4.0f);
}

TEST(MidiFileDropper, PressesPassThroughWhileAFileDropFindsIt)
{
    SequenceSetup setup("dropper-drop");
    setup.store();
    setup.build(R"(<MidiFileDropper id="drop" class="nomargin" midi-state-index="0" )"
                R"(editor-bars-value="editor:bars"/>)",
                200, 100);
    if (!setup.showOnDesktop())
        GTEST_SKIP() << "no display";

    auto& item = setup.item<velkor::MidiFileDropperItem>("drop");
    auto& dropper = item.getDropper();
    ASSERT_EQ(dropper.midiState, &setup.model.state);
    ASSERT_GT(dropper.getWidth(), 20);
    // The peer and getComponentAt work in the coordinates of the parent, so the centre of the box
    // is converted once for both.
    const auto centre = setup.editor->parent.getLocalPoint(&dropper, dropper.getLocalBounds().getCentre());

    // The box is hidden from hit tests while a mouse button is down, so presses reach what lies
    // beneath it. With no button down it is found, which a file drag needs. The modifiers are
    // global and are put back right after the check.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(left);
    EXPECT_NE(setup.editor->parent.getComponentAt(centre), &dropper);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ(setup.editor->parent.getComponentAt(centre), &dropper);

    // Notes ending at beat 20 make 8 bars: the bar choice 3.
    const auto file =
        writeMidi(test_support::getTestHome().getChildFile("drop/song.mid"), {{0.0, 1.0}, {19.0, 20.0}});
    juce::ComponentPeer::DragInfo info;
    info.files.add(file.getFullPathName());
    info.position = centre;

    auto* peer = setup.editor->parent.getPeer();
    // Goes through the window's peer, so the search for a drop target takes part in the test;
    // calling the box directly would bypass it.
    ASSERT_TRUE(peer->handleDragMove(info));
    EXPECT_TRUE(dropper.midiFileHovering.load());
    ASSERT_TRUE(peer->handleDragDrop(info));
    // The import is finished by a later message. Two notes make four events, a note-on and a
    // note-off each.
    ASSERT_TRUE(pumpMessagesUntil([&] { return setup.model.state.sequence.getNumEvents() == 4; }));
    EXPECT_FALSE(dropper.midiFileHovering.load());
    // The last note ends after 5 bars of 4 beats, and the length is rounded up to 8, the next bar
    // count on offer.
    EXPECT_EQ(setup.model.state.bars.load(), 8);

    // The property stays void until the item publishes a bar choice, so the wait ends with the
    // first value written.
    ASSERT_TRUE(pumpMessagesUntil([&] { return !setup.property("editor:bars").isVoid(); }));
    EXPECT_EQ(static_cast<int>(setup.property("editor:bars")), 3);
}

TEST(MidiFileDropperItem, BarChoices)
{
    // The choice is the power of two: 1, 2, 4, 8 and 16 bars give 0 to 4. Other counts give -1,
    // including 32, which is a power of two but beyond the last choice.
    const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, -1}, {3, -1}, {0, -1}};
    for (const auto& [bars, choice] : cases)
        EXPECT_EQ(velkor::MidiFileDropperItem::barChoiceFor(bars), choice) << bars;
}

//==================================================================================================
// Batch conversion

TEST(MidiFileConversion, StepsArePacedAndTargetsMirrorTheSource)
{
    // The expected times fit steps 400 ms apart with the save 200 ms after the import: step 2
    // imports at 800 and saves at 1000.
    EXPECT_EQ(velkor::MidiFileConversion::stepFor(0).importAfterMs, 0);
    EXPECT_EQ(velkor::MidiFileConversion::stepFor(0).saveAfterMs, 200);
    EXPECT_EQ(velkor::MidiFileConversion::stepFor(2).importAfterMs, 800);
    EXPECT_EQ(velkor::MidiFileConversion::stepFor(2).saveAfterMs, 1000);

    const juce::File source("/home/u/.config/Velkor/Gorvanth/MIDI Files");
    const juce::File target("/home/u/.config/Velkor/Gorvanth/Sequences");
    // The subfolder is kept and just the extension changes, so files of the same name in different
    // folders do not overwrite each other.
    EXPECT_EQ(velkor::MidiFileConversion::targetFor(source.getChildFile("Kicks/a.mid"), source, target),
              target.getChildFile("Kicks/a.sequence"));
    EXPECT_EQ(velkor::MidiFileConversion::getSourceFolder(),
              fenwood::getSettingsFolder().getChildFile("MIDI Files"));
}

TEST(MidiFileConversion, ConvertsEveryReadableFileAndSkipsABrokenOne)
{
    SequenceSetup setup("conversion-target");
    setup.store();
    setup.build(
        R"(<MidiFileDropper id="drop" midi-state-index="0" convert-midi-files-value="editor:convert"/>)", 200,
        100);
    auto& item = setup.item<velkor::MidiFileDropperItem>("drop");

    const auto source = freshFolder(velkor::MidiFileConversion::getSourceFolder());
    const auto target = Harnwick::SequencePresetManager::getDefaultLibraryFolder();
    // Removes presets of earlier runs; an old Kicks/a.sequence would end the wait below at once.
    target.deleteRecursively();
    writeMidi(source.getChildFile("Kicks/a.mid"), {{0.0, 1.0}}, 36);
    writeMidi(source.getChildFile("b.MID"), {{0.0, 2.0}}, 40);
    source.getChildFile("c.mid").replaceWithText("not a MIDI file");

    // The broken file is listed too, since listing goes by the extension. It is weeded out when
    // its import fails.
    EXPECT_EQ(velkor::MidiFileConversion::listSourceFiles(source).size(), 3);

    auto convert = setup.state.getPropertyAsValue("editor:convert");
    convert = 1;
    // The property works as a push button: writing 1 starts the conversion and the item sets it
    // back to 0. That happens before the files are done, so it does not signal the end.
    ASSERT_TRUE(pumpMessagesUntil([&] { return static_cast<int>(convert.getValue()) == 0; }));

    // The clock is read slightly after the conversion began, so the lower limit below is 900 and
    // not the full 1000.
    const auto start = juce::Time::getMillisecondCounter();
    // In path order b, c (broken), Kicks/a: the last save comes 1000 ms after the start.
    ASSERT_TRUE(
        pumpMessagesUntil([&] { return target.getChildFile("Kicks/a.sequence").existsAsFile(); }, 30000));
    EXPECT_GE(juce::Time::getMillisecondCounter() - start, 900u);

    EXPECT_TRUE(target.getChildFile("Kicks").isDirectory());
    ASSERT_TRUE(target.getChildFile("Kicks/a.sequence").existsAsFile());
    EXPECT_FALSE(target.getChildFile("c.sequence").exists());

    // Each preset holds its own file's notes.
    Model reader;
    // The files pass through one shared sequence, so steps that overlapped would save a
    // neighbour's notes. Comparing 36 and 40 would reveal that.
    for (const auto& [path, note] : {std::pair<const char*, int>{"Kicks/a.sequence", 36}, {"b.sequence", 40}})
    {
        reader.state.loadFromXml(*juce::XmlDocument::parse(target.getChildFile(path)), false);
        EXPECT_EQ(firstNote(reader.state), note) << path;
    }
    (void)item;
}

TEST(MidiFileConversion, StepsOfAGoneItemDoNothing)
{
    SequenceSetup setup("conversion-gone");
    setup.store();
    const auto source = freshFolder(test_support::getTestHome().getChildFile("gone-source"));
    const auto target = freshFolder(test_support::getTestHome().getChildFile("gone-target"));
    writeMidi(source.getChildFile("a.mid"), {{0.0, 1.0}});

    {
        // The dropper is destroyed at the end of this block, before messages are pumped. The
        // result of 1 shows that a step for the one file had been scheduled.
        auto owner = std::make_unique<velkor::MidiFileDropper>();
        EXPECT_EQ(velkor::MidiFileConversion::start(*owner, *owner, setup.state, 0, source, target), 1);
    }
    // Outlasts the import at 0 ms and the save at 200 ms of that single step, so both had their
    // chance to run.
    pumpMessagesFor(400);
    EXPECT_FALSE(target.getChildFile("a.sequence").exists());
    EXPECT_EQ(setup.model.state.sequence.getNumEvents(), 0);
}

//==================================================================================================
// The node types

TEST(SequencePresetMenuItem, PropertiesSetTheSettingsAndALoadSetsThemBack)
{
    SequenceSetup setup("item-settings");
    setup.store();
    // The preset brings bar choice 4, key 4, scale 2 and snapping off. The values written to the
    // properties below differ, so the load can be told from what was there before.
    writePreset(setup.library.getChildFile("a.sequence"), 60, 4);
    setup.build(R"(<SequencePresetMenu id="menu" midi-state-index="0" editor-bars-value="editor:bars" )"
                R"(editor-key-value="editor:key" editor-scale-value="editor:scale" )"
                R"(editor-snap-enabled-value="editor:snap"/>)",
                200, 30);
    auto& item = setup.item<velkor::SequencePresetMenuItem>("menu");
    ASSERT_EQ(item.getPanel().getManager(), &setup.manager);

    setup.state.getPropertyAsValue("editor:bars") = 3;
    setup.state.getPropertyAsValue("editor:key") = 9;
    setup.state.getPropertyAsValue("editor:scale") = 1;
    setup.state.getPropertyAsValue("editor:snap") = false;
    // Waits on the property that was written last, and then checks the other three.
    ASSERT_TRUE(pumpMessagesUntil([&] { return !setup.manager.getSwitchSetting(); }));
    EXPECT_EQ(setup.manager.getIntSetting(0), 3);
    EXPECT_EQ(setup.manager.getIntSetting(1), 9);
    EXPECT_EQ(setup.manager.getIntSetting(2), 1);

    // A bar choice outside 0 to 4 is not taken.
    setup.state.getPropertyAsValue("editor:bars") = 7;
    // A refused value gives nothing to wait for, so the test allows a fixed time and then checks
    // that 3 is still there.
    pumpMessagesFor(30);
    EXPECT_EQ(setup.manager.getIntSetting(0), 3);

    // Snapping is turned on again because the preset turns it off; otherwise the last check would
    // pass without a load.
    setup.state.getPropertyAsValue("editor:snap") = true;
    ASSERT_TRUE(pumpMessagesUntil([&] { return setup.manager.getSwitchSetting(); }));
    setup.manager.getPresetPopupMenu();
    setup.manager.loadPresetById(1);
    // Now the values travel the other way, from the loaded preset's settings to the properties.
    ASSERT_TRUE(pumpMessagesUntil([&] { return static_cast<int>(setup.property("editor:bars")) == 4; }));
    EXPECT_EQ(static_cast<int>(setup.property("editor:key")), 4);
    EXPECT_EQ(static_cast<int>(setup.property("editor:scale")), 2);
    EXPECT_FALSE(static_cast<bool>(setup.property("editor:snap")));
}

TEST(SequencePresetMenuItem, PublishesTheMouseState)
{
    SequenceSetup setup("item-mouse");
    setup.store();
    writePreset(setup.library.getChildFile("a.sequence"), 60, 0);
    setup.build(
        R"(<SequencePresetMenu id="menu" class="nomargin" midi-state-index="0" mouse-value="menu:mouse"/>)",
        200, 100);
    if (!setup.showOnDesktop())
        GTEST_SKIP() << "no display";

    auto& panel = setup.item<velkor::SequencePresetMenuItem>("menu").getPanel();
    ASSERT_GT(panel.getWidth(), 10);
    auto* peer = setup.editor->parent.getPeer();
    auto& parent = setup.editor->parent;

    // Sets the global modifiers as well as those of the event, so code that asks for either sees
    // the same buttons and keys. It then pumps briefly and returns the published mouse state.
    const auto send = [&](juce::Point<int> at, int modifiers)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(modifiers);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                               juce::ModifierKeys(modifiers), juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        pumpMessagesFor(10);
        return static_cast<int>(setup.property("menu:mouse"));
    };
    const auto inside = parent.getLocalPoint(&panel, panel.getLocalBounds().getCentre());
    const juce::Point<int> outside(parent.getWidth() + 30, parent.getHeight() + 30);

    // Begins outside, so that the next call is a real entry into the panel.
    send(outside, 0);
    // The published values, as the calls here show them: 0 outside, 1 pressed, 2 hovering, 3 with
    // the menu open.
    EXPECT_EQ(send(inside, 0), 2);
    // A stepping press (Ctrl) keeps the menu shut.
    EXPECT_EQ(send(inside, left | ctrl), 1);
    // The button is up but Ctrl is still held: the state falls back to hovering, as the key alone
    // is not a press.
    EXPECT_EQ(send(inside, ctrl), 2);
    EXPECT_EQ(send(outside, 0), 0);
    // The Ctrl press did its work as well as changing the mouse state: from no preset it stepped
    // to the first.
    EXPECT_EQ(setup.manager.getCurrentPresetId(), 1);

    send(inside, 0);
    EXPECT_EQ(send(inside, left), 3);
    EXPECT_TRUE(panel.isPopupActive());
    juce::PopupMenu::dismissAllActiveMenus();
    panel.hidePopup();
    // Closing the menu has to reset the published state, or the GUI would keep showing it as open.
    ASSERT_TRUE(pumpMessagesUntil([&] { return static_cast<int>(setup.property("menu:mouse")) == 0; }));
}

TEST(SequenceNodeTypes, StayInertWithoutAStoredSequence)
{
    // The setup is not stored yet, so the index 3 in the layout finds nothing while the nodes are
    // being built.
    SequenceSetup setup("item-inert");
    setup.build(
        R"(<SequencePresetMenu id="menu" midi-state-index="3" editor-bars-value="editor:bars"/>)"
        R"(<MidiFileDropper id="drop" midi-state-index="3" convert-midi-files-value="editor:convert"/>)"
        R"(<SequenceDragToExport id="export" midi-state-index="3"/>)",
        300, 100);

    auto& menu = setup.item<velkor::SequencePresetMenuItem>("menu");
    auto& drop = setup.item<velkor::MidiFileDropperItem>("drop");
    auto& exporter = setup.item<velkor::SequenceDragToExportItem>("export");
    EXPECT_EQ(menu.getPanel().getManager(), nullptr);
    EXPECT_EQ(drop.getDropper().midiState, nullptr);
    EXPECT_EQ(exporter.getExporter().midiState, nullptr);
    // Without a sequence the export writes nothing and gives back an empty File, which a caller
    // can test for.
    EXPECT_EQ(exporter.getExporter().exportSequence(), juce::File());

    // A conversion without a sequence imports and saves nothing, and the switch still falls back to 0.
    const auto source = freshFolder(velkor::MidiFileConversion::getSourceFolder());
    writeMidi(source.getChildFile("x.mid"), {{0.0, 1.0}});
    Harnwick::SequencePresetManager::getDefaultLibraryFolder().deleteRecursively();
    auto convert = setup.state.getPropertyAsValue("editor:convert");
    convert = 1;
    ASSERT_TRUE(pumpMessagesUntil([&] { return static_cast<int>(convert.getValue()) == 0; }));
    // Longer than the 200 ms after which the first step would save, so a preset written by mistake
    // would be there by now.
    pumpMessagesFor(300);
    EXPECT_FALSE(
        Harnwick::SequencePresetManager::getDefaultLibraryFolder().getChildFile("x.sequence").exists());

    // Once a sequence is stored, the next update binds them.
    setup.model.state.index = 3;
    setup.store();
    menu.update();
    drop.update();
    exporter.update();
    EXPECT_EQ(menu.getPanel().getManager(), &setup.manager);
    EXPECT_EQ(drop.getDropper().midiState, &setup.model.state);
    EXPECT_EQ(exporter.getExporter().midiState, &setup.model.state);
}

TEST(SequenceSnapshots, PresetBoxAndDropBoxAreWrittenForReview)
{
    // The pictures are kept beside the test binary for a look by eye; the checks only make sure each shows
    // something.
    const auto folder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const auto write = [&folder](const juce::Image& image, const juce::String& name)
    {
        const auto file = folder.getChildFile(name);
        // Deleted first, because the stream would otherwise append the new picture to the old
        // file.
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream(image, out);
    };
    // Counts the pixels that are not fully transparent, which works because the pictures below
    // start out empty.
    const auto painted = [](const juce::Image& image)
    {
        return guikit_test::countPixels(image, image.getBounds(),
                                        [](juce::Colour colour) { return colour.getAlpha() != 0; });
    };

    SequenceSetup setup("snapshots");
    writePreset(setup.library.getChildFile("01 - Grooves/Kick Pattern.sequence"), 36, 2);
    velkor::SequencePresetPanel panel;
    panel.setSize(220, 28);
    panel.initialize(&setup.manager, &setup.state);
    // The Ctrl press steps from no preset to the one in the subfolder. The box then shows the file
    // name without folder and extension.
    panel.mouseDown(pressOn(panel, left | ctrl));
    panel.timerCallback();
    pumpMessagesFor(20);
    ASSERT_EQ(panel.getText(), "Kick Pattern");

    juce::Image box(juce::Image::ARGB, 220, 28, true);
    {
        juce::Graphics g(box);
        panel.paintEntireComponent(g, false);
    }
    // More than half of the 6160 pixels must be painted, a loose limit that still rules out an
    // empty picture.
    EXPECT_GT(painted(box), 220 * 28 / 2);
    EXPECT_TRUE(write(box, "sequence-preset-box.png"));

    velkor::MidiFileDropper dropper;
    dropper.setSize(240, 80);
    dropper.cornerText = "25%";
    dropper.setColour(velkor::MidiFileDropper::boxColourId, juce::Colour(0xff2a6f97));
    dropper.midiFileCaption = "Drop MIDI File";
    // Asked before the enter call, in the order of a real file drag; the answer itself is not
    // checked here.
    dropper.isInterestedInFileDrag({"/somewhere/song.mid"});
    dropper.fileDragEnter({"/somewhere/song.mid"}, 10, 10);

    juce::Image drop(juce::Image::ARGB, 240, 80, true);
    {
        juce::Graphics g(drop);
        dropper.paintEntireComponent(g, false);
    }
    EXPECT_EQ(drop.getPixelAt(0, 0).getAlpha(), 0);
    // 25% of the height of 80 is a radius of 20, and four such corners leave out about 343 of the
    // 19200 pixels. That stays well above the limit of 17280.
    EXPECT_GT(painted(drop), 240 * 80 * 9 / 10);
    EXPECT_TRUE(write(drop, "midi-drop-box.png"));
}
