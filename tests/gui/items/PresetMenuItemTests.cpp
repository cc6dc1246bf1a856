// The "PresetMenu" and "SubPresetMenu" node types: the panels on their managers, stepping by modifier
// clicks, loads and the published names, extra entries, the pictures and the dialog parent.

#include "MenuFixture.h"

#include "gui/items/PresetMenuItem.h"
#include "gui/items/SubPresetMenuItem.h"
#include "plugin/SubPresetManager.h"

using namespace items_test;
using velkor::PresetMenuItem;
using velkor::PresetPanel;

namespace
{
/** Dialogs that only record the parent they were asked to open over. */
struct ParentRecorder : velkor::PresetDialogs
{
    // The answer callback is left unnamed and never called, here and in the other overrides that
    // take one, so a question stays unanswered and whatever the manager would do after a yes does
    // not run.
    void confirm(const juce::String&, const juce::String&, juce::Component* parent,
                 std::function<void(bool)>) override
    {
        record(parent);
    }
    void warn(const juce::String&, const juce::String&, juce::Component* parent) override { record(parent); }
    void askForText(const juce::String&, const juce::String&, const juce::String&, juce::Component* parent,
                    std::function<void(const juce::String&, bool)>) override
    {
        record(parent);
    }
    void chooseFileToSave(const juce::String&, const juce::File&, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)>) override
    {
        record(parent);
    }
    void chooseFileToOpen(const juce::String&, const juce::File&, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)>) override
    {
        record(parent);
    }

    // Every override ends here, so one counter covers all dialog kinds and a test can compare the
    // number of questions with the number of calls it made.
    void record(juce::Component* parent)
    {
        ++calls;
        lastParent = parent;
    }

    int calls = 0;
    // Starts at an address no component has, so that a null found later can only come from a
    // recorded dialog. The value is only compared, never dereferenced.
    juce::Component* lastParent = reinterpret_cast<juce::Component*>(1);
};

// The tag is left open on purpose: buildPanel() adds attributes and "/>", while the tests that
// write a whole canvas close it themselves. The space at the end keeps an added attribute apart
// from the last one.
const juce::String presetNode =
    R"(<PresetMenu id="p" class="nomargin" normal-image="Tab_Normal_png" menu-shown-image="Tab_Down_png" )";
} // namespace

// The panel under test works on the processor's own preset manager, so a test can act on either
// side, by clicks or by manager calls, and check the effect on the other.
class PresetMenuItemTest : public ProgramItemTest
{
protected:
    void SetUp() override { guikit_test::tolerateXErrors(); }

    // Menus close through the message loop, so the loop runs briefly after the dismissal, while
    // the panel and the processor still exist. The base class may take things down only after
    // that.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor(20);
        ProgramItemTest::TearDown();
    }

    void buildPanel(const juce::String& attributes = {}) { build(presetNode + attributes + "/>", 240, 32); }

    // Looked up at each call instead of being kept, since a test may build the panel twice.
    PresetPanel& panel() { return item<PresetMenuItem>("p").getPanel(); }
    velkor::PresetManager& manager() { return *processor.presetManager; }

    /** A press on the panel as JUCE delivers it, press and release. */
    static void press(juce::ComboBox& box, juce::ModifierKeys modifiers)
    {
        // The handlers are called directly, without a window or focus, which is enough for
        // modifier clicks because they open no menu. The release keeps Shift and Ctrl but drops
        // the button.
        box.mouseDown(mouseEventOn(box, modifiers));
        box.mouseUp(mouseEventOn(box, modifiers.withoutMouseButtons()));
    }

    /** A plain click on the panel through its window, as a user's arrives, and the menu window it opens
        (null when none does). JUCE closes a menu at its first look at the keyboard focus (a timer tick) when
        the application does not have it; on a display without a window manager only the click gives it,
        as the panel takes the focus. A press handed to the panel's mouseDown gives none, and its menu is
        gone again before a busy message loop lets the wait look. */
    juce::Component* openMenuWithClick()
    {
        const auto centre = panel().getLocalBounds().getCentre();
        mouseAt(panel(), centre, true);
        mouseAt(panel(), centre, false);

        juce::Component* window = nullptr;
        // The search result is stored from inside the condition, so a timeout leaves the pointer
        // null. The outcome of the wait is not checked here; callers assert on the pointer.
        pumpMessagesUntil([&] { return (window = findOpenMenuWindow()) != nullptr; });
        return window;
    }

    /** Waits for the panel's poll to publish a load. */
    void waitForName(const juce::String& name)
    {
        // The published name follows a load only at the next poll, so an immediate comparison
        // could still see the previous name. On a timeout the message shows the name that was
        // there instead.
        EXPECT_TRUE(pumpMessagesUntil([&] { return processor.sharedState->currentPresetName == name; }))
            << processor.sharedState->currentPresetName;
    }

    /** A preset of the current sound at the top of the preset folder, listed. */
    juce::File savePresetAtTop(const juce::String& name)
    {
        const auto file = velkor::PresetManager::getPresetRootFolder().getChildFile(name + ".preset");
        EXPECT_TRUE(manager().savePreset(file.getFullPathName()));
        // The returned menu is dropped: the call is made for the preset list it leaves in the
        // manager.
        manager().getPresetPopupMenu();
        return file;
    }

    juce::var property(const juce::String& path)
    {
        return processor.canvasState.getPropertyAsValue(path).getValue();
    }
};

TEST_F(PresetMenuItemTest, ModifierClicksStepThroughThePresetsWithoutOpeningTheMenu)
{
    buildPanel();
    manager().getPresetPopupMenu();
    const int count = manager().getNumPresets();
    // With more than three presets the last id differs from 1, 2 and 3, so a wrap to the end
    // cannot be mistaken for an ordinary step.
    ASSERT_GT(count, 3);

    manager().loadPresetById(1);

    struct Step
    {
        juce::ModifierKeys modifiers;
        int expectedId;
    };
    // Each step starts where the one before it ended, from preset 1: 2, 3, back to 2, back to 1,
    // then Shift wraps to the last and a plain right click wraps to 1 again. Changing or
    // reordering a row shifts the expected ids of those after it.
    const Step steps[] = {
        {leftButton.withFlags(juce::ModifierKeys::ctrlModifier), 2},
        {rightButton, 3},
        {leftButton.withFlags(juce::ModifierKeys::shiftModifier), 2},
        {leftButton.withFlags(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier), 1},
        {rightButton.withFlags(juce::ModifierKeys::shiftModifier), count},
        {rightButton, 1},
    };

    for (const auto& step : steps)
    {
        press(panel(), step.modifiers);
        // The id is checked without pumping messages, so the load has to happen within the click
        // itself; only the panel's selection and the published name may wait for the poll.
        EXPECT_EQ(manager().getCurrentPresetId(), step.expectedId);
        EXPECT_FALSE(panel().isPopupActive());
    }

    // The poll selects the loaded preset and publishes its name.
    waitForName(manager().getPresetName(1));
    EXPECT_EQ(panel().getSelectedId(), 1);
    EXPECT_EQ(panel().getText(), manager().getPresetName(1));
}

TEST_F(PresetMenuItemTest, LoadsPublishTheFileNameOrDefault)
{
    buildPanel();
    EXPECT_EQ(panel().getTextWhenNothingSelected(), "No Preset Selected");

    // The ampersand and the spaces check that the file name is published as it stands, although
    // "&" is a special character in XML.
    const auto file = savePresetAtTop("Deep & Punchy");
    ASSERT_TRUE(manager().loadPresetFile(file));
    waitForName("Deep & Punchy");
    EXPECT_EQ(panel().getCurrentName(), "Deep & Punchy");

    manager().loadDefaultPreset();
    waitForName("Default");
}

TEST_F(PresetMenuItemTest, ChoosingTheLoadedPresetInTheOpenMenuLoadsItAgain)
{
    buildPanel();
    // The menu has to open as a real window and take a key press, which needs a display; without
    // one the test is skipped and does not fail.
    if (!showOnDesktop())
        GTEST_SKIP() << "no display";

    auto* parameter = processor.canvasState.getParameter("layer_mode");
    const auto file = savePresetAtTop("Reloaded");
    ASSERT_TRUE(manager().loadPresetFile(file));
    // The preset was loaded by file, not by list id. The current id has to match that path for the
    // menu to open on this entry, because Return chooses whatever is highlighted.
    manager().syncCurrentIdFromPath();
    waitForName("Reloaded");
    const float saved = parameter->getValue();

    // Moves the parameter to the end of its range farther from the saved value: 0.2 goes to 1, 0.7
    // goes to 0. It always differs from the saved value, so its return proves a second load. A
    // combo box by itself reports no change when the selected id is chosen again, which makes this
    // case worth testing.
    parameter->setValueNotifyingHost(saved < 0.5f ? 1.0f : 0.0f);

    // A plain click opens the menu with the loaded preset highlighted; Return chooses it.
    auto* window = openMenuWithClick();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(panel().isPopupActive());
    window->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));

    // An exact float comparison works because the saved value was itself read after loading this
    // same file.
    EXPECT_TRUE(pumpMessagesUntil([&] { return parameter->getValue() == saved; }));
    EXPECT_FALSE(panel().isPopupActive());
    EXPECT_EQ(manager().getCurrentPresetPath(), file.getFullPathName());
}

TEST_F(PresetMenuItemTest, ExtraEntriesRunTriggersOrFlipMenuSwitches)
{
    auto& keyboard = countTrigger("Show Keyboard");
    // The trigger exists but holds an empty function. That counts as having none, so choosing the
    // entry flips its menu switch instead.
    processor.canvasState.addTrigger("Dynamic Knobs", {});
    buildPanel(R"(extra-menu="Settings_Menu_iOS_txt")");

    const int keyboardId = idOfEntry(*panel().getRootMenu(), "Show Keyboard");
    const int knobsId = idOfEntry(*panel().getRootMenu(), "Dynamic Knobs");
    // Extra entries are numbered from firstExtraItemId upwards; this is how a choice among them is
    // told apart from a choice of a preset.
    ASSERT_GE(keyboardId, velkor::PresetManager::firstExtraItemId);
    ASSERT_GE(knobsId, velkor::PresetManager::firstExtraItemId);
    const int presetBefore = manager().getCurrentPresetId();

    panel().setSelectedId(keyboardId, juce::sendNotificationSync);
    EXPECT_EQ(keyboard, 1);
    // An extra entry is a command, so the selection is cleared once it has run and the same entry
    // can be chosen again.
    EXPECT_LE(panel().getSelectedId(), 0);

    // The check for 1 comes first because a property that was never written also casts to 0; only
    // after the switch has been seen on does 0 show that it was flipped back.
    for (const int expected : {1, 0})
    {
        // The id was looked up once before the loop, so a rebuilt menu must give the entry the
        // same number, whatever the state of its switch.
        panel().rebuildMenu();
        panel().setSelectedId(knobsId, juce::sendNotificationSync);
        EXPECT_EQ(static_cast<int>(property("menu:Dynamic_Knobs")), expected);
    }

    // Running extra entries must leave the loaded preset alone; an extra id taken for a preset id
    // would show up here.
    EXPECT_EQ(manager().getCurrentPresetId(), presetBefore);

    // A layout without "extra-menu" leaves the manager's choice as it was.
    buildPanel();
    EXPECT_GE(idOfEntry(*panel().getRootMenu(), "Show Keyboard"), velkor::PresetManager::firstExtraItemId);
}

TEST_F(PresetMenuItemTest, ThePanelDrawsItsMenuShownPictureOnlyWhileTheMenuIsOpen)
{
    buildPanel();
    if (!showOnDesktop())
        GTEST_SKIP() << "no display";

    const auto normal = render(panel());
    auto* window = openMenuWithClick();
    ASSERT_NE(window, nullptr);
    const auto open = render(panel());
    window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    // Escape closes the menu without a choice, but the panel learns of it through the message
    // loop. Drawing before that could still catch the menu-shown picture.
    ASSERT_TRUE(pumpMessagesUntil([&] { return !panel().isPopupActive(); }));
    const auto closed = render(panel());

    writeSheet("preset-panel-normal-open-closed.png", {normal, open, closed}, 2);
    EXPECT_EQ(countDifferent(normal, closed), 0);
    EXPECT_GT(countDifferent(normal, open), 100);
}

TEST_F(PresetMenuItemTest, TheManagerNeverOpensADialogOverAPanelThatIsGone)
{
    auto dialogs = std::make_unique<ParentRecorder>();
    // The manager takes ownership of the dialogs, so this reference is taken before the move and
    // holds only as long as the manager keeps them.
    auto& recorder = *dialogs;
    manager().setDialogs(std::move(dialogs));

    const juce::String layout = R"(<canvas><View id="root">)" + presetNode + R"(/></View></canvas>)";
    // The length is passed in bytes of UTF-8, hence strlen on the raw text and not the string's
    // character count.
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));

    const auto file = savePresetAtTop("Doomed");
    ASSERT_TRUE(manager().loadPresetFile(file));

    // The second round shows that a new editor registers its panel as parent again after the first
    // one has gone.
    for (int i = 0; i < 2; ++i)
    {
        // Destroyed at the end of each pass, and its panel with it.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(manager().getDialogParent(), nullptr);
        manager().deletePresetMenuButton();
        EXPECT_EQ(recorder.lastParent, manager().getDialogParent());
    }

    // Both editors are gone: the question opens without a parent.
    manager().deletePresetMenuButton();
    // One question in each of the two rounds and one after them makes 3.
    EXPECT_EQ(recorder.calls, 3);
    EXPECT_EQ(recorder.lastParent, nullptr);
    EXPECT_EQ(manager().getDialogParent(), nullptr);
}

TEST_F(PresetMenuItemTest, TheDeleteQuestionAfterTheEditorsClosedOpensWithoutTheirPanel)
{
    // The platform's own question box, which reaches into its parent: under AddressSanitizer a parent
    // that is gone would be a use after free.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    manager().setDialogs(std::make_unique<velkor::NativePresetDialogs>());
    const juce::String layout = R"(<canvas><View id="root">)" + presetNode + R"(/></View></canvas>)";
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));
    const auto file = savePresetAtTop("Kept");
    ASSERT_TRUE(manager().loadPresetFile(file));

    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        // The editor gets a real window and some time to show, so its panel is a parent the native
        // question box could really have used before the editor is destroyed at the end of the
        // pass.
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessagesFor(50);
    }

    manager().deletePresetMenuButton();
    auto& modal = *juce::ModalComponentManager::getInstance();
    // The question box appears through the message loop, so the test waits for a modal component
    // before cancelling it.
    EXPECT_TRUE(pumpMessagesUntil([&] { return modal.getNumModalComponents() > 0; }));
    modal.cancelAllModalComponents();
    pumpMessagesFor(50);
    // Cancelling counts as no, so the preset must still be on disk.
    EXPECT_TRUE(file.existsAsFile());
}

//==================================================================================================
// Sub-presets

class SubPresetMenuItemTest : public ProgramItemTest
{
protected:
    // Clears what an earlier run may have left behind, then writes exactly three sub-presets. The
    // tests rely on that count and on the order a, b, c for ids 1 to 3.
    SubPresetMenuItemTest()
    {
        folder = test_support::getTestHome().getChildFile("Layers");
        folder.deleteRecursively();
        for (const auto* name : {"a", "b", "c"})
        {
            folder.createDirectory();
            folder.getChildFile(juce::String(name) + ".layer")
                .replaceWithText(R"(<Parameters presetPath="" version="1.0.0"/>)");
        }
    }

    // The built items go before the folder that their presets were read from.
    ~SubPresetMenuItemTest() override
    {
        builder.reset();
        folder.deleteRecursively();
    }

    std::unique_ptr<velkor::SubPresetManager>
    makeManager(const juce::String& extras = "Enable Snapping\nMy Layer Switch")
    {
        velkor::SubPresetManager::Settings settings;
        // This index ends up in the name of the published property, "system:current-sub-preset2";
        // changing it here means changing it there too.
        settings.subPresetIndex = 2;
        settings.presetRootFolder = folder;
        settings.presetFileExtension = "layer";
        settings.extraMenuResourceName = "extras";
        auto manager = std::make_unique<velkor::SubPresetManager>(
            processor.parameters, nullptr, processor.sharedState.get(), nullptr, settings);
        // The extras are captured by value because the manager keeps the lookup after this
        // function has returned. The initial preset is served as well, for loadDefaultPreset();
        // any other name yields an empty string.
        manager->setResourceLookup(
            [extras](const juce::String& name)
            {
                if (name == velkor::SubPresetManager::initPresetResource)
                    return juce::String(R"(<Parameters presetPath="" version="1.0.0"/>)");
                return name == "extras" ? extras : juce::String();
            });
        return manager;
    }

    velkor::SubPresetPanel& panel() { return item<velkor::subPresetMenuItem>("s").getPanel(); }

    juce::var property(const juce::String& path)
    {
        return processor.canvasState.getPropertyAsValue(path).getValue();
    }

    juce::File folder;
};

TEST_F(SubPresetMenuItemTest, AnUnboundPanelIgnoresEveryPress)
{
    // No initialize() follows, so the panel has no manager and no entries. Neither a plain click
    // nor a stepping click may open a menu or reach for the missing manager.
    build(R"(<SubPresetMenu id="s" class="nomargin" sub-preset-index="0"/>)", 200, 24);
    auto& box = panel();
    EXPECT_EQ(box.getManager(), nullptr);

    for (const auto modifiers :
         {leftButton, rightButton, leftButton.withFlags(juce::ModifierKeys::shiftModifier)})
    {
        box.mouseDown(mouseEventOn(box, modifiers));
        box.mouseUp(mouseEventOn(box, modifiers.withoutMouseButtons()));
        EXPECT_FALSE(box.isPopupActive());
    }
    EXPECT_EQ(box.getNumItems(), 0);
}

TEST_F(SubPresetMenuItemTest, ABoundPanelStepsLoadsAndPublishesTheName)
{
    build(R"(<SubPresetMenu id="s" class="nomargin"/>)", 200, 24);
    auto manager = makeManager();
    // Binds the panel to its manager and to the state that receives the name; until then it
    // ignores presses.
    panel().initialize(manager.get(), &processor.canvasState);
    ASSERT_EQ(manager->getNumPresets(), 3);

    const juce::String nameProperty = "system:current-sub-preset2";

    struct Step
    {
        juce::ModifierKeys modifiers;
        int expectedId;
        const char* name;
    };
    // With nothing loaded, a step forward lands on the first entry. The last row steps back from 1
    // and so wraps to 3, the last of the three files.
    const Step steps[] = {
        {leftButton.withFlags(juce::ModifierKeys::ctrlModifier), 1, "a"},
        {rightButton, 2, "b"},
        {leftButton.withFlags(juce::ModifierKeys::shiftModifier), 1, "a"},
        {rightButton.withFlags(juce::ModifierKeys::shiftModifier), 3, "c"},
    };

    for (const auto& step : steps)
    {
        panel().mouseDown(mouseEventOn(panel(), step.modifiers));
        panel().mouseUp(mouseEventOn(panel(), step.modifiers.withoutMouseButtons()));
        EXPECT_FALSE(panel().isPopupActive());
        EXPECT_EQ(manager->getCurrentPresetId(), step.expectedId);
        // The name is waited for at every step, so each load has to be published, not just the
        // final one.
        EXPECT_TRUE(pumpMessagesUntil([&] { return property(nameProperty).toString() == step.name; }))
            << step.name;
    }

    // The default sub-preset has no file: the name is empty.
    manager->loadDefaultPreset();
    // The name was "c" before this, so an empty text shows that the property was really cleared.
    EXPECT_TRUE(pumpMessagesUntil([&] { return property(nameProperty).toString().isEmpty(); }));

    // Choosing an entry loads it.
    panel().rebuildMenu();
    panel().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(manager->getCurrentPresetId(), 2);
}

TEST_F(SubPresetMenuItemTest, ExtraEntriesRunTriggersEvenWhenTheManagerTicksThem)
{
    auto& snapping = countTrigger("Enable Snapping");
    build(R"(<SubPresetMenu id="s" class="nomargin"/>)", 200, 24);
    auto manager = makeManager();
    // Set before initialize(), so that the menu built there already carries the tick marker in
    // this entry's text.
    processor.sharedState->envelopeSnapping = true;
    panel().initialize(manager.get(), &processor.canvasState);

    // The entry can only be found with its marker, yet the trigger is registered without it; the
    // panel has to strip the marker before looking up the trigger.
    const int tickedId = idOfEntry(*panel().getRootMenu(), "Enable SnappingIS_TICKED");
    ASSERT_GT(tickedId, 0);
    panel().setSelectedId(tickedId, juce::sendNotificationSync);
    EXPECT_EQ(snapping, 1);

    const int switchId = idOfEntry(*panel().getRootMenu(), "My Layer Switch");
    panel().rebuildMenu();
    panel().setSelectedId(switchId, juce::sendNotificationSync);
    // No trigger has this name, so the choice flips a switch, whose property name is the entry's
    // text with underscores for spaces.
    EXPECT_EQ(static_cast<int>(property("menu:My_Layer_Switch")), 1);
}

TEST_F(SubPresetMenuItemTest, AnExtraEntryEndingInTheTickMarkerNamesWhatStandsBeforeItsFirstMarker)
{
    auto& snapping = countTrigger("Enable Snapping");
    build(R"(<SubPresetMenu id="s" class="nomargin"/>)", 200, 24);
    // The first line ends in the marker and is cut at its first occurrence, which leaves "Enable
    // Snapping". The second only contains the marker and ends in " now", so nothing is cut.
    auto manager = makeManager("Enable SnappingIS_TICKEDIS_TICKED\nEnable SnappingIS_TICKED now");
    panel().initialize(manager.get(), &processor.canvasState);

    const int twiceId = idOfEntry(*panel().getRootMenu(), "Enable SnappingIS_TICKEDIS_TICKED");
    ASSERT_GT(twiceId, 0);
    panel().setSelectedId(twiceId, juce::sendNotificationSync);
    EXPECT_EQ(snapping, 1);

    // A marker only in the middle: the whole text, a switch since no trigger has that name.
    const int middleId = idOfEntry(*panel().getRootMenu(), "Enable SnappingIS_TICKED now");
    ASSERT_GT(middleId, 0);
    panel().rebuildMenu();
    panel().setSelectedId(middleId, juce::sendNotificationSync);
    // Still 1 from the first entry: cutting the second text at its marker would have run the
    // trigger again and made it 2.
    EXPECT_EQ(snapping, 1);
    EXPECT_EQ(static_cast<int>(property("menu:Enable_SnappingIS_TICKED_now")), 1);
}
