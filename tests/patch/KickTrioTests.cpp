// The kick's oscillator lanes: the block form reads silence where it has
// no table and gives the same sound whichever way its delay lines are laid
// out.

#include "PatchTestSupport.h"
#include "patch/KickTrio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

using namespace ORVA;
using patchtest::bits;
using simd::Vec4;

namespace
{

// A held note through the block form of the kick, with its outputs.
struct KickRun
{
    static constexpr int n = 6000;
    std::vector<double> pitch = std::vector<double>(n, 40.0), gate = std::vector<double>(n, 100.0);
    std::vector<double> e1, e2 = std::vector<double>(n, 0.3), e4 = std::vector<double>(n, 0.2),
                            e5 = std::vector<double>(n, 1.0);
    std::vector<double> outputs[7];
    std::vector<double> lines[KickTrio::oscillators];

    KickRun()
    {
        for (int i = 0; i < n; ++i)
            e1.push_back(std::exp(-i / 400.0));
        for (std::vector<double>& o : outputs)
            o.assign(n, -1.0);
    }

    // Delay lines of the given lengths (powers of two), written from start.
    void run(KickTrio& kick, const FloatTableView& table, const std::size_t (&lengths)[KickTrio::oscillators],
             const std::size_t (&start)[KickTrio::oscillators])
    {
        for (int j = 0; j < KickTrio::oscillators; ++j)
        {
            lines[j].assign(lengths[j], 0.0);
            kick.delay[j] =
                DelayLineView{lines[j].data(), lengths[j], lengths[j] - 1, 44100, start[j], start[j]};
        }
        VoiceParameters p;
        p.p4Buzz = 0.6;
        p.t5FmDepth = 0.4;
        p.stereoWidth = 0.8;
        const KickInputs in{pitch.data(), gate.data(), e1.data(), e2.data(), e4.data(), e5.data()};
        const KickOutputs out{outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data(),
                              outputs[4].data(), outputs[5].data(), outputs[6].data()};
        kick.process(p, table, 44100.0, in, out, n);
    }
};

TEST(PatchKickLanes, DelayLinesOutOfStepSoundTheSame)
{
    std::vector<float> samples(4 * 1024);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(0.3 * std::sin(2.0 * dsp::pi * static_cast<double>(i % 1024) / 1024.0) *
                               (1.0 + static_cast<double>(i / 1024)));
    const FloatTableView table{samples.data(), samples.size(), 1};

    KickRun inStep, outOfStep;
    KickTrio a, b;
    inStep.run(a, table, {65536, 65536, 65536}, {0, 0, 0});
    // Other lengths and write positions: every line still delays by 100.
    outOfStep.run(b, table, {65536, 131072, 65536}, {0, 7, 65000});
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < KickRun::n; ++i)
            ASSERT_EQ(bits(inStep.outputs[k][i]), bits(outOfStep.outputs[k][i])) << k << " " << i;
    // The buzz reached the outputs (the comparison is not of silence).
    double peak = 0.0;
    for (double v : inStep.outputs[0])
        peak = std::fmax(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1);
    // Each line moved on by one per sample.
    const std::size_t starts[3] = {0, 7, 65000};
    for (int j = 0; j < KickTrio::oscillators; ++j)
    {
        EXPECT_EQ((starts[j] + KickRun::n) & b.delay[j].mask, b.delay[j].writeIndex) << j;
        EXPECT_EQ((starts[j] + KickRun::n - 1) & b.delay[j].mask, b.delay[j].lastWrite) << j;
    }
}

TEST(PatchKickLanes, AbsentTableReadsAsZeros)
{
    // A table of zeros as long as the absent ones claim to be.
    std::vector<float> zeros(2048, 0.0f);
    KickRun reference;
    KickTrio referenceKick;
    reference.run(referenceKick, FloatTableView{zeros.data(), zeros.size(), 1}, {65536, 65536, 65536},
                  {0, 0, 0});

    float one = 1.0f;
    const FloatTableView absent[] = {{nullptr, 2048, 1}, {&one, 0, 1}, {&one, 2048, 0}};
    for (const FloatTableView& view : absent)
    {
        KickRun run;
        KickTrio kick;
        run.run(kick, view, {65536, 65536, 65536}, {0, 0, 0});
        for (int k = 0; k < 7; ++k)
            for (int i = 0; i < KickRun::n; ++i)
                ASSERT_EQ(bits(reference.outputs[k][i]), bits(run.outputs[k][i])) << k << " " << i;
    }
}

} // namespace
