#include "sequence/SequenceCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Harnwick
{
namespace
{
constexpr size_t timeBytes = 8;

void writeDouble(juce::uint8* destination, double value)
{
    juce::uint64 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    bits = juce::ByteOrder::swapIfBigEndian(bits);
    std::memcpy(destination, &bits, sizeof(bits));
}

double readDouble(const juce::uint8* source)
{
    juce::uint64 bits;
    std::memcpy(&bits, source, sizeof(bits));
    bits = juce::ByteOrder::swapIfBigEndian(bits);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

/** MemoryBlock::fromBase64Encoding sizes the block from the count in front of the "." before it
    looks at the data. A count that is not a plain decimal number, or that is larger than the
    characters after the "." can carry (six bits each), is refused here. */
bool hasPlausibleByteCount(const juce::String& text)
{
    const auto dot = text.indexOfChar('.');

    if (dot <= 0 || dot > 10)
        return false;

    const auto count = text.substring(0, dot);

    if (!count.containsOnly("0123456789"))
        return false;

    const auto dataCharacters = (juce::int64)(text.length() - dot - 1);
    return count.getLargeIntValue() <= dataCharacters * 6 / 8;
}
} // namespace

bool SequenceCodec::isWellFormedMessage(const juce::uint8* bytes, int size)
{
    if (size < 1 || bytes[0] < 0x80)
        return false;

    switch (bytes[0])
    {
    case 0xf0: // system exclusive
    case 0xff: // meta event
        return size >= 2;
    case 0xf7:
        return true;
    default:
        if (size != juce::MidiMessage::getMessageLengthFromFirstByte(bytes[0]))
            return false;

        // Data bytes have the top bit clear; a note number of 200 would index past every note table.
        for (int i = 1; i < size; ++i)
            if (bytes[i] >= 0x80)
                return false;

        return true;
    }
}

juce::String SequenceCodec::encode(const juce::MidiMessageSequence& sequence)
{
    size_t total = 0;

    for (const auto* holder : sequence)
    {
        const auto size = holder->message.getRawDataSize();

        if (size >= 1 && size <= 255)
            total += 1 + (size_t)size + timeBytes;
    }

    juce::MemoryBlock block(total, false);
    auto* out = static_cast<juce::uint8*>(block.getData());

    for (const auto* holder : sequence)
    {
        const auto& message = holder->message;
        const auto size = message.getRawDataSize();

        if (size < 1 || size > 255)
            continue;

        *out++ = (juce::uint8)size;
        std::memcpy(out, message.getRawData(), (size_t)size);
        out += size;
        writeDouble(out, message.getTimeStamp());
        out += timeBytes;
    }

    return block.toBase64Encoding();
}

bool SequenceCodec::decode(const juce::String& text, juce::MidiMessageSequence& sequence)
{
    if (!hasPlausibleByteCount(text))
        return false;

    juce::MemoryBlock block;

    if (!block.fromBase64Encoding(text))
        return false;

    const auto* data = static_cast<const juce::uint8*>(block.getData());
    const auto size = block.getSize();
    std::vector<juce::MidiMessage> messages;
    size_t position = 0;

    while (position < size)
    {
        const auto length = (size_t)data[position++];

        if (length == 0)
            continue;

        if (size - position < length + timeBytes)
            break;

        const auto* bytes = data + position;
        const auto time = readDouble(bytes + length);
        position += length + timeBytes;

        if (!std::isfinite(time) || time < 0.0 || !isWellFormedMessage(bytes, (int)length))
            continue;

        messages.emplace_back(bytes, (int)length, time);
    }

    // Adding in time order keeps every insertion at the end; equal times stay in record order.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.getTimeStamp() < b.getTimeStamp(); });

    sequence.clear();

    for (auto& message : messages)
        sequence.addEvent(std::move(message));

    sequence.updateMatchedPairs();
    return true;
}

} // namespace Harnwick
