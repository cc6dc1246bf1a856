// The four-lane forms of the stages' numeric helpers give, lane by lane,
// the bits of their scalar forms. SimdBaselineCopyTests.cpp compiles the
// helpers' checks again as the block routine's baseline copy has them.

#include "PatchTestSupport.h"
#include "ReferenceConfigurations.h"
#include "patch/DspCommon.h"
#include "patch/LadderQuad.h"
#include "patch/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cpuid.h>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

#if !defined(PATCH_SIMD_SUITE)
#define PATCH_SIMD_SUITE PatchSimd
#endif

using namespace ORVA;
using patchtest::bits;
using simd::Vec4;

namespace
{

// Hard cases first (signs of zero, halves, the 2^52 edge, huge values,
// infinities, NaN), then a random spread over several magnitudes.
std::vector<double> inputs()
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.5,
                             -1.5,
                             2.5,
                             -2.5,
                             0.49999,
                             -0.49999,
                             0.99999999999999989,
                             -0.99999999999999989,
                             1.0,
                             -1.0,
                             3.2,
                             3.2000000000000002,
                             1e-300,
                             -1e-300,
                             4503599627370495.5,
                             -4503599627370495.5,
                             4503599627370496.0,
                             9007199254740993.0,
                             1e300,
                             -1e300,
                             inf,
                             -inf,
                             std::nan(""),
                             2147483647.0,
                             2147483648.5,
                             -2147483647.5,
                             -2147483648.0,
                             10000.5,
                             0.3,
                             0.78125,
                             3.141592653589793,
                             1.5707963267948966};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i)
        v.push_back(unit(rng) * std::pow(10.0, (i % 12) - 4));
    while (v.size() % 4 != 0)
        v.push_back(0.25);
    return v;
}

// Every value the phases can take: zeros of both signs, halves and the
// values beside them, the 2^52 edge and odd integers above it, huge
// values, infinity, NaN, then a random spread over many magnitudes.
std::vector<double> nonNegativeInputs()
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0,
                             -0.0,
                             0.5,
                             std::nextafter(0.5, 0.0),
                             std::nextafter(0.5, 1.0),
                             1.5,
                             2.5,
                             0.99999999999999989,
                             1.0,
                             1e-300,
                             4.9e-324,
                             10000.5,
                             9999.999999999998,
                             4503599627370495.5,
                             4503599627370496.0,
                             4503599627370497.0,
                             9007199254740993.0,
                             1e300,
                             inf,
                             std::nan("")};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 40000; ++i)
        v.push_back(unit(rng) * std::pow(10.0, (i % 20) - 6));
    while (v.size() % 4 != 0)
        v.push_back(0.75);
    return v;
}

template <typename V, typename S>
void expectSameBits(const char* name, V vectorForm, S scalarForm, const std::vector<double>& in = inputs())
{
    for (std::size_t i = 0; i < in.size(); i += 4)
    {
        const Vec4 x{in[i], in[i + 1], in[i + 2], in[i + 3]};
        const Vec4 r = vectorForm(x);
        for (int j = 0; j < 4; ++j)
        {
            const double expected = scalarForm(in[i + j]);
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(r[j])) << name << " of " << in[i + j];
            else
                ASSERT_EQ(bits(expected), bits(r[j])) << name << " of " << in[i + j];
        }
    }
}

} // namespace

TEST(PATCH_SIMD_SUITE, LaneResultsEqualTheScalarFormsBitForBit)
{
    using namespace simd;
    expectSameBits(
        "trunc", [](Vec4 x) { return truncv(x); }, [](double x) { return dsp::truncd(x); });
    expectSameBits(
        "floor", [](Vec4 x) { return floorv(x); }, [](double x) { return dsp::floord(x); });
    expectSameBits(
        "round half up", [](Vec4 x) { return roundHalfUpv(x); },
        [](double x) { return dsp::roundHalfUp(x); });
    expectSameBits(
        "round half away", [](Vec4 x) { return roundHalfAwayv(x); },
        [](double x) { return dsp::roundHalfAway(x); });
    expectSameBits(
        "wrap01", [](Vec4 x) { return wrap01v(x); }, [](double x) { return dsp::wrap01(x); });
    expectSameBits(
        "clamp", [](Vec4 x) { return clampv(x, -1.0, 1.0); },
        [](double x) { return dsp::clampd(x, -1.0, 1.0); });
    expectSameBits(
        "fmin", [](Vec4 x) { return fminNumv(x, splat(0.5)) + fminNumv(splat(std::nan("")), x); },
        [](double x) { return dsp::fminNum(x, 0.5) + dsp::fminNum(std::nan(""), x); });
    expectSameBits(
        "fmax", [](Vec4 x) { return fmaxNumv(x, splat(0.5)) + fmaxNumv(splat(std::nan("")), x); },
        [](double x) { return dsp::fmaxNum(x, 0.5) + dsp::fmaxNum(std::nan(""), x); });
    expectSameBits(
        "division", [](Vec4 x) { return safeDivv(splat(3.0), x); },
        [](double x) { return dsp::safeDiv(3.0, x); });
    expectSameBits(
        "ladder saturation", [](Vec4 x) { return ladderSaturationv(x); },
        [](double x) { return dsp::ladderSaturation(x); });
    expectSameBits(
        "P7", [](Vec4 x) { return tanhP7v(x); }, [](double x) { return dsp::tanhP7(x); });
    // The phase forms, for lanes that are never negative.
    const std::vector<double> phases = nonNegativeInputs();
    expectSameBits(
        "trunc of a phase", [](Vec4 x) { return truncNonNegativev(x); },
        [](double x) { return dsp::truncd(x); }, phases);
    expectSameBits(
        "round half up of a phase", [](Vec4 x) { return roundHalfUpNonNegativev(x); },
        [](double x) { return dsp::roundHalfUp(x); }, phases);
    expectSameBits(
        "wrap01 of a phase", [](Vec4 x) { return wrap01NonNegativev(x); },
        [](double x) { return dsp::wrap01(x); }, phases);
}

TEST(PATCH_SIMD_SUITE, FilterPiecesOnLanesEqualTheScalarFilters)
{
    // Four filters with different cutoffs, driven by different inputs, run
    // as scalar filters and as one quad.
    LadderCoefficients scalarCoefficients[4];
    simd::LadderCoefficients4 coefficients;
    const double cutoffs[4] = {0.0, 0.01, 0.3, 1.4};
    for (int j = 0; j < 4; ++j)
    {
        scalarCoefficients[j].setNormalisedCutoff(cutoffs[j]);
        coefficients.setLane(j, scalarCoefficients[j]);
    }
    SaturatingLadder scalarLadders[4];
    NormalisedDcClip scalarClips[4];
    simd::LadderQuad ladders;
    simd::NormalisedDcClip4 clips;
    for (int i = 0; i < 3000; ++i)
    {
        Vec4 u;
        for (int j = 0; j < 4; ++j)
            u[j] = std::sin(0.01 * i * (j + 1)) * (j + 1) + (i % 97 == 0 ? 40.0 : 0.0);
        const Vec4 S = ladders.stateSum(coefficients);
        const Vec4 x1 = clips.process(u);
        ladders.advance(x1, coefficients);
        for (int j = 0; j < 4; ++j)
        {
            ASSERT_EQ(bits(scalarLadders[j].stateSum(scalarCoefficients[j])), bits(S[j])) << i;
            const double scalarX1 = scalarClips[j].process(u[j]);
            ASSERT_EQ(bits(scalarX1), bits(x1[j])) << i;
            scalarLadders[j].advance(scalarX1, scalarCoefficients[j]);
        }
    }
}

#if !defined(GORVANTH_SIMD_BASELINE_COPY)
namespace
{
// The vector extensions the processor has and the system saves the
// registers of, asked of the processor itself (cpuid, xgetbv).
struct Extensions
{
    bool avx = false, avx2 = false, avx512f = false;
};

Extensions offeredExtensions()
{
    Extensions offered;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return offered;
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // The upper halves of the vector registers; the masks and the upper
    // halves and sixteen of the wider registers.
    offered.avx = (low & 0x6u) == 0x6u;
    const bool wide = (low & 0xe6u) == 0xe6u;
    if (offered.avx && __get_cpuid_count(7, 0, &a, &b, &c, &d))
    {
        offered.avx2 = (b & bit_AVX2) != 0;
        offered.avx512f = wide && (b & bit_AVX512F) != 0;
    }
    return offered;
}
} // namespace

// process runs the copy of the block routine for the widest vector
// extension the processor offers, the baseline copy only without AVX.
TEST(PatchSimd, TheCopyChosenIsTheOneForTheWidestExtensionOffered)
{
#if defined(GORVANTH_SIMD_BASELINE_ONLY) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "this build has the baseline copy only";
#elif defined(GORVANTH_SIMD_AVX2_ONLY)
    EXPECT_STREQ(SoundPatch::instructionSetOf(SoundPatch::chosenCopy()), "AVX2");
#else
    const Extensions offered = offeredExtensions();
    EXPECT_EQ(SoundPatch::vectorCopiesRun(), offered.avx);
    EXPECT_STREQ(SoundPatch::instructionSetOf(SoundPatch::chosenCopy()), offered.avx512f ? "AVX-512"
                                                                         : offered.avx2  ? "AVX2"
                                                                         : offered.avx   ? "AVX"
                                                                                         : "x86-64 baseline");
#endif
}

// Every copy of the block routine that this build has and this processor
// runs (the vector copies compare and select in whole vectors, the baseline
// copy on 128-bit halves) renders every reference configuration to the bits
// of the baseline copy: with the oscilloscope's outputs and without them,
// through the script of the pinned renders.
TEST(PatchSimd, EveryCopyRendersTheBitsOfTheBaselineCopy)
{
    std::vector<simd::Copy> copies;
    for (simd::Copy c : {simd::Copy::vectorExtensions, simd::Copy::avx512, simd::Copy::avx2, simd::Copy::avx})
        if (SoundPatch::copyRuns(c))
            copies.push_back(c);
    if (copies.empty())
        GTEST_SKIP() << "this processor runs the baseline copy only";
    for (simd::Copy vectorCopy : copies)
        for (int c = 0; c < patchtest::ReferenceConfiguration::count; ++c)
            for (std::size_t outputs : {4u, 2u})
            {
                SCOPED_TRACE(testing::Message() << SoundPatch::instructionSetOf(vectorCopy)
                                                << ", configuration " << c << ", outputs " << outputs);
                std::vector<double> rendered[2][4];
                for (int copy = 0; copy < 2; ++copy)
                {
                    patchtest::TestEngine engine;
                    patchtest::ReferenceConfiguration config(c);
                    config.install(engine).body().runCopy(copy == 1 ? simd::Copy::baseline : vectorCopy);
                    engine.outputCount = outputs;
                    std::size_t done = 0, nextEvent = 0;
                    for (int b = 0; done < 12000; ++b)
                    {
                        const std::size_t n =
                            std::min<std::size_t>(patchtest::scriptBlockSizes[b % 6], 12000 - done);
                        patchtest::sendScriptEvents(engine, done, n, nextEvent);
                        engine.block(n);
                        for (std::size_t k = 0; k < outputs; ++k)
                            rendered[copy][k].insert(rendered[copy][k].end(), engine.channels[k].begin(),
                                                     engine.channels[k].begin() +
                                                         static_cast<std::ptrdiff_t>(n));
                        done += n;
                    }
                }
                for (std::size_t k = 0; k < outputs; ++k)
                    for (std::size_t i = 0; i < rendered[0][k].size(); ++i)
                        ASSERT_EQ(bits(rendered[0][k][i]), bits(rendered[1][k][i]))
                            << "output " << k << ", sample " << i;
            }
}
#endif
