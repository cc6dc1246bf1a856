/*
 * Builds whole WAV files in memory from float samples: float ones padded to an exact size, and
 * 32-bit integer ones with a short plain header. Both makers append their chunks in file order
 * through a little-endian byte writer and share the format-chunk helper. Sizes are worked out
 * before the bytes they describe and nothing is patched afterwards, so the size sums must match
 * what is appended.
 */
#include "tools/WavFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velkor
{
namespace
{
class ByteWriter
{
public:
    explicit ByteWriter(std::vector<char>& target) : bytes(target) {}

    void tag(const char* fourCC) { bytes.insert(bytes.end(), fourCC, fourCC + 4); }

    void u16(std::uint32_t value)
    {
        for (int i = 0; i < 2; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }

    void u32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }

    /** Text padded with zero bytes to exactly size bytes. */
    void paddedText(const std::string& text, std::size_t size)
    {
        const auto used = std::min(text.size(), size);
        bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(used));
        bytes.insert(bytes.end(), size - used, 0);
    }

private:
    std::vector<char>& bytes;
};

void writeFormat(ByteWriter& out, int formatTag, bool withExtensionSize)
{
    out.tag("fmt ");
    out.u32(withExtensionSize ? 18 : 16);
    out.u16(static_cast<std::uint32_t>(formatTag));
    out.u16(1);
    out.u32(WavFileWriter::sampleRate);
    out.u32(WavFileWriter::sampleRate * 4);
    out.u16(4);
    out.u16(32);
    if (withExtensionSize)
        out.u16(0);
}

std::uint32_t floatBits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

std::size_t evenSizeFor(const std::string& text)
{
    // Leaves room for at least one zero byte and rounds to even: 5 characters give 6, 6 give 8.
    // RIFF chunks start at even offsets, so these need no extra pad byte.
    return (text.size() + 2) & ~std::size_t(1);
}
} // namespace

bool WavFileWriter::makeFloatFile(const std::vector<float>& samples, const std::string& title,
                                  std::int64_t totalBytes, std::vector<char>& file, std::string& error)
{
    static const std::string software = "Gorvanth";
    const auto dataBytes = static_cast<std::int64_t>(samples.size()) * 4;
    // The bracket is the RIFF header, format chunk, fact chunk and data header; the rest is the
    // whole LIST chunk with its own 8-byte header.
    const auto listBytes = totalBytes - dataBytes - (12 + 26 + 12 + 8);
    const auto nameBytes = static_cast<std::int64_t>(evenSizeFor(title));
    // The software text takes up all the slack, as zero bytes after the name.
    const auto softwareBytes = listBytes - 8 - 4 - 8 - nameBytes - 8;

    // Checked before the output is touched, so a failure leaves the caller's bytes as they were.
    if (softwareBytes < static_cast<std::int64_t>(evenSizeFor(software)) || softwareBytes % 2 != 0)
    {
        error = "cannot pad " + title + " to " + std::to_string(totalBytes) + " bytes";
        return false;
    }

    file.clear();
    file.reserve(static_cast<std::size_t>(totalBytes));
    ByteWriter out(file);
    out.tag("RIFF");
    out.u32(static_cast<std::uint32_t>(totalBytes - 8));
    out.tag("WAVE");
    writeFormat(out, 3, true);
    out.tag("fact");
    out.u32(4);
    out.u32(static_cast<std::uint32_t>(samples.size()));
    out.tag("LIST");
    out.u32(static_cast<std::uint32_t>(listBytes - 8));
    out.tag("INFO");
    out.tag("INAM");
    out.u32(static_cast<std::uint32_t>(nameBytes));
    out.paddedText(title, static_cast<std::size_t>(nameBytes));
    out.tag("ISFT");
    out.u32(static_cast<std::uint32_t>(softwareBytes));
    out.paddedText(software, static_cast<std::size_t>(softwareBytes));
    out.tag("data");
    out.u32(static_cast<std::uint32_t>(dataBytes));
    for (const auto sample : samples)
        out.u32(floatBits(sample));
    return true;
}

std::vector<char> WavFileWriter::makeIntegerFile(const std::vector<float>& samples)
{
    std::vector<char> file;
    ByteWriter out(file);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.tag("RIFF");
    // 36 is "WAVE" (4), the format chunk (24) and the data header (8).
    out.u32(36 + dataBytes);
    out.tag("WAVE");
    writeFormat(out, 1, false);
    out.tag("data");
    out.u32(dataBytes);
    for (const auto sample : samples)
    {
        // Scaled in double because a float would round 2147483647 up to 2147483648, which
        // overflows the cast for a sample of 1.
        const auto scaled = std::round(std::clamp(static_cast<double>(sample), -1.0, 1.0) * 2147483647.0);
        out.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)));
    }
    return file;
}

} // namespace velkor
