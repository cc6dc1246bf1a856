// The four-lane helpers as the block routine's copy for the x86-64 baseline
// compiles them (comparisons, selects and truncations on 128-bit halves):
// lane by lane the bits of their scalar forms, as in the other copies.

#define GORVANTH_SIMD_BASELINE_COPY
#define PATCH_SIMD_SUITE PatchSimdBaselineCopy
#include "SimdTests.cpp"
