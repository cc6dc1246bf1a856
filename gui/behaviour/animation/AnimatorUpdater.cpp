/*
 * Advances a set of animations, giving all of them the same timestamp in a pass. The set holds
 * weak handles, so whoever wants an animation to go on must keep an Animator for it; finished
 * animations and those without a handle are taken out after the pass. VBlankAnimatorUpdater runs
 * such a pass at the display refreshes of its component.
 */
#include "gui/behaviour/animation/AnimatorUpdater.h"

#include <algorithm>

namespace velkor
{

void AnimatorUpdater::addAnimator(const Animator& animator)
{
    const bool known = std::any_of(animators.begin(), animators.end(),
                                   [&](const Animator::Weak& weak) { return weak.refersTo(animator); });

    if (!known)
        animators.push_back(animator.makeWeak());
}

void AnimatorUpdater::removeAnimator(const Animator& animator)
{
    animators.erase(std::remove_if(animators.begin(), animators.end(),
                                   [&](const Animator::Weak& weak) { return weak.refersTo(animator); }),
                    animators.end());
}

void AnimatorUpdater::update()
{
    update(juce::Time::getMillisecondCounterHiRes());
}

void AnimatorUpdater::update(double timestampMs)
{
    // Callbacks may add or remove animations: this pass works on a copy, and the set keeps whatever they
    // did, less the animations that ended in this pass.
    const auto pass = animators;
    std::vector<Animator> ended;
    bool anyGone = false;

    for (const auto& weak : pass)
    {
        if (auto animator = weak.lock())
        {
            // An idle animation stays in the set and moves once it is started, while one removed
            // as finished has to be added again after a restart.
            if (animator->update(timestampMs) == Animator::Status::finished)
                ended.push_back(*animator);
        }
        else
        {
            anyGone = true;
        }
    }

    for (const auto& animator : ended)
        removeAnimator(animator);

    // The sweep is skipped unless this pass met a dead handle.
    if (anyGone)
        animators.erase(std::remove_if(animators.begin(), animators.end(),
                                       [](const Animator::Weak& weak) { return !weak.lock().has_value(); }),
                        animators.end());
}

VBlankAnimatorUpdater::VBlankAnimatorUpdater(juce::Component* component)
    : attachment(component, [this] { update(); })
{
}

} // namespace velkor
