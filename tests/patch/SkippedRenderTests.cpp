// What the patch leaves undone when nothing hears or shows it: the scope
// voices while the oscilloscope's outputs are not asked for. What is heard
// stays the same to the bit; the scope starts from rest when asked for again.

#include "ReferenceConfigurations.h"

#include <gtest/gtest.h>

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
