#pragma once

// Whether the processor has the vector extensions the block routine's copies
// use and the system saves their registers (for AVX the vector registers'
// upper halves, for AVX-512 also the mask registers and the upper sixteen):
// what chooses the copy that runs, on every platform.

namespace ORVA
{
struct ProcessorExtensions
{
    bool avx, avx2, avx512f;
};

[[maybe_unused]] inline ProcessorExtensions processorExtensions()
{
    __builtin_cpu_init();
    return {__builtin_cpu_supports("avx") != 0, __builtin_cpu_supports("avx2") != 0,
            __builtin_cpu_supports("avx512f") != 0};
}
} // namespace ORVA
