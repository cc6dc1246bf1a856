#include "ControlsFixture.h"
#include "PixelProbes.h"

#include <gtest/gtest.h>

#include <thread>

using fenwood::KeyboardItem;
using guikit_test::ControlsEditor;
using guikit_test::mouseEvent;
using guikit_test::runBlock;
using guikit_test::singleNode;

TEST(KeyboardItem, KeyWidthScrollButtonsAndOrientation)
{
    using KB = juce::KeyboardComponentBase;

    struct Case
    {
        const char* attributes;
        float keyWidth;
        KB::Orientation orientation;
    };

    const Case cases[] = {
        {"", 50.0f, KB::horizontalKeyboard},
        {R"(key-width="0")", 50.0f, KB::horizontalKeyboard},
        {R"(key-width="-8")", 50.0f, KB::horizontalKeyboard},
        {R"(key-width="abc")", 50.0f, KB::horizontalKeyboard},
        {R"(key-width="24.5")", 24.5f, KB::horizontalKeyboard},
        {R"(orientation="vertical-right")", 50.0f, KB::verticalKeyboardFacingRight},
        {R"(orientation="vertical-left")", 50.0f, KB::verticalKeyboardFacingLeft},
        {R"(orientation="Vertical-Left")", 50.0f, KB::horizontalKeyboard}, // compared exactly
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        fenwood::CanvasGUIState state;
        ControlsEditor editor(state, singleNode("KeyboardComponent", c.attributes, 600, 80));
        auto& keyboard = editor.get<KeyboardItem>("it").getKeyboard();

        EXPECT_EQ(keyboard.getKeyWidth(), c.keyWidth);
        EXPECT_EQ(keyboard.getScrollButtonWidth(), 12);
        EXPECT_EQ(keyboard.getOrientation(), c.orientation);
    }
}

TEST(KeyboardItem, HostNotesShowAsPressedKeys)
{
    // A key can only be found under the mouse in a window on screen, so clicks are not driven here; the
    // keyboard state that a click writes into is the GUI state's, which the host's notes pass through.
    guikit_test::ControlsProcessor processor;
    auto& state = processor.canvasState;
    ControlsEditor editor(state, singleNode("KeyboardComponent", R"(key-down-color="FFFF0000")", 600, 80));
    auto& keyboard = editor.get<KeyboardItem>("it").getKeyboard();
    const int note = keyboard.getLowestVisibleKey() + 4; // a white key
    const auto probe = keyboard.getRectangleForKey(note).getCentre().withY(70.0f).toInt();

    const auto isRed = [](juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; };
    EXPECT_FALSE(isRed(guikit_test::snapshotOf(keyboard).getPixelAt(probe.x, probe.y)));

    juce::MidiBuffer host;
    host.addEvent(juce::MidiMessage::noteOn(1, note, 0.5f), 0);
    std::thread audio([&] { runBlock(state, host); });
    audio.join();
    state.showHostNotes(); // as an open editor does at its next frame

    EXPECT_TRUE(state.getKeyboardState().isNoteOn(1, note));
    EXPECT_TRUE(isRed(guikit_test::snapshotOf(keyboard).getPixelAt(probe.x, probe.y)));

    // A note played on the keyboard state goes into the next block, once.
    state.getKeyboardState().noteOn(1, note + 1, 1.0f);
    std::vector<juce::MidiMessage> messages;
    std::thread next([&] { messages = runBlock(state); });
    next.join();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].isNoteOn());
    EXPECT_EQ(messages[0].getNoteNumber(), note + 1);
}

TEST(KeyboardItem, LooksForKeysOnlyWhileItCanBeSeen)
{
    fenwood::CanvasGUIState state;
    ControlsEditor editor(state, singleNode("KeyboardComponent", "", 600, 80));
    auto& item = editor.get<KeyboardItem>("it");
    auto& keyboard = item.getKeyboard();
    ASSERT_FALSE(keyboard.getBounds().isEmpty());
    EXPECT_TRUE(item.isLookingForKeys());

    // Folded to no height, as the shipped layout hides it; then unfolded; then hidden.
    item.setSize(item.getWidth(), 0);
    ASSERT_TRUE(keyboard.getBounds().isEmpty());
    EXPECT_FALSE(item.isLookingForKeys());

    item.setSize(item.getWidth(), 80);
    EXPECT_TRUE(item.isLookingForKeys());

    keyboard.setVisible(false);
    EXPECT_FALSE(item.isLookingForKeys());
    keyboard.setVisible(true);
    EXPECT_TRUE(item.isLookingForKeys());
}
