#include "EditorWindowFixture.h"

#include "gui/items/TooltipItem.h"
#include "guikit/PixelProbes.h"

using namespace items_test;
using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

namespace
{
const char* const tipText = "Drag me onto a knob";
constexpr int restMs = 1500;
} // namespace

class TooltipItemTest : public EditorWindowTest
{
protected:
    /** Small and away from where the other tests' windows open: tests that run at the same time share the
        display and its pointer. */
    void openWithButton(bool withTooltips, juce::Point<int> topLeft)
    {
        open(juce::String(withTooltips ? R"(<Tooltips id="tips"/>)" : "") +
                 R"(<TextButton id="button" tooltip=")" + tipText + R"("/>)",
             topLeft, {200, 100});
        editor->toFront(true);
    }

    juce::TooltipWindow& window() { return *editor->getBuilder().getTooltipWindow(); }

    juce::Component& button() { return *item<fenwood::GuiItem>("button").getWrappedComponent(); }

    /** Raises the window and moves the pointer onto the button, where the window hears of it as of a
        user's move. */
    void pointAtButton()
    {
        editor->toFront(true);
        pumpMessagesFor(20);
        const auto centre = button().getLocalBounds().getCentre();
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        mouse.setScreenPosition(button().localPointToGlobal(centre).toFloat());
        mouseAt(editor->getLocalPoint(&button(), centre).toFloat(), false);
        ASSERT_EQ(mouse.getComponentUnderMouse(), &button());
    }

    /** Rests the pointer on the button until a tip shows. Tips show only while the process has the focus,
        so each try takes it back, and points again, in case another program on the display took either. */
    bool tipShowsWhileResting()
    {
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            editor->getPeer()->grabFocus();
            pointAtButton();

            if (pumpMessagesUntil([&] { return window().isVisible(); }, restMs))
                return true;
        }

        return false;
    }

    /** The size the window takes for the tip. */
    juce::Rectangle<int> boundsFor(const juce::String& tip)
    {
        const auto at = window().getBounds().getTopLeft();
        return window().getLookAndFeel().getTooltipBounds(tip, at, editor->getLocalBounds());
    }
};

TEST_F(TooltipItemTest, TheSwitchDecidesWhetherATipShows)
{
    processor.sharedState->tooltipDelay = ProcessorSharedState::tooltipsNever;
    openWithButton(true, {430, 370});

    // Tips off: the window waits "forever".
    pumpMessagesFor(100);
    pointAtButton();
    pumpMessagesFor(restMs);
    EXPECT_FALSE(window().isVisible());

    // Tips on through the trigger: from the next tick on, the tip shows after half a second.
    processor.canvasState.getTrigger("Show Tool Tips")();
    ASSERT_EQ(processor.sharedState->tooltipDelay.load(), 500);
    ASSERT_TRUE(tipShowsWhileResting());
    EXPECT_EQ(window().getTipFor(button()), tipText);
    EXPECT_EQ(window().getBounds().getWidth(), boundsFor(tipText).getWidth());
    EXPECT_NE(window().getBounds().getWidth(), boundsFor("x").getWidth());

    const auto shot = editor->createComponentSnapshot(editor->getLocalBounds());
    guikit_test::writePng(shot, "tooltip-shown.png");
}

TEST_F(TooltipItemTest, WithoutTheNodeTheWindowKeepsItsOwnDelay)
{
    // The switch says never, but nothing copies it: the window's own 700 ms stay, and the tip shows.
    processor.sharedState->tooltipDelay = ProcessorSharedState::tooltipsNever;
    openWithButton(false, {430, 250});
    EXPECT_TRUE(tipShowsWhileResting());
}

TEST_F(TooltipItemTest, TheWindowLooksForTipsOnlyWhileTheMouseIsOverTheEditor)
{
    openWithButton(false, {430, 130});
    auto& root = *editor->getBuilder().getRootItem();
    const auto outside = juce::Point<float>(-40.0f, -40.0f);

    // Nothing polls before the mouse comes, nor after it left; a tip shown goes with the mouse.
    mouseAt(outside, false);
    EXPECT_FALSE(root.areTipsWatched());

    ASSERT_TRUE(tipShowsWhileResting());
    EXPECT_TRUE(root.areTipsWatched());

    mouseAt(outside, false);
    EXPECT_TRUE(pumpMessagesUntil([&] { return !root.areTipsWatched(); }, 30000));
    EXPECT_FALSE(window().isVisible());

    // Back over the editor, tips show as before.
    EXPECT_TRUE(tipShowsWhileResting());
}
