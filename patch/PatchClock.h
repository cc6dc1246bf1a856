#pragma once

// The clock that the patch and each of its subpatchers keep: the time of the
// event being handled, where it falls in the coming block, and the rate and
// sizes it was prepared for.

#include "patch/DspCommon.h"

#include <cstddef>
#include <cstdint>

namespace ORVA
{

// Offset of an event time within the coming block: rounded halves away from
// zero, clamped into the prepared block (never into the length of the
// previous, possibly shorter, block).
inline std::size_t eventOffset(double sampleRate, double time, double now, std::size_t maxBlock)
{
    const double d = sampleRate * 0.001 * (time - now);
    double offset = dsp::roundHalfAway(d);
    const double limit = maxBlock > 0 ? static_cast<double>(maxBlock - 1) : 0.0;
    if (!(offset >= 0.0))
        offset = 0.0;
    if (offset > limit)
        offset = limit;
    return static_cast<std::size_t>(offset);
}

struct PatchClock
{
    double currentTime = 0.0;
    std::size_t sampleOffset = 0;
    double sampleRate = 44100.0;
    double invSampleRate = 1.0 / 44100.0;
    std::size_t blockSize = 0;
    std::size_t maxBlockSize = 0;

    // The time-to-offset rule, against the engine's current time now.
    void moveTo(double time, double now)
    {
        currentTime = time;
        sampleOffset = eventOffset(sampleRate, time, now, maxBlockSize);
    }

    // A block of n samples starts at the engine's current time.
    void beginBlock(std::size_t n, double now)
    {
        blockSize = n;
        currentTime = now;
        sampleOffset = 0;
    }

    // Answers whether the rate or the largest block changed.
    bool prepare(double rate, std::size_t maxBlock)
    {
        if (rate == sampleRate && maxBlock == maxBlockSize)
            return false;
        sampleRate = rate;
        invSampleRate = rate == 0.0 ? 0.0 : 1.0 / rate;
        maxBlockSize = maxBlock;
        blockSize = maxBlock;
        return true;
    }
};

} // namespace ORVA
