#include "patch/DspCommon.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define GORVANTH_HAVE_MXCSR 1
#endif

namespace ORVA
{
namespace dsp
{

void SaturatingLadder::solveMany(int count, const double* x, const double* S, const double* k,
                                 const double* invK, const LadderCoefficients* const* c, double* y)
{
    for (int base = 0; base < count; base += LadderBatch::lanes)
    {
        LadderBatch batch;
        const int n = count - base < LadderBatch::lanes ? count - base : LadderBatch::lanes;
        for (int j = 0; j < n; ++j)
        {
            batch.x[j] = x[base + j];
            batch.S[j] = S[base + j];
            batch.k[j] = k[base + j];
            batch.invK[j] = invK[base + j];
            batch.G4[j] = c[base + j]->G4;
        }
        batch.solve();
        for (int j = 0; j < n; ++j)
            y[base + j] = batch.y[j];
    }
}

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
    _mm_setcsr(saved);
#endif
}

} // namespace dsp
} // namespace ORVA
