// The block routine's copies on Windows, whose loader cannot choose between
// clones (GCC's target_clones need the resolvers of the ELF loader): a copy
// per vector extension, AVX-512 (SoundPatch.cpp), AVX2 (SoundPatchAvx2.cpp)
// and AVX (SoundPatchAvx.cpp), beside the baseline copy. The processor is
// asked once, when the program loads, which of them it runs, as the clones'
// resolver asks it on Linux; process calls the chosen copy through a
// pointer.
#include "patch/ProcessorExtensions.h"
#include "patch/SoundPatch.h"

namespace ORVA
{

SoundPatch::BlockRoutine SoundPatch::routineOf(simd::Copy copy)
{
    struct Built
    {
        simd::Copy copy;
        BlockRoutine routine;
        bool runs;
    };
#if defined(GORVANTH_SIMD_BASELINE_ONLY)
    static const Built built[] = {
        {simd::Copy::baseline, &SoundPatch::processBlock<simd::Copy::baseline>, true}};
#elif defined(GORVANTH_SIMD_AVX2_ONLY)
    static const Built built[] = {
        {simd::Copy::vectorExtensions, &SoundPatch::processBlock<simd::Copy::vectorExtensions>, true},
        {simd::Copy::baseline, &SoundPatch::processBlock<simd::Copy::baseline>, true}};
#else
    static const ProcessorExtensions has = processorExtensions();
    static const Built built[] = {
        {simd::Copy::avx512, &SoundPatch::processBlock<simd::Copy::avx512>, has.avx512f},
        {simd::Copy::avx2, &SoundPatch::processBlock<simd::Copy::avx2>, has.avx2},
        {simd::Copy::avx, &SoundPatch::processBlock<simd::Copy::avx>, has.avx},
        {simd::Copy::baseline, &SoundPatch::processBlock<simd::Copy::baseline>, true}};
#endif
    for (const Built& b : built)
        if (b.copy == copy)
            return b.runs ? b.routine : nullptr;
    return nullptr;
}

const char* SoundPatch::instructionSetOf(simd::Copy copy)
{
    if (!copyRuns(copy))
        return nullptr;
    switch (copy)
    {
    case simd::Copy::vectorExtensions:
        return "AVX2";
    case simd::Copy::avx512:
        return "AVX-512";
    case simd::Copy::avx2:
        return "AVX2";
    case simd::Copy::avx:
        return "AVX";
    case simd::Copy::baseline:
        return "x86-64 baseline";
    }
    return nullptr;
}

namespace
{
// The choice, made while the program (or the plug-in's library) loads.
[[maybe_unused]] const simd::Copy chosenWhenLoaded = SoundPatch::chosenCopy();
} // namespace

} // namespace ORVA
