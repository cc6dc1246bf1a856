/*
 * Runs timed animations as a small state machine that moves only when it is given a timestamp.
 * Animator is a handle that forwards to a shared Impl; Impl::update deals with a pending start,
 * then a pending completion, and otherwise lets the derived class advance. ValueAnimator turns
 * elapsed time into eased progress, and SequenceAnimator drives other Animators one after another
 * through the same interface, so sequences can be nested. The builders collect the settings and
 * create these objects, which stay idle until start() is called.
 */
#include "gui/behaviour/animation/Animator.h"

#include <algorithm>

namespace velkor
{

//======================================================================================================
Animator::Animator(std::shared_ptr<Impl> implementation) : ptr(std::move(implementation)) {}

double Animator::getDurationMs() const
{
    return ptr->getDurationMs();
}

void Animator::start() const
{
    ptr->start();
}

void Animator::complete() const
{
    ptr->complete();
}

bool Animator::isComplete() const
{
    return ptr->isComplete();
}

Animator::Status Animator::update(double timestampMs) const
{
    // The copy keeps the animation alive through callbacks that drop the caller's handle.
    const auto keep = ptr;
    return keep->update(timestampMs);
}

std::optional<Animator> Animator::Weak::lock() const
{
    if (auto strong = ptr.lock())
        return Animator(std::move(strong));

    return std::nullopt;
}

//======================================================================================================
void Animator::Impl::start()
{
    // Only flags are set: the start time and the start callback wait for the next update, which
    // brings the clock. A completion asked for before a restart is dropped.
    status = Status::inProgress;
    startPending = true;
    completePending = false;
}

void Animator::Impl::complete()
{
    // On an idle animation the flag has no effect, since update() returns early and start() clears
    // it. After start() and then complete(), the next update runs the start callback and goes
    // straight to the end.
    if (status != Status::finished)
        completePending = true;
}

Animator::Status Animator::Impl::update(double timestampMs)
{
    if (status != Status::inProgress)
        return status;

    if (startPending)
    {
        // Cleared before the callback, so that a start() made inside it is seen by the test below
        // and leaves the animation waiting for a new start time.
        startPending = false;
        startTime = timestampMs;
        started(startTime);

        if (startPending || status != Status::inProgress)
            return status; // the start callback restarted or ended it
    }

    if (completePending)
    {
        // Cleared first because the completion callback may start the animation and ask for its
        // completion again.
        completePending = false;
        finishNow(timestampMs);
        return status;
    }

    return advance(startTime, timestampMs);
}

//======================================================================================================
namespace
{
class ValueAnimator final : public Animator::Impl
{
public:
    ValueAnimator(double duration, Easings::Easing easingIn, std::function<void()> onStartIn,
                  ValueAnimatorBuilder::ValueChangedCallback onValueChangedIn,
                  std::function<void()> onCompleteIn)
        : durationMs(std::max(0.0, duration)), easing(std::move(easingIn)), onStart(std::move(onStartIn)),
          onValueChanged(std::move(onValueChangedIn)), onComplete(std::move(onCompleteIn))
    {
    }

    double getDurationMs() const override { return durationMs; }

private:
    void started(double) override
    {
        if (onStart)
            onStart();
    }

    // With a duration of 200 started at 1000, an update at 1050 reports the easing of 0.25; one at
    // 1300 is clamped to 1 and ends the animation.
    Animator::Status advance(double startTimeMs, double timestampMs) override
    {
        // A duration of 0 (or a negative one, made 0) is over at once: no division by it.
        const double progress =
            durationMs > 0.0 ? std::clamp((timestampMs - startTimeMs) / durationMs, 0.0, 1.0) : 1.0;

        if (progress >= 1.0)
        {
            finishNow(timestampMs);
            // The completion callback may have called start(); answering finished then would make
            // AnimatorUpdater drop an animation that is running again.
            return isComplete() ? Animator::Status::finished : Animator::Status::inProgress;
        }

        report(static_cast<float>(progress));
        return Animator::Status::inProgress;
    }

    void finishNow(double) override
    {
        report(1.0f);
        markFinished();

        if (onComplete)
            onComplete();
    }

    void report(float progress)
    {
        if (onValueChanged)
            onValueChanged(easing ? easing(progress) : progress);
    }

    double durationMs;
    Easings::Easing easing;
    std::function<void()> onStart;
    ValueAnimatorBuilder::ValueChangedCallback onValueChanged;
    std::function<void()> onComplete;
};

// Plays its parts on a timeline made of their nominal lengths, not of the update times. With parts
// of 100 and 200 started at 1000 and updated next at 1130, the first part ends, the second is
// begun at 1100 and then updated to 1130, so it stands at 30 / 200 = 0.15 within that same update.
class SequenceAnimator final : public Animator::Impl
{
public:
    explicit SequenceAnimator(std::vector<Animator> partsIn) : parts(std::move(partsIn)) {}

    double getDurationMs() const override
    {
        double total = 0.0;

        for (const auto& part : parts)
            total += std::max(0.0, part.getDurationMs());

        return total;
    }

private:
    void started(double startTimeMs) override
    {
        current = 0;
        partStartTime = startTimeMs;
        partFed = false;

        if (!parts.empty())
            parts.front().start();
    }

    Animator::Status advance(double, double timestampMs) override
    {
        // One late update can end several parts, each with its callbacks, before the loop reaches
        // one that is still running.
        while (current < parts.size())
        {
            const auto part = parts[current];

            // The part's first update is at the moment it begins, so its timing does not depend on when
            // the updates happen to come.
            if (!partFed)
            {
                partFed = true;

                if (partStartTime < timestampMs && part.update(partStartTime) == Animator::Status::finished)
                {
                    nextPart(part);
                    continue;
                }
            }

            if (part.update(timestampMs) != Animator::Status::finished)
                return Animator::Status::inProgress;

            nextPart(part);
        }

        markFinished();
        return Animator::Status::finished;
    }

    void finishNow(double timestampMs) override
    {
        // The current part is started already; the ones after it are begun here so that they can end.
        for (bool first = true; current < parts.size(); ++current, first = false)
        {
            const auto part = parts[current];

            if (!first)
                part.start();

            // complete() only sets a flag and the update acts on it, so a part that was never
            // reached still makes its start, end value and completion callbacks, in that order.
            part.complete();
            part.update(timestampMs);
        }

        markFinished();
    }

    void nextPart(const Animator& finished)
    {
        partStartTime += std::max(0.0, finished.getDurationMs());
        partFed = false;

        if (++current < parts.size())
            parts[current].start();
    }

    std::vector<Animator> parts;
    // Index of the part being played; equal to parts.size() once all have ended.
    size_t current = 0;
    double partStartTime = 0.0;
    bool partFed = false;
};
} // namespace

//======================================================================================================
ValueAnimatorBuilder ValueAnimatorBuilder::withDurationMs(double newDurationMs) const
{
    // Each with method changes a copy and leaves this builder as it was, so the returned builder
    // is the one to go on with.
    auto copy = *this;
    copy.durationMs = newDurationMs;
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withEasing(Easings::Easing newEasing) const
{
    auto copy = *this;
    copy.easing = std::move(newEasing);
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withOnStartCallback(std::function<void()> callback) const
{
    auto copy = *this;
    copy.onStart = std::move(callback);
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withValueChangedCallback(ValueChangedCallback callback) const
{
    auto copy = *this;
    copy.onValueChanged = std::move(callback);
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withOnCompleteCallback(std::function<void()> callback) const
{
    auto copy = *this;
    copy.onComplete = std::move(callback);
    return copy;
}

Animator ValueAnimatorBuilder::build() const
{
    return Animator(std::make_shared<ValueAnimator>(durationMs, easing, onStart, onValueChanged, onComplete));
}

//======================================================================================================
AnimatorSetBuilder::AnimatorSetBuilder(Animator first)
{
    parts.push_back(std::move(first));
}

AnimatorSetBuilder& AnimatorSetBuilder::followedBy(Animator next)
{
    parts.push_back(std::move(next));
    return *this;
}

AnimatorSetBuilder& AnimatorSetBuilder::followedBy(double delayMs)
{
    parts.push_back(ValueAnimatorBuilder().withDurationMs(delayMs).build());
    return *this;
}

Animator AnimatorSetBuilder::build()
{
    // The handles are copied, not the animations: two sequences built here share the same parts
    // and their progress.
    return Animator(std::make_shared<SequenceAnimator>(parts));
}

} // namespace velkor
