#include "patch/DspCommon.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define GORVANTH_HAVE_MXCSR 1
#endif

namespace ORVA
{
namespace dsp
{

namespace
{
typedef double Vec2 __attribute__((vector_size(16)));

inline Vec2 load2(const double* p)
{
    Vec2 v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

inline void store2(double* p, Vec2 v)
{
    __builtin_memcpy(p, &v, sizeof(v));
}

inline Vec2 splat(double a)
{
    return Vec2{a, a};
}

// ladderSaturation() on two lanes, the same operations in the same order.
inline Vec2 ladderSaturation2(Vec2 z)
{
    Vec2 p = splat(0.999996) + z * (splat(0.031261316) + z * (splat(0.00048274797) + splat(6e-06) * z));
    p *= p;
    p *= p;
    p *= p;
    p *= p;
    p *= p;
    // p is a square, so den >= 1 (or NaN): the scalar form's guard against
    // a zero denominator never fires.
    return splat(1.0) - splat(2.0) / (p + splat(1.0));
}
} // namespace

void LadderBatch::solve()
{
    constexpr int pairs = lanes / 2;
    Vec2 vx[pairs], vS[pairs], vk[pairs], vG4[pairs], vy[pairs];
    for (int j = 0; j < pairs; ++j)
    {
        vx[j] = load2(x + 2 * j);
        vS[j] = load2(S + 2 * j);
        vk[j] = load2(k + 2 * j);
        vG4[j] = load2(G4 + 2 * j);
        const Vec2 hi = vS[j] + vG4[j];
        const Vec2 lo = vS[j] - vG4[j];
        const Vec2 inside = vx[j] * load2(invK + 2 * j);
        vy[j] = vx[j] >= vk[j] * hi ? hi : (vx[j] <= vk[j] * lo ? lo : inside);
    }
    for (int step = 0; step < 5; ++step)
        for (int j = 0; j < pairs; ++j)
        {
            const Vec2 v = vx[j] - vk[j] * vy[j];
            const Vec2 t = ladderSaturation2(step == 0 ? splat(2.0) * v : v);
            // k >= 0, G4 >= 0 (a fourth power) and |t| <= 1 make den <= -1
            // (or NaN): the scalar form's zero test never holds.
            const Vec2 den = vk[j] * vG4[j] * (t * t - splat(1.0)) - splat(1.0);
            vy[j] = vy[j] - (vG4[j] * t + vS[j] - vy[j]) / den;
        }
    for (int j = 0; j < pairs; ++j)
        store2(y + 2 * j, vy[j]);
}

void SaturatingLadder::solveMany(int count, const double* x, const double* S, const double* k,
                                 const double* invK, const LadderCoefficients* const* c, double* y)
{
    for (int base = 0; base < count; base += LadderBatch::lanes)
    {
        LadderBatch batch;
        const int n = count - base < LadderBatch::lanes ? count - base : LadderBatch::lanes;
        for (int j = 0; j < n; ++j)
        {
            batch.x[j] = x[base + j];
            batch.S[j] = S[base + j];
            batch.k[j] = k[base + j];
            batch.invK[j] = invK[base + j];
            batch.G4[j] = c[base + j]->G4;
        }
        batch.solve();
        for (int j = 0; j < n; ++j)
            y[base + j] = batch.y[j];
    }
}

ScopedDenormalFlush::ScopedDenormalFlush()
{
#ifdef GORVANTH_HAVE_MXCSR
    saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040); // flush-to-zero and denormals-are-zero
#endif
}

ScopedDenormalFlush::~ScopedDenormalFlush()
{
#ifdef GORVANTH_HAVE_MXCSR
    _mm_setcsr(saved);
#endif
}

} // namespace dsp
} // namespace ORVA
