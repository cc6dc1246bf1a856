// The block routine and its stages for processors without AVX: compiled for
// the x86-64 baseline, with the vectors' comparisons and selects on their
// 128-bit halves (Simd.h).
#define GORVANTH_SIMD_BASELINE_COPY
#include "patch/SoundPatch.cpp"
