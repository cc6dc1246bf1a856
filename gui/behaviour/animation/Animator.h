#pragma once

#include "gui/behaviour/animation/Easings.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velkor
{

/** A running animation, shared by handle: copies of an Animator refer to the same animation, which lives
    while any copy does. Time is whatever clock the caller feeds to update, in milliseconds.

    After start, the first update fixes the start time; the following ones advance the animation to the
    time given. An animation whose every handle is gone advances no further and calls none of its callbacks.
    Message thread only. */
class Animator
{
public:
    enum class Status
    {
        idle,
        inProgress,
        finished
    };

    class Impl;

    explicit Animator(std::shared_ptr<Impl> implementation);

    /** The length of the animation; 0 for one that completes at its first update. */
    double getDurationMs() const;

    /** (Re)starts the animation: its next update is its start. */
    void start() const;

    /** Finishes the animation at its next update, at its end value, as if its time were up. */
    void complete() const;

    /** True once the animation has reached its end (and called its completion). */
    bool isComplete() const;

    /** Advances the animation to the time. */
    Status update(double timestampMs) const;

    bool operator==(const Animator& other) const noexcept { return ptr == other.ptr; }
    bool operator!=(const Animator& other) const noexcept { return ptr != other.ptr; }

    /** A handle that does not keep the animation alive. */
    class Weak
    {
    public:
        Weak() = default;
        explicit Weak(const Animator& animator) : ptr(animator.ptr), identity(animator.ptr.get()) {}

        /** The animation while any Animator keeps it. */
        std::optional<Animator> lock() const;

        /** True when both were made from the same animation (alive or not). */
        bool refersTo(const Animator& animator) const noexcept { return identity == animator.ptr.get(); }

    private:
        std::weak_ptr<Impl> ptr;
        const Impl* identity = nullptr;
    };

    Weak makeWeak() const { return Weak(*this); }

private:
    std::shared_ptr<Impl> ptr;
};

/** The state every animation shares: idle, waiting for the update that starts it, running, finished. */
class Animator::Impl
{
public:
    virtual ~Impl() = default;

    virtual double getDurationMs() const = 0;

    void start();
    void complete();
    bool isComplete() const noexcept { return status == Status::finished; }
    Status update(double timestampMs);

protected:
    /** Runs at the first update after start, once the start time is fixed. */
    virtual void started(double startTimeMs) = 0;

    /** Advances to the time elapsed since the start; answers whether the animation is still in progress. */
    virtual Status advance(double startTimeMs, double timestampMs) = 0;

    /** Brings the animation to its end at once (complete() was called). */
    virtual void finishNow(double timestampMs) = 0;

    /** Marks the animation finished; the derived class calls it before its completion callback, so that a
        callback may start the animation again. */
    void markFinished() noexcept { status = Status::finished; }

private:
    Status status = Status::idle;
    bool startPending = false;
    bool completePending = false;
    double startTime = 0.0;
};

/** Builds an animation of one value: for its duration it reports the eased progress, from the easing of 0
    at its start to exactly the easing of 1 at its last step. */
class ValueAnimatorBuilder
{
public:
    using ValueChangedCallback = std::function<void(float)>;

    ValueAnimatorBuilder withDurationMs(double durationMs) const;

    /** No easing, or an empty one, reports the linear progress. */
    ValueAnimatorBuilder withEasing(Easings::Easing easing) const;

    ValueAnimatorBuilder withOnStartCallback(std::function<void()> callback) const;
    ValueAnimatorBuilder withValueChangedCallback(ValueChangedCallback callback) const;
    ValueAnimatorBuilder withOnCompleteCallback(std::function<void()> callback) const;

    double getDurationMs() const noexcept { return durationMs; }

    Animator build() const;

private:
    double durationMs = 300.0;
    Easings::Easing easing;
    std::function<void()> onStart;
    ValueChangedCallback onValueChanged;
    std::function<void()> onComplete;
};

/** Builds one animation out of others played one after the other, with pauses between them where asked.
    Each part starts exactly where the one before it ends, however coarse the updates. */
class AnimatorSetBuilder
{
public:
    explicit AnimatorSetBuilder(Animator first);

    /** Then this animation. */
    AnimatorSetBuilder& followedBy(Animator next);

    /** Then a pause of this length (nothing happens in it). */
    AnimatorSetBuilder& followedBy(double delayMs);

    Animator build();

private:
    std::vector<Animator> parts;
};

} // namespace velkor
