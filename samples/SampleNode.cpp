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

namespace
{
constexpr int chunkValues = 1 << 16;

/** Writes values as little-endian floats. */
void writeValues(juce::OutputStream& out, const float* values, int count)
{
#if JUCE_LITTLE_ENDIAN
    out.write(values, (size_t)count * sizeof(float));
#else
    for (int i = 0; i < count; ++i)
        out.writeFloat(values[i]);
#endif
}

/** Reads up to count little-endian floats; returns how many whole values arrived. */
int readValues(juce::InputStream& in, float* values, int count)
{
    const auto wanted = (int)((size_t)count * sizeof(float));
    int got = 0;
    while (got < wanted)
    {
        const int n = in.read(reinterpret_cast<char*>(values) + got, wanted - got);
        if (n <= 0)
            break;
        got += n;
    }
    const int whole = got / (int)sizeof(float);
#if JUCE_BIG_ENDIAN
    for (int i = 0; i < whole; ++i)
        values[i] = juce::ByteOrder::swapIfBigEndian(values[i]);
#endif
    return whole;
}

void writeAll(juce::OutputStream& out, const float* const* source, int heldChannels, int heldSamples,
              int channels, int samples)
{
    const std::vector<float> silence((size_t)juce::jmin(samples, chunkValues), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const int held = c < heldChannels && source != nullptr ? juce::jmin(samples, heldSamples) : 0;
        if (held > 0)
            writeValues(out, source[c], held);
        for (int i = held; i < samples; i += chunkValues)
            writeValues(out, silence.data(), juce::jmin(chunkValues, samples - i));
    }
}

/** Reads channel after channel from the stream until it ends; the rest is silence. */
void readAll(juce::InputStream& in, float* const* destination, int channels, int samples)
{
    bool ended = false;
    for (int c = 0; c < channels; ++c)
    {
        int filled = 0;
        while (!ended && filled < samples)
        {
            const int wanted = juce::jmin(chunkValues, samples - filled);
            const int got = readValues(in, destination[c] + filled, wanted);
            filled += got;
            ended = got < wanted;
        }
        std::fill(destination[c] + filled, destination[c] + samples, 0.0f);
    }
}
} // namespace

juce::String encodeChannels(const float* const* source, int heldChannels, int heldSamples, int channels,
                            int samples, bool compress, int level)
{
    channels = juce::jmax(0, channels);
    samples = juce::jmax(0, samples);
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream sink(block, false);
        if (compress)
        {
            juce::GZIPCompressorOutputStream zip(sink, (level >= 0 && level <= 9) ? level : -1);
            writeAll(zip, source, heldChannels, heldSamples, channels, samples);
            zip.flush();
        }
        else
        {
            sink.preallocate((size_t)channels * (size_t)samples * sizeof(float));
            writeAll(sink, source, heldChannels, heldSamples, channels, samples);
        }
    }
    return block.toBase64Encoding();
}

bool isWellFormed(const juce::String& text)
{
    const int dot = text.indexOfChar('.');
    if (dot <= 0 || dot > 12)
        return false;
    const auto count = text.substring(0, dot);
    if (!count.containsOnly("0123456789"))
        return false;

    // Every character after the dot carries six bits; a count beyond that is a lie, not data.
    const auto announced = count.getLargeIntValue();
    const auto carried = (juce::int64)(text.getNumBytesAsUTF8() - (size_t)dot - 1) * 6 / 8;
    return announced <= carried;
}

bool decodeChannels(const juce::String& text, bool compressed, float* const* destination, int channels,
                    int samples)
{
    if (!isWellFormed(text))
        return false;

    juce::MemoryBlock decoded;
    if (!decoded.fromBase64Encoding(text))
        return false;

    juce::MemoryInputStream bytes(decoded, false);
    if (compressed)
    {
        juce::GZIPDecompressorInputStream unzip(&bytes, false, juce::GZIPDecompressorInputStream::zlibFormat);
        readAll(unzip, destination, channels, samples);
    }
    else
    {
        readAll(bytes, destination, channels, samples);
    }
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
