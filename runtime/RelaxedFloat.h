#pragma once

// Element access to float buffers that another thread reads or writes at the
// same time without a lock (envelope tables, "meters", the wavetable display).
// Relaxed atomic loads and stores keep this defined behaviour at the cost of
// a plain move on every platform we build for.

namespace ORVA
{

inline float loadRelaxed(const float* p)
{
    float v;
    __atomic_load(p, &v, __ATOMIC_RELAXED);
    return v;
}

inline void storeRelaxed(float* p, float v)
{
    __atomic_store(p, &v, __ATOMIC_RELAXED);
}

} // namespace ORVA
