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
#include "patch/LadderQuad.h"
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

    enum Lane
    {
        scopeLane = 0,
        mainLane = 1,
        altLane = 2
    };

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
    void restLane(Lane lane)
    {
        for (Vec4* v : {&uPrev, &twoUPrev, &atanPrev, &clipPrev, &aPrev, &bPrev, &ladder.s1, &ladder.s2,
                        &ladder.s3, &ladder.s4, &dcPreviousInput, &dcPreviousOutput})
            (*v)[lane] = 0.0;
        if (lane == scopeLane)
            nb = 0.0; // only the scope instance normalises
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
        inputs = in;
        outputs = out;
        params = p;
        velDrive = p.velocityDest == 3.0 ? p.velocityDepth : 0.0;
        velFilter = p.velocityDest == 4.0 ? p.velocityDepth : 0.0;
        wScale = sampleRate == 0.0 ? 0.0 : dsp::pi / sampleRate;
        cachedCutoff = -1.0;
        velocityMoved();
    }

    // Sample i up to the solve: writes the solve's input, state sum and G4
    // of the three filters (four lanes each, the fourth zero).
    GORVANTH_SIMD_INLINE void beginSample(int i, double* x, double* S, double* G4)
    {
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
        const double scopeKick = scopeOn ? inputs.scopeKick[i] : 0.0;
        const double scopeLayer = scopeOn ? inputs.scopeLayer[i] : 0.0;
        const double layerAlt = altOn ? inputs.layerAlt[i] : 0.0;
        const double kickAlt = altOn ? inputs.kickAlt[i] : 0.0;
        const Vec4 first = Vec4{kg, kg, lg, 0.0} * Vec4{scopeKick, inputs.kickMain[i], layerAlt, 0.0};
        const Vec4 second = Vec4{lg, lg, kg, 0.0} * Vec4{scopeLayer, inputs.layerMain[i], kickAlt, 0.0};
        const Vec4 u = (first + second) * simd::splat(gain);

        sat = saturate(u, 1.0 + 2.0 * D);
        // The fourth lane's solve stays at exactly zero: input, state sum and
        // G4 all zero.
        sat = simd::select(usedLanes, sat, simd::splat(0.0));
        simd::store4(x, sat);
        simd::store4(S, ladder.stateSum(coefficients));
        simd::store4(G4, solveG4);
    }

    // Sample i from the solved values y (four lanes) to the outputs.
    GORVANTH_SIMD_INLINE void finishSample(int i, const double* y)
    {
        using namespace simd;
        const Vec4 yv = load4(y);
        const Vec4 err = sat - yv;

        // The scope instance's stage input is DC-blocked and normalised, the
        // others' is a constant-scaled clip; both end in the P7 clip, done
        // once for the three lanes.
        const Vec4 dcIn = select(scopeOnly, err, splat(0.0));
        const Vec4 dc = dcIn - dcPreviousInput + splat(0.9997) * dcPreviousOutput;
        dcPreviousInput = dcIn;
        dcPreviousOutput = dc;
        nb = 0.999 * nb + 0.0009999998088378915;
        const Vec4 nbv = splat(nb);
        const Vec4 z = select(scopeOnly, safeDivv(dc, nbv), splat(1.000000191162146) * err);
        const Vec4 scale = select(scopeOnly, nbv, splat(0.9999998088378906));
        const Vec4 x1 = scale * clampv(tanhP7v(z), -1.0, 1.0);
        ladder.advance(x1, coefficients);

        // Non-finite or huge results are silenced; the rest clamped.
        Vec4 o = select(scopeOnly, yv, splat(2.0) * yv);
        o = absv(o) < splat(8.98846567431158e307) ? o : splat(0.0);
        o = clampv(o, -20.0, 20.0);

        const double mg = inputs.masterGain[i];
        const double left = mg * o[mainLane];
        if (scopeOn)
            outputs.scope[i] = o[scopeLane];
        outputs.left[i] = left;
        outputs.right[i] = altOn ? left + (mg * o[altLane] - left) * inputs.widthMix[i] : left + 0.0;
    }

    // A whole block on its own: the three filters solved as one quad.
    void process(const DriveInputs& in, const DriveOutputs& out, const DriveParameters& p, double sampleRate,
                 int n)
    {
        beginCall(in, out, p, sampleRate);
        alignas(32) double x[4], S[4], G4[4], y[4];
        const double k[4] = {feedback, feedback, feedback, feedback};
        const double invK[4] = {inverseFeedback, inverseFeedback, inverseFeedback, inverseFeedback};
        for (int i = 0; i < n; ++i)
        {
            beginSample(i, x, S, G4);
            dsp::solveLadderQuads<1>(x, S, k, invK, G4, y);
            finishSample(i, y);
        }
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
        const Mask4 moved = absv(du) > splat(1e-6);
        const Vec4 a = (moved ? A - aPrev : at + atanPrev) / (moved ? du : splat(2.0));

        const Vec4 c = clampv(u, -1.0, 1.0);
        const Vec4 twoU = splat(2.0) * u;
        const Vec4 B = c * (twoU - c);
        const Vec4 dt = twoU - twoUPrev;
        const Mask4 movedTwice = absv(dt) > splat(1e-6);
        const Vec4 b = (movedTwice ? B - bPrev : c + clipPrev) / (movedTwice ? dt : splat(2.0));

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
            LadderCoefficients c;
            c.setNormalisedCutoff(cutoff * wScale);
            for (int j = 0; j < 4; ++j)
                coefficients.setLane(j, c);
            solveG4 = simd::Vec4{c.G4, c.G4, c.G4, 0.0};
        }
    }

    static constexpr simd::Mask4 usedLanes{-1, -1, -1, 0};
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
    Vec4 sat = simd::splat(0.0);

    // Filters; the cutoff only moves with the latched velocity.
    double cachedCutoff = -1.0;
    simd::LadderCoefficients4 coefficients;
    Vec4 solveG4 = simd::splat(0.0);
    simd::LadderQuad ladder;

    // The scope instance's input conditioner (lane 0; the normaliser is the
    // same for every lane).
    Vec4 dcPreviousInput = simd::splat(0.0), dcPreviousOutput = simd::splat(0.0);
    double nb = 0.0;
};

#pragma GCC diagnostic pop

} // namespace ORVA
