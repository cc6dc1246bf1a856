/*
 * Checks which node types a GUI builder knows after registration, and that an editor opened by the
 * processor really makes items of those types. The first test compares factory pointers in bare
 * builders and creates no GUI. The others store a layout in the processor's GUI state, open an
 * editor through openEditor() and look items up by id. The layout has to be stored before the
 * editor is created, and each processor is declared ahead of its editor so that it is destroyed
 * after it.
 */
#include "gui/items/EnvelopeEditorItem.h"
#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "sequence/MidiEditorItem.h"
#include "sequence/MidiFileDropperItem.h"
#include "sequence/SequenceDragToExportItem.h"
#include "sequence/SequencePresetMenuItem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The program's 30 node types, in the registration's order, one a line.
// clang-format off
const char* const programTypes[] = {
    "PresetMenu",
    "SubPresetMenu",
    "Rectangle",
    "RotaryArc",
    "Image",
    "DropShadow",
    "ImageButton",
    "ImageRadioButton",
    "GlowingRadioButton",
    "ParameterLabel",
    "Text",
    "SystemInfoLabel",
    "PopupMenu",
    "SamplePanel",
    "SampleDropper",
    "MidiFileDropper",
    "EnvelopeEditor",
    "MidiEditor",
    "SequencePresetMenu",
    "SequenceDragToExport",
    "NewMidiLearn",
    "ImageMeter",
    "Tooltips",
    "Evaluate",
    "MouseArea",
    "GuiProperty",
    "Animate",
    "Trigger",
    "Clock",
    "Setting",
};
// clang-format on

std::unique_ptr<fenwood::GuiItem> otherFactory(fenwood::CanvasGUIBuilder&, const juce::ValueTree&)
{
    // Only the address of this function matters: the test that registers it never creates a GUI,
    // so no item is asked of it.
    return nullptr;
}

// createEditor() returns a raw pointer that the caller owns, which the unique_ptr takes over. The
// result is null if the editor is of another type, so callers assert on it before use.
std::unique_ptr<fenwood::CanvasPluginEditor> openEditor(VelkorPluginAudioProcessor& processor)
{
    auto* editor = dynamic_cast<fenwood::CanvasPluginEditor*>(processor.createEditor());
    return std::unique_ptr<fenwood::CanvasPluginEditor>(editor);
}
} // namespace

TEST(GuiItemRegistration, RegistersEveryTypeAndTheFirstRegistrationStays)
{
    VelkorPluginAudioProcessor processor;
    fenwood::CanvasGUIBuilder builder(processor.canvasState);

    // A type registered before keeps its factory.
    builder.registerFactory("EnvelopeEditor", &otherFactory);
    // Must skip the name that is already taken instead of overwriting it, which the pointer
    // comparison below shows.
    velkor::registerGuiItems(builder);
    EXPECT_EQ(builder.getFactory("EnvelopeEditor"), &otherFactory);

    fenwood::CanvasGUIBuilder fresh(processor.canvasState);
    velkor::registerGuiItems(fresh);
    std::vector<fenwood::CanvasGUIBuilder::Factory> first;
    for (const auto* name : programTypes)
    {
        // Collected in the order of programTypes, so first[i] is the factory of programTypes[i] in
        // the later loop.
        first.push_back(fresh.getFactory(name));
        EXPECT_NE(first.back(), nullptr) << name;
    }

    // Registering twice on one builder must change nothing: each name keeps the pointer it had
    // after the first call.
    velkor::registerGuiItems(fresh);
    for (size_t i = 0; i < std::size(programTypes); ++i)
        EXPECT_EQ(fresh.getFactory(programTypes[i]), first[i]) << programTypes[i];

    // The stock names stay the kit's own: its MIDI learn type is another one than ours.
    fenwood::CanvasGUIBuilder stockOnly(processor.canvasState);
    stockOnly.registerJUCEFactories();
    EXPECT_NE(stockOnly.getFactory("MidiLearn"), nullptr);
    // Shows that the name comes from the program alone, so registering the kit's factories cannot
    // supply it.
    EXPECT_EQ(stockOnly.getFactory("NewMidiLearn"), nullptr);
    // This builder now holds both sets, and the two MIDI learn names must lead to different
    // factories.
    fresh.registerJUCEFactories();
    EXPECT_NE(fresh.getFactory("MidiLearn"), fresh.getFactory("NewMidiLearn"));
}

TEST(GuiItemRegistration, TheInstrumentsProcessorBuildsTheProgramsNodeTypes)
{
    const juce::String layout =
        R"(<canvas><View id="root"><EnvelopeEditor id="env" ORVA-buffer="envBuffer1"/>)"
        R"(</View></canvas>)";

    // A processor made without the set-up knows only the kit's types; the instrument's one knows ours too.
    for (const bool withSetup : {false, true})
    {
        SCOPED_TRACE(withSetup);
        // A null function pointer stands for no set-up.
        VelkorPluginAudioProcessor processor(withSetup ? &velkor::setUpBuilder : nullptr);
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));

        auto editor = openEditor(processor);
        ASSERT_NE(editor, nullptr);

        auto& builder = editor->getBuilder();
        // The kit's own types are there in both rounds, so the set-up adds to them and does not
        // replace them.
        EXPECT_NE(builder.getFactory("ComboBox"), nullptr);
        // Compares two truths: without the set-up the factory must be null, with it non-null.
        EXPECT_EQ(builder.getFactory("EnvelopeEditor") != nullptr, withSetup);

        auto* item = builder.getRootItem()->findGuiItemWithId("env");
        // Casting a null pointer gives null, so this also holds in the first round if the unknown
        // node left no item to find.
        EXPECT_EQ(dynamic_cast<velkor::EnvelopeEditorItem*>(item) != nullptr, withSetup);
    }
}

TEST(GuiItemRegistration, TheSequenceNodeTypesAreBuiltInertInTheEditor)
{
    // The instrument's processor stores no sequence, so the three stay unbound.
    const juce::String layout =
        R"(<canvas><View id="root" width="400" height="120">)"
        R"(<SequencePresetMenu id="menu" midi-state-index="0" mouse-value="seq:mouse"/>)"
        R"(<MidiFileDropper id="drop" midi-state-index="0" corner-radius="50%"/>)"
        R"(<SequenceDragToExport id="export" midi-state-index="0"/>)"
        R"(</View></canvas>)";
    VelkorPluginAudioProcessor processor(&velkor::setUpBuilder);
    // Each node names midi-state-index 0, but there is no sequence behind it. Building must
    // succeed all the same.
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));

    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);
    auto* root = editor->getBuilder().getRootItem();

    // A null here means either no item with that id or one of the wrong type; the assertions below
    // stop the test before it is dereferenced.
    auto* menu = dynamic_cast<velkor::SequencePresetMenuItem*>(root->findGuiItemWithId("menu"));
    auto* drop = dynamic_cast<velkor::MidiFileDropperItem*>(root->findGuiItemWithId("drop"));
    auto* exporter = dynamic_cast<velkor::SequenceDragToExportItem*>(root->findGuiItemWithId("export"));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(exporter, nullptr);

    // Each wraps its component inside the editor's tree.
    EXPECT_TRUE(editor->isParentOf(&menu->getPanel()));
    EXPECT_TRUE(editor->isParentOf(&drop->getDropper()));
    EXPECT_TRUE(editor->isParentOf(&exporter->getExporter()));

    // Unbound shows as null pointers, which code using these components has to expect.
    EXPECT_EQ(menu->getPanel().getManager(), nullptr);
    EXPECT_EQ(drop->getDropper().midiState, nullptr);
    // The percentage is held as the text of the attribute, not as a resolved number.
    EXPECT_EQ(drop->getDropper().cornerText, "50%");
    EXPECT_EQ(exporter->getExporter().midiState, nullptr);
    // With no sequence, exporting returns a default-constructed File rather than failing, so
    // callers can recognise that there is nothing to drag.
    EXPECT_EQ(exporter->getExporter().exportSequence(), juce::File());
}

TEST(GuiItemRegistration, TheMidiEditorBuildsThePianoRollEditorInTheEditor)
{
    // The node's 300 by 200 fits inside the root's 400 by 300, leaving the editor room for its
    // parts.
    const juce::String layout = R"(<canvas><View id="root" width="400" height="300">)"
                                R"(<MidiEditor id="midi" midi-state-index="0" width="300" height="200"/>)"
                                R"(</View></canvas>)";
    VelkorPluginAudioProcessor processor(&velkor::setUpBuilder);
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));

    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);
    auto* item =
        dynamic_cast<velkor::MidiEditorItem*>(editor->getBuilder().getRootItem()->findGuiItemWithId("midi"));
    ASSERT_NE(item, nullptr);

    // The container and its three parts are in the editor's tree; without a stored sequence it is inert.
    auto& midi = item->getEditor();
    // isParentOf() accepts any depth, so these checks do not fix how many components lie in
    // between.
    EXPECT_TRUE(editor->isParentOf(&midi));
    EXPECT_TRUE(midi.isParentOf(&midi.getNoteEditor()));
    EXPECT_TRUE(midi.isParentOf(&midi.getPianoRoll()));
    EXPECT_TRUE(midi.isParentOf(&midi.getRuler()));
    // The note editor already has a width although no window was opened, so layout does not wait
    // for the editor to be shown.
    EXPECT_GT(midi.getNoteEditor().getWidth(), 0);
    EXPECT_EQ(midi.getMidiState(), nullptr);
}
