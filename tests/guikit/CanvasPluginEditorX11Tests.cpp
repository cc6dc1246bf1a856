// The editor's window as the X server keeps it.
#include "GuikitTestSupport.h"
#include "TestProcessor.h"

#include "guikit/CanvasPluginEditor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>

TEST(CanvasPluginEditor, ItsWindowKeepsItsPixelsWhenResized)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();
    TestProcessor processor;
    const juce::String layout(R"(<canvas><View width="300" height="200"/></canvas>)");
    processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(dynamic_cast<fenwood::CanvasPluginEditor*>(editor.get()), nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return editor->isShowing(); }));

    // A shrink exposes nothing and a growth only the strips it adds, so a host's resize is painted once.
    auto* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    const auto window = (Window)(juce::pointer_sized_uint)editor->getWindowHandle();
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    EXPECT_EQ(attributes.bit_gravity, NorthWestGravity);
    XCloseDisplay(display);

    editor->removeFromDesktop();
}
