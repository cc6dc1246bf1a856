#include "envelopes/EnvelopeCurve.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Segments = std::vector<EnvelopeSegment>;

/** A segment from its start time, length and values, written in time order. */
EnvelopeSegment seg(float start, float length, float initial, float final, float curve = 0.0f)
{
    return EnvelopeSegment{initial, final, length, start, curve};
}

/** A knot of the expected spline: position, value and the tangent the rules give it. */
struct Knot
{
    double x, y, tangent;
};

/** Cubic Hermite interpolation through the knots, written with the basis functions
    (independent of the curve's own coefficient form). The second knot of a pair with
    equal x wins, as the curve takes the later interval at a shared point. */
double hermite(const std::vector<Knot>& knots, double x)
{
    if (x <= knots.front().x)
        return knots.front().y;
    if (x >= knots.back().x)
        return knots.back().y;

    for (std::size_t i = knots.size() - 1; i-- > 0;)
    {
        const auto& k0 = knots[i];
        const auto& k1 = knots[i + 1];
        if (k0.x == k1.x || x < k0.x)
            continue;

        const double d = k1.x - k0.x;
        const double u = (x - k0.x) / d;
        const double u2 = u * u, u3 = u2 * u;
        return (2 * u3 - 3 * u2 + 1) * k0.y + (u3 - 2 * u2 + u) * d * k0.tangent + (-2 * u3 + 3 * u2) * k1.y +
               (u3 - u2) * d * k1.tangent;
    }

    return knots.front().y;
}

struct SplineCase
{
    std::string name;
    Segments segments;
    std::vector<Knot> expected;
};

void PrintTo(const SplineCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplineValues : public testing::TestWithParam<SplineCase>
{
};

TEST_P(SplineValues, FollowTheTangentRulesAtEveryPoint)
{
    const auto& c = GetParam();
    EnvelopeCurve curve;
    curve.buildSpline(c.segments);

    for (int i = 0; i <= 400; ++i)
    {
        const float x = float(i) / 400.0f;
        EXPECT_NEAR(curve.evaluate(CurveMode::Spline, c.segments, x), hermite(c.expected, x), 1e-6)
            << "x = " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplineValues,
    testing::Values(
        // The initial state: flat at 0.
        SplineCase{"Flat", {seg(0.0f, 1.0f, 0.0f, 0.0f)}, {{0, 0, 0}, {1, 0, 0}}},
        // One falling segment: both end tangents are the slope, a straight line.
        SplineCase{"OneSegment", {seg(0.0f, 1.0f, 1.0f, 0.0f)}, {{0, 1, -1}, {1, 0, -1}}},
        // A peak: the middle knot is an extremum with tangent 0, the ends take 1.5 times their slope.
        SplineCase{"Peak",
                   {seg(0.0f, 0.5f, 0.2f, 1.0f), seg(0.5f, 0.5f, 1.0f, 0.0f)},
                   {{0, 0.2f, 2.4}, {0.5, 1.0, 0.0}, {1, 0, -3.0}}},
        // A monotone rise: the interior tangent 1.5 (weighted by value change) is limited to twice
        // the outgoing slope; the end rule gives -0.75 against a rising slope and so becomes 0.
        SplineCase{"LimitedRise",
                   {seg(0.0f, 0.2f, 0.0f, 0.6f), seg(0.2f, 0.8f, 0.6f, 1.0f)},
                   {{0, 0, 4.25}, {0.2f, 0.6f, 1.0}, {1, 1, 0.0}}},
        // A zero-length segment splits the curve into two runs with a jump at 0.5.
        SplineCase{"ZeroLengthSegment",
                   {seg(0.0f, 0.5f, 0.2f, 0.8f), seg(0.5f, 0.0f, 0.8f, 0.4f), seg(0.5f, 0.5f, 0.4f, 0.6f)},
                   {{0, 0.2f, 1.2}, {0.5, 0.8f, 1.2}, {0.5, 0.4f, 0.4}, {1, 0.6f, 0.4}}}),
    [](const testing::TestParamInfo<SplineCase>& info) { return info.param.name; });

TEST(EnvelopeCurve, PeakReachesItsTopExactlyAndNeverOvershoots)
{
    const Segments segments{seg(0.0f, 0.5f, 0.2f, 1.0f), seg(0.5f, 0.5f, 1.0f, 0.0f)};
    EnvelopeCurve curve;
    curve.buildSpline(segments);

    EXPECT_EQ(curve.evaluate(CurveMode::Spline, segments, 0.5f), 1.0f);
    EXPECT_EQ(curve.evaluate(CurveMode::Spline, segments, 1.0f), 0.0f);

    for (int i = 0; i <= 1000; ++i)
    {
        const float v = curve.evaluate(CurveMode::Spline, segments, float(i) / 1000.0f);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(EnvelopeCurve, OutOfRangeAndNanTimesEvaluateAtTheEnds)
{
    const Segments segments{seg(0.0f, 1.0f, 1.0f, 0.0f)};
    EnvelopeCurve curve;
    curve.buildSpline(segments);

    for (const auto mode : {CurveMode::Spline, CurveMode::Exponential, CurveMode::Linear})
    {
        EXPECT_EQ(curve.evaluate(mode, segments, -1.0f), 1.0f);
        EXPECT_EQ(curve.evaluate(mode, segments, 2.0f), 0.0f);
        EXPECT_EQ(curve.evaluate(mode, segments, std::numeric_limits<float>::quiet_NaN()), 1.0f);
    }
}

TEST(EnvelopeCurve, SplineIgnoresCurveValuesAndKeepsTheLastBuild)
{
    Segments segments{seg(0.0f, 0.4f, 0.1f, 0.9f), seg(0.4f, 0.6f, 0.9f, 0.3f)};
    EnvelopeCurve curve;
    curve.buildSpline(segments);
    const float before = curve.evaluate(CurveMode::Spline, segments, 0.3f);

    segments[0].setCurve(0.8f);
    segments[1].setCurve(-0.5f);
    EnvelopeCurve rebuilt;
    rebuilt.buildSpline(segments);
    EXPECT_EQ(rebuilt.evaluate(CurveMode::Spline, segments, 0.3f), before);

    // Without a new build the old shape stays.
    segments[0].setInitial(0.5f);
    EXPECT_EQ(curve.evaluate(CurveMode::Spline, segments, 0.3f), before);
}

TEST(EnvelopeCurve, TablesOfThePerSegmentModes)
{
    const Segments segments{seg(0.0f, 0.5f, 0.2f, 1.0f, 0.5f), seg(0.5f, 0.5f, 1.0f, 0.0f, -0.3f)};
    EnvelopeCurve curve;

    // Expected values written out from the mode definitions.
    const auto exponential = [](double t, double c, double y0, double y1)
    {
        if (c != 0.0)
            t = std::abs((std::exp(-10.0 * c * t) - 1.0) / std::abs(std::exp(-10.0 * c) - 1.0));
        return y0 + t * (y1 - y0);
    };

    for (int i = 0; i <= 100; ++i)
    {
        const float x = float(i) / 100.0f;
        const bool first = x <= 0.5f;
        const double t = first ? x / 0.5 : (x - 0.5) / 0.5;
        const double y0 = first ? 0.2f : 1.0f;
        const double y1 = first ? 1.0f : 0.0f;
        const double c = first ? 0.5f : -0.3f;

        EXPECT_NEAR(curve.evaluate(CurveMode::Exponential, segments, x), exponential(t, c, y0, y1), 1e-6)
            << x;
        EXPECT_NEAR(curve.evaluate(CurveMode::Linear, segments, x), y0 + t * (y1 - y0), 1e-6) << x;
        EXPECT_EQ(curve.evaluate(CurveMode::Step, segments, x), float(y0)) << x;
        EXPECT_EQ(curve.evaluate(CurveMode::Off, segments, x), 0.0f) << x;
    }
}

TEST(EnvelopeCurve, PerSegmentModesAtZeroWidthSpansAndUncoveredTimes)
{
    // A zero-width span gives its first value; a time before the first start belongs to
    // no segment and gives the last final value.
    const Segments zeroWidth{seg(0.0f, 0.0f, 0.4f, 0.7f, 0.5f), seg(0.0f, 1.0f, 0.7f, 0.9f)};
    EXPECT_EQ(EnvelopeCurve::evaluateLinear(zeroWidth, 0.0f), 0.4f);
    EXPECT_EQ(EnvelopeCurve::evaluateExponential(zeroWidth, 0.0f), 0.4f);

    const Segments late{seg(0.25f, 0.75f, 0.6f, 0.8f, 0.5f)};
    EXPECT_EQ(EnvelopeCurve::evaluateLinear(late, 0.1f), 0.8f);
    EXPECT_EQ(EnvelopeCurve::evaluateExponential(late, 0.1f), 0.8f);
    EXPECT_EQ(EnvelopeCurve::evaluateStep(late, 0.1f), 0.8f);
}
} // namespace
