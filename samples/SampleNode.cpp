#include "samples/SampleNode.h"

#include "guikit/SettingsFolder.h"

#include <zlib.h>

#include <new>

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

/** Deflates everything written to it into the zlib format (header, default window, checksum). */
class ZlibOutputStream : public juce::OutputStream
{
public:
    ZlibOutputStream(juce::OutputStream& destination, int level) : sink(destination)
    {
        ok = deflateInit2(&stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }

    ~ZlibOutputStream() override { deflateEnd(&stream); }

    /** Ends the stream with its checksum; false when anything failed. */
    bool finish()
    {
        if (ok)
            pump(Z_FINISH);
        return ok;
    }

    bool write(const void* data, size_t numBytes) override
    {
        while (ok && numBytes > 0)
        {
            const auto piece = (uInt)juce::jmin(numBytes, (size_t)(1u << 30));
            stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
            stream.avail_in = piece;
            pump(Z_NO_FLUSH);
            data = static_cast<const char*>(data) + piece;
            numBytes -= piece;
        }
        return ok;
    }

    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64)stream.total_in; }
    bool setPosition(juce::int64) override { return false; }

private:
    void pump(int mode)
    {
        for (;;)
        {
            stream.next_out = out;
            stream.avail_out = sizeof(out);
            const int result = deflate(&stream, mode);
            const auto produced = sizeof(out) - stream.avail_out;
            if (result == Z_STREAM_ERROR || !sink.write(out, produced))
            {
                ok = false;
                return;
            }
            if (mode == Z_FINISH ? result == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0)
                return;
        }
    }

    juce::OutputStream& sink;
    z_stream stream{};
    bool ok = false;
    Bytef out[1 << 16];
};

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

} // namespace

namespace
{
const char base64Characters[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

/** Six-bit values of the characters from '+' up to 'z'; characters of that range outside the set count
    as 0, as juce::MemoryBlock's decoder counts them. */
struct DecodingTable
{
    static constexpr juce::uint8 skipped = 0xff;

    DecodingTable()
    {
        for (auto& v : values)
            v = skipped;
        for (int c = '+'; c < '+' + 80; ++c)
            values[c] = 0;
        for (int v = 0; v < 64; ++v)
            values[(juce::uint8)base64Characters[v]] = (juce::uint8)v;
    }
    juce::uint8 values[256];
};

/** Writes juce::MemoryBlock's base-64 form of everything written to it straight into a string: six bits
    at a time from the least significant bit of the first byte upwards, three bytes making four
    characters. The byte count that leads the text is put in front at the end. */
class Base64Writer : public juce::OutputStream
{
public:
    /** expectedBytes sizes the string; more may be written, at the cost of a copy. */
    explicit Base64Writer(size_t expectedBytes) { reserve(expectedBytes); }

    bool write(const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const juce::uint8*>(data);
        total += numBytes;
        while (numBytes > 0 && pending > 0 && pending < 3)
        {
            carry[pending++] = *bytes++;
            --numBytes;
        }
        if (pending == 3)
        {
            ensureRoom(4);
            encodeTriple(carry);
            pending = 0;
        }
        const size_t triples = numBytes / 3;
        ensureRoom(triples * 4);
        char* out = base() + used; // kept in a local: writes through it cannot then alias the members
        for (size_t t = 0; t < triples; ++t, bytes += 3, out += 4)
        {
            const juce::uint32 v =
                (juce::uint32)bytes[0] | ((juce::uint32)bytes[1] << 8) | ((juce::uint32)bytes[2] << 16);
            out[0] = base64Characters[v & 63];
            out[1] = base64Characters[(v >> 6) & 63];
            out[2] = base64Characters[(v >> 12) & 63];
            out[3] = base64Characters[(v >> 18) & 63];
        }
        used += triples * 4;
        numBytes -= triples * 3;
        while (numBytes-- > 0)
            carry[pending++] = *bytes++;
        return true;
    }

    juce::String finish()
    {
        ensureRoom(4);
        if (pending > 0)
        {
            const juce::uint32 v = carry[0] | (pending > 1 ? (juce::uint32)carry[1] << 8 : 0u);
            const int tail = (pending * 8 + 5) / 6;
            for (int k = 0; k < tail; ++k)
                base()[used++] = base64Characters[(v >> (6 * k)) & 63];
        }
        const auto prefix = juce::String((juce::uint64)total) + ".";
        const auto prefixLength = prefix.getNumBytesAsUTF8();
        char* start = base() + headroom - prefixLength;
        memcpy(start, prefix.toRawUTF8(), prefixLength);
        memmove(base(), start, prefixLength + used - headroom);
        base()[prefixLength + used - headroom] = 0;
        return std::move(text);
    }

    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64)total; }
    bool setPosition(juce::int64) override { return false; }

private:
    static constexpr size_t headroom = 24; // room for the byte count and its dot

    char* base() const noexcept { return text.getCharPointer().getAddress(); }

    void reserve(size_t expectedBytes)
    {
        capacity = headroom + (expectedBytes + 2) / 3 * 4 + 8;
        text = juce::String::repeatedString(" ", (int)headroom);
        text.preallocateBytes(capacity);
        used = headroom;
    }

    void ensureRoom(size_t characters)
    {
        if (used + characters + 1 <= capacity)
            return;
        // Copies what is written so far (the string ends there) into a larger block.
        base()[used] = 0;
        capacity = (used + characters + 1) * 2;
        text.preallocateBytes(capacity);
    }

    void encodeTriple(const juce::uint8* b) noexcept
    {
        const juce::uint32 v = (juce::uint32)b[0] | ((juce::uint32)b[1] << 8) | ((juce::uint32)b[2] << 16);
        char* out = base() + used;
        out[0] = base64Characters[v & 63];
        out[1] = base64Characters[(v >> 6) & 63];
        out[2] = base64Characters[(v >> 12) & 63];
        out[3] = base64Characters[(v >> 18) & 63];
        used += 4;
    }

    juce::String text;
    size_t capacity = 0, used = 0, total = 0;
    juce::uint8 carry[3] = {};
    int pending = 0;
};
} // namespace

juce::String toBase64(const void* data, size_t numBytes)
{
    Base64Writer writer(numBytes);
    writer.write(data, numBytes);
    return writer.finish();
}

namespace
{
/** Reads the bytes of a well-formed base-64 text in pieces, as juce::MemoryBlock's decoder reads them. */
class Base64Reader
{
public:
    explicit Base64Reader(const juce::String& text)
    {
        const char* start = text.toRawUTF8();
        const char* dot = strchr(start, '.');
        count = (size_t)juce::String(start, (size_t)(dot - start)).getLargeIntValue();
        c = reinterpret_cast<const juce::uint8*>(dot + 1);
        end = c + strlen(dot + 1);
    }

    size_t getCount() const noexcept { return count; }

    /** Up to max further bytes into out; 0 once the text or the count is used up. */
    size_t read(juce::uint8* out, size_t max)
    {
        static const DecodingTable table;
        size_t n = 0;
        max = juce::jmin(max, count - written);
        while (c < end && n < max)
        {
            // Four plain characters make three bytes at once.
            if (held == 0 && end - c >= 4 && max - n >= 3)
            {
                const juce::uint32 a = table.values[c[0]], b = table.values[c[1]], d = table.values[c[2]],
                                   e = table.values[c[3]];
                if (((a | b | d | e) & 0x80) == 0)
                {
                    const juce::uint32 v = a | (b << 6) | (d << 12) | (e << 18);
                    out[n] = (juce::uint8)(v & 0xff);
                    out[n + 1] = (juce::uint8)((v >> 8) & 0xff);
                    out[n + 2] = (juce::uint8)((v >> 16) & 0xff);
                    n += 3;
                    c += 4;
                    continue;
                }
            }

            const juce::uint32 value = table.values[*c++];
            if (value == DecodingTable::skipped)
                continue;
            bits |= value << held;
            held += 6;
            if (held >= 8)
            {
                out[n++] = (juce::uint8)(bits & 0xff);
                bits >>= 8;
                held -= 8;
            }
        }
        // The text ends inside a byte: its remaining bits are 0.
        if (c == end && held > 0 && n < max)
        {
            out[n++] = (juce::uint8)(bits & ((1u << held) - 1));
            held = 0;
        }
        written += n;
        return n;
    }

private:
    const juce::uint8* c = nullptr;
    const juce::uint8* end = nullptr;
    size_t count = 0, written = 0;
    juce::uint32 bits = 0;
    int held = 0;
};

/** Where the decoded bytes go: channel after channel of floats; what never arrives stays silent. */
class ChannelFiller
{
public:
    ChannelFiller(float* const* channelData, int numChannels, int numSamples)
        : destination(channelData), channels(numChannels), samples(numSamples)
    {
    }

    bool isFull() const noexcept { return channel >= channels; }

    /** The free part of the current channel, as bytes. */
    juce::uint8* space() const noexcept
    {
        return reinterpret_cast<juce::uint8*>(destination[channel]) + filled;
    }
    size_t spaceLeft() const noexcept { return (size_t)samples * sizeof(float) - filled; }

    /** Counts bytes written into space(). */
    void advance(size_t numBytes) noexcept
    {
        filled += numBytes;
        if (filled == (size_t)samples * sizeof(float))
            nextChannel();
    }

    void add(const juce::uint8* data, size_t numBytes) noexcept
    {
        while (numBytes > 0 && !isFull())
        {
            const auto n = juce::jmin(numBytes, spaceLeft());
            memcpy(space(), data, n);
            advance(n);
            data += n;
            numBytes -= n;
        }
    }

    /** Values that arrived whole are kept (as little-endian floats); everything else becomes 0. */
    void finish() noexcept
    {
        while (!isFull())
        {
            const auto whole = filled / sizeof(float);
            std::fill(destination[channel] + whole, destination[channel] + samples, 0.0f);
            filled = (size_t)samples * sizeof(float);
            nextChannel();
        }
#if JUCE_BIG_ENDIAN
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                destination[ch][i] = juce::ByteOrder::swapIfBigEndian(destination[ch][i]);
#endif
    }

private:
    void nextChannel() noexcept
    {
        ++channel;
        filled = 0;
        while (channel < channels && samples == 0)
            ++channel;
    }

    float* const* destination;
    const int channels, samples;
    int channel = 0;
    size_t filled = 0;
};
} // namespace

bool fromBase64(const juce::String& text, juce::MemoryBlock& out)
{
    if (!isWellFormed(text))
        return false;
    Base64Reader reader(text);
    out.setSize(reader.getCount(), true);
    reader.read(static_cast<juce::uint8*>(out.getData()), out.getSize());
    return true;
}

juce::String encodeChannels(const float* const* source, int heldChannels, int heldSamples, int channels,
                            int samples, bool compress, int level)
{
    channels = juce::jmax(0, channels);
    samples = juce::jmax(0, samples);
    const auto rawBytes = (size_t)channels * (size_t)samples * sizeof(float);

    // The bytes go straight into the text, compressed on the way when asked. The text is sized for
    // them uncompressed; its pages that stay unused are reserved, never touched.
    Base64Writer text(rawBytes + rawBytes / 1000 + 1024);
    if (compress)
    {
        // A level of 0 to 9 is zlib's own; any other value is the compressor's default level.
        const bool ownLevel = level >= 0 && level <= 9;
        ZlibOutputStream zip(text, ownLevel ? level : Z_DEFAULT_COMPRESSION);
        writeAll(zip, source, heldChannels, heldSamples, channels, samples);
        if (!zip.finish())
            return {};
    }
    else
    {
        writeAll(text, source, heldChannels, heldSamples, channels, samples);
    }
    return text.finish();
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
    const auto carried = (juce::int64)(strlen(text.toRawUTF8()) - (size_t)dot - 1) * 6 / 8;
    return announced <= carried;
}

bool canFill(const juce::String& text, juce::int64 channels, juce::int64 samples)
{
    constexpr juce::int64 largestInflation = 1032;
    const auto carried = text.upToFirstOccurrenceOf(".", false, false).getLargeIntValue();
    return juce::jmax<juce::int64>(0, channels) * juce::jmax<juce::int64>(0, samples) * 4 <=
           (carried + 1) * largestInflation;
}

bool decodeChannels(const juce::String& text, bool compressed, float* const* destination, int channels,
                    int samples)
{
    if (!isWellFormed(text))
        return false;

    // The text is decoded piece by piece straight into the channels, inflating on the way when it is
    // compressed; inflating stops as soon as the channels are full.
    Base64Reader reader(text);
    ChannelFiller filler(destination, channels, juce::jmax(0, samples));
    if (samples <= 0)
        return true;

    std::vector<juce::uint8> piece(1 << 18);
    if (!compressed)
    {
        while (!filler.isFull())
        {
            const auto n = reader.read(piece.data(), piece.size());
            if (n == 0)
                break;
            filler.add(piece.data(), n);
        }
        filler.finish();
        return true;
    }

    z_stream stream{};
    if (inflateInit2(&stream, MAX_WBITS) != Z_OK)
    {
        filler.finish();
        return true;
    }
    bool ended = false;
    while (!ended && !filler.isFull())
    {
        if (stream.avail_in == 0)
        {
            stream.avail_in = (uInt)reader.read(piece.data(), piece.size());
            stream.next_in = piece.data();
        }
        const bool lastInput = stream.avail_in == 0;
        stream.next_out = filler.space();
        stream.avail_out = (uInt)juce::jmin(filler.spaceLeft(), (size_t)(1u << 30));
        const auto before = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        filler.advance(before - stream.avail_out);
        ended = result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR) ||
                (lastInput && before == stream.avail_out);
    }
    inflateEnd(&stream);
    filler.finish();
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
