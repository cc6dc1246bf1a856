#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <memory>

/** Read-only sample buffers made from embedded WAV data once per process: whoever asks for the same bytes
    while another holder still has their buffer gets that same buffer, and a buffer goes with its last
    holder.

    Nobody can write a buffer. When the file's samples already are the little-endian 32-bit floats that
    its reader decodes, the buffer is a view of the embedded bytes, which the loader maps read-only; any
    other file is decoded once into pages of the buffer's own that are then made read-only. Either way the
    buffer holds exactly the floats the reader gives, frame by frame with the channels interleaved.

    Not for the audio thread: acquiring takes a lock and may decode. */
class SharedBufferCache
{
public:
    struct Buffer
    {
        const float* data = nullptr; // channels x frames floats, interleaved
        int channels = 0;
        std::int64_t frames = 0;
        double sampleRate = 0.0;
        bool viewsEmbeddedBytes = false; // else decoded into pages of its own

        Buffer() = default;
        ~Buffer();
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

    private:
        friend class SharedBufferCache;
        void* pages = nullptr;
        std::size_t pageBytes = 0;
    };

    /** The buffer of the embedded bytes, which must stay where they are for the process's lifetime. The
        reader is one made for those bytes: it is used only when no holder has the buffer yet. Null when
        the read fails. */
    static std::shared_ptr<const Buffer> acquire(const void* bytes, std::size_t size,
                                                 std::unique_ptr<juce::AudioFormatReader> reader);

    /** How many buffers are held now. */
    static int getNumHeldBuffers();

    /** The embedded samples when the bytes are a WAV file of little-endian 32-bit floats, aligned for
        floats, that the reader reads whole as they stand; else null. */
    static const float* findFloatSamples(const void* bytes, std::size_t size,
                                         const juce::AudioFormatReader& reader);

private:
    /** The file decoded into pages of the buffer's own, made read-only once filled; null when the read
        fails. */
    static std::shared_ptr<Buffer> decode(juce::AudioFormatReader& reader);
};
