#pragma once

// The resonant low-pass filters of the stages (the kick's buzz filters, the
// layer's filters, the drives' filters: one per render that runs) side by
// side in shared lane arrays for one block, so that each sample's filters are
// solved, conditioned and advanced as one vector loop over as few quads of
// lanes as the running filters fill.
//
// Each stage keeps its filters' states in lanes of its own between blocks:
// add() copies a filter into the next free lane of the bank, takeHome()
// copies every filter back. During the block a stage writes its filters'
// inputs (x) before step() and reads the solved values (y) after it.
//
// Lane by lane every operation is that of the stages' own filter code in the
// same order, so a filter gives the same bits whichever lane it is in.

#include "patch/DspCommon.h"
#include "patch/LadderQuad.h"
#include "patch/Simd.h"

namespace ORVA
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

class alignas(32) FilterBank
{
public:
    static constexpr int maxLanes = 12;

    // How a filter conditions the input of its stages: a DC blocker with
    // the slowly settling normaliser, or a constant scale.
    enum class Conditioning
    {
        normalised,
        scaled
    };

    // Where a filter's state lives between blocks: lane `lane` of these.
    struct Home
    {
        simd::LadderQuad* ladder;
        simd::Vec4* dcInput;
        simd::Vec4* dcOutput;
        simd::Vec4* nb;
        int lane;
    };

    // No filters. Packed, each added filter takes the next lane; aligned,
    // every lane is given by the stage (a quad per stage, all three quads in
    // use).
    void clear(bool aligned = false)
    {
        count = 0;
        if (aligned)
            for (; count < maxLanes; ++count)
                idle(count);
    }

    // The filter at home for this block, in the next lane (packed) or in
    // lane `at` (aligned); answers its lane. k is its feedback (at least 0),
    // invK 1/k (0 for k = 0).
    int add(const Home& home, double k, double invK, Conditioning conditioning, const LadderCoefficients& c,
            int at = -1)
    {
        const int l = at < 0 ? count++ : at;
        homes[l] = home;
        s1[l] = home.ladder->s1[home.lane];
        s2[l] = home.ladder->s2[home.lane];
        s3[l] = home.ladder->s3[home.lane];
        s4[l] = home.ladder->s4[home.lane];
        dcInput[l] = (*home.dcInput)[home.lane];
        dcOutput[l] = (*home.dcOutput)[home.lane];
        nb[l] = (*home.nb)[home.lane];
        feedback[l] = k;
        inverseFeedback[l] = invK;
        normalised[l] = conditioning == Conditioning::normalised ? -1 : 0;
        setCoefficients(l, c);
        x[l] = 0.0;
        // The lanes after the last filter, up to the end of its quad, hold
        // a filter at rest with no input.
        for (int rest = count; rest % 4 != 0; ++rest)
            idle(rest);
        return l;
    }

    // Back to the stages, once the block's samples are done.
    void takeHome() const
    {
        for (int l = 0; l < count; ++l)
        {
            const Home& h = homes[l];
            if (h.ladder == nullptr)
                continue; // a lane at rest
            h.ladder->s1[h.lane] = s1[l];
            h.ladder->s2[h.lane] = s2[l];
            h.ladder->s3[h.lane] = s3[l];
            h.ladder->s4[h.lane] = s4[l];
            (*h.dcInput)[h.lane] = dcInput[l];
            (*h.dcOutput)[h.lane] = dcOutput[l];
            (*h.nb)[h.lane] = nb[l];
        }
    }

    void setCoefficients(int l, const LadderCoefficients& c)
    {
        g[l] = c.g;
        J[l] = c.J;
        G[l] = c.G;
        G4[l] = c.G4;
    }

    int lanes() const { return count; }

    // One sample of every filter: the solve of y from x and the state, then
    // the conditioned stage input and the stages' advance.
    GORVANTH_SIMD_INLINE void step()
    {
        const int quads = (count + 3) / 4;
        if (quads == 1)
            stepQuads<1, false>(nullptr);
        else if (quads == 2)
            stepQuads<2, false>(nullptr);
        else if (quads == 3)
            stepQuads<3, false>(nullptr);
    }

    // The same for the lanes of `moving` (nonzero: moves) only; the other
    // filters are solved on their present state, their results ignored, and
    // do not move (their stage has no sample at this step).
    GORVANTH_SIMD_INLINE void step(const double* moving)
    {
        const int quads = (count + 3) / 4;
        if (quads == 1)
            stepQuads<1, true>(moving);
        else if (quads == 2)
            stepQuads<2, true>(moving);
        else if (quads == 3)
            stepQuads<3, true>(moving);
    }

    alignas(32) double x[maxLanes] = {};
    alignas(32) double y[maxLanes] = {};

private:
    void idle(int l)
    {
        homes[l] = Home{};
        s1[l] = s2[l] = s3[l] = s4[l] = 0.0;
        dcInput[l] = dcOutput[l] = nb[l] = 0.0;
        feedback[l] = inverseFeedback[l] = 1.0;
        normalised[l] = 0;
        g[l] = G[l] = G4[l] = 0.0;
        J[l] = 1.0;
        x[l] = 0.0;
    }

    template <int Q, bool Masked>
    GORVANTH_SIMD_INLINE void stepQuads(const double* moving)
    {
        using namespace simd;
        alignas(32) double S[4 * Q];
        for (int q = 0; q < Q; ++q)
        {
            const int o = 4 * q;
            const Vec4 Gq = load4(G + o);
            store4(S + o,
                   splat(2.0) * load4(J + o) *
                       (load4(s4 + o) + Gq * (load4(s3 + o) + Gq * (load4(s2 + o) + Gq * load4(s1 + o)))));
        }
        // The quads' solves side by side, so that their chains overlap.
        dsp::solveLadderQuads<Q>(x, S, feedback, inverseFeedback, G4, y);

        for (int q = 0; q < Q; ++q)
        {
            const int o = 4 * q;
            const Mask4 norm = load4Mask(normalised + o);
            const Vec4 u = load4(x + o) - load4(feedback + o) * load4(y + o);
            // Input conditioning: the DC blocker and normaliser where the
            // filter has them, a constant scale elsewhere (whose blocker
            // stays at 0).
            const Vec4 dcIn = select(norm, u, splat(0.0));
            const Vec4 dc = dcIn - load4(dcInput + o) + splat(0.9997) * load4(dcOutput + o);
            const Vec4 nbq = splat(0.999) * load4(nb + o) + splat(0.0009999998088378915);
            const Vec4 z = select(norm, safeDivv(dc, nbq), splat(1.000000191162146) * u);
            const Vec4 scale = select(norm, nbq, splat(0.9999998088378906));
            const Vec4 x1 = scale * clampv(tanhP7v(z), -1.0, 1.0);

            LadderQuad ladder{load4(s1 + o), load4(s2 + o), load4(s3 + o), load4(s4 + o)};
            LadderCoefficients4 c;
            c.g = load4(g + o);
            c.J = load4(J + o);
            ladder.advance(x1, c);
            if (Masked)
            {
                const Mask4 m = notEqual(load4(moving + o), splat(0.0));
                store4(s1 + o, select(m, ladder.s1, load4(s1 + o)));
                store4(s2 + o, select(m, ladder.s2, load4(s2 + o)));
                store4(s3 + o, select(m, ladder.s3, load4(s3 + o)));
                store4(s4 + o, select(m, ladder.s4, load4(s4 + o)));
                store4(dcInput + o, select(m, dcIn, load4(dcInput + o)));
                store4(dcOutput + o, select(m, dc, load4(dcOutput + o)));
                store4(nb + o, select(m, nbq, load4(nb + o)));
            }
            else
            {
                store4(s1 + o, ladder.s1);
                store4(s2 + o, ladder.s2);
                store4(s3 + o, ladder.s3);
                store4(s4 + o, ladder.s4);
                store4(dcInput + o, dcIn);
                store4(dcOutput + o, dc);
                store4(nb + o, nbq);
            }
        }
    }

    static GORVANTH_SIMD_INLINE simd::Mask4 load4Mask(const std::int64_t* p)
    {
        simd::Mask4 m;
        std::memcpy(&m, p, sizeof(m));
        return m;
    }

    alignas(32) double s1[maxLanes] = {}, s2[maxLanes] = {}, s3[maxLanes] = {}, s4[maxLanes] = {};
    alignas(32) double dcInput[maxLanes] = {}, dcOutput[maxLanes] = {}, nb[maxLanes] = {};
    alignas(32) double g[maxLanes] = {}, J[maxLanes] = {}, G[maxLanes] = {}, G4[maxLanes] = {};
    alignas(32) double feedback[maxLanes] = {}, inverseFeedback[maxLanes] = {};
    alignas(32) std::int64_t normalised[maxLanes] = {};
    Home homes[maxLanes] = {};
    int count = 0;
};

#pragma GCC diagnostic pop

} // namespace ORVA
