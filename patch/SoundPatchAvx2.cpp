// The block routine and its stages for processors with AVX2 but no
// AVX-512, in builds whose loader cannot choose between clones (Simd.h).
#define GORVANTH_SIMD_AVX2_COPY
#include "patch/SoundPatch.cpp"
