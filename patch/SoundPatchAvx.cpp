// The block routine and its stages for processors with AVX but no AVX2, in
// builds whose loader cannot choose between clones (Simd.h).
#define GORVANTH_SIMD_AVX_COPY
#include "patch/SoundPatch.cpp"
