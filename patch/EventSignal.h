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

// The channel-message parser that mono_note and note_ons share: running
// status for every channel message, realtime and system bytes interrupt.
struct MidiMessage
{
    int type = -1; // -1 incomplete or ignored, 0 note, 1 poly pressure, 2 cc, 3 program, 4 pressure, 5 bend
    int data1 = 0; // note, controller, program or pressure
    int data2 = 0; // velocity or value
    int channel = 0; // (status + 1) mod 16
};

class MidiByteParser
{
public:
    MidiMessage parse(int byte)
    {
        MidiMessage m;
        if (byte >= 128)
        {
            status = byte;
            first = -1;
            return m;
        }
        const int high = status >> 4;
        if (status < 0 || high < 8 || high > 14)
            return m;
        const int c = (status + 1) % 16;
        if (high == 0xC || high == 0xD)
        {
            m.type = high == 0xC ? 3 : 4;
            m.data1 = byte;
            m.channel = c;
            return m;
        }
        if (first < 0)
        {
            first = byte;
            return m;
        }
        m.channel = c;
        m.data1 = first;
        m.data2 = byte;
        switch (high)
        {
        case 0x8:
            m.type = 0;
            m.data2 = 0;
            break;
        case 0x9:
            m.type = 0;
            break;
        case 0xA:
            m.type = 1;
            break;
        case 0xB:
            m.type = 2;
            break;
        default:
            m.type = 5;
            break;
        }
        first = -1;
        return m;
    }

private:
    int status = -1;
    int first = -1;
};

} // namespace ORVA
