// The "MidiEditor" node type: its sequence from the GUI state's store, the watched state properties, the
// timer's grid division and bar choice after an import, and the editor built from a layout.

#include "SequenceTestSupport.h"
#include "guikit/FadedItems.h"
#include "guikit/GuikitTestSupport.h"
#include "guikit/ItemFixture.h"
#include "sequence/MidiEditorItem.h"
#include "sequence/SequenceLookup.h"

#include <gtest/gtest.h>

using namespace sequence_test;

namespace
{
std::unique_ptr<fenwood::GuiItem> makeEditorItem(fenwood::CanvasGUIBuilder& builder,
                                                 const juce::ValueTree& node)
{
    return std::make_unique<velkor::MidiEditorItem>(builder, node);
}

juce::File writeMidi(const juce::File& file, double lastEnd)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100).withTimeStamp(0.0));
    track.addEvent(juce::MidiMessage::noteOff(1, 60).withTimeStamp(lastEnd * 480.0));
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(480);
    midi.addTrack(track);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(midi.writeTo(out, 1));
    return file;
}

/** A GUI state with the sequence of index 0 stored, and a layout of one "MidiEditor". */
struct EditorItemSetup
{
    explicit EditorItemSetup(bool storeSequence = true)
    {
        if (storeSequence)
            velkor::SequenceLookup::enter(state, model.state, nullptr);

        const juce::String layout =
            R"(<canvas><View id="root" class="nomargin"><MidiEditor id="ed" class="nomargin" midi-state-index="0" )"
            R"(editor-bars-value="ed:bars" editor-key-value="ed:key" editor-scale-value="ed:scale" )"
            R"(editor-snap-enabled-value="ed:snap" playback-enabled-value="ed:play" panic-value="ed:panic" )"
            R"(convert-midi-files-value="ed:convert" lower-note-limit="36" uppper-note-limit="84" )"
            R"(piano-roll-width="60" note-corner-radius="0.5" alternating-grid="1" note-colour="ff00ff00"/>)"
            R"(</View></canvas>)";
        editor = std::make_unique<guikit_test::Editor>(state, layout.toRawUTF8(), 400, 300, false);
        editor->builder->registerFactory("MidiEditor", &makeEditorItem);
        editor->builder->createGUI();
    }

    velkor::MidiEditorItem& item() { return dynamic_cast<velkor::MidiEditorItem&>(editor->item("ed")); }
    juce::Value property(const juce::String& path) { return state.getPropertyAsValue(path); }

    /** Sets a property and lets its (asynchronous) listeners run. */
    void set(const juce::String& path, const juce::var& value)
    {
        property(path) = value;
        pumpMessagesFor(30);
    }

    fenwood::CanvasGUIState state;
    Model model;
    std::unique_ptr<guikit_test::Editor> editor;
};

TEST(MidiEditorItem, AttachesTheStoredSequenceAndTakesTheLayoutsSettings)
{
    EditorItemSetup setup;
    auto& editor = setup.item().getEditor();
    EXPECT_EQ(editor.getMidiState(), &setup.model.state);
    EXPECT_EQ(editor.lowestNote, 36);
    EXPECT_EQ(editor.highestNote, 84);
    EXPECT_EQ(editor.pianoRollWidth, 60);
    EXPECT_FLOAT_EQ(editor.getNoteEditor().noteCornerFactor, 0.5f);
    EXPECT_TRUE(editor.getNoteEditor().alternatingRows);
    EXPECT_EQ(editor.findColour(Harnwick::MidiComponent::noteColourId), juce::Colour(0xff00ff00));
    EXPECT_EQ(editor.getNoteEditor().getX(), 60);

    EditorItemSetup inert(false);
    EXPECT_EQ(inert.item().getEditor().getMidiState(), nullptr);
}

TEST(MidiEditorItem, WatchedValuesInTheirOrder)
{
    EditorItemSetup setup;
    auto& editor = setup.item().getEditor();
    auto& state = setup.model.state;

    // Bars: choice 3 is 8 bars, in the editor, the sequence and the stored element; 5 changes nothing.
    setup.set("ed:bars", 3);
    EXPECT_EQ(editor.bars.load(), 8);
    EXPECT_EQ(state.bars.load(), 8);
    const auto stored = setup.model.tree.getChildWithName(state.id).getChildWithName("Section");
    EXPECT_EQ(static_cast<int>(stored.getProperty("bars")), 8);
    setup.set("ed:bars", 5);
    EXPECT_EQ(editor.bars.load(), 8);
    EXPECT_EQ(state.bars.load(), 8);

    // Scale 0 switches the highlighting off; 3 highlights scale 2 in the key.
    setup.set("ed:key", 4);
    setup.set("ed:scale", 3);
    EXPECT_TRUE(editor.scaleHighlighting);
    EXPECT_EQ(editor.scale, 2);
    EXPECT_EQ(editor.key, 4);
    setup.set("ed:scale", 0);
    EXPECT_FALSE(editor.scaleHighlighting);

    setup.set("ed:snap", false);
    EXPECT_FALSE(editor.snap);
    setup.set("ed:snap", true);
    EXPECT_TRUE(editor.snap);

    // Playback off mutes the sequence and asks playback to reset.
    state.needsReset = false;
    setup.set("ed:play", false);
    EXPECT_TRUE(state.muted.load());
    EXPECT_TRUE(state.needsReset.load());
    setup.set("ed:play", true);
    EXPECT_FALSE(state.muted.load());

    // Panic silences every note of the sequence.
    setup.set("ed:panic", 1);
    ASSERT_TRUE(pumpMessagesUntil(
        [&]
        {
            const juce::ScopedLock hold(state.lock);
            return state.noteOffRequests.size() >= 128;
        },
        30000));

    // Conversion: the value reads 0 at once.
    setup.set("ed:convert", 1);
    EXPECT_EQ(static_cast<int>(setup.property("ed:convert").getValue()), 0);
}

TEST(MidiEditorItem, TimerSetsTheDivisionAndTheBarsAfterAnImport)
{
    const std::pair<juce::ModifierKeys, int> divisions[] = {
        {{}, 16},
        {juce::ModifierKeys(juce::ModifierKeys::ctrlModifier), 32},
        {juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), 48},
        {juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 16},
    };

    EditorItemSetup setup;
    auto& item = setup.item();

    for (const auto& [mods, division] : divisions)
    {
        item.tick(mods);
        EXPECT_EQ(item.getEditor().gridDivision.load(), division);
    }

    // An import ending at beat 20 makes 8 bars: choice 3; one at beat 80 (32 bars) leaves the property.
    auto& editor = item.getEditor();
    ASSERT_TRUE(editor.importMidiFile(writeMidi(test_support::getTestHome().getChildFile("ed/a.mid"), 20.0)));
    item.tick({});
    EXPECT_EQ(static_cast<int>(setup.property("ed:bars").getValue()), 3);

    ASSERT_TRUE(editor.importMidiFile(writeMidi(test_support::getTestHome().getChildFile("ed/b.mid"), 80.0)));
    item.tick({});
    EXPECT_EQ(static_cast<int>(setup.property("ed:bars").getValue()), 3);
}
} // namespace

// The editor's parts (the note grid, the piano roll and the ruler) each fill all of themselves and are
// marked opaque.
TEST(MidiEditorItem, AHalfTransparentEditorShowsWhatLiesBeneathIt)
{
    guikit_test::expectAFadedItemHidesNothing(
        "sequence editor", R"(<MidiEditor id="it" piano-roll-width="40" %place% %fade%/>)",
        [](guikit_test::FadedEditor& e)
        { e.editor->builder->registerFactory("MidiEditor", &makeEditorItem); });
}
