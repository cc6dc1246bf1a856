// The stages' four-lane elementary functions against the C library (sine and
// cosine against their correctly rounded values): within one unit in the last
// place over the ranges the stages use and far beyond, and the library's own
// answers outside the fast ranges.

#include "patch/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

using namespace ORVA;
using simd::Vec4;

namespace
{

struct Accuracy
{
    double worstUlps = 0.0;
    double worstAt = 0.0;
    long differing = 0;
    long count = 0;
};

double unitInLastPlace(double v)
{
    const double a = std::fabs(v);
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

/** The two doubles next to a function's value (the same twice where the value is one of them or is
    known to round to one). */
struct Nearest
{
    double low, high;
};

Accuracy compare(const std::vector<double>& inputs, const std::function<Vec4(Vec4)>& vectorForm,
                 const std::function<Nearest(double)>& expectedOf)
{
    Accuracy acc;
    for (std::size_t i = 0; i + 4 <= inputs.size(); i += 4)
    {
        const Vec4 x{inputs[i], inputs[i + 1], inputs[i + 2], inputs[i + 3]};
        const Vec4 r = vectorForm(x);
        for (int j = 0; j < 4; ++j)
        {
            const Nearest expected = expectedOf(x[j]);
            ++acc.count;
            if (std::isnan(expected.low))
            {
                EXPECT_TRUE(std::isnan(r[j])) << x[j];
                continue;
            }
            if (expected.low == r[j] || expected.high == r[j])
                continue;
            ++acc.differing;
            const double ulps = std::min(std::fabs(r[j] - expected.low) / unitInLastPlace(expected.low),
                                         std::fabs(r[j] - expected.high) / unitInLastPlace(expected.high));
            if (ulps > acc.worstUlps)
            {
                acc.worstUlps = ulps;
                acc.worstAt = x[j];
            }
        }
    }
    return acc;
}

Accuracy compare(const std::vector<double>& inputs, const std::function<Vec4(Vec4)>& vectorForm,
                 double (*library)(double))
{
    return compare(inputs, vectorForm, [library](double x) { return Nearest{library(x), library(x)}; });
}

/** Sine and cosine of x, |x| < 2^24, to a few units of 2^-64: x less n pi/2 in long double (pi/2 in four
    parts, the first three of 40 bits, so that n times each is exact), then the Taylor series of the rest. */
void sinCosInLongDouble(double x, long double& s, long double& c)
{
    const long double p1 = 0xc90fdaa221p-39L, p2 = 0xd18469898dp-80L, p3 = -0xeba3f91f19p-122L,
                      p4 = -0xed6fdb1f77598339p-187L;
    const long double n = std::nearbyint(x / (p1 + p2));
    const long double r = ((((long double)x - n * p1) - n * p2) - n * p3) - n * p4;
    const long double z = r * r;
    // sin r = r (1 - z/6 ts), cos r = 1 - z/2 + z^2/24 tc
    long double ts = 1.0L, tc = 1.0L;
    for (int k = 26; k >= 4; k -= 2)
    {
        ts = 1.0L - z / ((long double)k * (k + 1)) * ts;
        if (k >= 6)
            tc = 1.0L - z / ((long double)(k - 1) * k) * tc;
    }
    const long double sr = r + r * (z * (-ts / 6.0L));
    const long double cr = 1.0L - z * 0.5L + z * z * (tc / 24.0L);
    const long long quadrant = (long long)n & 3;
    const long double sv = (quadrant & 1) != 0 ? cr : sr, cv = (quadrant & 1) != 0 ? sr : cr;
    s = (quadrant & 2) != 0 ? -sv : sv;
    c = ((quadrant + 1) & 2) != 0 ? -cv : cv;
}

/** The correctly rounded sine or cosine: where the long double value lies within 2^-62 (relative) of the
    midpoint of two doubles, which it cannot tell apart, either of them. Beyond |x| = 2^19, and for
    values that are not finite, the stages hand the lane to the C library: there the library's own value,
    however near the true one (wine's msvcrt is thousands of units off near the zeros out there; the
    stages' angles stay within a turn or two). */
Nearest correctlyRounded(double x, bool cosine)
{
    if (!(std::fabs(x) <= 524288.0))
    {
        const double library = cosine ? std::cos(x) : std::sin(x);
        return {library, library};
    }
    long double s = 0.0L, c = 0.0L;
    sinCosInLongDouble(x, s, c);
    const long double v = cosine ? c : s;
    const long double margin = std::fabs(v) * std::ldexp(1.0L, -62);
    return {static_cast<double>(v - margin), static_cast<double>(v + margin)};
}

std::vector<double> sweep(double from, double to, int steps)
{
    std::vector<double> v;
    for (int i = 0; i <= steps; ++i)
        v.push_back(from + (to - from) * i / steps);
    while (v.size() % 4 != 0)
        v.push_back(from);
    return v;
}

std::vector<double> logarithmicSweep(double from, double to, int steps, bool bothSigns)
{
    std::vector<double> v;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = from * std::pow(to / from, static_cast<double>(i) / steps);
        v.push_back(x);
        if (bothSigns)
            v.push_back(-x);
    }
    while (v.size() % 4 != 0)
        v.push_back(from);
    return v;
}

std::vector<double> specials(std::vector<double> v)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double s : {0.0, -0.0, inf, -inf, std::nan(""), 1e300, -1e300, 5e-324, 1e-310})
        v.push_back(s);
    while (v.size() % 4 != 0)
        v.push_back(0.0);
    return v;
}

void expectWithinOneUnit(const char* name, const Accuracy& a)
{
    EXPECT_LE(a.worstUlps, 1.0) << name << ": worst at " << a.worstAt;
    std::printf("%s: %ld of %ld differ from the expected values, worst %.3f units at %.17g\n", name,
                a.differing, a.count, a.worstUlps, a.worstAt);
}

} // namespace

TEST(PatchVectorMath, ExponentialIsWithinOneUnitOfTheLibrary)
{
    auto f = [](Vec4 x) { return simd::exp2v(x); };
    double (*lib)(double) = std::exp2;
    expectWithinOneUnit("exp2 on -4..12", compare(sweep(-4.0, 12.0, 400000), f, lib));
    expectWithinOneUnit("exp2 on -1100..1100", compare(specials(sweep(-1100.0, 1100.0, 100003)), f, lib));
}

// Against the correctly rounded values, which C libraries need not give (glibc's and msvcrt's differ
// from them, each in its own places).
TEST(PatchVectorMath, SineAndCosineAreWithinOneUnitOfTheCorrectlyRoundedValues)
{
    static_assert(std::numeric_limits<long double>::digits >= 64, "the reference needs 64-bit long doubles");
    volatile long double one = 1.0L;
    ASSERT_NE(one + std::ldexp(1.0L, -63), one) << "long doubles are rounded to fewer than 64 bits";

    auto s = [](Vec4 x) { return simd::sinv(x); };
    auto c = [](Vec4 x) { return simd::cosv(x); };
    auto sine = [](double x) { return correctlyRounded(x, false); };
    auto cosine = [](double x) { return correctlyRounded(x, true); };
    const std::vector<double> turn = sweep(0.0, 6.283185307179586, 400000);
    expectWithinOneUnit("sin on 0..2pi", compare(turn, s, sine));
    expectWithinOneUnit("cos on 0..2pi", compare(turn, c, cosine));
    const std::vector<double> wide = specials(logarithmicSweep(1e-12, 1e7, 100000, true));
    expectWithinOneUnit("sin far out", compare(wide, s, sine));
    expectWithinOneUnit("cos far out", compare(wide, c, cosine));
}

TEST(PatchVectorMath, ArctangentAndLogarithmAreWithinOneUnitOfTheLibrary)
{
    auto a = [](Vec4 x) { return simd::atanv(x); };
    auto l = [](Vec4 x) { return simd::logv(x); };
    double (*arctangent)(double) = std::atan;
    double (*logarithm)(double) = std::log;
    expectWithinOneUnit("atan on -4..4", compare(sweep(-4.0, 4.0, 400000), a, arctangent));
    expectWithinOneUnit("atan far out",
                        compare(specials(logarithmicSweep(1e-30, 1e30, 200000, true)), a, arctangent));
    expectWithinOneUnit("log on 1..3", compare(sweep(1.0, 3.0, 400000), l, logarithm));
    expectWithinOneUnit("log far out",
                        compare(specials(logarithmicSweep(1e-300, 1e300, 200000, true)), l, logarithm));
}

TEST(PatchVectorMath, SineAndCosineUpToPiAreWithinTwoToTheMinus53OfTheLibrary)
{
    // A dense sweep over 0..pi plus the points where the reduction and the
    // cosine kernel switch; then angles outside 0..3.2 and NaN, which the
    // library answers.
    std::vector<double> angles = sweep(0.0, 3.141592653589793, 200000);
    for (double edge : {0.7853981633974483, 2.356194490192345, 0.3, 0.78125, 3.141592653589793, 3.2, 1e-300})
        for (double w : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 4.0)})
            angles.push_back(w);
    for (double w : {-1.0, 5.0, 1e10, std::nan("")})
        angles.push_back(w);
    while (angles.size() % 4 != 0)
        angles.push_back(1.0);
    const double unit = std::ldexp(1.0, -53);
    for (std::size_t i = 0; i < angles.size(); i += 4)
    {
        Vec4 s, c;
        simd::sinCosUpToPiv(Vec4{angles[i], angles[i + 1], angles[i + 2], angles[i + 3]}, s, c);
        for (int j = 0; j < 4; ++j)
        {
            const double w = angles[i + j];
            if (std::isnan(w))
            {
                EXPECT_TRUE(std::isnan(s[j]) && std::isnan(c[j]));
                continue;
            }
            ASSERT_LE(std::fabs(s[j] - std::sin(w)), unit) << w;
            ASSERT_LE(std::fabs(c[j] - std::cos(w)), unit) << w;
            if (!(w >= 0.0 && w <= 3.2))
            {
                EXPECT_EQ(std::sin(w), s[j]) << w;
                EXPECT_EQ(std::cos(w), c[j]) << w;
            }
        }
    }
}
