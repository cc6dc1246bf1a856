#include "GuikitTestSupport.h"
#include "guikit/FrameTimer.h"

#include <gtest/gtest.h>

namespace
{
struct CountingTimer : fenwood::FrameTimer
{
    explicit CountingTimer(juce::Component& c) : FrameTimer(c) {}
    void timerCallback() override { ++calls; }
    int calls = 0;
};

bool callsCome(CountingTimer& timer)
{
    const auto before = timer.calls;
    return guikit_test::pumpMessagesUntil([&] { return timer.calls >= before + 3; }, 30000);
}
} // namespace

// Before it is in a window the calls come from a timer of its own, then with the window's frames, and with
// those of the next window it is put in.
TEST(FrameTimer, RidesOnTheWindowsFramesWhileThereIsOneAndOnATimerElsewhere)
{
    guikit_test::tolerateXErrors();
    juce::Component window, inside;
    window.setSize(50, 50);
    window.addAndMakeVisible(inside);
    CountingTimer timer(inside);
    timer.startTimerHz(60);

    EXPECT_FALSE(timer.isOnFrames());
    EXPECT_TRUE(callsCome(timer));

    window.addToDesktop(0);
    window.setVisible(true);
    EXPECT_TRUE(timer.isOnFrames());
    EXPECT_TRUE(callsCome(timer));

    window.removeFromDesktop();
    juce::Component otherWindow;
    otherWindow.setSize(50, 50);
    otherWindow.addAndMakeVisible(inside);
    otherWindow.addToDesktop(0);
    otherWindow.setVisible(true);
    EXPECT_TRUE(timer.isOnFrames());
    EXPECT_TRUE(callsCome(timer));

    otherWindow.removeChildComponent(&inside);
    EXPECT_FALSE(timer.isOnFrames());
    EXPECT_TRUE(callsCome(timer));

    timer.stopTimer();
    const auto stoppedAt = timer.calls;
    test_support::pumpMessagesFor(100);
    EXPECT_EQ(timer.calls, stoppedAt);
    EXPECT_FALSE(timer.isTimerRunning());
}
