#pragma once

#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/GuikitTestSupport.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace items_test
{

/** The instrument's processor with a small layout, its real editor open in a window on the (virtual)
    display, and the mouse driven as a user's: through the window's peer, or by moving the pointer. */
class EditorWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        guikit_test::tolerateXErrors();
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};

        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();

        editor.reset();
    }

    /** Opens the editor on the layout's children of one root view, at the point of the screen. */
    void open(const juce::String& children, juce::Point<int> topLeft = {30, 30},
              juce::Point<int> size = {400, 200})
    {
        const auto layout = R"(<canvas><View id="root" class="nomargin">)" + children + "</View></canvas>";
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
        processor.canvasState.setLastEditorSize(size.x, size.y);
        processor.canvasState.editorSizeInitialised = true;

        editor.reset(dynamic_cast<fenwood::CanvasPluginEditor*>(processor.createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setTopLeftPosition(topLeft);
        editor->setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return editor->getPeer() != nullptr && editor->isShowing(); }));
        test_support::pumpMessagesFor(100);
    }

    template <typename Item>
    Item& item(const juce::String& id)
    {
        auto* found = dynamic_cast<Item*>(editor->getBuilder().getRootItem()->findGuiItemWithId(id));
        if (found == nullptr)
            throw std::runtime_error("no item " + id.toStdString());
        return *found;
    }

    /** The centre of a component in the editor's coordinates. */
    juce::Point<float> centreOf(juce::Component& component)
    {
        return editor->getLocalPoint(&component, component.getLocalBounds().getCentre()).toFloat();
    }

    /** A mouse event at a point of the editor, with the left button held or not. */
    void mouseAt(juce::Point<float> position, bool held)
    {
        const auto modifiers =
            held ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = modifiers;
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position,
                                            modifiers, juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis());
        test_support::pumpMessagesFor(20);
    }

    /** Presses on one point, drags in steps to another and lets go there. */
    void dragFromTo(juce::Point<float> from, juce::Point<float> to)
    {
        mouseAt(from, false);
        mouseAt(from, true);

        for (int step = 1; step <= 10; ++step)
            mouseAt(from + (to - from) * ((float)step / 10.0f), true);

        mouseAt(to, false);
        test_support::pumpMessagesFor(100);
    }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
};

} // namespace items_test
