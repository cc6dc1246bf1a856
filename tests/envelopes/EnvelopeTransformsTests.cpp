/*
 * Checks the operations that search and edit a list of segments: finding the segment at a time,
 * reversing, flipping, randomising, and repairing a list so that it runs from 0 to 1 without gaps
 * or overlaps. The edits work in place, so tests keep a copy of the input where they need it
 * afterwards. The seg helper puts the times first, which makes the layout of a list easy to read.
 */
#include "envelopes/EnvelopeTransforms.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace
{
using Segments = std::vector<EnvelopeSegment>;

// Takes start and length before the values, while EnvelopeSegment expects initial, final, length,
// start, curve. Mixing up the two orders compiles without an error, as all are floats.
EnvelopeSegment seg(float start, float length, float initial, float final, float curve = 0.0f)
{
    return EnvelopeSegment{initial, final, length, start, curve};
}

TEST(EnvelopeTransforms, FindSegmentAtTakesTheFirstMatchAndTheLastOtherwise)
{
    const Segments two{seg(0.0f, 0.3f, 0, 0), seg(0.3f, 0.7f, 0, 0)};
    EXPECT_EQ(EnvelopeTransforms::findSegmentAt(two, 0.0f), 0);
    // A shared boundary belongs to the segment that ends there, so 0.3 finds index 0 and 0.31
    // finds index 1.
    EXPECT_EQ(EnvelopeTransforms::findSegmentAt(two, 0.3f), 0);
    EXPECT_EQ(EnvelopeTransforms::findSegmentAt(two, 0.31f), 1);
    EXPECT_EQ(EnvelopeTransforms::findSegmentAt(two, 1.0f), 1);

    // A gap between a segment's end and the next start belongs to the earlier segment.
    const Segments gap{seg(0.0f, 0.2f, 0, 0), seg(0.5f, 0.2f, 0, 0), seg(0.7f, 0.3f, 0, 0)};
    EXPECT_EQ(EnvelopeTransforms::findSegmentAt(gap, 0.4f), 0);
    EXPECT_EQ(EnvelopeTransforms::findSegmentAt(gap, 0.6f), 1);

    // With one segment the answer is index 0.
    EXPECT_EQ(EnvelopeTransforms::findSegmentAt({seg(0.0f, 1.0f, 0, 0)}, 0.9f), 0);
}

TEST(EnvelopeTransforms, ReverseMirrorsInTimeAndTwiceRestores)
{
    // Quarters have exact binary forms, so 1 - start - length gives exact results and the lists
    // can be compared without a tolerance.
    const Segments original{seg(0.0f, 0.25f, 1.0f, 0.5f, 0.4f), seg(0.25f, 0.75f, 0.5f, 0.0f, -0.2f)};
    Segments segments = original;

    EnvelopeTransforms::reverse(segments);
    // The list order turns round, each start becomes 1 - start - length, the two values swap and
    // the curve changes sign. The second segment, for example, moves from 0.25 to 1 - 0.25 - 0.75
    // = 0.
    const Segments expected{seg(0.0f, 0.75f, 0.0f, 0.5f, 0.2f), seg(0.75f, 0.25f, 0.5f, 1.0f, -0.4f)};
    EXPECT_EQ(segments, expected);

    EnvelopeTransforms::reverse(segments);
    EXPECT_EQ(segments, original);
}

TEST(EnvelopeTransforms, FlipMirrorsValuesOnly)
{
    Segments segments{seg(0.0f, 1.0f, 0.2f, 0.7f, 0.3f)};
    EnvelopeTransforms::flip(segments);

    // The expected values use the same float subtraction, so equality is exact. The curve keeps
    // its sign, unlike in reverse.
    EXPECT_EQ(segments.front(), seg(0.0f, 1.0f, 1.0f - 0.2f, 1.0f - 0.7f, 0.3f));
}

TEST(EnvelopeTransforms, RandomizeDrawsInitialThenFinalAndReflectsAtTheBounds)
{
    Segments segments{seg(0.0f, 0.5f, 0.01f, 0.99f), seg(0.5f, 0.5f, 0.5f, 0.5f)};
    // A draw d moves a value by (2d - 1) * amount: 0 is a full step down, 1 a full step up, 0.5 no
    // step and 0.75 half a step up.
    const std::vector<float> draws{0.0f, 1.0f, 0.5f, 0.75f};
    std::size_t next = 0;
    // Counts the draws through a captured reference. There are four, so next must go back to 0
    // before another run over two segments.
    const auto source = [&] { return draws[next++]; };

    EnvelopeTransforms::randomize(segments, 0.03f, source);

    // Two draws per segment, one for each value; the order in which they are used is part of the
    // result.
    ASSERT_EQ(next, 4u);
    EXPECT_NEAR(segments[0].getInitial(), 0.02f, 1e-6); // 0.01 - 0.03, reflected at 0
    EXPECT_NEAR(segments[0].getFinal(), 0.98f, 1e-6);   // 0.99 + 0.03, reflected at 1
    EXPECT_NEAR(segments[1].getInitial(), 0.5f, 1e-6);
    // 0.5 + 0.5 * 0.03 = 0.515.
    EXPECT_NEAR(segments[1].getFinal(), 0.515f, 1e-6);

    // With the full amount each value becomes the draw itself, whatever it was before. A step of 1
    // down from 0.02 with reflection would give 0.98, not the expected 0.
    next = 0;
    EnvelopeTransforms::randomize(segments, 1.0f, source);
    EXPECT_EQ(segments[0].getInitial(), 0.0f);
    EXPECT_EQ(segments[0].getFinal(), 1.0f);
    EXPECT_EQ(segments[1].getInitial(), 0.5f);
    EXPECT_EQ(segments[1].getFinal(), 0.75f);

    // Times and curves are left alone.
    EXPECT_EQ(segments[1].getStart(), 0.5f);
    EXPECT_EQ(segments[1].getLength(), 0.5f);
}

struct ContiguityCase
{
    const char* name;
    Segments input;
    // For a list that needs no repair this equals input, and the test derives the expected return
    // value from that.
    Segments expected;
};

void PrintTo(const ContiguityCase& c, std::ostream* os)
{
    *os << c.name;
}

class MakeContiguous : public testing::TestWithParam<ContiguityCase>
{
};

TEST_P(MakeContiguous, OrdersAndCoversTheUnitInterval)
{
    // The parameter is const and shared, so the repair works on a copy.
    auto segments = GetParam().input;
    const bool changed = EnvelopeTransforms::makeContiguous(segments);

    EXPECT_EQ(segments, GetParam().expected);
    // The return value must say whether the list was altered. The Valid case expects false,
    // although its first end passes the second start by about 1e-7.
    EXPECT_EQ(changed, GetParam().input != GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeContiguous,
    testing::Values(
        // Already covering (with the rounding of stored text): untouched, bit for bit.
        ContiguityCase{"Valid",
                       {seg(0.0f, 0.1f + 1e-7f, 0.3f, 0.4f), seg(0.1f, 0.9f, 0.4f, 0.5f)},
                       {seg(0.0f, 0.1f + 1e-7f, 0.3f, 0.4f), seg(0.1f, 0.9f, 0.4f, 0.5f)}},
        ContiguityCase{"ZeroLengthSingle", {seg(0.0f, 0.0f, 0.5f, 0.25f)}, {seg(0.0f, 1.0f, 0.5f, 0.25f)}},
        ContiguityCase{"LateStart", {seg(0.3f, 0.7f, 0.5f, 0.25f)}, {seg(0.0f, 1.0f, 0.5f, 0.25f)}},
        ContiguityCase{"Unordered",
                       {seg(0.5f, 0.5f, 0.6f, 0.7f), seg(0.0f, 0.5f, 0.1f, 0.6f)},
                       {seg(0.0f, 0.5f, 0.1f, 0.6f), seg(0.5f, 0.5f, 0.6f, 0.7f)}},
        ContiguityCase{"Overlapping",
                       {seg(0.0f, 0.8f, 0.1f, 0.2f), seg(0.4f, 0.8f, 0.3f, 0.4f)},
                       {seg(0.0f, 0.4f, 0.1f, 0.2f), seg(0.4f, 1.0f - 0.4f, 0.3f, 0.4f)}}),
    [](const testing::TestParamInfo<ContiguityCase>& info) { return std::string(info.param.name); });

TEST(EnvelopeTransforms, MakeContiguousKeepsAtMostNinetyNineSegments)
{
    Segments many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(seg(float(i) / 5000.0f, 1.0f / 5000.0f, 0.5f, 0.5f));

    // The input is already in order and covers 0 to 1, so the change comes from the limit on the
    // count.
    EXPECT_TRUE(EnvelopeTransforms::makeContiguous(many));
    ASSERT_EQ(many.size(), 99u);
    EXPECT_EQ(many.front().getStart(), 0.0f);
    EXPECT_NEAR(many.back().getStart() + many.back().getLength(), 1.0f, 1e-6);
    // Writing i + 1 < size() avoids subtracting from an unsigned size. Each end must meet the next
    // start, so the shortened list has no gaps.
    for (std::size_t i = 0; i + 1 < many.size(); ++i)
        EXPECT_NEAR(many[i].getStart() + many[i].getLength(), many[i + 1].getStart(), 1e-6);
}
} // namespace
