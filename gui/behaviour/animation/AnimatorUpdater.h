#pragma once

#include "gui/behaviour/animation/Animator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace velkor
{

/** Advances a set of animations together. It keeps them weakly: an animation whose every handle is gone
    leaves the set, as does one that has finished. Message thread only. */
class AnimatorUpdater
{
public:
    AnimatorUpdater() = default;
    virtual ~AnimatorUpdater() = default;

    /** Adds the animation unless it is in the set already. */
    void addAnimator(const Animator& animator);
    void removeAnimator(const Animator& animator);

    /** Advances every animation to the current time of the high-resolution millisecond counter. */
    void update();

    /** Advances every animation to the given time; this is also how a test steps time exactly. */
    void update(double timestampMs);

private:
    std::vector<Animator::Weak> animators;

    JUCE_DECLARE_NON_COPYABLE(AnimatorUpdater)
};

/** An updater driven by the vertical blank of the display that shows the component: it advances its
    animations once per refresh while the component is on screen, and not at all otherwise. */
class VBlankAnimatorUpdater : public AnimatorUpdater
{
public:
    explicit VBlankAnimatorUpdater(juce::Component* component);

private:
    juce::VBlankAttachment attachment;
};

} // namespace velkor
