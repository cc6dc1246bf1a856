#pragma once

// A per-sample signal whose value events change at a sample offset within
// the coming block (note gate, note-on count, pitch bend, master pitch).

#include <cstddef>
#include <vector>

namespace ORVA
{

class EventSignal
{
public:
    // Sizes the array (on the preparing thread only); keeps the content.
    void allocate(std::size_t maxBlock)
    {
        if (samples.size() < maxBlock)
            samples.resize(maxBlock, 0.0);
    }

    void resetFill() { fill = 0; }

    // The value v holds from sample k on. k is clamped into the array.
    void set(double v, std::size_t k)
    {
        if (samples.empty())
            k = 0;
        else if (k >= samples.size())
            k = samples.size() - 1;
        for (std::size_t i = fill; i < k; ++i)
            samples[i] = latest;
        fill = k;
        latest = v;
    }

    // Writes the block and starts the next one.
    void read(double* out, std::size_t n)
    {
        const std::size_t f = fill < n ? fill : n;
        for (std::size_t i = 0; i < f; ++i)
            out[i] = samples[i];
        for (std::size_t i = f; i < n; ++i)
            out[i] = latest;
        fill = 0;
    }

    double latestValue() const { return latest; }
    void setLatest(double v) { latest = v; }
    std::size_t fillCount() const { return fill; }

private:
    std::vector<double> samples;
    std::size_t fill = 0;
    double latest = 0.0;
};

} // namespace ORVA
