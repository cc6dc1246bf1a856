#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor
{

/** Writes the mono 44.1 kHz WAV files of the patch's buffers byte by byte.

    Float files carry "fmt " (IEEE float, 18 bytes), "fact", a "LIST" chunk with the
    table's name and the writing program, and "data"; the "LIST" chunk is sized so that
    the whole file has exactly the byte count asked for. Integer files are plain 32-bit
    PCM with "fmt " and "data" only (a 44-byte header). */
class WavFileWriter
{
public:
    static constexpr int sampleRate = 44100;

    /** Makes a float file of exactly totalBytes; false (and error) when it cannot fit. */
    static bool makeFloatFile(const std::vector<float>& samples, const std::string& title,
                              std::int64_t totalBytes, std::vector<char>& file, std::string& error);

    /** Makes a 32-bit integer PCM file; samples are clamped to -1..1. */
    static std::vector<char> makeIntegerFile(const std::vector<float>& samples);
};

} // namespace velkor
