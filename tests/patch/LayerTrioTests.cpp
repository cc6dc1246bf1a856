// The six saw stacks of the layer group on their integer lanes follow the
// plain double arithmetic of the accumulators exactly, also where steps
// leave the 32-bit range (negative or huge) and come back.

#include "PatchTestSupport.h"
#include "patch/LayerTrio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

using namespace ORVA;
using patchtest::bits;
using simd::Vec4;

namespace
{

// One stack as doubles: seven accumulators stepping by the truncated
// frequency times phase scale times ratio, wrapped by 2^31 - 1 from above.
struct ReferenceStack
{
    double acc[7] = {};

    double process(double f, double K, double phaseScale)
    {
        double centre = 0.0, others = 0.0;
        for (int j = 0; j < 7; ++j)
        {
            double step = std::trunc(f * phaseScale * (1.0 + SawStackBank::factors[j] * K));
            if (!(std::fabs(step) < 4.0e18))
                step = 0.0;
            acc[j] += step;
            if (acc[j] > 2147483647.0)
                acc[j] -= 2147483647.0;
            const double saw = std::trunc(acc[j] * 1.1920928955078125e-07);
            if (j == 0)
                centre = saw;
            else
                others += saw;
        }
        return 0.0017382812500000002 * centre + 0.0023178125 * others - 2.00258;
    }
};

struct Step
{
    double f[6]; // base stacks of the three chains, then their interval stacks
    double K;
};

void expectStacksFollowTheReference(const std::vector<Step>& steps, double sampleRate)
{
    const double phaseScale = 2147483647.0 / sampleRate;
    SawStackBank bank;
    ReferenceStack reference[6];
    for (std::size_t n = 0; n < steps.size(); ++n)
    {
        const Step& s = steps[n];
        Vec4 sumP, sumR;
        bank.sawSums(Vec4{s.f[0], s.f[1], s.f[2], 0.0}, Vec4{s.f[3], s.f[4], s.f[5], 0.0}, s.K, phaseScale,
                     sumP, sumR);
        for (int k = 0; k < 6; ++k)
        {
            const double expected = reference[k].process(s.f[k], s.K, phaseScale);
            const double actual = k < 3 ? sumP[k] : sumR[k - 3];
            ASSERT_EQ(bits(expected), bits(actual))
                << "sample " << n << " stack " << k << " expected " << expected << " got " << actual;
        }
    }
}

} // namespace

TEST(PatchLayerStacks, AccumulatorsFollowTheDoubleArithmeticInAndOutOfTheirLanes)
{
    const double rate = 48000.0;
    std::vector<Step> steps;
    auto add = [&](int count, double K, auto frequency)
    {
        for (int i = 0; i < count; ++i)
        {
            Step s;
            for (int k = 0; k < 6; ++k)
                s.f[k] = frequency(i, k);
            s.K = K;
            steps.push_back(s);
        }
    };
    // Moving frequencies, ordinary detune: the 32-bit lanes.
    auto moving = [](int i, int k) { return 40.0 + 300.0 * k + 7.0 * std::sin(0.01 * i + k); };
    add(600, 0.34, moving);
    // A detune so large that the lowest ratios turn negative: negative
    // steps, phases below zero.
    add(400, 12.0, moving);
    // Back to an ordinary detune: positive steps, but the phases come back
    // into range only over time.
    add(3000, 0.5, moving);
    // Steps beyond 2^31 (a huge detune at high frequencies), on some stacks
    // only.
    add(300, 25.0, [](int i, int k) { return k % 2 == 0 ? 23000.0 - i : 50.0 + k; });
    add(600, 0.0, moving);
    // Held frequencies (no new steps) while a stack is out of its lane.
    add(200, -15.0, [](int, int k) { return 1000.0 + 100.0 * k; });
    add(200, -15.0, [](int, int k) { return 1000.0 + 100.0 * k; });
    add(2000, 1.0, moving);
    // Frequencies that are not a number stand still, the others go on.
    add(200, 0.7, [](int i, int k) { return k == 4 ? std::nan("") : 200.0 + k + 0.5 * i; });
    add(300, 0.7, moving);
    expectStacksFollowTheReference(steps, rate);
}

TEST(PatchLayerStacks, DetuneThatIsNotANumberOrInfiniteStandsTheStacksStill)
{
    std::vector<Step> steps;
    const double inf = std::numeric_limits<double>::infinity();
    for (double K : {0.3, std::nan(""), 0.3, inf, 0.3, -inf, 0.3})
        for (int i = 0; i < 50; ++i)
            steps.push_back(Step{{100.0 + i, 200.0, 300.0, 400.0, 500.0 + i, 600.0}, K});
    expectStacksFollowTheReference(steps, 44100.0);
}
