// What the patch leaves undone when nothing hears or shows it: the scope
// voices while the oscilloscope's outputs are not asked for. What is heard
// stays the same to the bit; the scope starts from rest when asked for again.

#include "ReferenceConfigurations.h"
#include "support/ParallelJobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ORVA;
using namespace patchtest;

namespace
{

// Notes, an overlapping second note, a bend, releases and a late note, in
// blocks of uneven length; outputsFor(block) tells how many outputs each
// block asks for, afterBlock(n) looks at each block. Collects all four
// channels (the ones not asked for as 0).
void play(TestEngine& engine, const std::function<std::size_t(int)>& outputsFor,
          std::vector<double> (&out)[4], const std::function<void(std::size_t)>& afterBlock = nullptr)
{
    std::size_t done = 0, nextEvent = 0;
    for (int b = 0; done < 12000; ++b)
    {
        const std::size_t n = std::min<std::size_t>(scriptBlockSizes[b % 6], 12000 - done);
        sendScriptEvents(engine, done, n, nextEvent);
        engine.outputCount = outputsFor(b);
        engine.block(n);
        if (afterBlock)
            afterBlock(n);
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t i = 0; i < n; ++i)
                out[c].push_back(c < engine.outputCount ? engine.channels[c][i] : 0.0);
        done += n;
    }
}

std::size_t firstDifference(const std::vector<double>& a, const std::vector<double>& b, std::size_t from = 0)
{
    for (std::size_t i = from; i < a.size() && i < b.size(); ++i)
        if (bits(a[i]) != bits(b[i]))
            return i;
    return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

} // namespace

// Every reference configuration with and without the oscilloscope's outputs:
// the left and right outputs bit for bit the same.
TEST(SkippedRenders, WithoutTheOscilloscopesOutputsTheSoundStaysTheSame)
{
    for (int c = 0; c < ReferenceConfiguration::count; ++c)
    {
        SCOPED_TRACE(c);
        std::vector<double> withScope[4], without[4];
        for (bool scope : {true, false})
        {
            TestEngine engine;
            ReferenceConfiguration config(c);
            config.install(engine);
            play(
                engine, [&](int) { return scope ? 4 : 2; }, scope ? withScope : without);
        }
        EXPECT_EQ(SIZE_MAX, firstDifference(withScope[0], without[0]));
        EXPECT_EQ(SIZE_MAX, firstDifference(withScope[1], without[1]));
    }
}

// Two patches that showed the oscilloscope at different times (one from the
// start, one never) ask for it again at the same block: from there on its
// signals are the same to the bit, as after a reset; the sound never moved.
TEST(SkippedRenders, TheScopeStartsFromRestWhenAskedForAgain)
{
    const int resumeBlock = 14; // well into the first note
    std::size_t from = 0;
    for (int b = 0; b < resumeBlock; ++b)
        from += scriptBlockSizes[b % 6];
    for (int c : {0, 4, 7, 10, 11})
    {
        SCOPED_TRACE(c);
        std::vector<double> shownEarly[4], shownLate[4];
        for (bool early : {true, false})
        {
            TestEngine engine;
            ReferenceConfiguration config(c);
            config.install(engine);
            play(
                engine, [&](int b) { return b == resumeBlock - 1 || (!early && b < resumeBlock) ? 2 : 4; },
                early ? shownEarly : shownLate);
        }
        EXPECT_EQ(SIZE_MAX, firstDifference(shownEarly[2], shownLate[2], from));
        EXPECT_EQ(SIZE_MAX, firstDifference(shownEarly[3], shownLate[3], from));
        EXPECT_EQ(SIZE_MAX, firstDifference(shownEarly[0], shownLate[0]));
        // The scope sync starts again at phase 0: -sin of one step, a small negative value.
        EXPECT_LT(shownLate[3][from], 0.0);
        EXPECT_GT(shownLate[3][from], -0.1);
    }
}

// With the width at 0 throughout a block, the right output is the left one
// plus 0 (the sign of a zero aside, the same number), whatever the alternate
// render holds: the patch need not render it. Checked on every reference
// configuration with the width at 0, and on one whose width moves between 0
// and 1.
TEST(SkippedRenders, WithTheWidthAtZeroTheRightOutputIsTheLeftOne)
{
    int checkedBlocks = 0;
    for (int c = 0; c <= ReferenceConfiguration::count; ++c)
    {
        SCOPED_TRACE(c);
        const bool moving = c == ReferenceConfiguration::count;
        TestEngine engine;
        ReferenceConfiguration config(moving ? 4 : c);
        orvamatic& patch = config.install(engine);
        patch.setParameterValue(PatchParams::stereo_width, 0.0, engine.now);
        std::vector<double> out[4];
        play(
            engine,
            [&](int b)
            {
                if (moving && b % 9 == 4)
                    patch.setParameterValue(PatchParams::stereo_width, b % 2 == 0 ? 0.0 : 0.7, engine.now);
                return 4;
            },
            out,
            [&](std::size_t n)
            {
                const double* widthMix = patch.body().signal(SoundPatch::sigWidthMix);
                for (std::size_t i = 0; i < n; ++i)
                    if (widthMix[i] != 0.0)
                        return;
                ++checkedBlocks;
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(bits(engine.channels[0][i] + 0.0), bits(engine.channels[1][i])) << i;
            });
    }
    EXPECT_GT(checkedBlocks, 13 * 20);
}

// The alternate render (the right output's other half) runs in every block,
// also while the width is 0: where the width leaves 0 the right output is
// what running it throughout gives. Two instances of each configuration
// play the same notes with the width at 0 and then raised, in blocks of 512
// and of 64 (the ways through a block differ, the sound does not): every
// output the same to the bit, before and after the width leaves 0.
TEST(SkippedRenders, TheAlternateRenderRunsOnWhileTheWidthIsZero)
{
    for (int c : {0, 3, 6, 9, 12})
    {
        SCOPED_TRACE(c);
        std::vector<double> out[2][4];
        for (int way = 0; way < 2; ++way)
        {
            const std::size_t blockSize = way == 0 ? 512 : 64;
            TestEngine engine;
            ReferenceConfiguration config(c);
            orvamatic& patch = config.install(engine);
            patch.setParameterValue(PatchParams::stereo_width, 0.0, engine.now);
            engine.block(512);
            engine.midiAtSample(0, {0x90, 48, 110});
            engine.run(8192, blockSize, out[way]);
            // The width leaves 0 while the note sounds, and again after a
            // second note.
            patch.setParameterValue(PatchParams::stereo_width, 0.8, engine.now);
            engine.run(4096, blockSize, out[way]);
            patch.setParameterValue(PatchParams::stereo_width, 0.0, engine.now);
            engine.midiAtSample(0, {0x90, 55, 90});
            engine.run(8192, blockSize, out[way]);
            patch.setParameterValue(PatchParams::stereo_width, 0.3, engine.now);
            engine.run(8192, blockSize, out[way]);
        }
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(SIZE_MAX, firstDifference(out[0][k], out[1][k])) << "output " << k;
        EXPECT_GT(peak(out[0][1], 0), 0.01);
    }
}

// A note, its tail and more than a second of quiet, then what wakes the
// instance: a second note, an envelope drawn anew (back to holding its level
// at its end), the master volume raised on an envelope held at its end (the
// quiet was the volume's), and a second note after parameters moved during
// the rest with the slowest smoothing, or after pitch bends during the rest
// (one with the bend range at 0, given back mid-way through the bend's ramp).
// Three instances: one that rests, one
// whose stages run on through the quiet and whose generators are reset
// wherever the first one rested, and one that runs on untouched. The quiet
// within -100 dBFS of each other; from the last waking on the first two the
// same to the bit (the smoothers and velocity latches moved through the rest
// as through the quiet), and as loud as the untouched one. In blocks of
// uneven length; with the oscilloscope's outputs asked for the instance never
// rests (the scope's sync sine runs on), nor while its quiet holds an offset
// of -100 dBFS or more.
TEST(SkippedRenders, ANoteAfterTheRestSoundsAsAfterTheSameQuiet)
{
    enum Cause
    {
        note,
        envelope,
        volume,
        movedWhileResting,
        bentWhileResting,
        bentWithoutRange
    };
    struct Run
    {
        int configuration;
        Cause cause;
        std::size_t outputs;
    };
    std::vector<Run> runs;
    for (int c = 0; c < ReferenceConfiguration::count; ++c)
        runs.push_back({c, note, 2});
    for (int c : {0, 3, 7, 11})
        for (Run r : {Run{c, envelope, 2}, Run{c, volume, 2}, Run{c, note, 4}, Run{c, movedWhileResting, 2},
                      Run{c, bentWhileResting, 2}, Run{c, bentWithoutRange, 2}})
            runs.push_back(r);

    const std::size_t blocks[6] = {64, 37, 512, 1, 200, 1024};
    testsupport::forEachInParallel(
        runs.size(),
        [&](std::size_t r)
        {
            const Run& run = runs[r];
            SCOPED_TRACE(testing::Message() << "configuration " << run.configuration << ", cause "
                                            << run.cause << ", outputs " << run.outputs);
            enum Instance
            {
                resting,
                resetWhereItRested,
                untouched
            };
            std::vector<double> out[3][4];
            std::vector<bool> restedBefore;
            std::size_t wakeBlock = 0, restingBlocks = 0;
            for (Instance instance : {resting, resetWhereItRested, untouched})
            {
                TestEngine engine;
                ReferenceConfiguration config(run.configuration);
                orvamatic& patch = config.install(engine);
                config.fadeEnvelopes(run.cause != volume);
                if (run.cause == volume)
                    patch.setParameterValue(PatchParams::master_volume, 0.0, engine.now);
                if (run.cause == movedWhileResting)
                    patch.setParameterValue(PatchParams::smooth, 20.0, engine.now);
                const double range = patch.body().parameter(PatchParams::pitchbend_range);
                if (run.cause == bentWithoutRange)
                    patch.setParameterValue(PatchParams::pitchbend_range, 0.0, engine.now);
                patch.body().allowIdleRest(instance == resting);
                engine.outputCount = run.outputs;
                const double rate = config.sampleRate();
                const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
                const std::size_t wakeAt = at(2.0), length = at(2.15);
                engine.midiAtSample(100, {0x90, 48, 110});
                std::size_t done = 0;
                for (int b = 0; done < length; ++b)
                {
                    const std::size_t n = std::min<std::size_t>(blocks[b % 6], length - done);
                    const auto within = [&](std::size_t sample)
                    { return done <= sample && sample < done + n; };
                    if (instance == resting)
                        restedBefore.push_back(patch.body().resting());
                    else if (instance == resetWhereItRested && restedBefore[b])
                        patch.body().resetGenerators();
                    if (within(at(0.3)))
                        engine.midiAtSample(at(0.3) - done, {0x80, 48, 0});
                    if (run.cause == movedWhileResting && within(at(1.5)))
                        patch.setParameterValue(PatchParams::p5_level, 0.4, engine.now);
                    if (run.cause == movedWhileResting && within(at(1.99)))
                    {
                        patch.setParameterValue(PatchParams::p5_level, 1.0, engine.now);
                        patch.setParameterValue(PatchParams::layer_level, 0.9, engine.now);
                    }
                    // Pitch bends reach a resting instance between blocks in which
                    // nothing arrives.
                    if (run.cause == bentWhileResting && within(at(1.5)))
                        engine.midiAtSample(at(1.5) - done, {0xE0, 0, 100});
                    if (run.cause == bentWhileResting && within(at(1.8)))
                        engine.midiAtSample(at(1.8) - done, {0xE0, 0, 30});
                    // A bend without a range moves nothing heard until the range comes back, mid-way
                    // through the bend's ramp.
                    if (run.cause == bentWithoutRange && within(at(1.98)))
                        engine.midiAtSample(at(1.98) - done, {0xE0, 0, 100});
                    if (run.cause == bentWithoutRange && within(at(1.995)))
                        patch.setParameterValue(PatchParams::pitchbend_range, range, engine.now);
                    if (within(wakeAt))
                    {
                        wakeBlock = done;
                        if (run.cause == note || run.cause == movedWhileResting ||
                            run.cause == bentWhileResting || run.cause == bentWithoutRange)
                            engine.midiAtSample(wakeAt - done, {0x90, 55, 90});
                        else if (run.cause == envelope)
                            config.fadeEnvelopes(false);
                        else
                            patch.setParameterValue(PatchParams::master_volume, 0.8, engine.now);
                    }
                    engine.block(n);
                    if (instance == resting && patch.body().resting())
                        ++restingBlocks;
                    for (std::size_t k = 0; k < 4; ++k)
                        for (std::size_t i = 0; i < n; ++i)
                            out[instance][k].push_back(k < run.outputs ? engine.channels[k][i] : 0.0);
                    done += n;
                }
            }
            // It rests unless its quiet (the last half second before waking)
            // stays at -100 dBFS or above, on the heard outputs or, when asked
            // for, the oscilloscope's trace.
            double quiet = 0.0;
            for (std::size_t k = 0; k < std::min<std::size_t>(run.outputs, 3); ++k)
                for (std::size_t i = wakeBlock - wakeBlock / 6; i < wakeBlock; ++i)
                    quiet = std::max(quiet, std::fabs(out[untouched][k][i]));
            if (quiet >= 1e-5)
                EXPECT_EQ(0u, restingBlocks);
            else
                EXPECT_GT(restingBlocks, 10u);
            for (std::size_t k = 0; k < 4; ++k)
            {
                SCOPED_TRACE(k);
                // The oscilloscope's sync, a free-running sine, only places the
                // trace: it is silent with the rest, and the trace is flat then.
                for (std::size_t i = 0; i < wakeBlock && k != 3; ++i)
                {
                    ASSERT_LT(std::fabs(out[resting][k][i] - out[untouched][k][i]), 1e-5) << i;
                    ASSERT_LT(std::fabs(out[resetWhereItRested][k][i] - out[untouched][k][i]), 1e-5) << i;
                }
                EXPECT_EQ(SIZE_MAX, firstDifference(out[resting][k], out[resetWhereItRested][k], wakeBlock));
            }
            double peak[3] = {};
            for (int instance : {resting, untouched})
                for (std::size_t i = wakeBlock; i < out[instance][0].size(); ++i)
                    peak[instance] = std::max(peak[instance], std::fabs(out[instance][0][i]));
            EXPECT_GT(peak[resting], 1e-3);
            EXPECT_NEAR(0.0, 20.0 * std::log10(peak[resting] / peak[untouched]), 3.0);
        });
}

// Steady stages take a short way through blocks without events: every
// reference configuration, with and without glissando and the constant
// glide mode, sounds the same to the bit as with every stage going sample by
// sample.
TEST(SkippedRenders, TheShortWaysThroughSteadyBlocksKeepTheSound)
{
    for (int c = 0; c < ReferenceConfiguration::count; ++c)
    {
        SCOPED_TRACE(c);
        std::vector<double> quick[4], full[4];
        for (bool quiet : {true, false})
        {
            TestEngine engine;
            ReferenceConfiguration config(c);
            orvamatic& patch = config.install(engine);
            patch.setParameterValue(PatchParams::portamento_glissando, c % 2, engine.now);
            patch.setParameterValue(PatchParams::portamento_mode, (c / 2) % 2, engine.now);
            patch.body().allowQuietPaths(quiet);
            play(
                engine, [&](int) { return 2; }, quiet ? quick : full);
        }
        EXPECT_EQ(SIZE_MAX, firstDifference(quick[0], full[0]));
        EXPECT_EQ(SIZE_MAX, firstDifference(quick[1], full[1]));
    }
}
