#pragma once

// The note-on counter "note_ons": counts every note-on of the MIDI stream
// and publishes the count before each step as a per-sample signal, which
// marks a new note even when its pitch does not change.

#include "patch/EventSignal.h"
#include "patch/MidiByteParser.h"

#include <cstddef>

namespace ORVA
{

class NoteOnCounter
{
public:
    void receiveByte(int byte, std::size_t offset);
    void prepare(std::size_t maxBlock, bool force, bool changed);
    void process(double* out, std::size_t n) { signal.read(out, n); }
    double count() const { return counted; }

private:
    MidiByteParser parser;
    double counted = 0.0;
    EventSignal signal;
    bool prepared = false;
};

} // namespace ORVA
