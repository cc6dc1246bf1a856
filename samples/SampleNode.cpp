#include "samples/SampleNode.h"

#include "guikit/SettingsFolder.h"

namespace Harnwick::SampleNode
{
namespace
{
const juce::String productName("Gorvanth");
}

bool isSaneSize(juce::int64 channels, juce::int64 samples)
{
    if (channels <= 0 || samples <= 0)
        return true;
    return channels <= maximumChannels && samples <= maximumValues / channels;
}

juce::String encodeBlock(const void* data, size_t numBytes, bool compress, int level)
{
    if (!compress)
        return juce::MemoryBlock(data, numBytes).toBase64Encoding();

    juce::MemoryBlock packed;
    {
        juce::MemoryOutputStream sink(packed, false);
        juce::GZIPCompressorOutputStream zip(sink, (level >= 0 && level <= 9) ? level : -1);
        zip.write(data, numBytes);
        zip.flush();
    }
    return packed.toBase64Encoding();
}

bool decodeBlock(const juce::String& text, bool compressed, size_t maximumBytes, juce::MemoryBlock& out)
{
    out.reset();

    const int dot = text.indexOfChar('.');
    if (dot <= 0 || dot > 12)
        return false;
    const auto count = text.substring(0, dot);
    if (!count.containsOnly("0123456789"))
        return false;

    // Every character after the dot carries six bits; a count beyond that is a lie, not data.
    const auto announced = count.getLargeIntValue();
    const auto carried = (juce::int64)(text.length() - dot - 1) * 6 / 8;
    if (announced > carried)
        return false;

    juce::MemoryBlock decoded;
    if (!decoded.fromBase64Encoding(text))
        return false;

    if (!compressed)
    {
        if (decoded.getSize() > maximumBytes)
            decoded.setSize(maximumBytes);
        out.swapWith(decoded);
        return true;
    }

    juce::MemoryInputStream packed(decoded, false);
    juce::GZIPDecompressorInputStream unzip(&packed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    out.setSize(maximumBytes, false);
    size_t written = 0;
    while (written < maximumBytes)
    {
        const int wanted = (int)juce::jmin((size_t)(1 << 20), maximumBytes - written);
        const int got = unzip.read(static_cast<char*>(out.getData()) + written, wanted);
        if (got <= 0)
            break;
        written += (size_t)got;
    }
    out.setSize(written, false);
    return true;
}

juce::File getProductFolder()
{
    return fenwood::getSettingsFolder();
}

juce::String getLocalForm(const juce::String& storedPath)
{
    const int at = storedPath.indexOf(productName);
    if (at < 0)
        return {};
    const auto rest = storedPath.substring(at + productName.length());
    if (rest.isEmpty())
        return {};

    juce::StringArray parts;
    parts.addTokens(rest, "/\\", "");
    parts.removeEmptyStrings();
    if (parts.isEmpty())
        return {};

    auto local = getProductFolder();
    for (const auto& part : parts)
        local = local.getChildFile(part);
    return local.getFullPathName();
}

juce::String getNameFromPath(const juce::String& storedPath)
{
    if (storedPath.isEmpty())
        return {};
    const auto separator = storedPath.containsChar('\\') ? '\\' : '/';
    const int from = storedPath.lastIndexOfChar(separator) + 1;
    const int dot = storedPath.lastIndexOfChar('.');
    return dot >= from ? storedPath.substring(from, dot) : storedPath.substring(from);
}
} // namespace Harnwick::SampleNode
