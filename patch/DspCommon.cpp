/*
 * Saves the SSE control word, changes it for the guard's lifetime and puts it back; without SSE
 * both ends do nothing.
 */
#include "patch/DspCommon.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define GORVANTH_HAVE_MXCSR 1
#endif

namespace ORVA
{
namespace dsp
{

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
    // Restoring the whole word also undoes rounding-mode changes made meanwhile.
    _mm_setcsr(saved);
#endif
}

} // namespace dsp
} // namespace ORVA
