// Writes the WAV files of the patch's buffers listed in the resource manifest.
//
// gorvanth_wavetables <manifest> <output dir> <stamp file>

#include "tools/ResourceManifest.h"
#include "tools/WavFileWriter.h"
#include "tools/WavetableSynth.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
/** The contents of one buffer file; false with a message when the name is unknown. */
bool makeFile(const velkor::ManifestEntry& entry, std::vector<char>& bytes, std::string& error)
{
    const auto name = velkor::ResourceManifest::getBaseName(entry.fileName);
    const auto& spec = entry.wav;

    if (spec.isFloat)
    {
        // Float buffers hold wavetables: the frame count must suit the recipe, and the byte count
        // from the manifest decides how much padding the file gets.
        std::vector<float> samples;
        if (!velkor::WavetableSynth::renderTable(name, spec.frames, samples))
        {
            error = "no wavetable recipe for " + name + " with " + std::to_string(spec.frames) + " frames";
            return false;
        }
        return velkor::WavFileWriter::makeFloatFile(samples, name, spec.bytes, bytes, error);
    }

    static const std::string envelopePrefix = "env_buffer_";
    std::vector<float> samples(static_cast<std::size_t>(spec.frames),
                               0.0f); // meters and displays start silent
    // Matches only at the start of the name; the digits after the prefix choose the curve, so
    // "env_buffer_5" renders envelope 5. The rendered curve replaces the zeros and has the same
    // length.
    if (name.rfind(envelopePrefix, 0) == 0)
        samples = velkor::WavetableSynth::renderEnvelope(std::stoi(name.substr(envelopePrefix.size())),
                                                         spec.frames);
    else if (name != "meters" && name != "wt_display")
    {
        error = "no content rule for the integer buffer " + name;
        return false;
    }
    bytes = velkor::WavFileWriter::makeIntegerFile(samples);
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    // Exit code 2 means wrong usage, 1 a failed run and 0 success.
    if (argc != 4)
    {
        std::cerr << "usage: gorvanth_wavetables <manifest> <output dir> <stamp file>\n";
        return 2;
    }

    velkor::ResourceManifest manifest;
    std::string error;
    if (!manifest.load(argv[1], error))
    {
        std::cerr << "gorvanth_wavetables: " << error << "\n";
        return 1;
    }

    const juce::File outputDir(argv[2]);
    outputDir.createDirectory();
    const auto& entries = manifest.getWavFiles();

    // The big tables take most of the time; two workers share them.
    std::atomic<std::size_t> next{0};
    // Set by either worker to stop both from starting further files; a file already under way is
    // still finished.
    std::atomic<bool> failed{false};
    // Keeps the two workers' messages from mixing on the error stream.
    juce::CriticalSection errorLock;
    const auto work = [&]
    {
        // The atomic increment hands each index to one worker only, so no file is written twice.
        // With 3 entries the workers share out 0, 1 and 2, and each stops once it draws 3 or more.
        for (auto i = next++; i < entries.size() && !failed; i = next++)
        {
            std::vector<char> bytes;
            std::string message;
            const auto target = outputDir.getChildFile(juce::String::fromUTF8(entries[i].fileName.c_str()));
            if (!makeFile(entries[i], bytes, message))
            {
                const juce::ScopedLock lock(errorLock);
                std::cerr << "gorvanth_wavetables: " << message << "\n";
                failed = true;
            }
            else if (!target.replaceWithData(bytes.data(), bytes.size()))
            {
                const juce::ScopedLock lock(errorLock);
                std::cerr << "gorvanth_wavetables: cannot write " << target.getFullPathName() << "\n";
                failed = true;
            }
        }
    };
    // The main thread does the same work as the helper. The entries are only read from here on, so
    // they need no lock.
    std::thread helper(work);
    work();
    // Must come before the result is read and before main returns, since the helper uses these
    // locals by reference.
    helper.join();

    if (failed)
        return 1;
    // The stamp is written last, and only when every file succeeded, so a failed run leaves it
    // untouched.
    return juce::File(argv[3]).replaceWithText("done\n") ? 0 : 1;
}
