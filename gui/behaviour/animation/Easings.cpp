#include "gui/behaviour/animation/Easings.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Wraps a curve so that the ends are exact whatever rounding the curve makes there. */
Easings::Easing withExactEnds(std::function<double(double)> curve)
{
    return [curve = std::move(curve)](float progress) -> float
    {
        if (!(progress > 0.0f))
            return 0.0f;

        if (progress >= 1.0f)
            return 1.0f;

        return static_cast<float>(curve(progress));
    };
}

double cubic(double t, double p1, double p2)
{
    // Bernstein form with the end points 0 and 1.
    const double u = 1.0 - t;
    return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
}

double cubicSlope(double t, double p1, double p2)
{
    const double u = 1.0 - t;
    return 3.0 * u * u * p1 + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (1.0 - p2);
}
} // namespace

SpringEasingOptions SpringEasingOptions::withFrequency(float newFrequency) const
{
    auto copy = *this;
    copy.frequency = newFrequency;
    return copy;
}

SpringEasingOptions SpringEasingOptions::withAttenuation(float newAttenuation) const
{
    auto copy = *this;
    copy.attenuation = newAttenuation;
    return copy;
}

SpringEasingOptions SpringEasingOptions::withExtraAttenuationRange(float newRange) const
{
    auto copy = *this;
    copy.extraAttenuationRange = newRange;
    return copy;
}

Easings::Easing Easings::createLinear()
{
    return [](float progress) { return progress; };
}

Easings::Easing Easings::createCubicBezier(float x1, float y1, float x2, float y2)
{
    // With both x control points in 0..1 the curve's x grows monotonically with t, so every progress has one
    // parameter t; Newton's method finds it, bisection takes over where the slope is too flat.
    const double ax = std::clamp(static_cast<double>(x1), 0.0, 1.0);
    const double bx = std::clamp(static_cast<double>(x2), 0.0, 1.0);
    const double ay = y1;
    const double by = y2;

    return withExactEnds(
        [ax, bx, ay, by](double x)
        {
            double t = x;

            for (int i = 0; i < 8; ++i)
            {
                const double error = cubic(t, ax, bx) - x;

                if (std::abs(error) < 1e-9)
                    return cubic(t, ay, by);

                const double slope = cubicSlope(t, ax, bx);

                if (std::abs(slope) < 1e-9)
                    break;

                t -= error / slope;
            }

            double low = 0.0, high = 1.0;
            t = x;

            for (int i = 0; i < 64 && high - low > 1e-12; ++i)
            {
                if (cubic(t, ax, bx) < x)
                    low = t;
                else
                    high = t;

                t = 0.5 * (low + high);
            }

            return cubic(t, ay, by);
        });
}

Easings::Easing Easings::createBounce(int numBounces)
{
    // |cos| with n + 1 zeros in 0..1: the first is the first landing, the n humps after it are the bounces.
    // The height falls to 5 % over the animation; the last zero lands at exactly 1.
    const double bounces = std::max(0, numBounces);
    const double omega = (bounces + 0.5) * pi;

    return withExactEnds([omega](double x)
                         { return 1.0 - std::pow(0.05, x) * std::abs(std::cos(omega * x)); });
}

Easings::Easing Easings::createSpring(const SpringEasingOptions& options)
{
    const double omega = 2.0 * pi * options.getFrequency();
    const double attenuation = options.getAttenuation();
    const double range = std::clamp(static_cast<double>(options.getExtraAttenuationRange()), 0.0, 1.0);

    return withExactEnds(
        [omega, attenuation, range](double x)
        {
            const double swing = std::exp(-attenuation * x) * std::cos(omega * x);

            // Over the closing range the remaining swing is faded out smoothly, so the curve arrives at 1.
            double fade = 1.0;

            if (range > 0.0 && x > 1.0 - range)
            {
                const double r = (x - (1.0 - range)) / range;
                fade = 1.0 - r * r * (3.0 - 2.0 * r);
            }

            return 1.0 - swing * fade;
        });
}

} // namespace velkor
