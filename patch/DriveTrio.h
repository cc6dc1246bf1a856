#pragma once

// The three drive and filter stages before the outputs (scope, main and
// alternate), run side by side in the lanes of one vector: lane 0 is the
// scope instance, lane 1 the main one, lane 2 the alternate one; lane 3 is
// unused and stays at zero.
//
// Each instance mixes its kick and layer signals, applies the
// velocity-sensitive pre-gain, two anti-aliased shapers and a four-pole
// low-pass with saturating unity feedback solved per sample. The three share
// the gate, the drive envelope and the cutoff, so those are computed once.
//
// Per sample the work is split around the filter solve, so that the block
// routine can solve the three filters together with the voices' filters:
// beginSample() writes the solve's inputs, finishSample() takes its result.

#include "patch/DspCommon.h"
#include "patch/FilterBank.h"
#include "patch/LadderQuad.h"
#include "patch/Renders.h"
#include "patch/Simd.h"
#include "patch/VectorMath.h"

#include <initializer_list>

namespace ORVA
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

struct DriveParameters
{
    double drive = 0.0;         // p3_drive
    double filter = 1.0;        // t3_filter
    double velocityDest = 0.0;  // velocity_dest
    double velocityDepth = 0.0; // velocity_depth
};

// What the drives read per sample of the block.
struct DriveInputs
{
    const double* gate;
    const double* e3;
    const double* kickGain;
    const double* layerGain;
    const double* scopeKick;
    const double* scopeLayer;
    const double* kickMain;
    const double* layerMain;
    const double* kickAlt;
    const double* layerAlt;
    const double* masterGain;
    const double* widthMix;
};

// Where the drives write: left and right (main and alternate through the
// master gain and the stereo width) and the scope signal.
struct DriveOutputs
{
    double* left;
    double* right;
    double* scope;
};

class DriveTrio
{
public:
    using Vec4 = simd::Vec4;

    // Lanes of the renders.
    static constexpr int scopeLane = 0;
    static constexpr int mainLane = 1;
    static constexpr int altLane = 2;

    // The feedback of the three filters.
    static constexpr double feedback = 1.0;
    static constexpr double inverseFeedback = 1.0;

    // Clears what the DSP set-up of a preparation clears.
    void prepare()
    {
        dcPreviousInput = simd::splat(0.0);
        dcPreviousOutput = simd::splat(0.0);
    }

    // An instance as after a reset.
    void restLane(int lane)
    {
        for (Vec4* v : {&uPrev, &twoUPrev, &atanPrev, &clipPrev, &aPrev, &bPrev, &ladder.s1, &ladder.s2,
                        &ladder.s3, &ladder.s4, &dcPreviousInput, &dcPreviousOutput})
            (*v)[lane] = 0.0;
        nb[lane] = 0.0;
    }
    // Every instance as after a reset; the velocity latch stays as it is.
    void restGenerators()
    {
        for (int lane : {scopeLane, mainLane, altLane})
            restLane(lane);
    }

    // Once per block, before its first sample. An instance that is not
    // wanted (the scope one without scope, the alternate one without alt) is
    // skipped: the scope output is not written, the right one is the left
    // one (plus 0: the width is 0 throughout), and its lane is left as it
    // stands (restLane puts it at rest; the alternate instance goes on from
    // where it stood).
    void beginCall(const DriveInputs& in, const DriveOutputs& out, const DriveParameters& p,
                   double sampleRate, bool scope = true, bool alt = true)
    {
        scopeOn = scope;
        altOn = alt;
        bank = nullptr;
        inputs = in;
        outputs = out;
        params = p;
        velDrive = p.velocityDest == 3.0 ? p.velocityDepth : 0.0;
        velFilter = p.velocityDest == 4.0 ? p.velocityDepth : 0.0;
        wScale = sampleRate == 0.0 ? 0.0 : dsp::pi / sampleRate;
        cachedCutoff = -1.0;
        velocityMoved();
    }

    // The running instances' filters into the bank for this block (after
    // beginCall); the bank takes them home after the block. base: the first
    // of the four lanes they take in an aligned bank, or -1 to take the next
    // lanes of a packed one.
    void joinBank(FilterBank& filters, int base = -1)
    {
        bank = &filters;
        bankBase = base;
        for (int j : {scopeLane, mainLane, altLane})
            if ((j != scopeLane || scopeOn) && (j != altLane || altOn))
                bankLane[j] = filters.add(
                    FilterBank::Home{&ladder, &dcPreviousInput, &dcPreviousOutput, &nb, j}, feedback,
                    inverseFeedback,
                    j == scopeLane ? FilterBank::Conditioning::normalised : FilterBank::Conditioning::scaled,
                    filter, base < 0 ? -1 : base + j);
    }

    // Sample i up to the filters: writes the running instances' filter
    // inputs into the bank.
    // Run: the renders that run (as given to beginCall).
    template <int Run>
    GORVANTH_SIMD_INLINE void beginSample(int i)
    {
        constexpr bool scopeRuns = (Run & renders::scope) != 0, altRuns = (Run & renders::alt) != 0;
        const double gate = inputs.gate[i];
        if (previousFlag <= 0.0 && gate > 0.0)
        {
            vel = gate * 0.007874015748031496;
            velocityMoved();
        }
        previousFlag = gate > 0.0 ? 1.0 : 0.0;

        const double D = dv2 + inputs.e3[i];
        const double Dc = dsp::clampd(D, 0.0, 1.0);
        const double gain = 1.0 + 49.5 * Dc * Dc;

        const double kg = inputs.kickGain[i];
        const double lg = inputs.layerGain[i];
        const double scopeKick = scopeRuns ? inputs.scopeKick[i] : 0.0;
        const double scopeLayer = scopeRuns ? inputs.scopeLayer[i] : 0.0;
        const double layerAlt = altRuns ? inputs.layerAlt[i] : 0.0;
        const double kickAlt = altRuns ? inputs.kickAlt[i] : 0.0;
        const Vec4 first = Vec4{kg, kg, lg, 0.0} * Vec4{scopeKick, inputs.kickMain[i], layerAlt, 0.0};
        const Vec4 second = Vec4{lg, lg, kg, 0.0} * Vec4{scopeLayer, inputs.layerMain[i], kickAlt, 0.0};
        const Vec4 u = (first + second) * simd::splat(gain);

        const Vec4 sat = saturate(u, 1.0 + 2.0 * D);
        if (Run == renders::all)
            simd::store4(bank->x + bankBase, sat);
        else
        {
            if (scopeRuns)
                bank->x[bankLane[scopeLane]] = sat[scopeLane];
            bank->x[bankLane[mainLane]] = sat[mainLane];
            if (altRuns)
                bank->x[bankLane[altLane]] = sat[altLane];
        }
    }

    // Sample i from the bank's solved values to the outputs.
    template <int Run>
    GORVANTH_SIMD_INLINE void finishSample(int i)
    {
        constexpr bool scopeRuns = (Run & renders::scope) != 0, altRuns = (Run & renders::alt) != 0;
        using namespace simd;
        // The scope instance's filter is DC-blocked and normalised, the
        // others' clipped with a constant scale (in the bank).
        const Vec4 yv = Run == renders::all ? load4(bank->y + bankBase)
                                            : Vec4{scopeRuns ? bank->y[bankLane[scopeLane]] : 0.0,
                                                   bank->y[bankLane[mainLane]],
                                                   altRuns ? bank->y[bankLane[altLane]] : 0.0, 0.0};

        // Non-finite or huge results are silenced; the rest clamped.
        Vec4 o = select(scopeOnly, yv, splat(2.0) * yv);
        o = select(lessThan(absv(o), splat(8.98846567431158e307)), o, splat(0.0));
        o = clampv(o, -20.0, 20.0);

        const double mg = inputs.masterGain[i];
        const double left = mg * o[mainLane];
        if (scopeRuns)
            outputs.scope[i] = o[scopeLane];
        outputs.left[i] = left;
        outputs.right[i] = altRuns ? left + (mg * o[altLane] - left) * inputs.widthMix[i] : left + 0.0;
    }

    // A whole block on its own: the three filters in a bank of their own.
    void process(const DriveInputs& in, const DriveOutputs& out, const DriveParameters& p, double sampleRate,
                 int n)
    {
        beginCall(in, out, p, sampleRate);
        FilterBank filters;
        filters.clear(true);
        joinBank(filters, 0);
        for (int i = 0; i < n; ++i)
        {
            beginSample<renders::all>(i);
            filters.step();
            finishSample<renders::all>(i);
        }
        filters.takeHome();
    }

    // One sample of the two shapers on the lanes of u, divided by norm
    // (0 where norm is 0); exposed for their exact values.
    GORVANTH_SIMD_INLINE Vec4 saturate(Vec4 u, double norm)
    {
        using namespace simd;
        const Vec4 at = atanv(u);
        const Vec4 A = u * at - splat(0.5) * logv(fmaxNumv(splat(1.0) + u * u, splat(1e-10)));
        // Difference quotient of the antiderivative, or the mean of the two
        // derivatives where the input barely moved: one division for both.
        const Vec4 du = u - uPrev;
        const Mask4 moved = greaterThan(absv(du), splat(1e-6));
        const Vec4 a = select(moved, A - aPrev, at + atanPrev) / select(moved, du, splat(2.0));

        const Vec4 c = clampv(u, -1.0, 1.0);
        const Vec4 twoU = splat(2.0) * u;
        const Vec4 B = c * (twoU - c);
        const Vec4 dt = twoU - twoUPrev;
        const Mask4 movedTwice = greaterThan(absv(dt), splat(1e-6));
        const Vec4 b = select(movedTwice, B - bPrev, c + clipPrev) / select(movedTwice, dt, splat(2.0));

        uPrev = u;
        twoUPrev = twoU;
        atanPrev = at;
        clipPrev = c;
        aPrev = A;
        bPrev = B;
        return norm == 0.0 ? splat(0.0) : (a + b) / splat(norm);
    }

private:
    // The latched velocity moved: the curve, the drive and the cutoff follow
    // it; the coefficients only when the cutoff changed.
    void velocityMoved()
    {
        const double one = 1.0 - dsp::clampd(vel, 0.0, 1.0);
        const double curve = 1.0 - one * one;
        const double dv = params.drive + velDrive * curve;
        dv2 = dv * dv;
        const double fv = params.filter + velFilter * curve;
        const double cutoff = 2000.0 + 16000.0 * dsp::fminNum(fv * fv, 1.0);
        if (cutoff != cachedCutoff)
        {
            cachedCutoff = cutoff;
            filter.setNormalisedCutoff(cutoff * wScale);
            if (bank != nullptr)
                for (int j : {scopeLane, mainLane, altLane})
                    if ((j != scopeLane || scopeOn) && (j != altLane || altOn))
                        bank->setCoefficients(bankLane[j], filter);
        }
    }

    static constexpr simd::Mask4 scopeOnly{-1, 0, 0, 0};

    DriveInputs inputs{};
    DriveOutputs outputs{};
    DriveParameters params;
    double velDrive = 0.0, velFilter = 0.0, wScale = 0.0;
    bool scopeOn = true, altOn = true;

    // Velocity latch, shared by the three (they see the same gate).
    double vel = 0.0;
    double previousFlag = 0.0;
    double dv2 = 0.0;

    // Shapers.
    Vec4 uPrev = simd::splat(0.0), twoUPrev = simd::splat(0.0), atanPrev = simd::splat(0.0),
         clipPrev = simd::splat(0.0), aPrev = simd::splat(0.0), bPrev = simd::splat(0.0);

    // Filters; the cutoff only moves with the latched velocity. Their states
    // between blocks (the bank holds them during one): the stages, and the
    // scope instance's input conditioner (lane 0); the lanes of the bank
    // they have in this block.
    double cachedCutoff = -1.0;
    LadderCoefficients filter;
    simd::LadderQuad ladder;
    Vec4 dcPreviousInput = simd::splat(0.0), dcPreviousOutput = simd::splat(0.0), nb = simd::splat(0.0);
    FilterBank* bank = nullptr;
    int bankLane[3] = {};
    int bankBase = -1;
};

#pragma GCC diagnostic pop

} // namespace ORVA
