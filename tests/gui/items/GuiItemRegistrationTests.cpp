#include "gui/items/EnvelopeEditorItem.h"
#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The program's node types that exist so far, in the registration's order.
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
    "EnvelopeEditor",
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
    return nullptr;
}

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
    velkor::registerGuiItems(builder);
    EXPECT_EQ(builder.getFactory("EnvelopeEditor"), &otherFactory);

    fenwood::CanvasGUIBuilder fresh(processor.canvasState);
    velkor::registerGuiItems(fresh);
    std::vector<fenwood::CanvasGUIBuilder::Factory> first;
    for (const auto* name : programTypes)
    {
        first.push_back(fresh.getFactory(name));
        EXPECT_NE(first.back(), nullptr) << name;
    }

    velkor::registerGuiItems(fresh);
    for (size_t i = 0; i < std::size(programTypes); ++i)
        EXPECT_EQ(fresh.getFactory(programTypes[i]), first[i]) << programTypes[i];

    // The stock names stay the kit's own: its MIDI learn type is another one than ours.
    fenwood::CanvasGUIBuilder stockOnly(processor.canvasState);
    stockOnly.registerJUCEFactories();
    EXPECT_NE(stockOnly.getFactory("MidiLearn"), nullptr);
    EXPECT_EQ(stockOnly.getFactory("NewMidiLearn"), nullptr);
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
        VelkorPluginAudioProcessor processor(withSetup ? &velkor::setUpBuilder : nullptr);
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));

        auto editor = openEditor(processor);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(processor.hasBuiltEditor());

        auto& builder = editor->getBuilder();
        EXPECT_NE(builder.getFactory("ComboBox"), nullptr);
        EXPECT_EQ(builder.getFactory("EnvelopeEditor") != nullptr, withSetup);

        auto* item = builder.getRootItem()->findGuiItemWithId("env");
        EXPECT_EQ(dynamic_cast<velkor::EnvelopeEditorItem*>(item) != nullptr, withSetup);
    }
}
