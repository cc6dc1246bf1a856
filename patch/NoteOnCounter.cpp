/*
 * Counts note-ons with a nonzero velocity and places each count in a signal at the sample offset
 * of the byte that completed the message.
 */
#include "patch/NoteOnCounter.h"

namespace ORVA
{

void NoteOnCounter::receiveByte(int byte, std::size_t offset)
{
    const MidiMessage m = parser.parse(byte);
    if (m.type != 0 || m.data2 == 0)
        return;
    // Published before the step: the first note-on gives 0, the second 1. After 9999999 the count
    // returns to 0.
    signal.set(counted, offset);
    counted += 1.0;
    if (counted > 9999999.0)
        counted = 0.0;
}

void NoteOnCounter::prepare(std::size_t maxBlock, bool force, bool changed)
{
    signal.allocate(maxBlock);
    if (changed || !prepared || force)
        signal.resetFill();
    prepared = true;
}

} // namespace ORVA
