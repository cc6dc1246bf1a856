#pragma once

// Plain views of the patch's buffers as its stages read them. The patch
// rebinds them whenever the memory of a buffer changes.

#include <cstddef>

namespace ORVA
{

// Interleaved 32-bit float frames; stages read channel 0.
struct FloatTableView
{
    float* data = nullptr;
    std::size_t frames = 0;
    std::size_t channels = 0;

    bool readable() const { return data != nullptr && frames > 0 && channels > 0; }
};

// A 64-bit delay line of a power-of-two length.
struct DelayLineView
{
    double* data = nullptr;
    std::size_t length = 0;  // L, a power of two
    std::size_t mask = 0;    // L - 1
    std::size_t nominal = 2; // N = max(floor(sr), 2)
    std::size_t writeIndex = 0;
    std::size_t lastWrite = 0;

    // L for a sample rate: the smallest power of two not below max(floor(sr), 2).
    static std::size_t lengthFor(double sampleRate)
    {
        double fl = sampleRate > 2.0 ? sampleRate : 2.0;
        std::size_t n = static_cast<std::size_t>(fl);
        if (n < 2)
            n = 2;
        std::size_t m = n - 1;
        for (std::size_t shift = 1; shift < 64; shift <<= 1)
            m |= m >> shift;
        return m + 1;
    }
};

} // namespace ORVA
