/*
 * Checks the drum pad grid from three sides: the notes and cells it lays out, the MIDI it
 * exchanges with the processor state, and what it paints. Clicks travel from a pad through the
 * shared keyboard state into the next processed block; host notes travel the other way and light
 * pads once the message thread shows them. Pad states reach the GUI properties through
 * mirrorPads(), which most tests call directly after each change instead of waiting for the item's
 * timer. Blocks run on a second thread that is joined before anything is checked, so the results
 * do not depend on timing.
 */
#include "ControlsFixture.h"
#include "PixelProbes.h"

#include <gtest/gtest.h>

#include <thread>

using fenwood::DrumpadItem;
using fenwood::MidiDrumpadComponent;
using guikit_test::ControlsEditor;
using guikit_test::mouseEvent;
using guikit_test::runBlock;
using guikit_test::singleNode;

namespace
{
// Lists the notes by pad index, which runs in screen order from the top left, row by row.
std::vector<int> notesOf(MidiDrumpadComponent& drumpad)
{
    std::vector<int> notes;

    for (int i = 0; i < drumpad.getNumPads(); ++i)
        notes.push_back(drumpad.getPad(i).getNote());

    return notes;
}

// The note sits at sample 10, well inside the default block of 512 samples.
juce::MidiBuffer hostNote(int note, bool on)
{
    juce::MidiBuffer buffer;
    buffer.addEvent(on ? juce::MidiMessage::noteOn(1, note, 0.8f) : juce::MidiMessage::noteOff(1, note), 10);
    return buffer;
}

/** Runs the block on a thread of its own, as the host's audio thread would; then this (the message) thread
    shows the host's notes, as an open editor does at its next frame. */
std::vector<juce::MidiMessage> runBlockOnAnotherThread(fenwood::CanvasProcessorState& state,
                                                       juce::MidiBuffer hostMidi = {})
{
    std::vector<juce::MidiMessage> messages;
    // The lambda writes to "messages" and moves "hostMidi" by reference, so both must outlive the
    // thread; the join below ensures that and makes the result safe to read here.
    std::thread audio([&] { messages = runBlock(state, std::move(hostMidi)); });
    audio.join();
    // Comes after the join, so the block's notes have already been handed over when this thread
    // shows them.
    state.showHostNotes();
    return messages;
}

// The on/off test also screens out other message types, for which the note number has no meaning.
// A note-on of velocity 0 counts as an off, as is JUCE's default.
bool holdsNote(const std::vector<juce::MidiMessage>& messages, int note, bool on)
{
    for (const auto& m : messages)
        if (m.getChannel() == 1 && m.getNoteNumber() == note && (on ? m.isNoteOn() : m.isNoteOff()))
            return true;

    return false;
}
} // namespace

TEST(DrumpadItem, GridOrderAndSize)
{
    struct Case
    {
        const char* attributes;
        int rows, columns;
        std::vector<int> firstNotes; // the first notes in screen order
    };

    // Rows and columns below 1 become 1. With "mpc-style-pads" the lowest notes are in the bottom
    // row, so a 2 x 2 grid from 10 reads 12, 13 and then 10, 11. Columns are limited to 128 first,
    // then the rows to 128 / columns: 3 columns allow 42 rows, 64 allow 2. 2147483647 is the
    // largest 32-bit int, so multiplying it by 64 before limiting it would overflow.
    const Case cases[] = {
        {"", 3, 3, {60, 61, 62, 63, 64, 65, 66, 67, 68}},
        {R"(mpc-style-pads="1")", 3, 3, {66, 67, 68, 63, 64, 65, 60, 61, 62}},
        {R"(pad-rows="0")", 1, 3, {60, 61, 62}},
        {R"(pad-rows="1" pad-columns="-4")", 1, 1, {60}},
        {R"(pad-rows="4" pad-columns="4" pad-root-note="36")", 4, 4, {36, 37, 38, 39, 40}},
        {R"(pad-rows="2" pad-columns="2" mpc-style-pads="1" pad-root-note="10")", 2, 2, {12, 13, 10, 11}},
        // A grid holds at most 128 pads, one per note: the rows are cut to whole rows that fit.
        {R"(pad-rows="100000")", 42, 3, {60, 61, 62}},
        {R"(pad-rows="100000" pad-columns="100000")", 1, 128, {60, 61, 62}},
        {R"(pad-rows="2147483647" pad-columns="64")", 2, 64, {60, 61}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        fenwood::CanvasGUIState state;
        ControlsEditor editor(state, singleNode("DrumpadComponent", c.attributes, 240, 240));
        auto& drumpad = editor.get<DrumpadItem>("it").getDrumpad();

        EXPECT_EQ(drumpad.getRows(), c.rows);
        EXPECT_EQ(drumpad.getColumns(), c.columns);
        // Has to hold before going on: the copy of the first notes below needs at least that many
        // pads.
        ASSERT_EQ(drumpad.getNumPads(), c.rows * c.columns);
        EXPECT_LE(drumpad.getNumPads(), 128);

        const auto notes = notesOf(drumpad);
        EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + (long)c.firstNotes.size()), c.firstNotes);

        // Cells in screen order, row by row, of whole pixels.
        const int cellWidth = 240 / c.columns, cellHeight = 240 / c.rows;
        EXPECT_EQ(drumpad.getPad(0).getBounds(), juce::Rectangle<int>(0, 0, cellWidth, cellHeight));
        const int last = drumpad.getNumPads() - 1;
        // Column and row follow from the index: in a 3 x 3 grid pad 8 is at column 2, row 2, so
        // its cell starts at (160, 160).
        EXPECT_EQ(drumpad.getPad(last).getBounds(),
                  juce::Rectangle<int>(cellWidth * (last % c.columns), cellHeight * (last / c.columns),
                                       cellWidth, cellHeight));
    }
}

TEST(DrumpadItem, ClickPlaysIntoTheNextBlockAndMirrorsTheLastPad)
{
    guikit_test::ControlsProcessor processor;
    auto& state = processor.canvasState;
    ControlsEditor editor(state, singleNode("DrumpadComponent",
                                            R"(last-pad-value="pads:last" value-3="pads:three")", 300, 300));
    auto& item = editor.get<DrumpadItem>("it");
    auto& pad = item.getDrumpad().getPad(2);
    // The grid starts at note 60, so pad 2 plays 62.
    ASSERT_EQ(pad.getNote(), 62);

    pad.mouseDown(mouseEvent(pad, {40.0f, 30.0f}));
    EXPECT_TRUE(pad.isDown()); // lit through the keyboard state's own call
    EXPECT_TRUE(holdsNote(runBlockOnAnotherThread(state), 62, true));

    // Called by hand, so the properties can be read at once without waiting for a tick.
    item.mirrorPads();
    // The last pad is counted from 0 but the "value-k" attributes from 1, so the same pad shows up
    // as 2 here and in "value-3" below.
    EXPECT_EQ(static_cast<int>(state.getPropertyAsValue("pads:last").getValue()), 2);
    EXPECT_TRUE(static_cast<bool>(state.getPropertyAsValue("pads:three").getValue()));

    pad.mouseUp(mouseEvent(pad, {40.0f, 30.0f}));
    EXPECT_FALSE(pad.isDown());
    EXPECT_TRUE(holdsNote(runBlockOnAnotherThread(state), 62, false));
    item.mirrorPads();
    EXPECT_FALSE(static_cast<bool>(state.getPropertyAsValue("pads:three").getValue()));

    // The item's own timer delivers the same within a tick.
    state.getPropertyAsValue("pads:last") = -1;
    item.getDrumpad().getPad(5).mouseDown(mouseEvent(item.getDrumpad().getPad(5), {5.0f, 5.0f}));
    EXPECT_TRUE(guikit_test::pumpMessagesUntil(
        [&] { return static_cast<int>(state.getPropertyAsValue("pads:last").getValue()) == 5; }));
    item.getDrumpad().getPad(5).mouseUp(mouseEvent(item.getDrumpad().getPad(5), {5.0f, 5.0f}));
}

TEST(DrumpadItem, HostNotesLightPadsAndFollowOnlyWhenSwitchedOn)
{
    struct Case
    {
        const char* attributes;
        int lastPad;
    };

    // Note 64 is pad 4, as 64 - 60 = 4. Both cases set "pads:follow" to true, but only the first
    // layout refers to it.
    const Case cases[] = {
        {R"(last-pad-value="pads:last" follows-played-value="pads:follow")", 4},
        {R"(last-pad-value="pads:last")", -1}, // played notes are not followed by default
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        guikit_test::ControlsProcessor processor;
        auto& state = processor.canvasState;
        state.getPropertyAsValue("pads:follow") = true;
        // No pad has the index -1, so a value still at -1 shows that nothing was written.
        state.getPropertyAsValue("pads:last") = -1;
        ControlsEditor editor(state, singleNode("DrumpadComponent", c.attributes, 300, 300));
        auto& item = editor.get<DrumpadItem>("it");

        runBlockOnAnotherThread(state, hostNote(64, true));
        // Expected in both cases: a host note lights its pad whether or not the last pad value
        // follows it.
        EXPECT_TRUE(item.getDrumpad().getPad(4).isDown());
        item.mirrorPads();
        EXPECT_EQ(static_cast<int>(state.getPropertyAsValue("pads:last").getValue()), c.lastPad);

        runBlockOnAnotherThread(state, hostNote(64, false));
        EXPECT_FALSE(item.getDrumpad().getPad(4).isDown());
    }
}

// A played note is remembered while following is off, and is delivered once when following is
// switched on.
TEST(DrumpadItem, PlayedFlagWaitsForTheFollowSwitch)
{
    guikit_test::ControlsProcessor processor;
    auto& state = processor.canvasState;
    state.getPropertyAsValue("pads:follow") = false;
    ControlsEditor editor(state,
                          singleNode("DrumpadComponent",
                                     R"(last-pad-value="pads:last" follows-played-value="pads:follow" )"
                                     R"(follows-clicked-value="pads:clicks")",
                                     300, 300));
    auto& item = editor.get<DrumpadItem>("it");
    // With the click switch off as well, neither source may write the last pad yet.
    state.getPropertyAsValue("pads:clicks") = false;
    state.getPropertyAsValue("pads:last") = -1;

    // The note starts and ends before the first mirroring, so the pad is no longer down and only
    // the memory of it can deliver the 7 later (67 - 60).
    runBlockOnAnotherThread(state, hostNote(67, true));
    runBlockOnAnotherThread(state, hostNote(67, false));
    item.mirrorPads();
    EXPECT_EQ(static_cast<int>(state.getPropertyAsValue("pads:last").getValue()), -1);

    // Switched on later, the last played pad arrives once.
    state.getPropertyAsValue("pads:follow") = true;
    item.mirrorPads();
    EXPECT_EQ(static_cast<int>(state.getPropertyAsValue("pads:last").getValue()), 7);
    // Putting -1 back shows whether the next mirroring writes the same pad a second time; it must
    // not.
    state.getPropertyAsValue("pads:last") = -1;
    item.mirrorPads();
    EXPECT_EQ(static_cast<int>(state.getPropertyAsValue("pads:last").getValue()), -1);
}

TEST(DrumpadItem, MirrorsTheFirstSixteenPadsInScreenOrder)
{
    struct Case
    {
        const char* grid;
        std::vector<int> notesDown;
        std::vector<int> valuesTrue; // k of "value-k"
    };

    // Value k belongs to the k-th pad on screen, whatever its note. Note 75 is pad 15 and so
    // "value-16"; in the MPC order note 60 opens the third row, at index 6, and so "value-7". Note
    // 76 is pad 16, one past the last value.
    const Case cases[] = {
        {R"(pad-rows="4" pad-columns="4")", {60, 75}, {1, 16}},
        {"", {60, 68}, {1, 9}},                        // 3 x 3: "value-10" to "value-16" stay false
        {R"(mpc-style-pads="1")", {60}, {7}},          // note 60 is the bottom left pad
        {R"(pad-rows="5" pad-columns="4")", {76}, {}}, // the 17th pad has no value
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.grid);
        fenwood::CanvasGUIState state;
        juce::String attributes(c.grid);

        // Binds each "value-k" to a property of its own, "pads:vk", so a mix-up between two pads
        // would be visible.
        for (int k = 1; k <= 16; ++k)
            attributes << " value-" << k << "=\"pads:v" << k << "\"";

        ControlsEditor editor(state, singleNode("DrumpadComponent", attributes, 300, 300));
        auto& item = editor.get<DrumpadItem>("it");

        // The notes go straight into the keyboard state, so this test needs neither a processor
        // nor an audio block.
        for (int note : c.notesDown)
            state.getKeyboardState().noteOn(1, note, 1.0f);

        item.mirrorPads();

        // Goes through all sixteen values, so one that is wrongly true fails as well as one that
        // is missing.
        for (int k = 1; k <= 16; ++k)
        {
            const bool expected =
                std::find(c.valuesTrue.begin(), c.valuesTrue.end(), k) != c.valuesTrue.end();
            EXPECT_EQ(static_cast<bool>(state.getPropertyAsValue("pads:v" + juce::String(k)).getValue()),
                      expected)
                << "value-" << k;
        }

        state.getKeyboardState().allNotesOff(1);
    }
}

TEST(DrumpadItem, InvisibleGridDrawsNothingYetPlays)
{
    guikit_test::ControlsProcessor processor;
    auto& state = processor.canvasState;
    ControlsEditor editor(
        state, singleNode("DrumpadComponent", R"(invisible="1" last-pad-value="pads:last")", 300, 300));
    auto& item = editor.get<DrumpadItem>("it");
    auto& drumpad = item.getDrumpad();
    auto& pad = drumpad.getPad(0);

    // The pad is held during the snapshot, when a visible grid would also paint the pressed colour
    // and the touch circle.
    pad.mouseDown(mouseEvent(pad, {50.0f, 50.0f}));
    const auto image = guikit_test::snapshotOf(drumpad);
    // Counts every pixel that is not fully transparent, so even a faint trace would fail.
    EXPECT_EQ(
        guikit_test::countPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() != 0; }),
        0);
    EXPECT_TRUE(holdsNote(runBlockOnAnotherThread(state), 60, true));
    item.mirrorPads();
    EXPECT_EQ(static_cast<int>(state.getPropertyAsValue("pads:last").getValue()), 0);
    pad.mouseUp(mouseEvent(pad, {50.0f, 50.0f}));
}

TEST(DrumpadItem, PressedPadShowsATouchCircleSizedByPressure)
{
    struct Case
    {
        float pressure;
        int diameter;
    };

    // The diameter is 20 times the pressure: 0.5 gives 10 and 0.25 gives 5. The default pressure,
    // which JUCE uses when the device reports none, gives the full 20.
    const Case cases[] = {{0.5f, 10}, {juce::MouseInputSource::defaultPressure, 20}, {0.25f, 5}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pressure);
        fenwood::CanvasGUIState state;
        ControlsEditor editor(state, singleNode("DrumpadComponent", "", 300, 300));
        auto& drumpad = editor.get<DrumpadItem>("it").getDrumpad();
        // The middle pad covers (100, 100) to (200, 200), so the press at (50, 40) appears at
        // (150, 140) in the snapshot.
        auto& pad = drumpad.getPad(4);

        pad.mouseDown(mouseEvent(pad, {50.0f, 40.0f}, juce::ModifierKeys::leftButtonModifier, c.pressure));
        const auto image = guikit_test::snapshotOf(drumpad);
        const auto touch = juce::Colours::orange;
        const auto padArea = pad.getBounds();

        // The widest row of the circle, counting half-covered pixels as half.
        int widest = 0;
        // Scans the pad in strips one pixel high and keeps the largest count, which is reached at
        // the circle's centre and equals its diameter. The wide colour tolerance of 60 lets part
        // of the blended edge pixels count, hence the allowance of 1 below.
        for (int y = padArea.getY(); y < padArea.getBottom(); ++y)
            widest = std::max(
                widest, guikit_test::countNear(image, {padArea.getX(), y, padArea.getWidth(), 1}, touch, 60));

        EXPECT_NEAR(widest, c.diameter, 1);
        EXPECT_TRUE(
            guikit_test::isNear(image.getPixelAt(padArea.getX() + 50, padArea.getY() + 40), touch, 2));
        // The pressed pad is light green around the circle; the others stay dark green.
        EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(padArea.getX() + 15, padArea.getY() + 80),
                                        juce::Colour(0xff90ee90), 2));
        // (50, 50) is the middle of pad 0, which is not pressed.
        EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(50, 50), juce::Colour(0xff008000), 2));
        EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(1, 1), juce::Colour(0xff555555), 2)); // background

        pad.mouseUp(mouseEvent(pad, {50.0f, 40.0f}));
    }
}
