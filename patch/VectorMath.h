#pragma once

// Elementary functions on four lanes for the per-sample stages.

#include "patch/Simd.h"

#include <cmath>

namespace ORVA
{
namespace simd
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename F>
GORVANTH_SIMD_INLINE Vec4 perLane(Vec4 x, F f)
{
    return Vec4{f(x[0]), f(x[1]), f(x[2]), f(x[3])};
}

GORVANTH_SIMD_INLINE Vec4 exp2v(Vec4 x)
{
    return perLane(x, [](double v) { return std::exp2(v); });
}

GORVANTH_SIMD_INLINE Vec4 sinv(Vec4 x)
{
    return perLane(x, [](double v) { return std::sin(v); });
}

GORVANTH_SIMD_INLINE Vec4 cosv(Vec4 x)
{
    return perLane(x, [](double v) { return std::cos(v); });
}

GORVANTH_SIMD_INLINE Vec4 atanv(Vec4 x)
{
    return perLane(x, [](double v) { return std::atan(v); });
}

GORVANTH_SIMD_INLINE Vec4 logv(Vec4 x)
{
    return perLane(x, [](double v) { return std::log(v); });
}

// dsp::sinCosUpToPi on four lanes: the same kernels and steps, lane by
// lane; lanes outside 0..3.2 (or NaN) go to the library as there.
GORVANTH_SIMD_INLINE void sinCosUpToPiv(Vec4 w, Vec4& s, Vec4& c)
{
    const Mask4 inRange = (w >= splat(0.0)) & (w <= splat(3.2));
    const Vec4 ww = inRange ? w : splat(0.0);
    const Vec4 dn = truncv(ww * splat(6.36619772367581382433e-01) + splat(0.5));
    const Vec4 r = (ww - dn * splat(1.57079632673412561417e+00)) - dn * splat(6.07710050650619224932e-11);
    const Vec4 z = r * r;
    // Sine kernel.
    const Vec4 v = z * r;
    const Vec4 rs = splat(8.33333333332248946124e-03) +
                    z * (splat(-1.98412698298579493134e-04) +
                         z * (splat(2.75573137070700676789e-06) +
                              z * (splat(-2.50507602534068634195e-08) + z * splat(1.58969099521155010221e-10))));
    const Vec4 ks = r + v * (splat(-1.66666666666666324348e-01) + z * rs);
    // Cosine kernel, both of its branches.
    const Vec4 rc =
        z * (splat(4.16666666666666019037e-02) +
             z * (splat(-1.38888888888741095749e-03) +
                  z * (splat(2.48015872894767294178e-05) +
                       z * (splat(-2.75573143513906633035e-07) +
                            z * (splat(2.08757232129817482790e-09) + z * splat(-1.13596475577881948265e-11))))));
    const Vec4 ar = absv(r);
    const Vec4 nearZero = splat(1.0) - (splat(0.5) * z - z * rc);
    const Bits4 highWord = Bits4{0xffffffff00000000ull, 0xffffffff00000000ull, 0xffffffff00000000ull,
                                 0xffffffff00000000ull};
    const Vec4 qx = ar <= splat(0.78125) ? fromBits(bitsOf(splat(0.25) * ar) & highWord) : splat(0.28125);
    const Vec4 hz = splat(0.5) * z - qx;
    const Vec4 farther = (splat(1.0) - qx) - (hz - z * rc);
    const Vec4 kc = ar < splat(0.3) ? nearZero : farther;
    const Mask4 n0 = dn == splat(0.0);
    const Mask4 n1 = dn == splat(1.0);
    s = n0 ? ks : (n1 ? kc : -ks);
    c = n0 ? kc : (n1 ? -ks : -kc);
    if (!(inRange[0] && inRange[1] && inRange[2] && inRange[3]))
        for (int j = 0; j < 4; ++j)
            if (!inRange[j])
            {
                s[j] = std::sin(w[j]);
                c[j] = std::cos(w[j]);
            }
}

// dsp::noteToHz on four lanes.
GORVANTH_SIMD_INLINE Vec4 noteToHzv(Vec4 semitones)
{
    return splat(8.1758) * exp2v(semitones / splat(12.0));
}

#pragma GCC diagnostic pop

} // namespace simd
} // namespace ORVA
