#pragma once

// The note logic of the subpatcher "mono_note": a list of up to 128 held
// notes resolved to one sounding note by the steal mode, producing the note
// gate (the sounding note's velocity) and feeding the glide voice.

#include "patch/EventSignal.h"
#include "patch/MidiByteParser.h"

#include <cstddef>

namespace ORVA
{

// Where the note logic sends the note it makes sound, with the time of the
// event that made it.
class VoiceInput
{
public:
    virtual ~VoiceInput() = default;
    virtual void sendNoteToVoice(double note, double time) = 0;
};

class MonoNote
{
public:
    enum StealMode
    {
        highest = 0,
        lowest = 1,
        first = 2,
        last = 3,
        off = 4
    };

    struct HeldNote
    {
        bool used = false; // an entry is free only when not used, whatever its note
        double sounding = 0.0;
        double note = 0.0;
        double velocity = 0.0;
        double pressTime = 0.0;
        double channel = 0.0;
    };

    double stealModeValue() const { return stealValue; }
    // Stores round(clamp(value, 0, 4)) and returns it.
    double setStealMode(double value);

    // One byte of the patch's MIDI stream, at the current event's time and
    // sample offset.
    void receiveMidiByte(int byte, double time, std::size_t offset);
    void sendNotesTo(VoiceInput* voiceInput) { voice = voiceInput; }

    void prepare(double sampleRate, std::size_t maxBlock, bool force);
    // The note gate of the block.
    void readGate(double* noteGate, std::size_t n) { gate.read(noteGate, n); }

    const HeldNote& entry(std::size_t i) const { return held[i]; }
    int stealModeInUse() const { return stealInUse; }

private:
    double chooseHeldNote();
    void releaseHeldNote(double note, double channel);
    void noteOutput(int byte);
    void sendNoteOff(double note, double channel);
    void sendHeldNoteOn(double note, double velocity, double channel);
    double keyOf(const HeldNote& h) const;

    MidiByteParser parser;
    HeldNote held[128];
    double stealValue = 3.0;
    double stealInput = 0.0;
    int stealInUse = 0;

    int outStatus = 0;
    int outFirst = -1;
    std::size_t currentOffset = 0;
    double currentTime = 0.0;

    EventSignal gate;
    VoiceInput* voice = nullptr;
    bool prepared = false;
    double preparedRate = 0.0;
    std::size_t preparedBlock = 0;
};

} // namespace ORVA
