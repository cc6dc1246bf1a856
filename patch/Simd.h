#pragma once

// Four-lane double vectors for the per-sample stages, which run their three
// instances (main, alternate, scope) side by side in the lanes of one
// vector. Every function here performs, lane by lane, exactly the operations
// of its scalar namesake in DspCommon.h (no fused multiply-add, the same
// order), so a lane's result equals the scalar result bit for bit.
//
// The stages are header-only and inline into the block routine, which is
// compiled in copies that give the same bits (SoundPatch.cpp): for the
// vector extensions and for the x86-64 baseline (SoundPatchBaseline.cpp,
// GORVANTH_SIMD_BASELINE_COPY). On Linux the copy for the vector extensions
// is cloned per extension (GORVANTH_SIMD_CLONES: AVX-512, AVX2 and AVX) and
// the loader runs the clone for the processor; where the loader cannot
// choose between clones (Windows) each extension has a copy of its own
// (SoundPatch.cpp compiles the AVX-512 copy there, SoundPatchAvx2.cpp and
// SoundPatchAvx.cpp the others) and the program chooses
// (SoundPatchCopies_<platform>.cpp). With AVX a Vec4
// comparison or select is one instruction; without it GCC turns them into
// scalar code lane by lane, with branches. So the stages compare and select
// only through the functions below, which in the baseline copy work on the
// two 128-bit halves: SSE2 comparisons, selects as bit blends.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ORVA
{
namespace simd
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double Vec4 __attribute__((vector_size(32)));
// The type of a comparison of two Vec4: all ones where true, 0 elsewhere.
typedef std::int64_t Mask4 __attribute__((vector_size(32)));
typedef std::uint64_t Bits4 __attribute__((vector_size(32)));

// The copies of the block routine, the one process prefers first: the first
// that the build has and the processor runs.
enum class Copy
{
    // Cloned for AVX-512, AVX2 and AVX; the loader runs the clone for the
    // processor (Linux).
    vectorExtensions,
    // One extension each (Windows).
    avx512,
    avx2,
    avx,
    baseline
};

// The copy this translation unit compiles. The files that compile the
// routine again, for another copy, leave out the rest of SoundPatch.cpp
// (GORVANTH_SIMD_ANOTHER_COPY).
#if defined(GORVANTH_SIMD_BASELINE_COPY)
constexpr Copy thisCopy = Copy::baseline;
#define GORVANTH_SIMD_ANOTHER_COPY 1
#define GORVANTH_SIMD_CLONES
#if defined(__SSE2__)
#define GORVANTH_SIMD_HALVES 1
#endif
#elif defined(GORVANTH_SIMD_AVX512_COPY)
constexpr Copy thisCopy = Copy::avx512;
#define GORVANTH_SIMD_CLONES __attribute__((target("avx512f")))
#elif defined(GORVANTH_SIMD_AVX2_COPY)
constexpr Copy thisCopy = Copy::avx2;
#define GORVANTH_SIMD_ANOTHER_COPY 1
#define GORVANTH_SIMD_CLONES __attribute__((target("avx2")))
#elif defined(GORVANTH_SIMD_AVX_COPY)
constexpr Copy thisCopy = Copy::avx;
#define GORVANTH_SIMD_ANOTHER_COPY 1
#define GORVANTH_SIMD_CLONES __attribute__((target("avx")))
#else
constexpr Copy thisCopy = Copy::vectorExtensions;
#if defined(GORVANTH_SIMD_AVX2_ONLY)
// A build that measures the AVX2 copy alone (it needs a processor with AVX2).
#define GORVANTH_SIMD_CLONES __attribute__((target("avx2")))
#define GORVANTH_SIMD_VECTOR_COPY_ONLY 1
#elif defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__) &&                          \
    !defined(GORVANTH_SIMD_BASELINE_ONLY)
// The "default" clone is never run: processors without AVX take the
// baseline copy.
#define GORVANTH_SIMD_CLONES __attribute__((target_clones("avx512f", "avx2", "avx", "default")))
#define GORVANTH_SIMD_VECTOR_COPIES 1
#else
// ThreadSanitizer cannot run the loader's clone resolver before its own
// start-up: its builds take the baseline copy only, as do builds that
// measure it. Where the loader cannot choose between clones (Windows), the
// code outside the block routine that Linux clones (the layer's filter
// keys) is compiled for the baseline alone.
#define GORVANTH_SIMD_CLONES
#endif
#endif

#define GORVANTH_SIMD_INLINE inline __attribute__((always_inline))

GORVANTH_SIMD_INLINE Vec4 load4(const double* p)
{
    Vec4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

GORVANTH_SIMD_INLINE void store4(double* p, Vec4 v)
{
    std::memcpy(p, &v, sizeof(v));
}

GORVANTH_SIMD_INLINE Vec4 splat(double a)
{
    return Vec4{a, a, a, a};
}

GORVANTH_SIMD_INLINE Bits4 bitsOf(Vec4 v)
{
    Bits4 b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

GORVANTH_SIMD_INLINE Vec4 fromBits(Bits4 b)
{
    Vec4 v;
    std::memcpy(&v, &b, sizeof(v));
    return v;
}

// The comparisons: all ones in the lanes where a op b holds, 0 elsewhere.
#if defined(GORVANTH_SIMD_HALVES)
typedef double Vec2 __attribute__((vector_size(16)));
typedef std::int64_t Mask2 __attribute__((vector_size(16)));

GORVANTH_SIMD_INLINE Vec2 lowHalf(Vec4 v)
{
    return __builtin_shufflevector(v, v, 0, 1);
}

GORVANTH_SIMD_INLINE Vec2 highHalf(Vec4 v)
{
    return __builtin_shufflevector(v, v, 2, 3);
}

GORVANTH_SIMD_INLINE Vec4 joinHalves(Vec2 low, Vec2 high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}

#define GORVANTH_SIMD_COMPARISON(name, op)                                                                   \
    GORVANTH_SIMD_INLINE Mask4 name(Vec4 a, Vec4 b)                                                          \
    {                                                                                                        \
        const Mask2 low = lowHalf(a) op lowHalf(b), high = highHalf(a) op highHalf(b);                       \
        return __builtin_shufflevector(low, high, 0, 1, 2, 3);                                               \
    }
#else
#define GORVANTH_SIMD_COMPARISON(name, op)                                                                   \
    GORVANTH_SIMD_INLINE Mask4 name(Vec4 a, Vec4 b)                                                          \
    {                                                                                                        \
        return a op b;                                                                                       \
    }
#endif
GORVANTH_SIMD_COMPARISON(lessThan, <)
GORVANTH_SIMD_COMPARISON(lessOrEqual, <=)
GORVANTH_SIMD_COMPARISON(greaterThan, >)
GORVANTH_SIMD_COMPARISON(greaterOrEqual, >=)
GORVANTH_SIMD_COMPARISON(equal, ==)
GORVANTH_SIMD_COMPARISON(notEqual, !=)
#undef GORVANTH_SIMD_COMPARISON

GORVANTH_SIMD_INLINE Mask4 isNaN(Vec4 v)
{
    return notEqual(v, v);
}

// All ones in the lanes where a and b have the same bits, and where v has
// any of the given bits set.
GORVANTH_SIMD_INLINE Mask4 bitsEqual(Bits4 a, Bits4 b)
{
#if defined(GORVANTH_SIMD_HALVES)
    // SSE2 compares 32-bit lanes only: 64-bit lanes are equal where both of
    // their halves are.
    const auto half = [](__m128i x, __m128i y) __attribute__((always_inline))
    {
        const __m128i same = _mm_cmpeq_epi32(x, y);
        return _mm_and_si128(same, _mm_shuffle_epi32(same, _MM_SHUFFLE(2, 3, 0, 1)));
    };
    const __m128i low = half(reinterpret_cast<__m128i>(__builtin_shufflevector(a, a, 0, 1)),
                             reinterpret_cast<__m128i>(__builtin_shufflevector(b, b, 0, 1)));
    const __m128i high = half(reinterpret_cast<__m128i>(__builtin_shufflevector(a, a, 2, 3)),
                              reinterpret_cast<__m128i>(__builtin_shufflevector(b, b, 2, 3)));
    return reinterpret_cast<Mask4>(__builtin_shufflevector(low, high, 0, 1, 2, 3));
#else
    return a == b;
#endif
}

GORVANTH_SIMD_INLINE Mask4 anyBitSet(Bits4 v, Bits4 bits)
{
    return ~bitsEqual(v & bits, Bits4{0, 0, 0, 0});
}

// m ? a : b, lane by lane (m from the comparisons above).
GORVANTH_SIMD_INLINE Vec4 select(Mask4 m, Vec4 a, Vec4 b)
{
#if defined(GORVANTH_SIMD_HALVES)
    const Bits4 k = reinterpret_cast<Bits4>(m);
    return fromBits((bitsOf(a) & k) | (bitsOf(b) & ~k));
#else
    return m ? a : b;
#endif
}

// a < b ? a : b and a > b ? a : b, lane by lane (b where either is NaN).
GORVANTH_SIMD_INLINE Vec4 minv(Vec4 a, Vec4 b)
{
#if defined(GORVANTH_SIMD_HALVES)
    return joinHalves(_mm_min_pd(lowHalf(a), lowHalf(b)), _mm_min_pd(highHalf(a), highHalf(b)));
#else
    return a < b ? a : b;
#endif
}

GORVANTH_SIMD_INLINE Vec4 maxv(Vec4 a, Vec4 b)
{
#if defined(GORVANTH_SIMD_HALVES)
    return joinHalves(_mm_max_pd(lowHalf(a), lowHalf(b)), _mm_max_pd(highHalf(a), highHalf(b)));
#else
    return a > b ? a : b;
#endif
}

// Whether any lane, or every lane, of a mask is set: the two halves folded
// and their sign bits gathered, instead of four lane extractions.
GORVANTH_SIMD_INLINE bool anyLane(Mask4 m)
{
#if defined(__SSE2__)
    typedef std::int64_t I64x2 __attribute__((vector_size(16)));
    const I64x2 halves = __builtin_shufflevector(m, m, 0, 1) | __builtin_shufflevector(m, m, 2, 3);
    return _mm_movemask_pd(reinterpret_cast<__m128d>(halves)) != 0;
#else
    return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

GORVANTH_SIMD_INLINE bool allLanes(Mask4 m)
{
    return !anyLane(~m);
}

GORVANTH_SIMD_INLINE Vec4 absv(Vec4 v)
{
    return fromBits(bitsOf(v) & Bits4{~0ull >> 1, ~0ull >> 1, ~0ull >> 1, ~0ull >> 1});
}

// dsp::clampd: keeps a NaN input.
GORVANTH_SIMD_INLINE Vec4 clampv(Vec4 v, Vec4 lo, Vec4 hi)
{
    return maxv(lo, minv(hi, v));
}

GORVANTH_SIMD_INLINE Vec4 clampv(Vec4 v, double lo, double hi)
{
    return clampv(v, splat(lo), splat(hi));
}

// dsp::fminNum and dsp::fmaxNum.
GORVANTH_SIMD_INLINE Vec4 fminNumv(Vec4 a, Vec4 b)
{
    return select(lessThan(a, b), a, select(isNaN(b), a, b));
}

GORVANTH_SIMD_INLINE Vec4 fmaxNumv(Vec4 a, Vec4 b)
{
    return select(greaterThan(a, b), a, select(isNaN(b), a, b));
}

// dsp::truncd: toward zero; magnitudes of 2^52 and more (and NaN) as they
// are. Below 2^52, adding and taking away 2^52 rounds the magnitude to an
// integer exactly; one step back corrects a rounding up. Zero results are
// +0, as the integer conversion of the scalar form gives.
#if defined(GORVANTH_SIMD_HALVES)
// Whether every lane lies within 2^31 in magnitude (none NaN), where the
// integer conversion truncates exactly, giving +0 for zero results: two
// conversions per half instead of the general form.
GORVANTH_SIMD_INLINE bool truncatesAsInteger(Vec4 magnitude)
{
    return allLanes(lessThan(magnitude, splat(2147483648.0)));
}

GORVANTH_SIMD_INLINE Vec4 truncAsInteger(Vec4 v)
{
    return joinHalves(_mm_cvtepi32_pd(_mm_cvttpd_epi32(lowHalf(v))),
                      _mm_cvtepi32_pd(_mm_cvttpd_epi32(highHalf(v))));
}
#endif

GORVANTH_SIMD_INLINE Vec4 truncv(Vec4 v)
{
    const Vec4 big = splat(4503599627370496.0);
    const Vec4 a = absv(v);
#if defined(GORVANTH_SIMD_HALVES)
    if (truncatesAsInteger(a))
        return truncAsInteger(v);
#endif
    Vec4 r = (a + big) - big;
    r = select(greaterThan(r, a), r - splat(1.0), r);
    const Bits4 sign = bitsOf(v) & Bits4{1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63};
    const Vec4 t = fromBits(bitsOf(r) | sign) + splat(0.0);
    return select(lessThan(a, big), t, v);
}

GORVANTH_SIMD_INLINE Vec4 floorv(Vec4 v)
{
    const Vec4 t = truncv(v);
    return select(greaterThan(t, v), t - splat(1.0), t);
}

// dsp::roundHalfUp: nearest integer, halves upward.
GORVANTH_SIMD_INLINE Vec4 roundHalfUpv(Vec4 v)
{
    const Vec4 t = truncv(v);
    const Vec4 frac = v - t;
    return select(greaterOrEqual(frac, splat(0.5)), t + splat(1.0),
                  select(lessThan(frac, splat(-0.5)), t - splat(1.0), t));
}

// dsp::roundHalfAway: nearest integer, halves away from zero.
GORVANTH_SIMD_INLINE Vec4 roundHalfAwayv(Vec4 v)
{
    const Vec4 t = truncv(v);
    const Vec4 frac = v - t;
    return select(greaterOrEqual(frac, splat(0.5)), t + splat(1.0),
                  select(lessOrEqual(frac, splat(-0.5)), t - splat(1.0), t));
}

// dsp::truncd, dsp::roundHalfUp and dsp::wrap01 on lanes that are at least
// -0 (or +infinity, or NaN), as phases always are: without the
// sign handling of truncv. Below 2^52, adding and taking away 2^52 rounds
// to an integer exactly; one step back corrects a rounding up. The results
// equal the general forms' bit for bit on such lanes.
GORVANTH_SIMD_INLINE Vec4 truncNonNegativev(Vec4 v)
{
#if defined(GORVANTH_SIMD_HALVES)
    if (truncatesAsInteger(v))
        return truncAsInteger(v);
#endif
    const Vec4 big = splat(4503599627370496.0);
    const Vec4 r = (v + big) - big;
    const Vec4 t = select(greaterThan(r, v), r - splat(1.0), r);
    return select(lessThan(v, big), t, v);
}

GORVANTH_SIMD_INLINE Vec4 roundHalfUpNonNegativev(Vec4 v)
{
    const Vec4 t = truncNonNegativev(v);
    return select(greaterOrEqual(v - t, splat(0.5)), t + splat(1.0), t);
}

GORVANTH_SIMD_INLINE Vec4 wrap01NonNegativev(Vec4 v)
{
    const Vec4 w = v - truncNonNegativev(v);
    return select(greaterOrEqual(w, splat(1.0)), splat(0.0), w);
}

// dsp::wrap01: the fractional part in [0, 1).
GORVANTH_SIMD_INLINE Vec4 wrap01v(Vec4 v)
{
    const Vec4 w = v - floorv(v);
    return select(greaterOrEqual(w, splat(1.0)), splat(0.0), w);
}

// dsp::safeDiv: 0 where the divisor is 0.
GORVANTH_SIMD_INLINE Vec4 safeDivv(Vec4 num, Vec4 den)
{
    const Mask4 zero = equal(den, splat(0.0));
    const Vec4 q = num / select(zero, splat(1.0), den);
    return select(zero, splat(0.0), q);
}

// dsp::ladderSaturation.
GORVANTH_SIMD_INLINE Vec4 ladderSaturationv(Vec4 z)
{
    Vec4 p = splat(0.999996) + z * (splat(0.031261316) + z * (splat(0.00048274797) + splat(6e-06) * z));
    p *= p;
    p *= p;
    p *= p;
    p *= p;
    p *= p;
    // p is a square, so p + 1 >= 1 (or NaN): never the zero divisor that
    // the scalar form guards against.
    return splat(1.0) - splat(2.0) / (p + splat(1.0));
}

// dsp::tanhP7.
GORVANTH_SIMD_INLINE Vec4 tanhP7v(Vec4 z)
{
    const Vec4 z2 = z * z;
    const Vec4 num = z * (splat(135135.0) + z2 * (splat(17325.0) + z2 * (splat(378.0) + z2)));
    const Vec4 den = splat(135135.0) + z2 * (splat(62370.0) + z2 * (splat(3150.0) + splat(28.0) * z2));
    return safeDivv(num, den);
}

#pragma GCC diagnostic pop

} // namespace simd
} // namespace ORVA
