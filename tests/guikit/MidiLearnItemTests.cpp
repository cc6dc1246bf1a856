/*
 * Checks the MIDI learn item from the text it shows to the mapping it creates. Controller messages
 * go in through the processor state's block handling, and the component picks the last number up
 * from that state. A small fixture puts the item and a target bound to "gain" into a real editor.
 * The drag test then plays mouse events into the editor's native window and reads the outcome from
 * the stored settings.
 */
#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "TestProcessor.h"

#include "guikit/CanvasPluginEditor.h"
#include "guikit/items/MidiLearnItem.h"

#include <gtest/gtest.h>

using guikit_test::pumpMessagesFor;
using guikit_test::pumpMessagesUntil;

namespace
{
// Only the number varies: the value is fixed at 100, on channel 1, at the first sample of a
// 64-sample block.
void sendController(TestProcessor& processor, int number)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, number, 100), 0);
    processor.canvasState.processMidiBuffer(midi, 64, false);
}

/** A processor with a layout of a MIDI learn item and a target item controlling "gain", in an editor. */
struct LearnSetup
{
    // The layout, size and parameter lookup are in the state before the editor is built from it.
    // "TestItem" is registered before the builder is moved into the editor, because the layout
    // names that type.
    LearnSetup()
    {
        const juce::String layout = R"(<canvas><View id="root">
            <MidiLearn id="learn"/><TestItem id="target" parameter="gain"/></View></canvas>)";
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
        processor.canvasState.setLastEditorSize(400, 200);
        processor.canvasState.editorSizeInitialised = true;
        processor.canvasState.refreshParameterLookup();

        auto builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
        builder->registerJUCEFactories();
        builder->registerJUCELookAndFeels();
        builder->registerFactory("TestItem", &guikit_test::TestItem::make);
        editor = std::make_unique<fenwood::CanvasPluginEditor>(processor.canvasState, std::move(builder));
    }

    // The id must be one from the layout, as the lookup's result is dereferenced directly.
    fenwood::GuiItem& item(const juce::String& id)
    {
        return *editor->getBuilder().getRootItem()->findGuiItemWithId(id);
    }

    fenwood::MidiLearnComponent& learn()
    {
        return dynamic_cast<fenwood::MidiLearnItem&>(item("learn")).component;
    }

    // Declared before the editor so that it is destroyed after it: the editor is built on this
    // processor's state.
    TestProcessor processor;
    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
};
} // namespace

TEST(MidiLearn, ShowsTheLastControllerWithinAQuarterSecond)
{
    LearnSetup setup;
    auto& learn = setup.learn();
    EXPECT_EQ(learn.getDisplayText(), "CC: unknown");

    auto paintedText = [&]
    {
        // The silver text shows in a snapshot; its extent changes with the text.
        const auto image = learn.createComponentSnapshot(learn.getLocalBounds());
        int silver = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                silver += image.getPixelAt(x, y).getBrightness() > 0.3f ? 1 : 0;

        return silver;
    };

    // The snapshot paints on demand, so no timer has to run here; the refresh interval is checked
    // separately as a number.
    const int unknownPixels = paintedText();
    EXPECT_GT(unknownPixels, 0);

    // The component repaints itself four times a second, so a new number shows within 250 ms.
    sendController(setup.processor, 7);
    EXPECT_EQ(learn.getDisplayText(), "CC: 7");
    EXPECT_EQ(learn.getRefreshInterval(), 250);
    EXPECT_NE(paintedText(), unknownPixels);

    // Controller number 0 counts as no controller, so the text goes back from 7 to unknown.
    sendController(setup.processor, 0);
    EXPECT_EQ(learn.getDisplayText(), "CC: unknown");
}

TEST(MidiLearn, WithoutProcessorStateDrawsNothing)
{
    fenwood::MidiLearnComponent component;
    // Without a size there would be no pixels for the loops below to check.
    component.setSize(80, 20);
    const auto image = component.createComponentSnapshot(component.getLocalBounds());

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
}

TEST(MidiLearn, DraggingTheNumberOntoAnItemMapsItsParameter)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();
    LearnSetup setup;
    auto& editor = *setup.editor;
    editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor.setTopLeftPosition(20, 20);
    editor.setVisible(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor.getPeer() != nullptr && editor.isShowing(); }));
    pumpMessagesFor(100);

    sendController(setup.processor, 21);

    auto* peer = editor.getPeer();
    // Both centres are converted to the editor's coordinates, since its peer receives the mouse
    // positions.
    const auto from =
        editor.getLocalPoint(&setup.learn(), setup.learn().getLocalBounds().getCentre()).toFloat();
    const auto to =
        editor.getLocalPoint(&setup.item("target"), setup.item("target").getLocalBounds().getCentre())
            .toFloat();

    auto send = [&](juce::Point<float> position, bool held)
    {
        const auto modifiers =
            held ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        // The global modifier state is set too, so code that reads it during the drag agrees with
        // the event.
        juce::ModifierKeys::currentModifiers = modifiers;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        pumpMessagesFor(20);
    };

    // The pointer first arrives with no button held, so the press begins over the learn item.
    send(from, false);
    send(from, true);

    // Moves in tenths of the way, step 10 landing exactly on the target, so the drag is seen as
    // gradual movement before the release.
    for (int step = 1; step <= 10; ++step)
        send(from + (to - from) * (static_cast<float>(step) / 10.0f), true);

    send(to, false);
    pumpMessagesFor(100);

    const auto mappings = setup.processor.canvasState.getSettings().getChildWithName("mappings");
    // A missing "mappings" node gives an invalid tree with 0 children, so this also stops the test
    // before child 0 is read.
    ASSERT_EQ(mappings.getNumChildren(), 1);
    EXPECT_EQ(static_cast<int>(mappings.getChild(0)["cc"]), 21);
    EXPECT_EQ(mappings.getChild(0)["parameter"].toString(), "gain");

    editor.removeFromDesktop();
}
