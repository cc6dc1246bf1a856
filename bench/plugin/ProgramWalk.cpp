// Program changes as a host makes them: one processor walks the programs one after another, and each plays a
// note after the last one's tail. Prints each program's peak and RMS in dBFS, and can keep the rendered
// samples to compare two walks (two builds, or two walks of one build) sample by sample. A check of the
// sound, not of speed.
//
// Run:   build/bench/plugin/program_walk [--walks N] [--write samples.f32]
//        build/bench/plugin/program_walk --compare a.f32 b.f32
// A walk: 48 kHz, blocks of 512, stereo; per program, setCurrentProgram(n), then note 60 at velocity 100 held
// for one second and four seconds of its tail. The figures cover the note and its tail.

#include "PrivateHome.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int programs = 128;
constexpr int noteBlocks = 94;  // about a second
constexpr int tailBlocks = 375; // four seconds
constexpr int blocksPerProgram = noteBlocks + tailBlocks;
constexpr long samplesPerProgram = (long)blocksPerProgram * blockSize;

double toDecibels(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : -999.0;
}

int walk(int walks, const char* samplesPath)
{
    const PrivateHome home("program-walk-home"); // the walk reads the factory presets it installs itself
    const juce::ScopedJuceInitialiser_GUI juce;

    std::ofstream samples;
    if (samplesPath != nullptr)
        samples.open(samplesPath, std::ios::binary);

    VelkorPluginAudioProcessor processor;
    processor.setPlayConfigDetails(0, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    std::vector<float> interleaved(2 * blockSize);

    for (int w = 0; w < walks; ++w)
    {
        for (int n = 0; n < programs; ++n)
        {
            processor.setCurrentProgram(n);

            double peak = 0.0, squares = 0.0;

            for (int b = 0; b < blocksPerProgram; ++b)
            {
                midi.clear();
                if (b == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
                if (b == noteBlocks)
                    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);

                buffer.clear();
                processor.processBlock(buffer, midi);

                for (int i = 0; i < blockSize; ++i)
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        const double v = buffer.getSample(c, i);
                        peak = std::max(peak, std::abs(v));
                        squares += v * v;
                        interleaved[(size_t)(2 * i + c)] = (float)v;
                    }
                }

                if (samples.is_open())
                    samples.write(reinterpret_cast<const char*>(interleaved.data()),
                                  (std::streamsize)(interleaved.size() * sizeof(float)));
            }

            const double rms = std::sqrt(squares / (2.0 * (double)samplesPerProgram));
            std::printf("walk %d program %3d peak %9.4f rms %9.4f  %s\n", w, n, toDecibels(peak),
                        toDecibels(rms), processor.getProgramName(n).toRawUTF8());
        }
    }

    processor.releaseResources();
    return 0;
}

std::vector<float> readSamples(const char* path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<float> data((size_t)in.tellg() / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), (std::streamsize)(data.size() * sizeof(float)));
    return data;
}

/** Per program: the largest sample difference in dBFS (and where it lies), and the changes of peak and RMS.
 */
int compare(const char* pathA, const char* pathB)
{
    const auto a = readSamples(pathA), b = readSamples(pathB);
    if (a.size() != b.size() || a.empty())
    {
        std::fprintf(stderr, "the walks differ in length: %zu and %zu samples\n", a.size(), b.size());
        return 1;
    }

    const auto perProgram = (size_t)(2 * samplesPerProgram);
    const auto count = a.size() / perProgram;
    int differing = 0;
    double largest = 0.0, largestLevel = 0.0;

    for (size_t p = 0; p < count; ++p)
    {
        double difference = 0.0, peakA = 0.0, peakB = 0.0, squaresA = 0.0, squaresB = 0.0;
        size_t where = 0;

        for (size_t i = p * perProgram; i < (p + 1) * perProgram; ++i)
        {
            const double d = std::abs((double)a[i] - (double)b[i]);
            if (d > difference)
            {
                difference = d;
                where = i - p * perProgram;
            }
            peakA = std::max(peakA, std::abs((double)a[i]));
            peakB = std::max(peakB, std::abs((double)b[i]));
            squaresA += (double)a[i] * a[i];
            squaresB += (double)b[i] * b[i];
        }

        if (difference == 0.0)
            continue;

        ++differing;
        const double peakChange = toDecibels(peakB) - toDecibels(peakA);
        const double rmsChange = 0.5 * (toDecibels(squaresB) - toDecibels(squaresA));
        largest = std::max(largest, difference);
        largestLevel = std::max({largestLevel, std::abs(peakChange), std::abs(rmsChange)});
        std::printf(
            "program %3zu: largest difference %8.2f dBFS (%.3g) at %.4f s; peak %+.4f dB, RMS %+.4f dB\n",
            p % programs, toDecibels(difference), difference, (double)(where / 2) / rate, peakChange,
            rmsChange);
    }

    std::printf(
        "%d of %zu programs differ; largest sample difference %.2f dBFS (%.3g); largest change of peak or "
        "RMS %.4f dB\n",
        differing, count, toDecibels(largest), largest, largestLevel);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0)
        return compare(argv[2], argv[3]);

    int walks = 1;
    const char* samplesPath = nullptr;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--walks") == 0)
            walks = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--write") == 0)
            samplesPath = argv[i + 1];
    }

    return walk(walks, samplesPath);
}
