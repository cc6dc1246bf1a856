#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace fenwood
{

/** A polling timer that rides on the vertical blank of the window a component is in: the window's peer
    wakes the message loop at every frame anyway, so any number of these add no wake-ups of their own.
    While the component is in no window (not yet shown, or drawn off the screen), or there is no component,
    it runs on a timer of its own. (A window taken off the desktop says nothing to its components: they get no
    calls until they are in a window again, and meanwhile nothing of them is seen.) The callback comes at most
   at the rate asked for (a rate above the frame rate gets one call per frame). The same calls as juce::Timer,
   so it takes its place as a base class. Message thread. */
class FrameTimer
{
public:
    explicit FrameTimer(juce::Component* component = nullptr);
    explicit FrameTimer(juce::Component& component) : FrameTimer(&component) {}
    virtual ~FrameTimer();

    virtual void timerCallback() = 0;

    void startTimer(int intervalMilliseconds);
    void startTimerHz(int timesPerSecond);
    void stopTimer();

    bool isTimerRunning() const noexcept { return interval > 0; }
    int getTimerInterval() const noexcept { return interval; }

    /** The component whose window's frames drive the calls (none: a timer of its own). */
    void setFrameComponent(juce::Component* component);

    /** Whether the calls come from a window's frames (true) or from a timer of its own. */
    bool isOnFrames() const noexcept { return frames != nullptr; }

    /** Whether the component and every parent are visible up to a window: what isShowing() tells, less its
        question whether the window is minimised, which on Linux is a round trip to the X server. For polls
        that run at every frame (a repaint asked of a minimised window costs no more than JUCE's own). */
    static bool isShownInAWindow(const juce::Component& component);

private:
    struct OwnTimer : juce::Timer
    {
        explicit OwnTimer(FrameTimer& t) : owner(t) {}
        void timerCallback() override { owner.timerCallback(); }
        FrameTimer& owner;
    };

    struct Watcher : juce::ComponentListener
    {
        explicit Watcher(FrameTimer& t) : owner(t) {}
        void componentParentHierarchyChanged(juce::Component&) override { owner.follow(); }
        void componentBeingDeleted(juce::Component&) override { owner.setFrameComponent(nullptr); }
        FrameTimer& owner;
    };

    void follow();
    void onFrame();

    juce::Component* component = nullptr;
    int interval = 0;
    juce::uint32 lastCall = 0;
    std::unique_ptr<juce::VBlankAttachment> frames;
    OwnTimer own{*this};
    Watcher watcher{*this};

    JUCE_DECLARE_NON_COPYABLE(FrameTimer)
};

} // namespace fenwood
