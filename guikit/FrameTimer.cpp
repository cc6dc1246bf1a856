#include "guikit/FrameTimer.h"

namespace fenwood
{

FrameTimer::FrameTimer(juce::Component* frameComponent)
{
    setFrameComponent(frameComponent);
}

FrameTimer::~FrameTimer()
{
    stopTimer();
    setFrameComponent(nullptr);
}

void FrameTimer::setFrameComponent(juce::Component* newComponent)
{
    if (newComponent == component)
        return;

    frames.reset();

    if (component != nullptr)
        component->removeComponentListener(&watcher);

    component = newComponent;

    if (component != nullptr)
        component->addComponentListener(&watcher);

    follow();
}

void FrameTimer::startTimer(int intervalMilliseconds)
{
    const auto wanted = juce::jmax(1, intervalMilliseconds);

    // Like juce::Timer: a start counts the interval from now.
    lastCall = juce::Time::getMillisecondCounter();

    if (wanted == interval)
    {
        if (own.isTimerRunning())
            own.startTimer(interval);

        return;
    }

    interval = wanted;
    own.stopTimer();
    follow();
}

void FrameTimer::startTimerHz(int timesPerSecond)
{
    if (timesPerSecond > 0)
        startTimer(1000 / timesPerSecond);
    else
        stopTimer();
}

void FrameTimer::stopTimer()
{
    interval = 0;
    frames.reset();
    own.stopTimer();
}

void FrameTimer::follow()
{
    if (interval <= 0)
        return;

    if (component != nullptr && component->getPeer() != nullptr)
    {
        own.stopTimer();

        if (frames == nullptr)
            frames = std::make_unique<juce::VBlankAttachment>(component, [this] { onFrame(); });
    }
    else
    {
        frames.reset();

        if (!own.isTimerRunning())
            own.startTimer(interval);
    }
}

bool FrameTimer::isShownInAWindow(const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
        else if (c->isOnDesktop())
            return true;

    return false;
}

void FrameTimer::onFrame()
{
    // A frame that comes a little early still counts: frames and the interval seldom divide evenly. Every
    // attachment of the window is called at each frame: the clock they read is the one the timer thread
    // read as it called the frame (the window's frames are a juce::Timer), not a clock read each.
    const auto now = juce::Time::getApproximateMillisecondCounter();

    if ((int)(now - lastCall) + 2 < interval)
        return;

    lastCall = now;
    timerCallback();
}

} // namespace fenwood
