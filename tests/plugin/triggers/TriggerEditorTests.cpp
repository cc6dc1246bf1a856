// The zoom and keyboard triggers resize an open editor window.

#include "plugin/VelkorPluginAudioProcessor.h"

#include "support/JuceTestEnvironment.h"
#include "support/ScreenGrab.h"

#include "guikit/CanvasPluginEditor.h"

#include <gtest/gtest.h>

namespace
{
using test_support::pumpMessagesUntil;

// Opens the processor's editor in a real desktop window and checks that zoom and keyboard
// triggers, called directly, resize it. Each trigger starts from the size the previous one left,
// so their order matters. Without a display the test is skipped.
TEST(TriggerEditor, ZoomAndKeyboardResizeTheOpenWindow)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    // Xvfb has no window manager: Xlib's default handler would end the process on the first missing atom.
    test_support::tolerateDisplayErrors();

    VelkorPluginAudioProcessor processor;
    processor.canvasState.getSettings().removeAllChildren(nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(dynamic_cast<fenwood::CanvasPluginEditor*>(editor.get()), nullptr);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    ASSERT_NE(editor->getPeer(), nullptr);

    // Waits until the component and its native window both have the size, since the window may
    // follow through the message loop.
    const auto windowHasSize = [&](int width, int height)
    {
        return pumpMessagesUntil(
            [&]
            {
                return editor->getWidth() == width && editor->getHeight() == height &&
                       editor->getPeer()->getBounds().getWidth() == width &&
                       editor->getPeer()->getBounds().getHeight() == height;
            });
    };

    // The keyboard starts hidden, so 90% gives a height of 720; showing it multiplies that by 1.2
    // to 864, and hiding it returns to 720.
    ASSERT_FALSE(processor.sharedState->showKeyboard.load());
    processor.canvasState.getTrigger("90%")();
    EXPECT_TRUE(windowHasSize(1008, 720)) << editor->getBounds().toString().toStdString();

    processor.canvasState.getTrigger("Show Keyboard")();
    EXPECT_TRUE(windowHasSize(1008, 864)) << editor->getBounds().toString().toStdString();

    processor.canvasState.getTrigger("Show Keyboard")();
    EXPECT_TRUE(windowHasSize(1008, 720)) << editor->getBounds().toString().toStdString();

    processor.canvasState.getTrigger("100%")();
    EXPECT_TRUE(windowHasSize(1120, 800)) << editor->getBounds().toString().toStdString();

    // The editor records the size it took; the next keyboard change scales that.
    int width = 0, height = 0;
    ASSERT_TRUE(processor.canvasState.getLastEditorSize(width, height));
    EXPECT_EQ(width, 1120);
    EXPECT_EQ(height, 800);

    // The editor has to go before the processor it belongs to, which is destroyed at the end of
    // the scope.
    editor->removeFromDesktop();
    editor.reset();
}
} // namespace
