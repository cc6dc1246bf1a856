/*
 * Checks which numbers a segment accepts and what it turns the others into. The constructor brings
 * all five into range, 0 to 1 for values and times and -1 to 1 for the curve, while the setters
 * limit only the times. Each row of the case table lists five constructor arguments and then the
 * five readings expected from them.
 */
#include "envelopes/EnvelopeSegment.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <string>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct ConstructionCase
{
    const char* name;
    float initial, final, length, start, curve;
    float expectedInitial, expectedFinal, expectedLength, expectedStart, expectedCurve;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const ConstructionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SegmentConstruction : public testing::TestWithParam<ConstructionCase>
{
};

TEST_P(SegmentConstruction, TakesLengthBeforeStartAndKeepsValuesInRange)
{
    const auto& c = GetParam();
    // Length comes before start; the InRange row uses 0.3 and 0.4 for them, so a swap would show.
    const EnvelopeSegment segment{c.initial, c.final, c.length, c.start, c.curve};

    EXPECT_EQ(segment.getInitial(), c.expectedInitial);
    EXPECT_EQ(segment.getFinal(), c.expectedFinal);
    EXPECT_EQ(segment.getLength(), c.expectedLength);
    EXPECT_EQ(segment.getStart(), c.expectedStart);
    EXPECT_EQ(segment.getCurve(), c.expectedCurve);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentConstruction,
    testing::Values(ConstructionCase{"InRange", 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
                    ConstructionCase{"OutOfRange", 1.7f, -0.2f, 2.0f, -1.0f, -3.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                     -1.0f},
                    ConstructionCase{"NotANumber", nan, nan, nan, nan, nan, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                    ConstructionCase{"Infinite", inf, -inf, inf, -inf, inf, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}),
    [](const testing::TestParamInfo<ConstructionCase>& info) { return std::string(info.param.name); });

TEST(EnvelopeSegment, DefaultIsFlatAtZeroOverTheWholeEnvelope)
{
    EXPECT_EQ(EnvelopeSegment{}, (EnvelopeSegment{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}));
}

TEST(EnvelopeSegment, ValueSettersStoreAsGivenButTimeSettersClamp)
{
    EnvelopeSegment segment;
    segment.setInitial(1.5f);
    segment.setFinal(-0.25f);
    segment.setCurve(4.0f);
    segment.setStart(1.5f);
    segment.setLength(-0.5f);

    EXPECT_EQ(segment.getInitial(), 1.5f);
    EXPECT_EQ(segment.getFinal(), -0.25f);
    EXPECT_EQ(segment.getCurve(), 4.0f);
    EXPECT_EQ(segment.getStart(), 1.0f);
    EXPECT_EQ(segment.getLength(), 0.0f);

    // NaN is the exception to storing values as given: it becomes 0 in a value setter as well as
    // in a time setter.
    segment.setInitial(nan);
    segment.setStart(nan);
    EXPECT_EQ(segment.getInitial(), 0.0f);
    EXPECT_EQ(segment.getStart(), 0.0f);
}
} // namespace
