#pragma once

// The resonant filters' per-sample pieces on four lanes: coefficients,
// stage states, the state sum that enters the solve, the stage update, and
// the DC-blocking, normalising input conditioner. Lane by lane these are
// exactly the operations of LadderCoefficients, SaturatingLadder and
// NormalisedDcClip (DspCommon.h).

#include "patch/DspCommon.h"
#include "patch/Simd.h"

namespace ORVA
{
namespace simd
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

struct LadderCoefficients4
{
    Vec4 g = splat(0.0), J = splat(1.0), G = splat(0.0), G4 = splat(0.0);

    void setLane(int lane, const LadderCoefficients& c)
    {
        g[lane] = c.g;
        J[lane] = c.J;
        G[lane] = c.G;
        G4[lane] = c.G4;
    }
};

struct LadderQuad
{
    Vec4 s1 = splat(0.0), s2 = splat(0.0), s3 = splat(0.0), s4 = splat(0.0);

    GORVANTH_SIMD_INLINE Vec4 stateSum(const LadderCoefficients4& c) const
    {
        return splat(2.0) * c.J * (s4 + c.G * (s3 + c.G * (s2 + c.G * s1)));
    }

    GORVANTH_SIMD_INLINE void advance(Vec4 x1, const LadderCoefficients4& c)
    {
        const Vec4 o1 = c.J * (c.g * x1 + splat(2.0) * s1);
        s1 = s1 + c.g * (x1 - o1);
        const Vec4 o2 = c.J * (c.g * o1 + splat(2.0) * s2);
        s2 = s2 + c.g * (o1 - o2);
        const Vec4 o3 = c.J * (c.g * o2 + splat(2.0) * s3);
        s3 = s3 + c.g * (o2 - o3);
        const Vec4 o4 = c.J * (c.g * o3 + splat(2.0) * s4);
        s4 = s4 + c.g * (o3 - o4);
    }
};

struct NormalisedDcClip4
{
    Vec4 previousInput = splat(0.0), previousOutput = splat(0.0), nb = splat(0.0);

    GORVANTH_SIMD_INLINE Vec4 process(Vec4 u)
    {
        const Vec4 dc = u - previousInput + splat(0.9997) * previousOutput;
        previousInput = u;
        previousOutput = dc;
        nb = splat(0.999) * nb + splat(0.0009999998088378915);
        const Vec4 ratio = safeDivv(dc, nb);
        return nb * clampv(tanhP7v(ratio), -1.0, 1.0);
    }
};

#pragma GCC diagnostic pop

} // namespace simd
} // namespace ORVA
