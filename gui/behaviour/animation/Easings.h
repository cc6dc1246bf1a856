#pragma once

#include <functional>

namespace velkor
{

/** The settings of a spring easing: how many oscillations it makes over the animation, how fast they die
    away, and the closing share of the animation over which it is drawn onto its end value. */
class SpringEasingOptions
{
public:
    SpringEasingOptions withFrequency(float newFrequency) const;
    SpringEasingOptions withAttenuation(float newAttenuation) const;
    SpringEasingOptions withExtraAttenuationRange(float newRange) const;

    float getFrequency() const noexcept { return frequency; }
    float getAttenuation() const noexcept { return attenuation; }
    float getExtraAttenuationRange() const noexcept { return extraAttenuationRange; }

private:
    float frequency = 3.0f;
    float attenuation = 3.0f;
    float extraAttenuationRange = 0.25f;
};

/** Easing curves: functions from the linear progress of an animation (0 to 1) to its eased progress. Every
    curve gives exactly 0 at 0 and exactly 1 at 1; in between a curve may leave 0..1 (overshoot). */
class Easings
{
public:
    using Easing = std::function<float(float)>;

    /** The progress unchanged. */
    static Easing createLinear();

    /** The timing curve of a cubic Bezier from (0, 0) to (1, 1) with the control points (x1, y1) and
        (x2, y2), as style sheets of web pages define it; x1 and x2 lie in 0..1 (they are clamped there). */
    static Easing createCubicBezier(float x1, float y1, float x2, float y2);

    /** Falls onto 1, then bounces back up and falls again the given number of times (none below 0), each
        bounce a parabola lower than the one before by the same share, the last one 5 % of the drop. Without
        bounces it is the fall alone: the progress squared. */
    static Easing createBounce(int numBounces);

    /** Overshoots 1 and oscillates around it with a decaying swing (1 - e^(-attenuation t) cos(2 pi
        frequency t)), drawn onto 1 over the closing range by a weight that rises as a square. */
    static Easing createSpring(const SpringEasingOptions& options = {});
};

} // namespace velkor
