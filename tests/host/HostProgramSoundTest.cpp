// The 128 programs as a host plays them through the bundle: each chosen, the instance switched on afresh, and
// one note played and let go. Every program sounds, and its samples are finite numbers. With the variable
// GORVANTH_PROGRAM_RENDERS naming a folder, each render is written there as program-<n>.f32 (left and right
// interleaved, 32-bit floats as the machine keeps them), so that the renders of two builds, such as the Linux
// bundle's and the Windows bundle's under wine, can be compared (tools/compare-renders.py).

#include "HostedInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
class ProgramSound : public host_test::HostedInstance
{
};

/** Two seconds: a note on key 48 held for one, then let go. Left and right interleaved. */
std::vector<float> renderNote(juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    const int blocks = (int)std::ceil(2.0 * sampleRate / blockSize);
    const int noteOff = blocks / 2;
    juce::AudioBuffer<float> buffer(2, blockSize);
    std::vector<float> samples;
    samples.reserve((size_t)(blocks * blockSize * 2));
    for (int block = 0; block < blocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 48, (juce::uint8)110), 0);
        if (block == noteOff)
            midi.addEvent(juce::MidiMessage::noteOff(1, 48), 0);
        buffer.clear();
        processor.processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            samples.push_back(buffer.getSample(0, i));
            samples.push_back(buffer.getSample(1, i));
        }
    }
    return samples;
}
} // namespace

TEST_F(ProgramSound, EveryProgramPlaysANoteWithFiniteSamples)
{
    const auto folderName = juce::SystemStats::getEnvironmentVariable("GORVANTH_PROGRAM_RENDERS", {});
    const juce::File folder = folderName.isNotEmpty() ? juce::File(folderName) : juce::File();
    if (folder != juce::File())
    {
        ASSERT_TRUE(folder.createDirectory());
    }

    for (int program = 0; program < 128; ++program)
    {
        SCOPED_TRACE("program " + juce::String(program) + " (" + instance->getProgramName(program) + ")");
        choose(program);
        // Switched on afresh, as a host does after a stop: no voice of the program before sounds on.
        instance->releaseResources();
        instance->prepareToPlay(sampleRate, blockSize);

        const auto samples = renderNote(*instance, sampleRate, blockSize);
        float peak = 0.0f;
        bool finite = true;
        for (const auto sample : samples)
        {
            finite = finite && std::isfinite(sample);
            peak = std::max(peak, std::abs(sample));
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 1.0e-3f) << "the note is silent";

        if (folder != juce::File())
        {
            const auto file =
                folder.getChildFile("program-" + juce::String(program).paddedLeft('0', 3) + ".f32");
            ASSERT_TRUE(file.replaceWithData(samples.data(), samples.size() * sizeof(float)));
        }
    }
}
