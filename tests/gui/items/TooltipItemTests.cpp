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
    void openWithButton(bool withTooltips)
    {
        open(juce::String(withTooltips ? R"(<Tooltips id="tips"/>)" : "") +
             R"(<TextButton id="button" tooltip=")" + tipText + R"("/>)");
    }

    juce::TooltipWindow& window() { return *editor->getBuilder().getTooltipWindow(); }

    /** Moves the pointer onto the button, where the window hears of it as of a user's move, and lets it
        rest there. */
    void restOnButton()
    {
        auto& button = *item<fenwood::GuiItem>("button").getWrappedComponent();
        const auto centre = button.getLocalBounds().getCentre();
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        mouse.setScreenPosition(button.localPointToGlobal(centre).toFloat());
        mouseAt(editor->getLocalPoint(&button, centre).toFloat(), false);
        ASSERT_EQ(mouse.getComponentUnderMouse(), &button);
        pumpMessagesFor(restMs);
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
    openWithButton(true);
    editor->toFront(true);

    // Tips off: the window waits "forever".
    processor.sharedState->tooltipDelay = ProcessorSharedState::tooltipsNever;
    pumpMessagesFor(100);
    restOnButton();
    EXPECT_FALSE(window().isVisible());

    // Tips on through the trigger: from the next tick on, the tip shows after half a second.
    processor.canvasState.getTrigger("Show Tool Tips")();
    ASSERT_EQ(processor.sharedState->tooltipDelay.load(), 500);
    ASSERT_TRUE(pumpMessagesUntil([&] { return window().isVisible(); }, restMs));
    EXPECT_EQ(window().getTipFor(*item<fenwood::GuiItem>("button").getWrappedComponent()), tipText);
    EXPECT_EQ(window().getBounds().getWidth(), boundsFor(tipText).getWidth());
    EXPECT_NE(window().getBounds().getWidth(), boundsFor("x").getWidth());

    const auto shot = editor->createComponentSnapshot(editor->getLocalBounds());
    guikit_test::writePng(shot, "tooltip-shown.png");
}

TEST_F(TooltipItemTest, WithoutTheNodeTheWindowKeepsItsOwnDelay)
{
    // The switch says never, but nothing copies it: the window's own 700 ms stay, and the tip shows.
    processor.sharedState->tooltipDelay = ProcessorSharedState::tooltipsNever;
    openWithButton(false);
    editor->toFront(true);
    restOnButton();
    EXPECT_TRUE(window().isVisible());
}
