#pragma once

#include <cmath>

/** Envelope tables are plain float arrays that one thread renders while another
    (the audio thread) reads them without a lock. Every element is written and
    read as one relaxed atomic access, so a reader sees each element either
    before or after a change, never a torn value.
*/
namespace EnvelopeTable
{
/** Stores one table element atomically (relaxed). */
inline void store(float* element, float value) noexcept
{
    __atomic_store(element, &value, __ATOMIC_RELAXED);
}

/** Loads one table element atomically (relaxed). */
inline float load(const float* element) noexcept
{
    float value;
    __atomic_load(element, &value, __ATOMIC_RELAXED);
    return value;
}

/** How normalised time and value are shaped on their way into a table. */
struct RenderSettings
{
    bool bipolar = false;       ///< values mapped from 0..1 to -1..1
    float timeExponent = 1.0f;  ///< frame i shows time (i / (n - 1)) ^ (1 / timeExponent)
    float valueExponent = 1.0f; ///< |v| ^ (1 / valueExponent), sign kept
};

/** Fills table[0..n-1]: frame i holds the envelope at normalised time i / (n - 1), so the
    first frame shows time 0 and the last time 1 exactly. valueAt(float time) evaluates
    the envelope. Plain stores: render into memory that no other thread reads. */
template <typename ValueAt>
void render(float* table, int n, const RenderSettings& settings, ValueAt&& valueAt)
{
    for (int i = 0; i < n; ++i)
    {
        const double phase = n > 1 ? double(i) / double(n - 1) : 0.0;
        float x = settings.timeExponent == 1.0f ? float(phase)
                                                : float(std::pow(phase, 1.0 / double(settings.timeExponent)));
        if (std::isnan(x))
            x = 0.0f;

        float v = valueAt(x);

        if (settings.bipolar)
            v = 2.0f * v - 1.0f;

        if (settings.valueExponent != 1.0f)
            v = std::copysign(std::pow(std::abs(v), 1.0f / settings.valueExponent), v);

        table[i] = v;
    }
}

/** The value as it may be published: finite and within 0..1 (-1..1 when bipolar). */
inline float publishable(float value, bool bipolar) noexcept
{
    if (std::isnan(value))
        return 0.0f;
    const float low = bipolar ? -1.0f : 0.0f;
    return value < low ? low : (value > 1.0f ? 1.0f : value);
}

/** Copies a rendered table into shared memory element by element with atomic stores,
    each value made publishable first. */
inline void publish(float* shared, const float* rendered, int n, bool bipolar) noexcept
{
    for (int i = 0; i < n; ++i)
        store(shared + i, publishable(rendered[i], bipolar));
}
} // namespace EnvelopeTable
