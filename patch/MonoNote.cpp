/*
 * Reduces a stream of MIDI bytes to one sounding note at a time. A complete note message updates
 * the held list, and a change of sounding note is written as note-off and note-on bytes to
 * noteOutput, which sets the gate and feeds the voice. The private steps use the time, offset and
 * steal mode that receiveMidiByte stores first. At most one entry has sounding at 1.
 */
#include "patch/MonoNote.h"

#include "patch/DspCommon.h"

#include <cmath>

namespace ORVA
{

double MonoNote::setStealMode(double value)
{
    if (!std::isfinite(value))
        return stealValue; // refused: a value that is not a number keeps the mode
    // Clamping comes before rounding, so the result is a whole mode number: 7 gives 4 and 2.6
    // gives 3.
    stealValue = dsp::roundHalfUp(dsp::clampd(value, 0.0, 4.0));
    stealInput = stealValue;
    return stealValue;
}

double MonoNote::keyOf(const HeldNote& h) const
{
    return (stealInUse == highest || stealInUse == lowest) ? h.note : h.pressTime;
}

void MonoNote::receiveMidiByte(int byte, double time, std::size_t offset)
{
    currentTime = time;
    currentOffset = offset;
    const MidiMessage m = parser.parse(byte);
    // Latched on each byte, even one that completes no message, so the steal and the fallback
    // below work under one mode.
    stealInUse = static_cast<int>(stealInput);
    if (m.type != 0)
        return;
    const double n = m.data1;
    const double v = m.data2;
    const double c = m.channel;
    // Note-offs land here too, because the parser gives them a data2 of 0.
    if (v == 0.0)
    {
        releaseHeldNote(n, c);
        return;
    }
    // A repeated note-on of a held note only stores the new velocity: the gate and voice are not
    // triggered again, and the single entry is cleared by one release.
    for (HeldNote& h : held)
        if (h.used && h.note == n && h.channel == c)
        {
            h.velocity = v;
            return;
        }
    for (HeldNote& h : held)
        if (!h.used)
        {
            // Runs while the new entry is still unused, so the new note cannot be picked as the
            // one to silence.
            const double sounding = chooseHeldNote();
            h.used = true;
            h.sounding = sounding;
            h.note = n;
            h.velocity = v;
            h.pressTime = currentTime;
            h.channel = c;
            if (sounding == 1.0)
                sendHeldNoteOn(n, v, c);
            return;
        }
    // All 128 entries in use: the note-on is ignored.
}

// Decides whether a note may sound. Returns 1 when nothing sounds or after silencing the current
// note, and 0 in mode off while another note sounds.
double MonoNote::chooseHeldNote()
{
    HeldNote* picked = nullptr;
    for (HeldNote& h : held)
    {
        if (!h.used || h.sounding != 1.0)
            continue;
        if (picked == nullptr)
        {
            picked = &h;
            continue;
        }
        if (stealInUse == off)
            continue;
        const bool largest = stealInUse == highest || stealInUse == last;
        if (largest ? keyOf(h) > keyOf(*picked) : keyOf(h) < keyOf(*picked))
            picked = &h;
    }
    if (picked == nullptr)
        return 1.0;
    if (stealInUse == off)
        return 0.0;
    sendNoteOff(picked->note, picked->channel);
    picked->sounding = 0.0;
    return 1.0;
}

void MonoNote::releaseHeldNote(double n, double c)
{
    HeldNote* entry = nullptr;
    for (HeldNote& h : held)
        if (h.used && h.note == n && h.channel == c)
        {
            entry = &h;
            break;
        }
    if (entry == nullptr)
        return;
    // Read before the entry is cleared. Clearing comes before the search below, so the released
    // note cannot be picked again.
    const bool wasSounding = entry->sounding == 1.0;
    *entry = HeldNote();
    if (!wasSounding)
        return;
    sendNoteOff(n, c);

    HeldNote* picked = nullptr;
    for (HeldNote& h : held)
    {
        if (!h.used || h.sounding != 0.0)
            continue;
        if (picked == nullptr)
        {
            picked = &h;
            continue;
        }
        if (stealInUse == off)
            continue;
        const bool largest = stealInUse == highest || stealInUse == last;
        // The strict comparison leaves a tie with the earlier slot. With 64 and 67 waiting,
        // highest picks 67 and lowest picks 64, while off has already settled on the first waiting
        // slot.
        if (largest ? keyOf(h) > keyOf(*picked) : keyOf(h) < keyOf(*picked))
            picked = &h;
    }
    if (picked == nullptr)
        return;
    // No entry sounds at this point, so this gives 1 in each mode, off included.
    picked->sounding = chooseHeldNote();
    sendHeldNoteOn(picked->note, picked->velocity, picked->channel);
}

void MonoNote::sendNoteOff(double note, double channel)
{
    noteOutput(0x80 + static_cast<int>(channel));
    noteOutput(static_cast<int>(note));
    noteOutput(64);
}

void MonoNote::sendHeldNoteOn(double note, double velocity, double channel)
{
    noteOutput(0x90 + static_cast<int>(channel));
    noteOutput(static_cast<int>(note));
    noteOutput(static_cast<int>(velocity));
}

void MonoNote::noteOutput(int byte)
{
    if (byte > 127)
    {
        outStatus = byte & 0xF0;
        outFirst = -1;
        return;
    }
    if (outStatus != 0x80 && outStatus != 0x90)
        return;
    if (outFirst < 0)
    {
        outFirst = byte;
        return;
    }
    // A note-off sets the gate to 0, so its release velocity of 64 goes no further.
    const double v = outStatus == 0x90 ? byte : 0.0;
    gate.set(v, currentOffset);
    if (v != 0.0 && voice != nullptr)
        voice->sendNoteToVoice(outFirst, currentTime);
    // There is no running status on this side: the next message must bring its own status byte or
    // its data is dropped.
    outStatus = 0;
    outFirst = -1;
}

void MonoNote::prepare(double sampleRate, std::size_t maxBlock, bool force)
{
    gate.allocate(maxBlock);
    const bool changed = sampleRate != preparedRate || maxBlock != preparedBlock;
    // A repeated call with the same rate and block size leaves the gate's fill alone unless
    // forced.
    if (changed || !prepared || force)
        gate.resetFill();
    preparedRate = sampleRate;
    preparedBlock = maxBlock;
    prepared = true;
}

} // namespace ORVA
