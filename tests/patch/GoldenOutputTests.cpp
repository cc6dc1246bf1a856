// Pins the rendered output of the whole sound patch over a spread of
// configurations: every layer mode, three sample rates, uneven block sizes,
// moving envelope tables, overlapping notes, a pitch bend and releases. Any
// change to the signal path that alters a value shows up here.
//
// One configuration cannot be pinned to the digit: the "FM" layer with
// detune feeds its sine back into its own phase with a loop gain far above
// one, so a difference in the last bit of a sine grows tenfold per sample
// and the layer's samples soon depend on nothing but rounding. For it the
// test pins the scope sync exactly and the level of the other outputs; the
// same mode without detune (no feedback) is pinned exactly as a further
// configuration.

#include "ReferenceConfigurations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace ORVA;
using namespace patchtest;

namespace
{

struct Digest
{
    double sum[4];
    double sumSquares[4];
    double at[4][4]; // channel, probe
};

constexpr std::size_t probes[4] = {1234, 4321, 8009, 11999};
constexpr std::size_t totalSamples = 12000;

Digest render(int configuration)
{
    TestEngine engine;
    ReferenceConfiguration config(configuration);
    config.install(engine);

    std::vector<double> out[4];
    std::size_t done = 0, nextEvent = 0, blockIndex = 0;
    while (done < totalSamples)
    {
        std::size_t n = scriptBlockSizes[blockIndex++ % 6];
        if (n > totalSamples - done)
            n = totalSamples - done;
        sendScriptEvents(engine, done, n, nextEvent);
        if (blockIndex % 7 == 3)
            config.display().samples[0] = 99.0f;
        engine.block(n);
        for (int c = 0; c < 4; ++c)
            out[c].insert(out[c].end(), engine.channels[c].begin(), engine.channels[c].begin() + n);
        done += n;
    }

    Digest d{};
    for (int c = 0; c < 4; ++c)
    {
        for (double v : out[c])
        {
            d.sum[c] += v;
            d.sumSquares[c] += v * v;
        }
        for (int p = 0; p < 4; ++p)
            d.at[c][p] = out[c][probes[p]];
    }
    return d;
}

// Recorded figures: per configuration (the twelve modes, then "FM" without
// detune), per channel {sum, sum of squares, the probes}.
constexpr int configurations = ReferenceConfiguration::count;
const double golden[configurations][4][6] = {
#include "GoldenOutputTable.inc"
};

void expectClose(double expected, double actual, const char* what)
{
    EXPECT_NEAR(expected, actual, 1e-9 * (1.0 + std::fabs(expected))) << what;
}

} // namespace

TEST(PatchGoldenOutput, EveryLayerModeRendersTheRecordedSignals)
{
    const bool print = std::getenv("GORVANTH_PRINT_GOLDEN") != nullptr;
    for (int configuration = 0; configuration < configurations; ++configuration)
    {
        SCOPED_TRACE(configuration);
        const Digest d = render(configuration);
        if (print)
            std::printf("    {\n");
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE(c);
            const double row[6] = {d.sum[c], d.sumSquares[c], d.at[c][0], d.at[c][1], d.at[c][2], d.at[c][3]};
            if (print)
                std::printf("        {%.17g, %.17g, %.17g, %.17g, %.17g, %.17g},\n", row[0], row[1], row[2],
                            row[3], row[4], row[5]);
            const char* names[6] = {"sum", "sum of squares", "probe 0", "probe 1", "probe 2", "probe 3"};
            if (ReferenceConfiguration(configuration).chaotic() && c < 3)
            {
                // The level: within 5 percent.
                EXPECT_NEAR(golden[configuration][c][1], row[1], 0.05 * golden[configuration][c][1])
                    << names[1];
                continue;
            }
            for (int k = 0; k < 6; ++k)
                expectClose(golden[configuration][c][k], row[k], names[k]);
        }
        if (print)
            std::printf("    },\n");
    }
}
