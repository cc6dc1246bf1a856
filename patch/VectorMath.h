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

// dsp::noteToHz on four lanes.
GORVANTH_SIMD_INLINE Vec4 noteToHzv(Vec4 semitones)
{
    return splat(8.1758) * exp2v(semitones / splat(12.0));
}

#pragma GCC diagnostic pop

} // namespace simd
} // namespace ORVA
