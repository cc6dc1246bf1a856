#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Harnwick
{
/** The "midiSequence" text of a stored sequence.

    Every event becomes one record: a length byte L (1 to 255), the L raw MIDI bytes and the
    time stamp in beats as a little-endian IEEE-754 double. The records are joined into one
    block and written as juce::MemoryBlock's own base-64 text (the byte count, a ".", then six
    bits per character); an empty sequence is "0.".

    The text comes from presets, the clipboard and host projects, so reading it trusts nothing:
    a byte count that the text cannot carry is refused before anything is allocated, and a
    record is dropped when its time is not a finite, non-negative number or when its bytes do
    not make a well-formed MIDI message.
*/
class SequenceCodec
{
public:
    /** The text for the sequence (events of 1 to 255 bytes; others are left out). */
    static juce::String encode(const juce::MidiMessageSequence& sequence);

    /** Replaces the sequence's content from the text, sorted and with note pairs matched.
        Returns false, leaving the sequence untouched, when the text is not in the base-64
        form. A record cut short ends the reading and the records before it are kept. */
    static bool decode(const juce::String& text, juce::MidiMessageSequence& sequence);

    /** Whether the bytes make one MIDI message that juce::MidiMessage takes as it stands. */
    static bool isWellFormedMessage(const juce::uint8* bytes, int size);
};

} // namespace Harnwick
