#include "gui/behaviour/animation/Easings.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    // A ball dropped from 1 lands at t0, then bounces n times, each bounce a parabola whose height is a
    // constant share (alpha) of the one before, so that the last reaches 5 % of the drop. A parabola's
    // duration grows with the square root of its height: the times of the landings are known up front and
    // are scaled so that the last one falls on 1. Without bounces the curve is the fall alone, v squared.
    const int n = std::max(0, numBounces);
    const double alpha = n > 0 ? std::pow(0.05, 1.0 / n) : 0.0;

    std::vector<double> landings{std::sqrt(2.0)};

    for (int i = 1; i <= n; ++i)
        landings.push_back(landings.back() + 2.0 * std::sqrt(2.0 * std::pow(alpha, i)));

    const double total = landings.back();

    for (auto& landing : landings)
        landing /= total;

    return withExactEnds(
        [alpha, landings = std::move(landings)](double v)
        {
            const auto next = std::lower_bound(landings.begin(), landings.end(), v);

            if (next == landings.end())
                return 1.0;

            const auto i = static_cast<int>(next - landings.begin());
            const double height = i == 0 ? 1.0 : std::pow(alpha, i);
            const double centre = i == 0 ? 0.0 : (landings[(size_t)i] + landings[(size_t)i - 1]) / 2.0;
            const double halfWidth =
                i == 0 ? landings[0] : (landings[(size_t)i] - landings[(size_t)i - 1]) / 2.0;
            const double x = (v - centre) / halfWidth;
            return 1.0 - height * (1.0 - x * x);
        });
}

Easings::Easing Easings::createSpring(const SpringEasingOptions& options)
{
    const double omega = 2.0 * pi * options.getFrequency();
    const double attenuation = options.getAttenuation();
    const double range = std::clamp(static_cast<double>(options.getExtraAttenuationRange()), 0.0, 1.0);

    return withExactEnds(
        [omega, attenuation, range](double t)
        {
            const double physical = 1.0 - std::exp(-attenuation * t) * std::cos(omega * t);

            // Over the closing range the curve is drawn onto 1 with a weight rising as a square; without a
            // range it swings to the end.
            double weight = 0.0;

            if (range > 0.0)
            {
                const double r = std::max(t - (1.0 - range), 0.0) / range;
                weight = std::clamp(r * r, 0.0, 1.0);
            }

            return weight + (1.0 - weight) * physical;
        });
}

} // namespace velkor
