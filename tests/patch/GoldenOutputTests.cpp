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

#include "PatchTestSupport.h"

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

Digest render(int mode, bool withoutDetune)
{
    const double rates[3] = {48000.0, 44100.0, 96000.0};
    const double rate = rates[mode % 3];
    TestEngine engine;
    orvamatic& patch = engine.install(rate, 1024);

    // Wavetables of four frames whose harmonics move from frame to frame.
    const double framesizes[3] = {2048.0, 1024.0, 512.0};
    const std::size_t fs = static_cast<std::size_t>(framesizes[mode % 3]);
    AttachedBuffer tables[27];
    for (DataRefIndex t = 0; t < 27; ++t)
    {
        tables[t].attach(patch, engine, t, 4 * fs);
        for (std::size_t i = 0; i < 4 * fs; ++i)
        {
            const double frame = static_cast<double>(i / fs);
            const double ph = 6.283185307179586 * static_cast<double>(i % fs) / static_cast<double>(fs);
            tables[t].samples[i] = static_cast<float>(0.6 * std::sin(ph) + 0.1 * frame * std::sin(3.0 * ph) +
                                                      0.05 * (t % 5) * std::cos(5.0 * ph));
        }
    }
    // Envelope tables with distinct smooth shapes; the drive's (E3) small so
    // that the drives are not saturated throughout.
    const DataRefIndex envRefs[8] = {31, 33, 38, 36, 32, 30, 35, 34};
    AttachedBuffer envelopes[8];
    for (int k = 0; k < 8; ++k)
    {
        envelopes[k].attach(patch, engine, envRefs[k], 2000);
        for (std::size_t i = 0; i < 2000; ++i)
        {
            const double x = static_cast<double>(i) / 1999.0;
            const double shape = 0.5 + 0.45 * std::cos(3.0 * x * (k + 1) + 0.7 * k) * (1.0 - 0.5 * x);
            envelopes[k].samples[i] = static_cast<float>(k == 2 ? 0.02 * shape : shape);
            if (k == 5 && withoutDetune)
                envelopes[k].samples[i] = 0.0f;
        }
    }
    AttachedBuffer meters, display;
    meters.attach(patch, engine, 37, 9);
    display.attach(patch, engine, 40, 512);
    engine.block(16);

    const double m = static_cast<double>(mode);
    const std::pair<ParameterIndex, double> settings[] = {
        {PatchParams::layer_mode, m},
        {PatchParams::attack_time, 40.0 + 20.0 * m},
        {PatchParams::decay_time, 300.0 - 10.0 * m},
        {PatchParams::decay_crosspoint, 0.3},
        {PatchParams::framesize, framesizes[mode % 3]},
        {PatchParams::legato, static_cast<double>(mode % 3)},
        {PatchParams::smooth, 1.5 * (mode % 4)},
        {PatchParams::reset_oscillators, static_cast<double>(mode % 2)},
        {PatchParams::velocity_depth, 0.6},
        {PatchParams::p1_punch, 0.4 + 0.04 * m},
        {PatchParams::t1_pitch, -3.0 + 0.5 * m},
        {PatchParams::stereo_mode, mode % 5 == 4 ? 0.0 : 1.0},
        {PatchParams::stereo_width, m / 11.0},
        {PatchParams::master_pitch, mode % 4 == 1 ? 2.0 : 0.0},
        {PatchParams::master_volume, 0.8},
        {PatchParams::p2_wt_pos, 0.1 + 0.07 * m},
        {PatchParams::glide, 0.05 * (mode % 3)},
        {PatchParams::p3_drive, 0.05 * (mode % 7)},
        {PatchParams::velocity_dest, static_cast<double>(mode % 10)},
        {PatchParams::t3_filter, 0.3 + 0.05 * m},
        {PatchParams::t4_buzz_filter, 0.9 - 0.06 * m},
        {PatchParams::static_seed, 0.37},
        {PatchParams::noise_seed, 0.11 + 0.02 * m},
        {PatchParams::p4_buzz, 0.05 * m},
        {PatchParams::p5_level, 0.9},
        {PatchParams::pitchbend_range, 2.0 + (mode % 5)},
        {PatchParams::l2_filter, 0.2 + 0.06 * m},
        {PatchParams::layer_level, 0.3 + 0.03 * m},
        {PatchParams::t5_fm_depth, 0.07 * m},
        {PatchParams::t2_select_buffer, static_cast<double>((3 * mode) % 27)},
        {PatchParams::velocity_vol, 0.25},
        {PatchParams::l1_detune, withoutDetune ? 0.0 : 0.15 + 0.05 * m},
    };
    for (const auto& s : settings)
        patch.setParameterValue(s.first, s.second, engine.now);

    // Notes, an overlapping second note, a bend, releases and a late note.
    const std::size_t blocks[6] = {64, 37, 512, 1, 200, 1024};
    struct Event
    {
        std::size_t at;
        std::vector<MidiByte> bytes;
    };
    const Event events[] = {
        {50, {0x90, 48, 110}},    {3000, {0xE0, 0x00, 0x50}}, {5000, {0x90, 55, 70}},
        {7000, {0x80, 48, 0}},    {8000, {0xE0, 0x00, 0x30}}, {9000, {0x80, 55, 0}},
        {10000, {0x90, 36, 127}},
    };
    std::vector<double> out[4];
    std::size_t done = 0, nextEvent = 0, blockIndex = 0;
    while (done < totalSamples)
    {
        std::size_t n = blocks[blockIndex++ % 6];
        if (n > totalSamples - done)
            n = totalSamples - done;
        for (; nextEvent < sizeof(events) / sizeof(events[0]) && events[nextEvent].at < done + n; ++nextEvent)
            engine.midiAtSample(events[nextEvent].at - done, events[nextEvent].bytes);
        if (blockIndex % 7 == 3)
            display.samples[0] = 99.0f;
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
constexpr int configurations = 13;
constexpr int chaoticConfiguration = 11;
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
        const bool withoutDetune = configuration == 12;
        const Digest d = render(withoutDetune ? 11 : configuration, withoutDetune);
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
            if (configuration == chaoticConfiguration && c < 3)
            {
                // The level: within 5 percent.
                EXPECT_NEAR(golden[configuration][c][1], row[1], 0.05 * golden[configuration][c][1]) << names[1];
                continue;
            }
            for (int k = 0; k < 6; ++k)
                expectClose(golden[configuration][c][k], row[k], names[k]);
        }
        if (print)
            std::printf("    },\n");
    }
}
