#pragma once

namespace ORVA
{

// The channel-message parser that mono_note and note_ons share: running
// status for every channel message, realtime and system bytes interrupt.
struct MidiMessage
{
    int type = -1;   // -1 incomplete or ignored, 0 note, 1 poly pressure, 2 cc, 3 program, 4 pressure, 5 bend
    int data1 = 0;   // note, controller, program or pressure
    int data2 = 0;   // velocity or value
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
