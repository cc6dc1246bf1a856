// The stages' filters side by side in the bank: each filter gives the bits of
// its plain one-filter form whichever lane it has and whatever filters share
// its quad, also next to one fed with infinity; a filter whose stage has no
// sample stands still.

#include "PatchTestSupport.h"
#include "patch/FilterBank.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#pragma GCC diagnostic ignored "-Wpsabi"

using namespace ORVA;
using patchtest::bits;

namespace
{

// One filter the plain way: the solve, its conditioned input, the stages.
struct PlainFilter
{
    // The share of the output taken back from the input: the ladder is fed x - k * y, so k = 0
    // means no feedback.
    double k = 1.0;
    bool normalised = true;
    LadderCoefficients c;
    SaturatingLadder ladder;
    NormalisedDcClip conditioner;

    // The output is solved first, from the input and the state the previous sample left, so the
    // feedback has no sample of delay. Only then is the ladder's input known and the state moved
    // on; advancing earlier would change the sum that the solve reads.
    double process(double x)
    {
        // The solve takes the reciprocal of k as well; at k = 0 it is passed as 0, which keeps an
        // infinity out of the arithmetic.
        const double y = SaturatingLadder::solve(x, ladder.stateSum(c), k, k == 0.0 ? 0.0 : 1.0 / k, c);
        const double u = x - k * y;
        double x1;
        if (normalised)
            x1 = conditioner.process(u);
        else
        {
            // The running value tends to 0.0009999998088378915 / 0.001, about 0.99999981. That is
            // also the output factor of the next line, and the factor inside the tanh is its
            // reciprocal.
            conditioner.nb = 0.999 * conditioner.nb + 0.0009999998088378915;
            x1 = 0.9999998088378906 * dsp::clampd(dsp::tanhP7(1.000000191162146 * u), -1.0, 1.0);
        }
        ladder.advance(x1, c);
        return y;
    }
};

// A filter's state at home in a stage, lane `lane` of four.
struct Home
{
    // The bank is handed pointers to these members, so a home has to stay in place while a bank
    // uses it.
    simd::LadderQuad ladder;
    simd::Vec4 dcInput = simd::splat(0.0), dcOutput = simd::splat(0.0), nb = simd::splat(0.0);
};

struct Case
{
    double k, cutoff, scale;
    bool normalised;
};

// Nine filters cannot fit in two quads. Both conditionings occur, and the last case has k = 0 for
// the guarded reciprocal.
const Case cases[9] = {
    {0.20000000298023224, 0.05, 0.3, true},
    {0.20000000298023224, 0.4, 2.0, true},
    {0.5, 0.02, 0.8, true},
    {3.0, 0.3, 0.5, true},
    {0.5, 1.2, 4.0, true},
    {1.0, 0.3, 0.7, true},
    {1.0, 0.9, 3.0, false},
    {1.0, 0.1, 40.0, false},
    {0.0, 0.2, 0.5, true},
};

// A sine whose frequency climbs towards 0.001 * (filter + 3) radians per sample, plus a spike of
// the case's scale every 17 + filter samples: filter 0 has spikes at 0, 17, 34. It depends on its
// arguments alone, so the plain filter and the bank get identical samples.
double input(int filter, int i)
{
    return cases[filter].scale * std::sin(0.001 * (filter + 3) * i * i / (i + 50.0)) +
           (i % (17 + filter) == 0 ? cases[filter].scale : 0.0);
}

} // namespace

TEST(PatchFilterBank, EachFilterGivesItsPlainBitsWhicheverLaneAndNeighbours)
{
    constexpr int samples = 3000;
    std::vector<double> expected[9];
    for (int f = 0; f < 9; ++f)
    {
        PlainFilter plain;
        plain.k = cases[f].k;
        plain.normalised = cases[f].normalised;
        plain.c.setNormalisedCutoff(cases[f].cutoff);
        for (int i = 0; i < samples; ++i)
            expected[f].push_back(plain.process(input(f, i)));
    }

    // The nine together in order, reversed, and each alone; then one filter
    // beside one fed with infinity.
    const std::vector<std::vector<int>> layouts = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                                   {8, 7, 6, 5, 4, 3, 2, 1, 0},
                                                   {0},
                                                   {1},
                                                   {2},
                                                   {3},
                                                   {4},
                                                   {5},
                                                   {6},
                                                   {7},
                                                   {8}};
    for (const auto& layout : layouts)
    {
        // Fresh homes for each layout, since the expected values were also computed from a fresh
        // state.
        Home homes[9];
        FilterBank bank;
        // Indexed by filter number, not by position in the layout; only the entries of filters in
        // the layout are set and read.
        int lane[9];
        for (std::size_t j = 0; j < layout.size(); ++j)
        {
            const Case& c = cases[layout[j]];
            LadderCoefficients coefficients;
            coefficients.setNormalisedCutoff(c.cutoff);
            Home& h = homes[layout[j]];
            // Each filter lives in lane 1 of its own home, while the lane returned by add is its
            // place in the bank; the two are independent.
            lane[layout[j]] = bank.add(FilterBank::Home{&h.ladder, &h.dcInput, &h.dcOutput, &h.nb, 1}, c.k,
                                       c.k == 0.0 ? 0.0 : 1.0 / c.k,
                                       c.normalised ? FilterBank::Conditioning::normalised
                                                    : FilterBank::Conditioning::scaled,
                                       coefficients);
        }
        for (int i = 0; i < samples; ++i)
        {
            // One step moves all the filters, so every input must be in place before it.
            for (int f : layout)
                bank.x[lane[f]] = input(f, i);
            bank.step();
            for (int f : layout)
                ASSERT_EQ(bits(expected[f][i]), bits(bank.y[lane[f]])) << "filter " << f << " sample " << i;
        }
    }

    Home h, wild;
    FilterBank bank;
    LadderCoefficients coefficients;
    coefficients.setNormalisedCutoff(cases[3].cutoff);
    const int calm = bank.add(FilterBank::Home{&h.ladder, &h.dcInput, &h.dcOutput, &h.nb, 0}, cases[3].k,
                              1.0 / cases[3].k, FilterBank::Conditioning::normalised, coefficients);
    const int loud = bank.add(FilterBank::Home{&wild.ladder, &wild.dcInput, &wild.dcOutput, &wild.nb, 0}, 1.0,
                              1.0, FilterBank::Conditioning::scaled, coefficients);
    for (int i = 0; i < samples; ++i)
    {
        bank.x[calm] = input(3, i);
        // Infinity and NaN alternate; only the calm filter's output is compared.
        bank.x[loud] = i % 2 == 0 ? std::numeric_limits<double>::infinity() : std::nan("");
        bank.step();
        ASSERT_EQ(bits(expected[3][i]), bits(bank.y[calm])) << i;
    }
}

TEST(PatchFilterBank, AFilterWhoseStageHasNoSampleStandsStillAndGoesHome)
{
    // The values set below are exact in binary, so they can be compared for equality afterwards.
    Home a, b;
    a.ladder.s1[2] = 0.25;
    a.dcOutput[2] = 0.125;
    a.nb[2] = 0.5;
    FilterBank bank;
    LadderCoefficients c;
    c.setNormalisedCutoff(0.3);
    const int first = bank.add(FilterBank::Home{&a.ladder, &a.dcInput, &a.dcOutput, &a.nb, 2}, 0.5, 2.0,
                               FilterBank::Conditioning::normalised, c);
    const int second = bank.add(FilterBank::Home{&b.ladder, &b.dcInput, &b.dcOutput, &b.nb, 3}, 0.5, 2.0,
                                FilterBank::Conditioning::normalised, c);
    bank.x[first] = 1.0;
    bank.x[second] = 1.0;
    // One entry per bank lane, indexed by what add returned: 0 holds a filter still, 1 lets it
    // move.
    alignas(32) double moving[FilterBank::maxLanes] = {};
    moving[second] = 1.0;
    bank.step(moving);
    bank.step(moving);
    // The homes are read only after the bank has handed the states back.
    bank.takeHome();
    EXPECT_EQ(0.25, a.ladder.s1[2]);
    EXPECT_EQ(0.0, a.ladder.s2[2]);
    EXPECT_EQ(0.125, a.dcOutput[2]);
    EXPECT_EQ(0.5, a.nb[2]);
    EXPECT_NE(0.0, b.ladder.s1[3]) << "the moving one moved";
    EXPECT_EQ(0.0, b.ladder.s1[0]) << "other lanes of its home untouched";
}
