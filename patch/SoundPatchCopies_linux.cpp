// The block routine's copies on Linux: the copy for the vector extensions is
// cloned for AVX-512, AVX2 and AVX, and the loader runs the clone for the
// processor (GCC's target_clones, resolved when the program loads); it runs
// where the processor has AVX, else the baseline copy runs.
#include "patch/ProcessorExtensions.h"
#include "patch/SoundPatch.h"

namespace ORVA
{

SoundPatch::BlockRoutine SoundPatch::routineOf(simd::Copy copy)
{
    static const bool vectorCopyRuns = []
    {
#if defined(GORVANTH_SIMD_VECTOR_COPIES)
        return processorExtensions().avx;
#elif defined(GORVANTH_SIMD_VECTOR_COPY_ONLY)
        return true;
#else
        return false;
#endif
    }();
    switch (copy)
    {
    case simd::Copy::vectorExtensions:
        return vectorCopyRuns ? &SoundPatch::processBlock<simd::Copy::vectorExtensions> : nullptr;
    case simd::Copy::baseline:
        return &SoundPatch::processBlock<simd::Copy::baseline>;
    default:
        return nullptr;
    }
}

const char* SoundPatch::instructionSetOf(simd::Copy copy)
{
    if (!copyRuns(copy))
        return nullptr;
    switch (copy)
    {
    case simd::Copy::vectorExtensions:
#if defined(GORVANTH_SIMD_VECTOR_COPIES)
        // The clone the resolver picks: the first extension the processor has.
        {
            const ProcessorExtensions has = processorExtensions();
            return has.avx512f ? "AVX-512" : has.avx2 ? "AVX2" : "AVX";
        }
#else
        return "AVX2";
#endif
    case simd::Copy::baseline:
        return "x86-64 baseline";
    default:
        return nullptr;
    }
}

} // namespace ORVA
