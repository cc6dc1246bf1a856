/*
 * Lets every user of the same embedded audio file share one buffer of interleaved float samples.
 * acquire looks the file up by its address; on a miss it points straight into the file when
 * findFloatSamples finds usable samples there, and otherwise has decode fill pages that then
 * become read-only. The map and its lock are shared by the whole process, and the map holds weak
 * references, so a buffer lives as long as its users keep it.
 */
#include "runtime/SharedBufferCache.h"

#include "runtime/ReadOnlyPages.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace
{
struct Held
{
    std::mutex lock;
    // The key is the address alone: neither size nor content is compared.
    std::map<const void*, std::weak_ptr<const SharedBufferCache::Buffer>> buffers; // by the embedded bytes
};

Held& held()
{
    static Held instance;
    return instance;
}

std::uint32_t readLE32(const std::uint8_t* p)
{
    return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) |
           ((std::uint32_t)p[3] << 24);
}

std::uint16_t readLE16(const std::uint8_t* p)
{
    return (std::uint16_t)(p[0] | (p[1] << 8));
}
} // namespace

SharedBufferCache::Buffer::~Buffer()
{
    // Only decode sets pages; a buffer that views the embedded bytes has none to release.
    if (pages != nullptr)
        ReadOnlyPages::release(pages, pageBytes);
}

std::shared_ptr<SharedBufferCache::Buffer> SharedBufferCache::decode(juce::AudioFormatReader& reader)
{
    const auto channels = (int)reader.numChannels;
    const auto frames = (std::int64_t)reader.lengthInSamples;

    // juce::AudioBuffer counts frames in an int, so a longer file is refused before the cast below
    // could cut the number.
    if (channels <= 0 || frames < 0 || frames > std::numeric_limits<int>::max())
        return {};

    juce::AudioBuffer<float> decoded(channels, (int)frames);

    if (!reader.read(&decoded, 0, (int)frames, 0, true, true))
        return {};

    // At least one byte, so that a file without frames still gets a page instead of a request for
    // zero bytes.
    const auto bytes = std::max<std::size_t>((std::size_t)channels * (std::size_t)frames * sizeof(float), 1);
    std::size_t pageBytes = 0;
    void* pages = ReadOnlyPages::allocate(bytes, pageBytes);

    if (pages == nullptr)
        throw std::bad_alloc();

    auto buffer = std::make_shared<Buffer>();
    buffer->pages = pages;
    buffer->pageBytes = pageBytes;

    auto* interleaved = static_cast<float*>(pages);

    // Frame i of channel c goes to i * channels + c: in stereo, frame 3 of channel 1 lands at
    // index 7.
    for (int c = 0; c < channels; ++c)
        if (const float* source = decoded.getReadPointer(c))
            for (std::int64_t i = 0; i < frames; ++i)
                interleaved[i * channels + c] = source[i];

    // Has to follow the last write to the samples.
    ReadOnlyPages::protect(pages, pageBytes);

    buffer->data = interleaved;
    buffer->channels = channels;
    buffer->frames = frames;
    buffer->sampleRate = reader.sampleRate;
    return buffer;
}
// Walks the chunks of a WAVE file and answers a pointer to its samples when they can be used as
// they lie; null sends the caller to decode. On big-endian machines it answers null without
// looking, since the file's floats are little-endian.
const float* SharedBufferCache::findFloatSamples(const void* bytes, std::size_t size,
                                                 const juce::AudioFormatReader& reader)
{
#if JUCE_LITTLE_ENDIAN
    const auto* file = static_cast<const std::uint8_t*>(bytes);

    if (file == nullptr || size < 12 || std::memcmp(file, "RIFF", 4) != 0 ||
        std::memcmp(file + 8, "WAVE", 4) != 0)
        return nullptr;

    constexpr std::uint16_t pcmFloat = 3, extensible = 0xfffe;
    std::uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;

    for (std::size_t at = 12; at + 8 <= size;)
    {
        const auto* chunk = file + at;
        const std::size_t length = readLE32(chunk + 4);
        const std::size_t body = at + 8;

        // Subtracting keeps a huge length from overflowing the sum; body cannot exceed size
        // because the loop made sure of the 8 header bytes.
        if (length > size - body)
            return nullptr;

        // The format must come before the data chunk; otherwise the fields are still 0 and the
        // samples are not taken.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16)
        {
            format = readLE16(chunk + 8);
            channels = readLE16(chunk + 10);
            blockAlign = readLE16(chunk + 20);
            bits = readLE16(chunk + 22);

            // The sub-format's first two bytes are the format tag.
            if (format == extensible && length >= 40)
                format = readLE16(chunk + 8 + 24);
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            const auto* samples = file + body;
            // Accepts tightly packed frames only: stereo needs a blockAlign of 8, and 800 bytes
            // are then 100 frames.
            const bool floats = format == pcmFloat && bits == 32 && channels > 0 &&
                                blockAlign == 4 * channels && length % blockAlign == 0;
            // The file may lie at any address, and a float must not be read from a misaligned one.
            const bool aligned = reinterpret_cast<std::uintptr_t>(samples) % alignof(float) == 0;
            const bool readerAgrees = reader.usesFloatingPointData && reader.bitsPerSample == 32 &&
                                      reader.numChannels == channels &&
                                      reader.lengthInSamples == (juce::int64)(length / blockAlign);

            return floats && aligned && readerAgrees ? reinterpret_cast<const float*>(samples) : nullptr;
        }

        // Chunks are padded to an even length: a body at 20 with 5 bytes puts the next chunk at
        // 26.
        at = body + length + (length & 1);
    }
#else
    juce::ignoreUnused(bytes, size, reader);
#endif
    return nullptr;
}

std::shared_ptr<const SharedBufferCache::Buffer>
SharedBufferCache::acquire(const void* bytes, std::size_t size,
                           std::unique_ptr<juce::AudioFormatReader> reader)
{
    auto& h = held();
    // Held through the decoding as well, so two callers asking for the same file cannot both
    // decode it; callers for other files wait too.
    const std::lock_guard<std::mutex> guard(h.lock);

    const auto found = h.buffers.find(bytes);

    // An entry whose last user has gone yields null here and is filled anew below.
    if (found != h.buffers.end())
        if (auto existing = found->second.lock())
            return existing;

    // A reader is needed only on a miss.
    if (reader == nullptr)
        return {};

    std::shared_ptr<Buffer> buffer;

    if (const float* samples = findFloatSamples(bytes, size, *reader))
    {
        // Nothing is copied, so the embedded bytes must outlive the buffer.
        buffer = std::make_shared<Buffer>();
        buffer->data = samples;
        buffer->channels = (int)reader->numChannels;
        buffer->frames = (std::int64_t)reader->lengthInSamples;
        buffer->sampleRate = reader->sampleRate;
        buffer->viewsEmbeddedBytes = true;
    }
    else
    {
        buffer = decode(*reader);
    }

    if (buffer == nullptr)
    {
        // The iterator is still valid, as the map has not changed since the lookup under the same
        // lock.
        if (found != h.buffers.end())
            h.buffers.erase(found);
        return {};
    }

    h.buffers[bytes] = buffer;
    return buffer;
}

// Counts the buffers still in use and drops expired entries on the way. Users let go without
// taking the lock, so the number may be out of date once it is returned.
int SharedBufferCache::getNumHeldBuffers()
{
    auto& h = held();
    const std::lock_guard<std::mutex> guard(h.lock);
    int count = 0;

    for (auto it = h.buffers.begin(); it != h.buffers.end();)
    {
        if (it->second.expired())
        {
            it = h.buffers.erase(it);
            continue;
        }

        ++count;
        ++it;
    }

    return count;
}
