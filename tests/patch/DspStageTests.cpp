#include "patch/DriveStage.h"
#include "patch/DspCommon.h"
#include "patch/KickTrio.h"
#include "patch/LayerVoice.h"

#include <gtest/gtest.h>

#include <cmath>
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
    DriveStage stage(DriveStage::Kind::main);
    // From rest (previous input 0): the difference quotients from 0 to u.
    const double u = 0.5;
    const double A = u * std::atan(u) - 0.5 * std::log(1.0 + u * u);
    const double B = 0.5 * (2.0 * u - 0.5);
    EXPECT_DOUBLE_EQ((A / u + B / (2.0 * u)) / 1.0, stage.saturate(u, 1.0));

    // The same input again takes the averaging branch of both shapers.
    EXPECT_DOUBLE_EQ((std::atan(u) + 0.5) / 3.0, stage.saturate(u, 3.0));

    // Beyond the clip: c = 1, B(u) = 2u - 1.
    const double v = 4.0;
    const double Av = v * std::atan(v) - 0.5 * std::log(1.0 + v * v);
    const double Bv = 2.0 * v - 1.0;
    const double expected = ((Av - A) / (v - u) + (Bv - B) / (2.0 * v - 2.0 * u)) / 2.0;
    EXPECT_DOUBLE_EQ(expected, stage.saturate(v, 2.0));
    EXPECT_EQ(0.0, stage.saturate(1.0, 0.0)); // norm 0 gives 0
}

TEST(PatchShapers, LayerOutputSaturatorAveragesTheArctangent)
{
    AtanSaturator s;
    const double q = 0.25;
    const double A = q * std::atan(q) - 0.5 * std::log(1.0 + q * q);
    EXPECT_DOUBLE_EQ(A / q, s.process(q));
    EXPECT_DOUBLE_EQ(std::atan(q), s.process(q));
    EXPECT_DOUBLE_EQ(0.5 * (std::atan(q) + std::atan(q + 5e-7)), s.process(q + 5e-7));
}

TEST(PatchDrive, MainInstanceOutputsTwiceTheSolvedValueOfTheScopeInstance)
{
    DriveStage scope(DriveStage::Kind::scope), main(DriveStage::Kind::main);
    const double x[1] = {0.3}, e3[1] = {0.0}, gate[1] = {0.0};
    double a[1], b[1];
    DriveParameters p;
    scope.process(x, e3, gate, p, 44100.0, a, 1);
    main.process(x, e3, gate, p, 44100.0, b, 1);
    EXPECT_DOUBLE_EQ(2.0 * a[0], b[0]);
    EXPECT_NE(0.0, a[0]);
}

TEST(PatchDrive, OutputStaysBoundedAndFiniteForHugeInput)
{
    DriveStage stage;
    std::vector<double> x(256), e3(256, 1.0), gate(256, 127.0), out(256);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 2 ? 1e300 : -1e300);
    DriveParameters p;
    p.drive = 1.0;
    stage.process(x.data(), e3.data(), gate.data(), p, 48000.0, out.data(), 256);
    for (double o : out)
    {
        EXPECT_TRUE(std::isfinite(o));
        EXPECT_LE(std::fabs(o), 20.0);
    }
    // Sample rate 0: no division by zero, the output stays finite.
    stage.process(x.data(), e3.data(), gate.data(), p, 0.0, out.data(), 256);
    for (double o : out)
        EXPECT_TRUE(std::isfinite(o));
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
    EXPECT_DOUBLE_EQ(2.0 * 0.75 - 1.0, gatedNoise(0.75, 0.2, 0.0));
    // K >= 1: threshold 0.997 and gain 20: sparse clicks.
    EXPECT_EQ(0.0, gatedNoise(0.75, 0.99, 1.5));
    EXPECT_DOUBLE_EQ(20.0 * 0.5, gatedNoise(0.75, 0.9999, 1.0));
}

TEST(PatchInlineMath, SineAndCosineUpToPiAreWithinOneUnitOfTheLibrary)
{
    // A dense sweep over 0..pi plus the points where the reduction switches.
    std::vector<double> angles;
    for (int i = 0; i <= 200000; ++i)
        angles.push_back(3.141592653589793 * i / 200000.0);
    for (double edge : {0.7853981633974483, 2.356194490192345, 0.3, 0.78125, 3.141592653589793, 1e-300})
        for (double w : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 4.0)})
            angles.push_back(w);
    const double unit = std::ldexp(1.0, -53);
    for (double w : angles)
    {
        double s = 0.0, c = 0.0;
        sinCosUpToPi(w, s, c);
        ASSERT_LE(std::fabs(s - std::sin(w)), unit) << w;
        ASSERT_LE(std::fabs(c - std::cos(w)), unit) << w;
    }
    // Outside 0..pi, and NaN, the library answers.
    for (double w : {-1.0, 5.0, 1e10, std::nan("")})
    {
        double s = 0.0, c = 0.0;
        sinCosUpToPi(w, s, c);
        EXPECT_EQ(std::isnan(w), std::isnan(s));
        if (!std::isnan(w))
        {
            EXPECT_EQ(std::sin(w), s) << w;
            EXPECT_EQ(std::cos(w), c) << w;
        }
    }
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
