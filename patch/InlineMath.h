#pragma once

// Inline versions of library functions for the per-sample paths. Each result
// is within one unit in the last place of the library's (most are the same
// bits); the library still serves arguments outside the ranges below. The
// signal paths whose feedback would amplify such a difference keep the
// library calls.

#include <cmath>
#include <cstdint>

namespace ORVA
{
namespace dsp
{

namespace detail
{
// Sine and cosine of |x| <= pi / 4 and a little beyond (minimax kernels).
inline double sineKernel(double x)
{
    const double z = x * x;
    const double v = z * x;
    const double r = 8.33333333332248946124e-03 +
                     z * (-1.98412698298579493134e-04 +
                          z * (2.75573137070700676789e-06 +
                               z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
    return x + v * (-1.66666666666666324348e-01 + z * r);
}

inline double cosineKernel(double x)
{
    const double z = x * x;
    const double r =
        z * (4.16666666666666019037e-02 +
             z * (-1.38888888888741095749e-03 +
                  z * (2.48015872894767294178e-05 +
                       z * (-2.75573143513906633035e-07 +
                            z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double ax = std::fabs(x);
    if (ax < 0.3)
        return 1.0 - (0.5 * z - z * r);
    // 1 - x^2/2 split so that the leading part is exact.
    double qx = 0.28125;
    if (ax <= 0.78125)
    {
        std::uint64_t bits;
        const double quarter = 0.25 * ax;
        __builtin_memcpy(&bits, &quarter, sizeof(bits));
        bits &= 0xffffffff00000000ull;
        __builtin_memcpy(&qx, &bits, sizeof(qx));
    }
    const double hz = 0.5 * z - qx;
    const double a = 1.0 - qx;
    return a - (hz - z * r);
}
} // namespace detail

// Sine and cosine of an angle in 0..pi, within one unit in the last place of
// the library's (an absolute error below 2^-53), at a fraction of the cost.
// Angles outside that range (or NaN) go to the library.
inline void sinCosUpToPi(double w, double& s, double& c)
{
    if (!(w >= 0.0 && w <= 3.2))
    {
        s = std::sin(w);
        c = std::cos(w);
        return;
    }
    const int n = static_cast<int>(w * 6.36619772367581382433e-01 + 0.5);
    const double dn = static_cast<double>(n);
    // pi/2 in two parts; the first times n is exact.
    const double r = (w - dn * 1.57079632673412561417e+00) - dn * 6.07710050650619224932e-11;
    const double ks = detail::sineKernel(r);
    const double kc = detail::cosineKernel(r);
    if (n == 0)
    {
        s = ks;
        c = kc;
    }
    else if (n == 1)
    {
        s = kc;
        c = -ks;
    }
    else
    {
        s = -ks;
        c = -kc;
    }
}

} // namespace dsp
} // namespace ORVA
