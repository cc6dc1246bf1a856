#include "patch/DspCommon.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define GORVANTH_HAVE_MXCSR 1
#endif

namespace ORVA
{
namespace dsp
{

// The four-lane helpers below are always inlined; the note about their
// calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
// Four lanes; on machines without 256-bit vectors the compiler splits each
// operation into two 128-bit ones.
typedef double Vec4 __attribute__((vector_size(32)));

inline Vec4 load4(const double* p)
{
    Vec4 v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

inline void store4(double* p, Vec4 v)
{
    __builtin_memcpy(p, &v, sizeof(v));
}

inline Vec4 splat(double a)
{
    return Vec4{a, a, a, a};
}

// ladderSaturation() on four lanes, the same operations in the same order.
inline Vec4 ladderSaturation4(Vec4 z)
{
    Vec4 p = splat(0.999996) + z * (splat(0.031261316) + z * (splat(0.00048274797) + splat(6e-06) * z));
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

// One clone for processors with AVX and one for the rest, chosen when the
// program loads. Only additions, multiplications and divisions are used (no
// fused multiply-add), so both give the same bits. ThreadSanitizer cannot run
// the loader's clone resolver before its own start-up, so its builds take the
// default clone only.
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define GORVANTH_AVX_CLONES __attribute__((target_clones("avx", "default")))
#else
#define GORVANTH_AVX_CLONES
#endif

GORVANTH_AVX_CLONES void LadderBatch::solve()
{
    constexpr int quads = lanes / 4;
    Vec4 vx[quads], vS[quads], vk[quads], vG4[quads], vy[quads];
    for (int j = 0; j < quads; ++j)
    {
        vx[j] = load4(x + 4 * j);
        vS[j] = load4(S + 4 * j);
        vk[j] = load4(k + 4 * j);
        vG4[j] = load4(G4 + 4 * j);
        const Vec4 hi = vS[j] + vG4[j];
        const Vec4 lo = vS[j] - vG4[j];
        const Vec4 inside = vx[j] * load4(invK + 4 * j);
        vy[j] = vx[j] >= vk[j] * hi ? hi : (vx[j] <= vk[j] * lo ? lo : inside);
    }
    for (int step = 0; step < 5; ++step)
        for (int j = 0; j < quads; ++j)
        {
            const Vec4 v = vx[j] - vk[j] * vy[j];
            const Vec4 t = ladderSaturation4(step == 0 ? splat(2.0) * v : v);
            // k >= 0, G4 >= 0 (a fourth power) and |t| <= 1 make den <= -1
            // (or NaN): the scalar form's zero test never holds.
            const Vec4 den = vk[j] * vG4[j] * (t * t - splat(1.0)) - splat(1.0);
            vy[j] = vy[j] - (vG4[j] * t + vS[j] - vy[j]) / den;
        }
    for (int j = 0; j < quads; ++j)
        store4(y + 4 * j, vy[j]);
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
