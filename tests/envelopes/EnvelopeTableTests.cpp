/*
 * Checks the path from a curve to the table other code reads: render samples a function of time
 * into a table and shapes it, publish copies such values with range limits, and load reads one
 * back. A spline curve must be built from its segments before it can be evaluated as the sampled
 * function.
 */
#include "envelopes/EnvelopeCurve.h"
#include "envelopes/EnvelopeTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
TEST(EnvelopeTable, OneFallingSegmentRendersExactEndsAndAStraightLine)
{
    // Falls from 1 to 0 over the whole time range, with no curvature.
    const std::vector<EnvelopeSegment> segments{EnvelopeSegment{1.0f, 0.0f, 1.0f, 0.0f, 0.0f}};
    EnvelopeCurve curve;
    curve.buildSpline(segments);

    // The fill of -1 lies outside the curve's values, so a frame that render skipped would show.
    std::vector<float> table(2000, -1.0f);
    EnvelopeTable::render(table.data(), 2000, {},
                          [&](float x) { return curve.evaluate(CurveMode::Spline, segments, x); });

    EXPECT_EQ(table.front(), 1.0f);
    EXPECT_EQ(table.back(), 0.0f);
    for (int i = 0; i < 2000; ++i)
        EXPECT_NEAR(table[size_t(i)], 1.0 - i / 1999.0, 1e-6) << i;
}

TEST(EnvelopeTable, FrameTimesAndShapingSettings)
{
    const auto identity = [](float x) { return x; };
    std::vector<float> table(5);

    EnvelopeTable::render(table.data(), 5, {}, identity);
    // Frame i of n has the time i / (n - 1), so both ends are included.
    EXPECT_EQ(table, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

    EnvelopeTable::RenderSettings timeShaped;
    timeShaped.timeExponent = 2.0f;
    EnvelopeTable::render(table.data(), 5, timeShaped, identity);
    // The time 0.25 is raised to 1 / 2, which gives 0.5.
    EXPECT_NEAR(table[1], std::sqrt(0.25f), 1e-7);

    EnvelopeTable::RenderSettings valueShaped;
    valueShaped.bipolar = true;
    valueShaped.valueExponent = 2.0f;
    EnvelopeTable::render(table.data(), 5, valueShaped, identity);
    EXPECT_NEAR(table[0], -1.0f, 1e-7);            // 2 * 0 - 1
    EXPECT_NEAR(table[1], -std::sqrt(0.5f), 1e-7); // 2 * 0.25 - 1 = -0.5, sign kept
    EXPECT_NEAR(table[4], 1.0f, 1e-7);

    // A single frame shows time 0.
    float single = -1.0f;
    // With one frame, i / (n - 1) would divide by zero. Adding 0.5 to the time tells a call with
    // time 0 from an untouched frame.
    EnvelopeTable::render(&single, 1, {}, [](float x) { return x + 0.5f; });
    EXPECT_EQ(single, 0.5f);
}

TEST(EnvelopeTable, PublishesOnlyFiniteValuesInRange)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> rendered{nan, inf, -inf, -0.5f, 0.25f, 1.5f, -2.0f};

    // The fill of 9 is outside both ranges, so an unwritten element can't pass.
    std::vector<float> unipolar(rendered.size(), 9.0f);
    EnvelopeTable::publish(unipolar.data(), rendered.data(), int(rendered.size()), false);
    // NaN becomes 0 in both modes, while the infinities go to the nearest bound. The modes differ
    // below zero: -0.5 becomes 0 here and is kept in the bipolar table.
    EXPECT_EQ(unipolar, (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f, 0.25f, 1.0f, 0.0f}));

    std::vector<float> bipolar(rendered.size(), 9.0f);
    EnvelopeTable::publish(bipolar.data(), rendered.data(), int(rendered.size()), true);
    EXPECT_EQ(bipolar, (std::vector<float>{0.0f, 1.0f, -1.0f, -0.5f, 0.25f, 1.0f, -1.0f}));

    EXPECT_EQ(EnvelopeTable::load(&bipolar[3]), -0.5f);
}
} // namespace
