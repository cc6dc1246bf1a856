// The editor's menus as a user meets them: the instrument's editor on screen, its preset menu and settings
// menu opened by clicks, the open menu windows and the preset panel looked at.

#include "MenuFixture.h"

#include "gui/items/PopupMenuItem.h"
#include "gui/items/PresetMenuItem.h"
#include "guikit/CanvasPluginEditor.h"

using namespace items_test;

namespace
{
// The test finds the two items by the ids "preset" and "settings", so an id changed here must
// change there too. Both have flex-grow 1 in a column, so they share the height of 64.
const juce::String layout =
    R"(<canvas><View id="root" width="640" height="64" flex-direction="column" background-color="FF202830">)"
    R"(<PresetMenu id="preset" flex-grow="1" normal-image="Tab_Normal_png" menu-shown-image="Tab_Down_png"/>)"
    R"(<PopupMenu id="settings" flex-grow="1" label-file="Settings_Menu_Items_txt"/>)"
    R"(</View></canvas>)";

/** A click of the left button at the centre of the component, through the window's peer as a user's. */
void clickCentre(juce::Component& window, juce::Component& target)
{
    auto* peer = window.getPeer();
    // The peer takes positions relative to its window, so the target's own centre is converted
    // first. The window must already be on the desktop, as the peer is used without a check.
    const auto position = window.getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();

    // Press first, then release: true sends the left button down, false sends the same position
    // with no button.
    for (const bool down : {true, false})
    {
        const auto modifiers =
            down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        // JUCE also keeps the button state in this static, so code that asks for the current
        // modifiers sees the same button as the event carries.
        juce::ModifierKeys::currentModifiers = modifiers;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        // Lets the press be handled before the release follows.
        test_support::pumpMessagesFor(20);
    }
}

/** Waits for a menu window, writes its picture and returns the texts of its elements. */
juce::StringArray lookAtOpenMenu(const juce::String& pictureName)
{
    juce::Component* window = nullptr;
    // The condition stores the window as it polls, so the pointer is ready once the wait ends.
    // EXPECT is used because ASSERT can't return from a function with a result; without a window
    // the caller gets an empty list and its own checks fail.
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return (window = findOpenMenuWindow()) != nullptr; }));
    if (window == nullptr)
        return {};

    test_support::pumpMessagesFor(100);
    guikit_test::writePng(window->createComponentSnapshot(window->getLocalBounds()), pictureName);
    return menuWindowTexts(*window);
}

void closeOpenMenu()
{
    if (auto* window = findOpenMenuWindow())
        window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));

    // Looks the window up afresh on each poll, since the pointer above may dangle once Escape has
    // closed the menu.
    test_support::pumpMessagesUntil([] { return findOpenMenuWindow() == nullptr; });
}
} // namespace

// The menus are opened one after the other, each closed before the next click, because
// lookAtOpenMenu takes whichever menu window is open and can't tell whose it is.
TEST(EditorMenus, ThePresetAndSettingsMenusOpenOnTheInstrumentsEditor)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    guikit_test::tolerateXErrors();
    VelkorPluginAudioProcessor processor(&velkor::setUpBuilder);
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));

    // Declared after the processor, so it is destroyed before it.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* canvasEditor = dynamic_cast<fenwood::CanvasPluginEditor*>(editor.get());
    ASSERT_NE(canvasEditor, nullptr);
    editor->addToDesktop(0);
    editor->setTopLeftPosition(60, 60);
    editor->setVisible(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor->isShowing(); }));

    auto* root = canvasEditor->getBuilder().getRootItem();
    auto* presetItem = dynamic_cast<velkor::PresetMenuItem*>(root->findGuiItemWithId("preset"));
    auto* settingsItem = dynamic_cast<velkor::PopupMenuItem*>(root->findGuiItemWithId("settings"));
    ASSERT_NE(presetItem, nullptr);
    ASSERT_NE(settingsItem, nullptr);
    auto& panel = presetItem->getPanel();
    ASSERT_GT(panel.getWidth(), 2);

    // The preset menu: the factory folders first, then the manager's own entries.
    const auto normal = panel.createComponentSnapshot(panel.getLocalBounds());
    clickCentre(*editor, panel);
    const auto presetTexts = lookAtOpenMenu("editor-preset-menu.png");
    EXPECT_TRUE(panel.isPopupActive());
    // Taken while the menu is still open, for the comparison with the closed panel below.
    const auto open = panel.createComponentSnapshot(panel.getLocalBounds());

    juce::StringArray folders;
    for (const auto& folder :
         velkor::PresetManager::getPresetRootFolder().findChildFiles(juce::File::findDirectories, false))
        folders.add(folder.getFileName());
    // With no folders the loop below would check nothing and still pass.
    ASSERT_FALSE(folders.isEmpty());

    for (const auto& folder : folders)
        EXPECT_TRUE(presetTexts.contains(folder)) << folder;
    for (const auto* entry : {"Init Preset", "Randomize Preset", "Save Preset", "Manage Presets"})
        EXPECT_TRUE(presetTexts.contains(entry)) << entry;

    // Separators have no text and getNumItems() doesn't count them, so empty strings go before the
    // counts are compared.
    auto presetEntries = presetTexts;
    presetEntries.removeEmptyStrings();
    EXPECT_EQ(presetEntries.size(), panel.getRootMenu()->getNumItems());
    std::cout << "preset menu (" << presetTexts.size() << "): " << joined(presetTexts) << "\n";

    closeOpenMenu();
    // The menu window can vanish before the panel hears of it, so the closed picture waits for the
    // panel's own state.
    EXPECT_TRUE(pumpMessagesUntil([&] { return !panel.isPopupActive(); }));
    const auto closed = panel.createComponentSnapshot(panel.getLocalBounds());
    writeSheet("editor-preset-panel-normal-open-closed.png", {normal, open, closed}, 1);
    // Closing must restore the panel to the pixel, while opening must change more than 100 pixels,
    // so a panel that never changes fails too.
    EXPECT_EQ(countDifferent(normal, closed), 0);
    EXPECT_GT(countDifferent(normal, open), 100);

    // The settings menu: its entries, with the sub-menu's title, as the stock look shows them.
    processor.sharedState->showOscilloscope = false;
    clickCentre(*editor, settingsItem->getComboBox());
    auto settingsTexts = lookAtOpenMenu("editor-settings-menu.png");
    settingsTexts.removeEmptyStrings();
    // Compared as one text, so a missing, extra or reordered entry fails; the preset check above
    // ignores order.
    EXPECT_EQ(
        joined(settingsTexts),
        joined(juce::StringArray(
            {"Copy Envelope", "Paste Envelope", "Clear Envelope", "Flip Envelope", "Reverse Envelope",
             "MIDI Learn", "Reset MIDI Learn", "Enable OSC", "Set Size", "Set Current Size As Default",
             "Show Keyboard", "Show Oscilloscope", "Show Tool Tips", "Open Manual...", "Go To Website..."})));
    closeOpenMenu();

    // This static outlives the test, so it is cleared for whatever runs next in the process.
    juce::ModifierKeys::currentModifiers = {};
    editor->removeFromDesktop();
}
