#pragma once

// Small numeric building blocks shared by every stage of the sound patch.
// Everything here is header-only, allocation-free and deterministic.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "patch/Simd.h"

namespace ORVA
{
namespace dsp
{

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

// Clamp that keeps a NaN input; written so that it compiles to min/max.
inline double clampd(double v, double lo, double hi)
{
    v = hi < v ? hi : v;
    return v < lo ? lo : v;
}

// std::fmin and std::fmax inline: the same results (a NaN operand yields
// the other one) without a library call.
inline double fminNum(double a, double b)
{
    return a < b ? a : (b != b ? a : b);
}

inline double fmaxNum(double a, double b)
{
    return a > b ? a : (b != b ? a : b);
}

// Truncation toward zero. Doubles of magnitude 2^52 and more are integers
// already; below that the integer conversion is exact and avoids a call.
inline double truncd(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0))
        return v;
    return static_cast<double>(static_cast<std::int64_t>(v));
}

inline double floord(double v)
{
    const double t = truncd(v);
    return t > v ? t - 1.0 : t;
}

// Nearest integer with halves rounded up (0.5 -> 1, -0.5 -> 0).
inline double roundHalfUp(double v)
{
    const double t = truncd(v);
    const double frac = v - t; // exact
    if (frac >= 0.5)
        return t + 1.0;
    if (frac < -0.5)
        return t - 1.0;
    return t;
}

// Nearest integer with halves away from zero (2.5 -> 3, -2.5 -> -3).
inline double roundHalfAway(double v)
{
    const double t = truncd(v);
    const double frac = v - t; // exact
    if (frac >= 0.5)
        return t + 1.0;
    if (frac <= -0.5)
        return t - 1.0;
    return t;
}

// Fractional part in [0, 1).
inline double wrap01(double v)
{
    const double w = v - floord(v);
    return w >= 1.0 ? 0.0 : w;
}

inline double safeDiv(double num, double den)
{
    return den == 0.0 ? 0.0 : num / den;
}

// Saturation of the ladder solvers: F(2z) approximates tanh(z).
inline double ladderSaturation(double z)
{
    double p = 0.999996 + z * (0.031261316 + z * (0.00048274797 + 6e-06 * z));
    p *= p; // ^2
    p *= p; // ^4
    p *= p; // ^8
    p *= p; // ^16
    p *= p; // ^32
    const double den = p + 1.0;
    return den == 0.0 ? 1.0 : 1.0 - 2.0 / den;
}

// Rational tanh approximation used on the filter stage inputs.
inline double tanhP7(double z)
{
    const double z2 = z * z;
    const double num = z * (135135.0 + z2 * (17325.0 + z2 * (378.0 + z2)));
    const double den = 135135.0 + z2 * (62370.0 + z2 * (3150.0 + 28.0 * z2));
    return den == 0.0 ? 0.0 : num / den;
}

// Antiderivative of atan, used by the first-order anti-aliased shapers.
inline double atanAntiderivative(double u)
{
    return u * std::atan(u) - 0.5 * std::log(fmaxNum(1.0 + u * u, 1e-10));
}

// MIDI note (8.1758 Hz at note 0) to frequency, as the voices compute it.
inline double noteToHz(double semitones)
{
    return 8.1758 * std::exp2(semitones / 12.0);
}

// noteToHz that remembers its last input: a held note computes it once.
struct CachedNoteToHz
{
    double input = std::nan("");
    double output = 0.0;

    double operator()(double semitones)
    {
        if (!(semitones == input))
        {
            input = semitones;
            output = noteToHz(semitones);
        }
        return output;
    }
};

// Two interleaved one-pole smoothers (even and odd samples).
struct StepSmoother
{
    double h = 0.0;
    double y = 0.0;

    double process(double x, double w)
    {
        const double s = x + h;
        y = y + w * (s - y);
        h = y - s;
        return y;
    }
};

// Latches a note's velocity (0..1) on every rising gate.
struct VelocityLatch
{
    double vel = 0.0;
    double previousFlag = 0.0;

    double process(double gate)
    {
        if (previousFlag <= 0.0 && gate > 0.0)
            vel = gate * 0.007874015748031496;
        previousFlag = gate > 0.0 ? 1.0 : 0.0;
        return vel;
    }
};

// Linear 3000-sample ramp towards a target that may change every sample.
struct ParameterRamp
{
    double current = 0.0;
    double remaining = 0.0;
    double increment = 0.0;
    double lastTarget = 0.0;

    double process(double x)
    {
        const double previous = lastTarget;
        lastTarget = x;
        if (x != previous && current != x)
        {
            increment = (x - current) * 0.0003333333333333333;
            remaining = 3000.0;
        }
        double out;
        if (remaining > 0.0)
        {
            out = current + increment;
            remaining -= 1.0;
        }
        else
            out = x;
        current = out;
        return out;
    }

    // Whether a block towards this target, or a signal holding it, leaves
    // the ramp as it is.
    bool restsAt(double target) const
    {
        return !(remaining > 0.0) && lastTarget == target && current == target;
    }

    // Runs a whole block towards a constant target: a new target starts its
    // ramp on the first sample, a running ramp steps on until it ends, the
    // rest of the block is the target itself.
    void processBlock(double target, double* out, int n)
    {
        if (target != target)
        {
            // Every sample restarts a ramp towards NaN.
            for (int i = 0; i < n; ++i)
                out[i] = process(target);
            return;
        }
        int i = 0;
        if (n > 0 && target != lastTarget)
        {
            out[0] = process(target);
            i = 1;
        }
        // From here every sample has the target of the sample before.
        if (n > 0)
            lastTarget = target;
        for (; i < n && remaining > 0.0; ++i)
        {
            current = current + increment;
            remaining -= 1.0;
            out[i] = current;
        }
        if (i < n)
        {
            for (; i < n; ++i)
                out[i] = target;
            current = target;
        }
    }

    // Runs a block of per-sample targets in place, each output multiplied
    // by scale. At rest on a block whose targets all equal the last one,
    // every output is the target itself.
    void processSignal(double* io, double scale, int n)
    {
        bool steady = n > 0 && !(remaining > 0.0);
        if (steady)
        {
            const simd::Vec4 last = simd::splat(lastTarget);
            simd::Mask4 differs = {0, 0, 0, 0};
            int i = 0;
            for (; i + 4 <= n; i += 4)
                differs |= simd::notEqual(simd::load4(io + i), last);
            steady = !simd::anyLane(differs);
            for (; i < n; ++i)
                steady = steady && io[i] == lastTarget;
        }
        if (steady)
        {
            lastTarget = io[n - 1];
            current = io[n - 1];
            for (int i = 0; i < n; ++i)
                io[i] = io[i] * scale;
            return;
        }
        for (int i = 0; i < n; ++i)
            io[i] = process(io[i]) * scale;
    }
};

// Rising-edge detector of the per-accumulator reset flags.
struct ResetEdge
{
    double previous = 0.0;

    bool process(double reset)
    {
        const bool restart = reset - previous > 0.0;
        previous = reset;
        return restart;
    }
};

// Coefficients of the trapezoidal four-pole low-pass (tan series warp).
struct LadderCoefficients
{
    double g = 0.0, J = 1.0, G = 0.0, G4 = 0.0;

    void setNormalisedCutoff(double w)
    {
        g = w + w * w * w * (0.333333 + 0.133333 * w * w);
        J = safeDiv(1.0, 1.0 + g);
        G = g * J;
        const double g2 = G * G;
        G4 = g2 * g2;
    }
};

// State of the four-pole low-pass with saturating feedback k, solved per
// sample by five Newton steps.
struct SaturatingLadder
{
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;

    double stateSum(const LadderCoefficients& c) const
    {
        return 2.0 * c.J * (s4 + c.G * (s3 + c.G * (s2 + c.G * s1)));
    }

    // Solves y = S + G4 * t(x - k y). invK is 1/k (0 for k = 0).
    static double solve(double x, double S, double k, double invK, const LadderCoefficients& c)
    {
        const double G4 = c.G4;
        double y;
        if (x >= k * (S + G4))
            y = S + G4;
        else if (x <= k * (S - G4))
            y = S - G4;
        else
            y = x * invK;
        for (int step = 0; step < 5; ++step)
        {
            const double v = x - k * y;
            const double t = ladderSaturation(step == 0 ? 2.0 * v : v);
            const double den = k * G4 * (t * t - 1.0) - 1.0;
            if (den != 0.0)
                y = y - (G4 * t + S - y) / den;
        }
        return y;
    }

    void advance(double x1, const LadderCoefficients& c)
    {
        const double o1 = c.J * (c.g * x1 + 2.0 * s1);
        s1 = s1 + c.g * (x1 - o1);
        const double o2 = c.J * (c.g * o1 + 2.0 * s2);
        s2 = s2 + c.g * (o1 - o2);
        const double o3 = c.J * (c.g * o2 + 2.0 * s3);
        s3 = s3 + c.g * (o2 - o3);
        const double o4 = c.J * (c.g * o3 + 2.0 * s4);
        s4 = s4 + c.g * (o3 - o4);
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// 4 * Q independent ladder solves (SaturatingLadder::solve) stepped
// together on four-lane vectors, so that their dependency chains overlap.
// Every lane follows exactly the scalar operations, so each result equals
// the scalar solve's bit for bit. The feedback k of every lane must be at
// least 0, as in every filter of the patch. Inline, so that it takes the
// instruction set of the routine it is part of.
template <int Q>
GORVANTH_SIMD_INLINE void solveLadderQuads(const double* x, const double* S, const double* k,
                                           const double* invK, const double* G4, double* y)
{
    using namespace simd;
    Vec4 vx[Q], vS[Q], vk[Q], vG4[Q], vy[Q];
    for (int j = 0; j < Q; ++j)
    {
        vx[j] = load4(x + 4 * j);
        vS[j] = load4(S + 4 * j);
        vk[j] = load4(k + 4 * j);
        vG4[j] = load4(G4 + 4 * j);
        const Vec4 hi = vS[j] + vG4[j];
        const Vec4 lo = vS[j] - vG4[j];
        const Vec4 inside = vx[j] * load4(invK + 4 * j);
        vy[j] =
            select(greaterOrEqual(vx[j], vk[j] * hi), hi, select(lessOrEqual(vx[j], vk[j] * lo), lo, inside));
    }
    // Five Newton steps, unrolled: the first one doubles its argument.
#pragma GCC unroll 5
    for (int step = 0; step < 5; ++step)
        for (int j = 0; j < Q; ++j)
        {
            const Vec4 v = vx[j] - vk[j] * vy[j];
            const Vec4 t = ladderSaturationv(step == 0 ? splat(2.0) * v : v);
            // k >= 0, G4 >= 0 (a fourth power) and |t| <= 1 make den <= -1
            // (or NaN): the scalar form's zero test never holds.
            const Vec4 den = vk[j] * vG4[j] * (t * t - splat(1.0)) - splat(1.0);
            vy[j] = vy[j] - (vG4[j] * t + vS[j] - vy[j]) / den;
        }
    for (int j = 0; j < Q; ++j)
        store4(y + 4 * j, vy[j]);
}

#pragma GCC diagnostic pop

// Up to `lanes` independent ladder solves done together (solveLadderQuads).
// Lanes a caller does not use keep harmless values and are solved alongside.
struct alignas(32) LadderBatch
{
    static constexpr int lanes = 12;
    double x[lanes] = {};
    double S[lanes] = {};
    double k[lanes] = {};
    double invK[lanes] = {};
    double G4[lanes] = {};
    double y[lanes] = {};

    GORVANTH_SIMD_INLINE void solve() { solveLadderQuads<lanes / 4>(x, S, k, invK, G4, y); }
};

// DC blocker followed by a slowly settling normaliser and the P7 clip, the
// input conditioning of the resonant filters.
struct NormalisedDcClip
{
    double previousInput = 0.0;
    double previousOutput = 0.0;
    double nb = 0.0;

    double process(double u)
    {
        const double dc = u - previousInput + 0.9997 * previousOutput;
        previousInput = u;
        previousOutput = dc;
        nb = 0.999 * nb + 0.0009999998088378915;
        const double ratio = nb == 0.0 ? 0.0 : dc / nb;
        return nb * clampd(tanhP7(ratio), -1.0, 1.0);
    }
};

// Flushes subnormal numbers to zero while it lives (x86 SSE control word).
class ScopedDenormalFlush
{
public:
    ScopedDenormalFlush();
    ~ScopedDenormalFlush();

private:
    unsigned int saved = 0;
};

} // namespace dsp

using dsp::LadderCoefficients;
using dsp::NormalisedDcClip;
using dsp::ParameterRamp;
using dsp::ResetEdge;
using dsp::SaturatingLadder;
using dsp::ScopedDenormalFlush;
using dsp::StepSmoother;
using dsp::VelocityLatch;

} // namespace ORVA
