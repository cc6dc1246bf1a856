// The stages' four-lane elementary functions against the C library: within
// one unit in the last place over the ranges the stages use and far beyond,
// and the library's own answers outside the fast ranges.

#include "patch/VectorMath.h"

#include <gtest/gtest.h>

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

Accuracy compare(const std::vector<double>& inputs, const std::function<Vec4(Vec4)>& vectorForm,
                 double (*library)(double))
{
    Accuracy acc;
    for (std::size_t i = 0; i + 4 <= inputs.size(); i += 4)
    {
        const Vec4 x{inputs[i], inputs[i + 1], inputs[i + 2], inputs[i + 3]};
        const Vec4 r = vectorForm(x);
        for (int j = 0; j < 4; ++j)
        {
            const double expected = library(x[j]);
            ++acc.count;
            if (std::isnan(expected))
            {
                EXPECT_TRUE(std::isnan(r[j])) << x[j];
                continue;
            }
            if (expected == r[j])
                continue;
            ++acc.differing;
            const double ulps = std::fabs(r[j] - expected) / unitInLastPlace(expected);
            if (ulps > acc.worstUlps)
            {
                acc.worstUlps = ulps;
                acc.worstAt = x[j];
            }
        }
    }
    return acc;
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
    std::printf("%s: %ld of %ld differ from the library, worst %.3f units at %.17g\n", name, a.differing,
                a.count, a.worstUlps, a.worstAt);
}

} // namespace

TEST(PatchVectorMath, ExponentialIsWithinOneUnitOfTheLibrary)
{
    auto f = [](Vec4 x) { return simd::exp2v(x); };
    double (*lib)(double) = std::exp2;
    expectWithinOneUnit("exp2 on -4..12", compare(sweep(-4.0, 12.0, 400000), f, lib));
    expectWithinOneUnit("exp2 on -1100..1100", compare(specials(sweep(-1100.0, 1100.0, 100003)), f, lib));
}

TEST(PatchVectorMath, SineAndCosineAreWithinOneUnitOfTheLibrary)
{
    auto s = [](Vec4 x) { return simd::sinv(x); };
    auto c = [](Vec4 x) { return simd::cosv(x); };
    double (*sine)(double) = std::sin;
    double (*cosine)(double) = std::cos;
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
    expectWithinOneUnit("atan far out", compare(specials(logarithmicSweep(1e-30, 1e30, 200000, true)), a, arctangent));
    expectWithinOneUnit("log on 1..3", compare(sweep(1.0, 3.0, 400000), l, logarithm));
    expectWithinOneUnit("log far out", compare(specials(logarithmicSweep(1e-300, 1e300, 200000, true)), l, logarithm));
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
