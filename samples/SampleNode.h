#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The stored form of a sample slot: its node in the "Parameters" tree and the text that carries the
    sample data. The data are channel after channel of little-endian 32-bit floats, zlib-compressed when
    "compressed" is set, in juce::MemoryBlock's own base-64 text form ("<byte count>.<characters>"). */
namespace Harnwick::SampleNode
{
inline const juce::Identifier path{"path"};
inline const juce::Identifier numChannels{"numChannels"};
inline const juce::Identifier numSamples{"numSamples"};
inline const juce::Identifier sampleRate{"sampleRate"};
inline const juce::Identifier compressed{"compressed"};
inline const juce::Identifier looping{"looping"};
inline const juce::Identifier loopStart{"loopStart"};
inline const juce::Identifier loopEnd{"loopEnd"};
inline const juce::Identifier base64Data{"base64Data"};

/** Stored data are outside input: a node whose channels or values exceed these is not restored. */
constexpr int maximumChannels = 1024;
constexpr juce::int64 maximumValues = juce::int64(1) << 28;

/** Whether channels x samples values may be restored (negative counts carry no data and pass). */
bool isSaneSize(juce::int64 channels, juce::int64 samples);

/** The base-64 text of channels x samples values, channel after channel, zlib-compressed first when
    asked (level 0 to 9; anything else is the compressor's default). The source holds heldChannels of
    heldSamples each; what it lacks of the announced size is written as silence. */
juce::String encodeChannels(const float* const* source, int heldChannels, int heldSamples, int channels,
                            int samples, bool compress, int level);

/** juce::MemoryBlock's own base-64 form of a block ("<byte count>.<one character per six bits>", the bits
    taken from the least significant bit of the first byte upwards), the same text as toBase64Encoding()
    gives, made without going bit by bit. */
juce::String toBase64(const void* data, size_t numBytes);
/** Its counterpart, the same block as MemoryBlock::fromBase64Encoding() gives for a well-formed text;
    false for any other text. */
bool fromBase64(const juce::String& text, juce::MemoryBlock& out);

/** Whether a text has the base-64 form and carries at least the byte count it announces. */
bool isWellFormed(const juce::String& text);

/** Whether a well-formed text could fill channels x samples floats: no deflated data inflates beyond
    about 1032 times its size, so a claim far beyond that is refused before anything is allocated. */
bool canFill(const juce::String& text, juce::int64 channels, juce::int64 samples);

/** Fills channels x samples values from a base-64 text, decompressing when asked; values the data do not
    reach are 0, and data beyond them are never inflated. False, with nothing written, for a text that is
    not well formed. */
bool decodeChannels(const juce::String& text, bool compressed, float* const* destination, int channels,
                    int samples);

/** The folder of the product's files on this machine (.../Velkor/Gorvanth). */
juce::File getProductFolder();

/** Where a path stored on another machine or by another user lies here: the part after the product
    name "Gorvanth", split at both "/" and "\", below this machine's product folder. Empty when the
    name does not occur or nothing follows it. */
juce::String getLocalForm(const juce::String& storedPath);

/** The file name without its extension, for a path written with either separator. */
juce::String getNameFromPath(const juce::String& storedPath);
} // namespace Harnwick::SampleNode
