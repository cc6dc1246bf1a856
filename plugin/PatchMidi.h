#pragma once

#include "runtime/Events.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The road of MIDI between the host's buffers and the patch's time-stamped event lists. Audio thread; no
    allocation while the lists have room. */
namespace PatchMidi
{

/** The patch's record of one host message at a sample position: time now + 1000 x position / sample rate
    on the engine clock, port 0, the first three bytes at most. */
ORVA::MidiEvent makeEvent(const juce::MidiMessageMetadata& message, double now, double sampleRate) noexcept;

/** The room the processor gives its event lists: every message of any block a host sends. */
constexpr std::size_t maxEventsPerBlock = 4096;

/** Empties events (keeping its room) and fills it with every message of the buffer, sorted by time;
    messages of equal time keep their buffer order. The list never grows: messages past its room are
    dropped. A host's buffer is in time order, so each record is appended. Answers how many were dropped. */
std::size_t collect(const juce::MidiBuffer& midi, double now, double sampleRate, ORVA::MidiEventList& events);

/** Adds every record of the patch's output to the buffer at its sample position in the block (rounded),
    then empties the list. */
void emit(ORVA::MidiEventList& events, double now, double samplesPerMillisecond, juce::MidiBuffer& midi);

} // namespace PatchMidi
