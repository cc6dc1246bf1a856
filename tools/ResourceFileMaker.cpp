#include "tools/ResourceFileMaker.h"

#include "tools/WavetableSynth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velkor
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** Envelope knots of the stand-in presets, sampled from the initial envelope curves. */
constexpr double envelopeKnots[] = {0.0, 0.04, 0.12, 0.3, 0.6};

std::uint32_t crc32(const juce::MemoryBlock& block, std::size_t start)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    std::uint32_t crc = 0xffffffffu;
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    for (auto i = start; i < block.getSize(); ++i)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

void appendBigEndian(juce::MemoryOutputStream& out, std::uint32_t value)
{
    out.writeIntBigEndian(static_cast<int>(value));
}

void appendChunk(juce::MemoryOutputStream& png, const char* type, const juce::MemoryBlock& payload)
{
    juce::MemoryBlock chunk;
    chunk.append(type, 4);
    chunk.append(payload.getData(), payload.getSize());
    appendBigEndian(png, static_cast<std::uint32_t>(payload.getSize()));
    png.write(chunk.getData(), chunk.getSize());
    appendBigEndian(png, crc32(chunk, 0));
}

/** Encodes 8-bit RGBA pixels, rows top to bottom, as a PNG file. */
juce::MemoryBlock encodePng(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    juce::MemoryOutputStream png;
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.write(signature, sizeof(signature));

    juce::MemoryOutputStream header;
    header.writeIntBigEndian(width);
    header.writeIntBigEndian(height);
    const std::uint8_t rest[] = {8, 6, 0, 0, 0}; // 8 bits, RGBA, deflate, no filter method, no interlace
    header.write(rest, sizeof(rest));
    appendChunk(png, "IHDR", header.getMemoryBlock());

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib(compressed, 9);
        const auto rowBytes = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
        {
            zlib.writeByte(0); // no filter
            zlib.write(rgba.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        }
    }
    appendChunk(png, "IDAT", compressed.getMemoryBlock());
    appendChunk(png, "IEND", {});
    return png.getMemoryBlock();
}

/** Coverage (0..1) of a shape edge at signed distance d (negative inside). */
double coverage(double d)
{
    return std::clamp(0.5 - d, 0.0, 1.0);
}

/** A colour picked from the name, so that stand-in images can be told apart. */
juce::uint32 colourFor(const juce::String& name)
{
    const auto hue = static_cast<double>(static_cast<juce::uint32>(name.hashCode()) % 360u) / 360.0;
    const auto channel = [hue](double offset)
    { return static_cast<juce::uint32>(90.0 + 110.0 * (0.5 + 0.5 * std::cos(2.0 * pi * (hue + offset)))); };
    return (channel(0.0) << 16) | (channel(1.0 / 3.0) << 8) | channel(2.0 / 3.0);
}

void blend(std::vector<std::uint8_t>& rgba, std::size_t pixel, juce::uint32 rgb, double alpha)
{
    auto* p = rgba.data() + pixel * 4;
    const auto oldAlpha = p[3] / 255.0;
    const auto newAlpha = alpha + oldAlpha * (1.0 - alpha);
    const auto mix = [&](int shift, std::uint8_t old)
    {
        const auto c = static_cast<double>((rgb >> shift) & 0xff);
        const auto value = newAlpha > 0.0 ? (c * alpha + old * oldAlpha * (1.0 - alpha)) / newAlpha : 0.0;
        return static_cast<std::uint8_t>(std::lround(value));
    };
    p[0] = mix(16, p[0]);
    p[1] = mix(8, p[1]);
    p[2] = mix(0, p[2]);
    p[3] = static_cast<std::uint8_t>(std::lround(newAlpha * 255.0));
}

/** A rounded badge in the name's colour. */
std::vector<std::uint8_t> drawBadge(int size, juce::uint32 colour)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size) * 4, 0);
    const auto half = size / 2.0;
    const auto radius = size * 0.2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto dx = std::max(std::abs(x + 0.5 - half) - (half - 1.0 - radius), 0.0);
            const auto dy = std::max(std::abs(y + 0.5 - half) - (half - 1.0 - radius), 0.0);
            const auto d = std::sqrt(dx * dx + dy * dy) - radius;
            blend(rgba, static_cast<std::size_t>(y * size + x), colour, coverage(d));
        }
    return rgba;
}

/** A knob strip: frame i shows the pointer at position i / (frames - 1) of a 270 degree sweep. */
std::vector<std::uint8_t> drawKnobStrip(int size, int frames, juce::uint32 colour)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * frames) * 4, 0);
    const auto centre = size / 2.0;
    const auto radius = size * 0.42;
    for (int f = 0; f < frames; ++f)
    {
        const auto angle = (-135.0 + 270.0 * f / (frames - 1)) * pi / 180.0;
        const auto tipX = centre + std::sin(angle) * radius * 0.8;
        const auto tipY = centre - std::cos(angle) * radius * 0.8;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const auto px = x + 0.5, py = y + 0.5;
                const auto pixel = static_cast<std::size_t>((f * size + y) * size + x);
                blend(rgba, pixel, colour, coverage(std::hypot(px - centre, py - centre) - radius));

                // distance to the pointer, a segment from the centre to the tip
                const auto vx = tipX - centre, vy = tipY - centre;
                const auto t =
                    std::clamp(((px - centre) * vx + (py - centre) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
                const auto d = std::hypot(px - (centre + t * vx), py - (centre + t * vy)) - size * 0.04;
                blend(rgba, pixel, 0xf2f2f2, coverage(d));
            }
    }
    return rgba;
}

bool isKnobImage(const juce::String& name)
{
    return name.startsWithIgnoreCase("knob_") || name.startsWith("Blank_IconKnob");
}
} // namespace

ResourceFileMaker::ResourceFileMaker(juce::var patchDescription) : description(std::move(patchDescription)) {}

bool ResourceFileMaker::make(const ManifestEntry& entry, const juce::File& target, juce::String& error) const
{
    const auto name = juce::String::fromUTF8(entry.resourceName.c_str());
    auto kind = juce::String(entry.argument);
    if (kind.isEmpty())
        kind = juce::String::fromUTF8(ResourceManifest::getExtension(entry.fileName).c_str());

    bool written = false;
    if (entry.origin == ResourceOrigin::generated && entry.fileName == "dependencies.json")
        written = target.replaceWithText(makeDependencies(), false, false, nullptr);
    else if (entry.origin == ResourceOrigin::placeholder && kind == "preset")
        written = target.replaceWithText(makePreset());
    else if (entry.origin == ResourceOrigin::placeholder && kind == "png")
    {
        const auto png = makePng(name);
        written = target.replaceWithData(png.getData(), png.getSize());
    }
    else if (entry.origin == ResourceOrigin::placeholder && kind == "svg")
        written = target.replaceWithText(makeSvg(name), false, false, nullptr);
    else
    {
        error =
            "manifest line " + juce::String(entry.line) + ": no rule makes " + juce::String(entry.fileName);
        return false;
    }

    if (!written)
        error = "cannot write " + target.getFullPathName();
    return written;
}

juce::String ResourceFileMaker::makeDependencies() const
{
    juce::Array<juce::var> buffers;
    if (const auto* refs = description["externalDataRefs"].getArray())
        for (const auto& ref : *refs)
        {
            if (!ref.hasProperty("file"))
                continue;
            auto* buffer = new juce::DynamicObject();
            buffer->setProperty("id", ref["id"]);
            buffer->setProperty("file", "media/" + ref["file"].toString() + ".wav");
            buffers.add(juce::var(buffer));
        }
    return juce::JSON::toString(juce::var(buffers)) + "\n";
}

juce::String ResourceFileMaker::makePreset() const
{
    juce::XmlElement root("Parameters");
    root.setAttribute("presetPath", juce::String());
    root.setAttribute("version", "1.0.0");

    if (const auto* parameters = description["parameters"].getArray())
        for (const auto& parameter : *parameters)
        {
            auto* param = root.createNewChildElement("PARAM");
            param->setAttribute("id", parameter["paramId"].toString());
            param->setAttribute("value", static_cast<double>(parameter["initialValue"]));
        }

    for (int envelope = 1; envelope <= 8; ++envelope)
    {
        auto* element = root.createNewChildElement("envBuffer" + juce::String(envelope));
        const auto count = static_cast<int>(std::size(envelopeKnots));
        for (int k = 0; k < count; ++k)
        {
            const auto start = envelopeKnots[k];
            const auto end = k + 1 < count ? envelopeKnots[k + 1] : 1.0;
            auto* segment = element->createNewChildElement("Segment");
            segment->setAttribute("initial", WavetableSynth::getInitialEnvelopeValue(envelope, start));
            segment->setAttribute("final", WavetableSynth::getInitialEnvelopeValue(envelope, end));
            segment->setAttribute("length", end - start);
            segment->setAttribute("start", start);
            segment->setAttribute("curve", 0.0);
        }
    }
    return root.toString();
}

juce::MemoryBlock ResourceFileMaker::makePng(const juce::String& resourceName) const
{
    const auto colour = colourFor(resourceName);
    if (isKnobImage(resourceName))
    {
        constexpr int size = 48;
        return encodePng(size, size * knobFrames, drawKnobStrip(size, knobFrames, colour));
    }
    constexpr int size = 32;
    return encodePng(size, size, drawBadge(size, colour));
}

juce::String ResourceFileMaker::makeSvg(const juce::String& resourceName) const
{
    const auto colour =
        "#" + juce::String::toHexString(static_cast<int>(colourFor(resourceName))).paddedLeft('0', 6);
    juce::String body;
    if (resourceName.startsWith("Tick_Box"))
    {
        body << "  <rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"3\" fill=\"none\" stroke=\""
             << colour << "\" stroke-width=\"2\"/>\n";
        if (resourceName.endsWith("_On_svg"))
            body << "  <path d=\"M7 12.5l3.5 3.5L17 8.5\" fill=\"none\" stroke=\"" << colour
                 << "\" stroke-width=\"2.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
    }
    else
    {
        body << "  <circle cx=\"12\" cy=\"12\" r=\"9\" fill=\"none\" stroke=\"" << colour
             << "\" stroke-width=\"2\"/>\n"
             << "  <circle cx=\"12\" cy=\"12\" r=\"3.5\" fill=\"" << colour << "\"/>\n";
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n" +
           body + "</svg>\n";
}

} // namespace velkor
