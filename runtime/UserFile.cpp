#include "runtime/UserFile.h"

#include <limits>
#include <vector>

// What every platform shares; the system's part is in UserFile_linux.cpp and UserFile_windows.cpp.

namespace velkor
{
namespace
{
/** The length of the well-formed UTF-8 sequence at the bytes and its character, or 0 when there is none
    (a stray continuation byte, a cut or overlong sequence, a surrogate, a value beyond U+10FFFF). */
int decodeOne(const unsigned char* bytes, juce::juce_wchar& character)
{
    const unsigned char first = bytes[0];

    if (first < 0x80)
    {
        character = first;
        return 1;
    }

    int length = 0;
    juce::juce_wchar value = 0;
    juce::juce_wchar smallest = 0;

    if ((first & 0xe0) == 0xc0)
    {
        length = 2;
        value = first & 0x1f;
        smallest = 0x80;
    }
    else if ((first & 0xf0) == 0xe0)
    {
        length = 3;
        value = first & 0x0f;
        smallest = 0x800;
    }
    else if ((first & 0xf8) == 0xf0)
    {
        length = 4;
        value = first & 0x07;
        smallest = 0x10000;
    }
    else
        return 0;

    for (int i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xc0) != 0x80) // also stops at the terminating zero
            return 0;
        value = (value << 6) | (bytes[i] & 0x3f);
    }

    if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;

    character = value;
    return length;
}

} // namespace

juce::String UserFile::nameOfEntry(const char* bytes)
{
    if (bytes == nullptr)
        return {};

    std::vector<juce::juce_wchar> characters;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);

    while (*at != 0)
    {
        juce::juce_wchar character = 0;
        const int length = decodeOne(at, character);

        if (length > 0)
        {
            characters.push_back(character);
            at += length;
        }
        else
            characters.push_back((juce::juce_wchar)*at++); // Latin-1
    }

    characters.push_back(0);
    return juce::String(juce::CharPointer_UTF32(characters.data()));
}

bool UserFile::loadData(const juce::File& file, juce::MemoryBlock& data, std::size_t maxBytes)
{
    data.reset();
    auto stream = openForReading(file);
    const auto limit = juce::jmin(maxBytes, (std::size_t)std::numeric_limits<int>::max());

    if (stream == nullptr || (juce::uint64)stream->getTotalLength() > (juce::uint64)limit)
        return false;

    // A file that grows while it is read is read up to the size it had: the limit holds.
    const auto size = (size_t)stream->getTotalLength();
    data.setSize(size, false);
    return size == 0 || stream->read(data.getData(), (int)size) == (int)size;
}

bool UserFile::loadText(const juce::File& file, juce::String& text, std::size_t maxBytes)
{
    text.clear();
    juce::MemoryBlock data;

    if (!loadData(file, data, maxBytes))
        return false;

    text = juce::String::createStringFromData(data.getData(), (int)data.getSize());
    return true;
}

bool UserFile::replaceWhole(const juce::File& file, const void* data, std::size_t size, Sync sync)
{
    return writeWhole(file, data, size, sync, true);
}

bool UserFile::makeWhole(const juce::File& file, const void* data, std::size_t size, Sync sync)
{
    return writeWhole(file, data, size, sync, false);
}

} // namespace velkor
