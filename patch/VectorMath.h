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

namespace kernels
{

// Round to the nearest integer (ties to even) for |x| < 2^51.
GORVANTH_SIMD_INLINE Vec4 nearestInteger(Vec4 x)
{
    const Vec4 shifter = splat(6755399441055744.0); // 1.5 * 2^52
    return (x + shifter) - shifter;
}

// 2^k for integer-valued k in -1022..1023, built from its bits.
GORVANTH_SIMD_INLINE Vec4 powerOfTwo(Vec4 k)
{
    // k + 1023 + 2^52 holds the biased exponent in its low bits.
    const Bits4 biased = bitsOf(k + splat(1023.0 + 4503599627370496.0));
    const Bits4 field = biased & Bits4{0x7ffull, 0x7ffull, 0x7ffull, 0x7ffull};
    return fromBits(field << 52);
}

// Sine and cosine kernels for |r| <= pi/4 (and a little beyond): minimax
// polynomials.
GORVANTH_SIMD_INLINE Vec4 sineKernel(Vec4 r, Vec4 z)
{
    const Vec4 v = z * r;
    const Vec4 p =
        splat(8.33333333332248946124e-03) +
        z * (splat(-1.98412698298579493134e-04) +
             z * (splat(2.75573137070700676789e-06) +
                  z * (splat(-2.50507602534068634195e-08) + z * splat(1.58969099521155010221e-10))));
    return r + v * (splat(-1.66666666666666324348e-01) + z * p);
}

GORVANTH_SIMD_INLINE Vec4 cosineKernel(Vec4 r, Vec4 z)
{
    const Vec4 p =
        z *
        (splat(4.16666666666666019037e-02) +
         z * (splat(-1.38888888888741095749e-03) +
              z * (splat(2.48015872894767294178e-05) +
                   z * (splat(-2.75573143513906633035e-07) +
                        z * (splat(2.08757232129817482790e-09) + z * splat(-1.13596475577881948265e-11))))));
    const Vec4 ar = absv(r);
    const Vec4 nearZero = splat(1.0) - (splat(0.5) * z - z * p);
    const Bits4 highWord =
        Bits4{0xffffffff00000000ull, 0xffffffff00000000ull, 0xffffffff00000000ull, 0xffffffff00000000ull};
    // 1 - r^2/2 split so that its leading part is exact.
    const Vec4 qx = select(lessOrEqual(ar, splat(0.78125)), fromBits(bitsOf(splat(0.25) * ar) & highWord),
                           splat(0.28125));
    const Vec4 hz = splat(0.5) * z - qx;
    const Vec4 farther = (splat(1.0) - qx) - (hz - z * p);
    return select(lessThan(ar, splat(0.3)), nearZero, farther);
}

// x - n pi/2 for |n| < 2^20. pi/2 is split into parts of 33 bits, so the
// products with n are exact; the last part and the rounding of the
// difference are carried as a correction, which keeps results near the
// zeros of sine and cosine accurate.
GORVANTH_SIMD_INLINE Vec4 reduceQuarterTurns(Vec4 x, Vec4 n)
{
    const Vec4 t = x - n * splat(1.57079632673412561417e+00);
    const Vec4 w = n * splat(6.07710050630396597660e-11);
    const Vec4 r = t - w;
    const Vec4 correction = n * splat(2.02226624879595063154e-21) - ((t - r) - w);
    return r - correction;
}
} // namespace kernels

// 2^x, within one unit in the last place. Lanes beyond +-1000 (or NaN) go
// to the library.
GORVANTH_SIMD_INLINE Vec4 exp2v(Vec4 x)
{
    const Mask4 fast = lessOrEqual(absv(x), splat(1000.0));
    const Vec4 xx = select(fast, x, splat(0.0));
    const Vec4 k = kernels::nearestInteger(xx);
    const Vec4 r = xx - k; // exact, |r| <= 1/2
    // e^(r ln 2) by its series: the coefficients are (ln 2)^j / j!.
    const Vec4 p =
        splat(0.24022650695910072) +
        r * (splat(0.05550410866482158) +
             r * (splat(0.009618129107628477) +
                  r * (splat(0.0013333558146428443) +
                       r * (splat(0.0001540353039338161) +
                            r * (splat(1.5252733804059841e-05) +
                                 r * (splat(1.321548679014431e-06) +
                                      r * (splat(1.01780860092397e-07) +
                                           r * (splat(7.054911620801123e-09) +
                                                r * (splat(4.4455382718708116e-10) +
                                                     r * (splat(2.5678435993488206e-11) +
                                                          r * splat(1.3691488853904128e-12)))))))))));
    const Vec4 e = splat(1.0) + r * (splat(0.6931471805599453) + r * p);
    Vec4 result = e * kernels::powerOfTwo(k);
    if (!allLanes(fast))
        for (int j = 0; j < 4; ++j)
            if (!fast[j])
                result[j] = std::exp2(x[j]);
    return result;
}

// Sine and cosine, within one unit in the last place. Lanes beyond +-2^19
// (or not finite) go to the library.
GORVANTH_SIMD_INLINE void sincosv(Vec4 x, Vec4& s, Vec4& c)
{
    const Mask4 fast = lessOrEqual(absv(x), splat(524288.0));
    const Vec4 xx = select(fast, x, splat(0.0));
    const Vec4 n = kernels::nearestInteger(xx * splat(6.36619772367581382433e-01));
    const Vec4 r = kernels::reduceQuarterTurns(xx, n);
    const Vec4 z = r * r;
    const Vec4 ks = kernels::sineKernel(r, z);
    const Vec4 kc = kernels::cosineKernel(r, z);
    // The quadrant: n mod 4, from the low bits of n + 1.5 * 2^52.
    const Bits4 q = bitsOf(n + splat(6755399441055744.0)) & Bits4{3, 3, 3, 3};
    const Mask4 odd = anyBitSet(q, Bits4{1, 1, 1, 1});
    const Mask4 sineNegative = anyBitSet(q, Bits4{2, 2, 2, 2});
    const Mask4 cosineNegative = anyBitSet(q + Bits4{1, 1, 1, 1}, Bits4{2, 2, 2, 2});
    const Vec4 sv = select(odd, kc, ks);
    const Vec4 cv = select(odd, ks, kc);
    s = select(sineNegative, -sv, sv);
    c = select(cosineNegative, -cv, cv);
    if (!allLanes(fast))
        for (int j = 0; j < 4; ++j)
            if (!fast[j])
            {
                s[j] = std::sin(x[j]);
                c[j] = std::cos(x[j]);
            }
}

GORVANTH_SIMD_INLINE Vec4 sinv(Vec4 x)
{
    Vec4 s, c;
    sincosv(x, s, c);
    return s;
}

GORVANTH_SIMD_INLINE Vec4 cosv(Vec4 x)
{
    Vec4 s, c;
    sincosv(x, s, c);
    return c;
}

// Arctangent, within one unit in the last place: the argument is moved
// next to 0, 1/2, 1, 3/2 or infinity, whose arctangents are known to twice
// the precision, and the rest follows from an odd minimax polynomial.
GORVANTH_SIMD_INLINE Vec4 atanv(Vec4 x)
{
    const Vec4 ax = absv(x);
    const Mask4 small = lessThan(ax, splat(0.4375));
    const Mask4 nearHalf = greaterOrEqual(ax, splat(0.4375)) & lessThan(ax, splat(0.6875));
    const Mask4 nearOne = greaterOrEqual(ax, splat(0.6875)) & lessThan(ax, splat(1.1875));
    const Mask4 nearThreeHalves = greaterOrEqual(ax, splat(1.1875)) & lessThan(ax, splat(2.4375));
    const Mask4 large = greaterOrEqual(ax, splat(2.4375));
    // Reduced argument t = num / den, and atan(ax) = base + atan(t).
    Vec4 num = ax, den = splat(1.0);
    num = select(nearHalf, splat(2.0) * ax - splat(1.0), num);
    den = select(nearHalf, splat(2.0) + ax, den);
    num = select(nearOne, ax - splat(1.0), num);
    den = select(nearOne, ax + splat(1.0), den);
    num = select(nearThreeHalves, ax - splat(1.5), num);
    den = select(nearThreeHalves, splat(1.0) + splat(1.5) * ax, den);
    num = select(large, splat(-1.0), num);
    den = select(large, ax, den);
    const Vec4 t = num / den;
    Vec4 hi = splat(0.0), lo = splat(0.0);
    hi = select(nearHalf, splat(4.63647609000806093515e-01), hi);
    lo = select(nearHalf, splat(2.26987774529616870924e-17), lo);
    hi = select(nearOne, splat(7.85398163397448278999e-01), hi);
    lo = select(nearOne, splat(3.06161699786838301793e-17), lo);
    hi = select(nearThreeHalves, splat(9.82793723247329054082e-01), hi);
    lo = select(nearThreeHalves, splat(1.39033110312309984516e-17), lo);
    hi = select(large, splat(1.57079632679489655800e+00), hi);
    lo = select(large, splat(6.12323399573676603587e-17), lo);
    const Vec4 z = t * t;
    const Vec4 w = z * z;
    const Vec4 s1 =
        z *
        (splat(3.33333333333329318027e-01) +
         w * (splat(1.42857142725034663711e-01) +
              w * (splat(9.09088713343650656196e-02) +
                   w * (splat(6.66107313738753120669e-02) +
                        w * (splat(4.97687799461593236017e-02) + w * splat(1.62858201153657823623e-02))))));
    const Vec4 s2 =
        w * (splat(-1.99999999998764832476e-01) +
             w * (splat(-1.11111104054623557880e-01) +
                  w * (splat(-7.69187620504482999495e-02) +
                       w * (splat(-5.83357013379057348645e-02) + w * splat(-3.65315727442169155270e-02)))));
    const Vec4 reducedResult = hi - ((t * (s1 + s2) - lo) - t);
    const Vec4 smallResult = t - t * (s1 + s2);
    const Vec4 magnitude = select(small, smallResult, reducedResult);
    const Bits4 sign = bitsOf(x) & Bits4{1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63};
    const Vec4 result = fromBits(bitsOf(magnitude) ^ sign);
    // NaN compares false everywhere: it would come out of the "small" form
    // as NaN anyway; keep it explicitly.
    return select(isNaN(x), x, result);
}

// Natural logarithm, within one unit in the last place, for normal
// positive finite lanes; other lanes go to the library.
GORVANTH_SIMD_INLINE Vec4 logv(Vec4 x)
{
    const Mask4 fast =
        greaterOrEqual(x, splat(2.2250738585072014e-308)) & lessOrEqual(x, splat(1.7976931348623157e308));
    const Vec4 xx = select(fast, x, splat(1.0));
    const Bits4 b = bitsOf(xx);
    const Bits4 exponentField = b >> 52;
    // The mantissa as a number in [1, 2), then in [sqrt(2)/2, sqrt(2)).
    Vec4 m = fromBits(
        (b & Bits4{0xfffffffffffffull, 0xfffffffffffffull, 0xfffffffffffffull, 0xfffffffffffffull}) |
        Bits4{0x3ff0000000000000ull, 0x3ff0000000000000ull, 0x3ff0000000000000ull, 0x3ff0000000000000ull});
    Vec4 k = fromBits(exponentField | Bits4{0x4330000000000000ull, 0x4330000000000000ull,
                                            0x4330000000000000ull, 0x4330000000000000ull}) -
             splat(4503599627370496.0 + 1023.0);
    const Mask4 high = greaterThan(m, splat(1.4142135623730951));
    m = select(high, m * splat(0.5), m);
    k = select(high, k + splat(1.0), k);
    const Vec4 f = m - splat(1.0);
    const Vec4 s = f / (splat(2.0) + f);
    const Vec4 z = s * s;
    const Vec4 w = z * z;
    const Vec4 t1 = w * (splat(3.999999999940941908e-01) +
                         w * (splat(2.222219843214978396e-01) + w * splat(1.531383769920937332e-01)));
    const Vec4 t2 = z * (splat(6.666666666666735130e-01) +
                         w * (splat(2.857142874366239149e-01) +
                              w * (splat(1.818357216161805012e-01) + w * splat(1.479819860511658591e-01))));
    const Vec4 R = t2 + t1;
    const Vec4 hfsq = splat(0.5) * f * f;
    Vec4 result = k * splat(6.93147180369123816490e-01) -
                  ((hfsq - (s * (hfsq + R) + k * splat(1.90821492927058770002e-10))) - f);
    if (!allLanes(fast))
        for (int j = 0; j < 4; ++j)
            if (!fast[j])
                result[j] = std::log(x[j]);
    return result;
}

// Sine and cosine of angles in 0..3.2 (the high-passes' warped cutoffs):
// the kernels after a two-part reduction by pi/2 with the quadrant from a
// truncation, within 2^-53 of the library. Lanes outside (or NaN) go to
// the library.
GORVANTH_SIMD_INLINE void sinCosUpToPiv(Vec4 w, Vec4& s, Vec4& c)
{
    const Mask4 inRange = greaterOrEqual(w, splat(0.0)) & lessOrEqual(w, splat(3.2));
    const Vec4 ww = select(inRange, w, splat(0.0));
    const Vec4 dn = truncv(ww * splat(6.36619772367581382433e-01) + splat(0.5));
    const Vec4 r = (ww - dn * splat(1.57079632673412561417e+00)) - dn * splat(6.07710050650619224932e-11);
    const Vec4 z = r * r;
    const Vec4 ks = kernels::sineKernel(r, z);
    const Vec4 kc = kernels::cosineKernel(r, z);
    const Mask4 n0 = equal(dn, splat(0.0));
    const Mask4 n1 = equal(dn, splat(1.0));
    s = select(n0, ks, select(n1, kc, -ks));
    c = select(n0, kc, select(n1, -ks, -kc));
    if (!allLanes(inRange))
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
