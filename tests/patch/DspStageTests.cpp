#include "patch/DriveTrio.h"
#include "patch/DspCommon.h"
#include "patch/KickTrio.h"
#include "patch/LayerTrio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace ORVA;
using namespace ORVA::dsp;

TEST(PatchShapers, PolynomialSaturationsHaveTheirExactValues)
{
    // P7 at 1 and 0.5 as exact rationals.
    EXPECT_DOUBLE_EQ(152839.0 / 200683.0, tanhP7(1.0));
    const double z2 = 0.25;
    EXPECT_DOUBLE_EQ(0.5 * (135135.0 + z2 * (17325.0 + z2 * (378.0 + z2))) /
                         (135135.0 + z2 * (62370.0 + z2 * (3150.0 + 28.0 * z2))),
                     tanhP7(0.5));
    EXPECT_EQ(0.0, tanhP7(0.0));
    EXPECT_NEAR(std::tanh(0.7), tanhP7(0.7), 1e-6);

    // F(0) is not quite 0: p(0) = 0.999996.
    EXPECT_NEAR(1.0 - 2.0 / (std::pow(0.999996, 32) + 1.0), ladderSaturation(0.0), 1e-15);
    for (double z : {-2.0, -0.5, 0.25, 1.0, 3.0})
        EXPECT_NEAR(std::tanh(z), ladderSaturation(2.0 * z), 2e-3) << z;
    // Far out the polynomial's 32nd power overflows to infinity: 1 exactly.
    EXPECT_EQ(1.0, ladderSaturation(1e80));
}

TEST(PatchShapers, DriveShapersAreAntiderivativeQuotients)
{
    // Lane 0 follows the sequence below, lane 1 its mirror image (the
    // shapers are odd), lane 2 stays at 0, lane 3 a value of its own.
    DriveTrio trio;
    auto lanes = [](double v) { return simd::Vec4{v, -v, 0.0, 0.75}; };

    // From rest (previous input 0): the difference quotients from 0 to u.
    const double u = 0.5;
    const double A = u * std::atan(u) - 0.5 * std::log(1.0 + u * u);
    const double B = 0.5 * (2.0 * u - 0.5);
    simd::Vec4 r = trio.saturate(lanes(u), 1.0);
    EXPECT_DOUBLE_EQ((A / u + B / (2.0 * u)) / 1.0, r[0]);
    EXPECT_DOUBLE_EQ(-r[0], r[1]);
    EXPECT_EQ(0.0, r[2]);

    // The same input again takes the averaging branch of both shapers.
    r = trio.saturate(lanes(u), 3.0);
    EXPECT_DOUBLE_EQ((std::atan(u) + 0.5) / 3.0, r[0]);
    EXPECT_DOUBLE_EQ(-r[0], r[1]);
    EXPECT_EQ(0.0, r[2]);
    EXPECT_DOUBLE_EQ((std::atan(0.75) + 0.75) / 3.0, r[3]);

    // Beyond the clip: c = 1, B(u) = 2u - 1.
    const double v = 4.0;
    const double Av = v * std::atan(v) - 0.5 * std::log(1.0 + v * v);
    const double Bv = 2.0 * v - 1.0;
    const double expected = ((Av - A) / (v - u) + (Bv - B) / (2.0 * v - 2.0 * u)) / 2.0;
    r = trio.saturate(lanes(v), 2.0);
    EXPECT_DOUBLE_EQ(expected, r[0]);
    EXPECT_DOUBLE_EQ(-expected, r[1]);
    EXPECT_EQ(0.0, r[2]);

    // norm 0 gives 0 on every lane.
    r = trio.saturate(lanes(1.0), 0.0);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(0.0, r[j]) << j;
}

TEST(PatchShapers, LayerOutputSaturatorAveragesTheArctangentLaneByLane)
{
    auto A = [](double q) { return q * std::atan(q) - 0.5 * std::log(1.0 + q * q); };
    LayerSaturator s;
    const double q = 0.25, r = -0.5;
    // From rest (previous input 0, A(0) = 0): the difference quotient.
    simd::Vec4 v = s.process(simd::Vec4{q, r, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(A(q) / q, v[0]);
    EXPECT_DOUBLE_EQ(A(r) / r, v[1]);
    EXPECT_EQ(0.0, v[2]); // the same input as before: the average of two atan(0)

    // Each lane takes its own branch: the same input again, a move below
    // 1e-6 (average of the arctangents), a large move (quotient).
    v = s.process(simd::Vec4{q, r + 5e-7, 2.0, 0.0});
    EXPECT_DOUBLE_EQ(std::atan(q), v[0]);
    EXPECT_DOUBLE_EQ(0.5 * (std::atan(r) + std::atan(r + 5e-7)), v[1]);
    EXPECT_DOUBLE_EQ(A(2.0) / 2.0, v[2]);

    // A repeated lane keeps its state while the others move on.
    v = s.process(simd::Vec4{q + 1.0, r + 5e-7, 2.0, 0.0});
    EXPECT_DOUBLE_EQ((A(q + 1.0) - A(q)) / 1.0, v[0]);
    EXPECT_DOUBLE_EQ(std::atan(r + 5e-7), v[1]);
    EXPECT_DOUBLE_EQ(std::atan(2.0), v[2]);
}

namespace
{
// Signals of a block for the drives on their own; every one constant
// unless a test sets it.
struct DriveBlock
{
    explicit DriveBlock(std::size_t n)
        : gate(n, 0.0), e3(n, 0.0), kickGain(n, 1.0), layerGain(n, 1.0), scopeKick(n, 0.0),
          scopeLayer(n, 0.0), kickMain(n, 0.0), layerMain(n, 0.0), kickAlt(n, 0.0), layerAlt(n, 0.0),
          masterGain(n, 1.0), widthMix(n, 1.0), left(n), right(n), scope(n)
    {
    }

    void run(DriveTrio& trio, const DriveParameters& p, double sampleRate)
    {
        const DriveInputs in{gate.data(),      e3.data(),         kickGain.data(),   layerGain.data(),
                             scopeKick.data(), scopeLayer.data(), kickMain.data(),   layerMain.data(),
                             kickAlt.data(),   layerAlt.data(),   masterGain.data(), widthMix.data()};
        trio.process(in, DriveOutputs{left.data(), right.data(), scope.data()}, p, sampleRate,
                     static_cast<int>(left.size()));
    }

    std::vector<double> gate, e3, kickGain, layerGain, scopeKick, scopeLayer, kickMain, layerMain, kickAlt,
        layerAlt, masterGain, widthMix, left, right, scope;
};
} // namespace

TEST(PatchDrive, EachInstanceMixesItsKickAndLayerAndMainOutputsTwiceTheScope)
{
    // The same filter input 0.375 reaches each instance by another path:
    // the scope from its kick, the main from its layer, the alternate from
    // both.
    DriveBlock b(1);
    b.kickGain[0] = 0.5;
    b.layerGain[0] = 0.25;
    b.scopeKick[0] = 0.75;
    b.layerMain[0] = 1.5;
    b.kickAlt[0] = 0.5;
    b.layerAlt[0] = 0.5;
    DriveTrio trio;
    b.run(trio, DriveParameters(), 44100.0);
    EXPECT_NE(0.0, b.scope[0]);
    EXPECT_DOUBLE_EQ(2.0 * b.scope[0], b.left[0]);
    // Full width: the right output is the alternate instance.
    EXPECT_EQ(b.left[0], b.right[0]);
}

TEST(PatchDrive, LanesAreIndependentInstancesAndTheWidthBlendsMainIntoAlternate)
{
    // Main and alternate get the same signal: equal outputs throughout, at
    // any width, whatever the scope lane does.
    const std::size_t n = 2000;
    DriveBlock b(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i);
        b.kickMain[i] = b.kickAlt[i] = 0.8 * std::sin(0.05 * t);
        b.scopeKick[i] = 30.0 * std::sin(0.3 * t);
        b.gate[i] = i >= 100 && i < 1500 ? 100.0 : 0.0;
        b.e3[i] = 0.2 + 0.1 * std::sin(0.001 * t);
        b.widthMix[i] = t / static_cast<double>(n);
        b.masterGain[i] = 0.7;
    }
    DriveParameters p;
    p.drive = 0.4;
    p.filter = 0.6;
    p.velocityDest = 4.0;
    p.velocityDepth = 0.5;
    DriveTrio trio;
    b.run(trio, p, 48000.0);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(b.left[i], b.right[i]) << i;

    // Width 0 keeps the right output on the main instance; at full width
    // the alternate instance alone sets it.
    DriveBlock w(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        w.kickMain[i] = 0.3 * std::sin(0.05 * static_cast<double>(i));
        w.layerAlt[i] = 0.3 * std::sin(0.07 * static_cast<double>(i));
        w.widthMix[i] = i < n / 2 ? 0.0 : 1.0;
    }
    DriveTrio wide;
    w.run(wide, p, 48000.0);
    DriveBlock alone = w;
    std::fill(alone.kickMain.begin(), alone.kickMain.end(), 0.0);
    DriveTrio altOnly;
    alone.run(altOnly, p, 48000.0);
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i < n / 2)
            ASSERT_EQ(w.left[i], w.right[i]) << i;
        else
            ASSERT_NEAR(alone.right[i], w.right[i], 1e-12) << i;
    }
}

TEST(PatchDrive, VelocityLatchesOnARisingGateOnly)
{
    // Velocity to drive and to filter: the gate's value counts only where
    // it rises from 0.
    const std::size_t n = 600;
    auto render = [&](double second, bool gap, double dest)
    {
        DriveBlock b(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double>(i);
            b.kickMain[i] = b.scopeKick[i] = 0.6 * std::sin(0.2 * t) + 0.3 * std::sin(1.3 * t);
            b.e3[i] = 0.1;
            b.gate[i] = i < 10 ? 0.0 : (i < 300 ? 40.0 : (gap && i < 310 ? 0.0 : second));
        }
        DriveParameters p;
        p.drive = 0.3;
        p.filter = 0.2;
        p.velocityDest = dest;
        p.velocityDepth = 0.8;
        DriveTrio trio;
        b.run(trio, p, 48000.0);
        return std::vector<std::vector<double>>{b.left, b.scope};
    };
    for (double dest : {3.0, 4.0})
    {
        // Held through: a new gate value is not a new velocity.
        EXPECT_EQ(render(40.0, false, dest), render(120.0, false, dest)) << dest;
        // Released and struck again: it is.
        const auto low = render(40.0, true, dest), high = render(120.0, true, dest);
        for (std::size_t i = 0; i < 310; ++i)
            ASSERT_EQ(low[0][i], high[0][i]) << dest << " " << i;
        EXPECT_NE(low[0], high[0]) << dest;
        EXPECT_NE(low[1], high[1]) << dest;
    }
    // Velocity to another destination leaves the drives alone.
    EXPECT_EQ(render(40.0, true, 2.0), render(120.0, true, 2.0));
}

TEST(PatchDrive, OutputStaysBoundedAndFiniteForHugeInput)
{
    DriveBlock b(256);
    for (std::size_t i = 0; i < 256; ++i)
    {
        b.scopeKick[i] = b.kickMain[i] = b.layerAlt[i] = (i % 2 ? 1e300 : -1e300);
        b.e3[i] = 1.0;
        b.gate[i] = 127.0;
    }
    DriveParameters p;
    p.drive = 1.0;
    DriveTrio trio;
    auto expectBounded = [&](bool checkRange)
    {
        for (std::size_t i = 0; i < 256; ++i)
            for (double o : {b.left[i], b.right[i], b.scope[i]})
            {
                EXPECT_TRUE(std::isfinite(o)) << i;
                if (checkRange)
                {
                    EXPECT_LE(std::fabs(o), 20.0) << i;
                }
            }
    };
    b.run(trio, p, 48000.0);
    expectBounded(true);
    // Sample rate 0: no division by zero, the output stays finite.
    b.run(trio, p, 0.0);
    expectBounded(false);
}

TEST(PatchLadder, BatchSolvesEqualTheScalarSolveBitForBit)
{
    auto bitsOf = [](double v)
    {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof(b));
        return b;
    };
    // Feedbacks as the filters use them (0, unity, strong), cutoffs from
    // closed to wide open, inputs from silence to far beyond the clip.
    const double ks[] = {0.0, 1.0, 3.2, 3.99};
    const double cutoffs[] = {0.0, 1e-4, 0.05, 0.7, 1.5};
    const double specials[] = {0.0, -0.0, 1e-300, 1e6, -1e6, 1e300, -1e300};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int round = 0; round < 4000; ++round)
    {
        LadderBatch batch;
        LadderCoefficients c[LadderBatch::lanes];
        for (int j = 0; j < LadderBatch::lanes; ++j)
        {
            const int r = round * LadderBatch::lanes + j;
            c[j].setNormalisedCutoff(cutoffs[r % 5]);
            batch.k[j] = ks[(r / 5) % 4];
            batch.invK[j] = batch.k[j] == 0.0 ? 0.0 : 1.0 / batch.k[j];
            batch.G4[j] = c[j].G4;
            const double scale = std::pow(10.0, (r % 9) - 4);
            batch.x[j] = r % 13 == 0 ? specials[(r / 13) % 7] : unit(rng) * scale;
            batch.S[j] = r % 17 == 0 ? specials[(r / 17) % 7] : unit(rng) * scale;
        }
        batch.solve();
        for (int j = 0; j < LadderBatch::lanes; ++j)
        {
            const double expected =
                SaturatingLadder::solve(batch.x[j], batch.S[j], batch.k[j], batch.invK[j], c[j]);
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(batch.y[j])) << round << " lane " << j;
            else
                ASSERT_EQ(bitsOf(expected), bitsOf(batch.y[j]))
                    << round << " lane " << j << ": " << expected << " vs " << batch.y[j];
        }
    }
}

TEST(PatchRamps, ARampMovesLinearlyOverExactly3000Samples)
{
    ParameterRamp ramp;
    ramp.current = 1.0;
    ramp.lastTarget = 1.0;
    std::vector<double> out(4000);
    ramp.processBlock(0.0, out.data(), 1000);
    EXPECT_NEAR(1.0 - 1.0 / 3000.0, out[0], 1e-15);
    EXPECT_NEAR(1.0 - 1000.0 / 3000.0, out[999], 1e-12);
    // Back up during the fade: a fresh 3000-sample ramp from the value reached.
    const double reached = out[999];
    ramp.processBlock(1.0, out.data(), 3001);
    EXPECT_NEAR(reached + (1.0 - reached) / 3000.0, out[0], 1e-15);
    EXPECT_NEAR(1.0, out[2999], 1e-12);
    EXPECT_EQ(1.0, out[3000]);
    // A target equal to the value reached starts nothing.
    ramp.processBlock(1.0, out.data(), 10);
    EXPECT_EQ(0.0, ramp.remaining);
}

TEST(PatchSmoothers, StepSmootherMovesInStepsOfTwoSamples)
{
    StepSmoother s;
    const double w = 1.0 / 441.0;
    double prev = 0.0;
    for (int k = 0; k < 20; ++k)
    {
        const double even = s.process(1.0, w);
        const double odd = s.process(1.0, w);
        EXPECT_EQ(even, odd);
        EXPECT_GT(even, prev);
        prev = even;
    }
}

TEST(PatchKick, VelocityRoutesAndStereoModes)
{
    std::vector<float> table(2048);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<float>(0.1 * std::sin(2.0 * pi * i / 2048.0));
    const FloatTableView view{table.data(), table.size(), 1};
    const int n = 8192;
    std::vector<double> pitch(n, 36.0), gate(n, 127.0), e1(n, 0.0), e2(n, 0.0), e4(n, 0.0), e5(n, 1.0);
    std::vector<double> delays[KickTrio::oscillators];
    auto makeKick = [&](KickTrio& k)
    {
        for (int j = 0; j < KickTrio::oscillators; ++j)
        {
            delays[j].assign(65536, 0.0);
            k.delay[j] = DelayLineView{delays[j].data(), 65536, 65535, 44100, 0, 0};
        }
    };
    std::vector<double> m(n), ml(n), a(n), al(n), scope(n), scopeLink(n), sync(n);
    const KickInputs in{pitch.data(), gate.data(), e1.data(), e2.data(), e4.data(), e5.data()};
    const KickOutputs out{m.data(),     ml.data(),        a.data(),   al.data(),
                          scope.data(), scopeLink.data(), sync.data()};

    // Layer_Only: the alternate outputs copy the main ones.
    {
        KickTrio k;
        makeKick(k);
        VoiceParameters p;
        p.stereoMode = 0;
        p.stereoWidth = 1;
        k.process(p, view, 44100.0, in, out, n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(m[i], a[i]);
            ASSERT_EQ(ml[i], al[i]);
        }
    }
    // "FM" layer mode: the links carry the squared amplitude.
    {
        KickTrio k;
        makeKick(k);
        VoiceParameters p;
        p.layerMode = 11;
        p.p5Level = 0.5;
        k.process(p, view, 44100.0, in, out, n);
        // The level smoother settles on 0.5 (10 ms time constant): late on,
        // the link is the plain output times the amplitude.
        for (int i = 8000; i < n; ++i)
        {
            if (std::fabs(m[i]) > 1e-6)
            {
                ASSERT_NEAR(ml[i] / m[i], 0.5, 1e-3);
            }
        }
    }
    // velocity_vol 1 before any note (velocity 0): silence.
    {
        KickTrio k;
        makeKick(k);
        VoiceParameters p;
        p.velocityVol = 1;
        std::vector<double> noGate(n, 0.0);
        const KickInputs silent{pitch.data(), noGate.data(), e1.data(), e2.data(), e4.data(), e5.data()};
        k.process(p, view, 44100.0, silent, out, n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(0.0, m[i]);
            ASSERT_EQ(0.0, scope[i]);
        }
    }
}

TEST(PatchKick, StereoDetunes)
{
    struct Case
    {
        double width, alt, main;
    };
    for (const Case& c : {Case{0.0, 0.1, -0.025}, Case{0.5, 0.05, -0.025}, Case{1.0, 0.25, -0.25}})
    {
        double alt, main;
        stereoDetunes(c.width, alt, main);
        EXPECT_NEAR(c.alt, alt, 1e-8) << c.width;
        EXPECT_NEAR(c.main, main, 1e-8) << c.width;
    }
}

TEST(PatchLayer, ModeTableAndGatedNoise)
{
    EXPECT_EQ(3.0, layerModeFor(7).feedback);
    for (int m = 0; m < 12; ++m)
    {
        if (m != 7)
        {
            EXPECT_EQ(0.5, layerModeFor(m).feedback) << m;
        }
    }
    EXPECT_EQ(-12.0, layerModeFor(5).interval);
    EXPECT_EQ(100.0, layerModeFor(8).linkDepth);

    // K = 0: threshold -1 and gain 1, so (nearly) every sample passes.
    const simd::Vec4 open =
        gatedNoise(simd::Vec4{0.75, 0.1, 0.9, 0.95}, simd::Vec4{0.2, 0.6, 0.0, 0.9999}, 0.0);
    EXPECT_DOUBLE_EQ(2.0 * 0.75 - 1.0, open[0]);
    EXPECT_DOUBLE_EQ(2.0 * 0.1 - 1.0, open[1]);
    EXPECT_EQ(0.0, open[2]); // 2 * 0 - 1 is not above -1
    EXPECT_DOUBLE_EQ(2.0 * 0.95 - 1.0, open[3]);
    // K >= 1: threshold 0.997 and gain 20: sparse clicks, lane by lane.
    const simd::Vec4 sparse =
        gatedNoise(simd::Vec4{0.75, 0.75, 0.1, 0.0}, simd::Vec4{0.99, 0.9999, 0.9999, 0.2}, 1.5);
    EXPECT_EQ(0.0, sparse[0]);
    EXPECT_DOUBLE_EQ(20.0 * 0.5, sparse[1]);
    EXPECT_DOUBLE_EQ(20.0 * (2.0 * 0.1 - 1.0), sparse[2]);
    EXPECT_EQ(0.0, sparse[3]);
}

TEST(PatchInlineMath, InlineMinimumAndMaximumMatchTheLibraryWithNaN)
{
    const double values[] = {-1.0, 0.0, 2.5, 1e-10, NAN, INFINITY, -INFINITY};
    for (double a : values)
        for (double b : values)
        {
            const double lo = fminNum(a, b), hi = fmaxNum(a, b);
            if (std::isnan(std::fmin(a, b)))
                EXPECT_TRUE(std::isnan(lo));
            else
                EXPECT_EQ(std::fmin(a, b), lo) << a << " " << b;
            if (std::isnan(std::fmax(a, b)))
                EXPECT_TRUE(std::isnan(hi));
            else
                EXPECT_EQ(std::fmax(a, b), hi) << a << " " << b;
        }
}
