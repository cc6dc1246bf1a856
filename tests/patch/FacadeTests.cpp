// The sound patch behind the runtime's facade, as the processor runs it:
// made by the factory getter, installed by the engine, parameters and MIDI
// from the host, wavetables and envelope tables attached from outside.

#include "runtime/CoreObject.h"
#include "support/RunTogether.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ORVA;

namespace
{

constexpr double pi = 3.141592653589793;

double zeroCrossings(const std::vector<float>& x, std::size_t from, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    return count > 0 ? rate * count / (last - first) : 0.0;
}

struct Host
{
    explicit Host(double rate) : sampleRate(rate)
    {
        core.prepareToProcess(rate, 512);
        for (auto& c : channels)
            c.assign(512, 0.0f);
    }

    bool attach(const char* id, std::vector<float>& memory)
    {
        DataType type;
        type.kind = DataType::Float32Audio;
        type.channels = 1;
        type.sampleRate = sampleRate;
        return core.setExternalData(id, memory.data(), memory.size() * sizeof(float), type,
                                    [](const char*, void*) {});
    }

    void block(const MidiEventList* midi = nullptr)
    {
        float* outs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
        core.process(static_cast<const float* const*>(nullptr), 0, outs, 4, 512, midi);
        for (int c = 0; c < 4; ++c)
            recorded[c].insert(recorded[c].end(), channels[c].begin(), channels[c].end());
    }

    double sampleRate;
    CoreObject core;
    std::vector<float> channels[4];
    std::vector<float> recorded[4];
};

} // namespace

TEST(PatchFacade, TheFacadeInstallsTheSoundPatch)
{
    Host host(48000.0);
    EXPECT_EQ(41u, host.core.getNumParameters());
    EXPECT_EQ(4u, host.core.getNumOutputChannels());
    EXPECT_EQ(1u, host.core.getNumMidiInputPorts());
    EXPECT_STREQ("mono_note/voice/portamento_mode", host.core.getParameterId(40));
    EXPECT_EQ(0.3133630367250917, host.core.convertToNormalizedParameterValue(0, 1000));
    ParameterInfo info;
    host.core.getParameterInfo(27, &info);
    EXPECT_STREQ("Layer Mode", info.displayName);
    EXPECT_EQ(12, info.steps);
}

TEST(PatchFacade, ANoteFromTheHostPlaysTheAttachedWavetable)
{
    Host host(48000.0);
    std::vector<float> table(2048), envelope(2000, 1.0f);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<float>(0.1 * std::sin(2.0 * pi * i / 2048.0));
    ASSERT_TRUE(host.attach("buffer_11", table));
    ASSERT_TRUE(host.attach("envBuffer5", envelope));
    host.block(); // the initial values and the attached memory arrive
    host.core.setParameterValue(29, 0.0, host.core.getCurrentTime()); // layer level: kick alone

    MidiEventList midi;
    MidiEvent on;
    on.time = host.core.getCurrentTime();
    on.length = 3;
    on.data[0] = 0x90;
    on.data[1] = 60;
    on.data[2] = 100;
    midi.push_back(on);
    host.block(&midi);
    for (int b = 0; b < 200; ++b)
        host.block();

    const std::size_t from = host.recorded[0].size() - 48000;
    EXPECT_NEAR(8.1758 * std::exp2((48.0 - 0.025) / 12.0), zeroCrossings(host.recorded[0], from, 48000.0),
                0.05);
    float peak = 0.0f;
    for (std::size_t i = from; i < host.recorded[0].size(); ++i)
    {
        peak = std::fmax(peak, std::fabs(host.recorded[0][i]));
        ASSERT_EQ(host.recorded[0][i], host.recorded[1][i]); // width 0
    }
    EXPECT_NEAR(0.1, peak, 0.01);
    // The scope sync follows the kick's fundamental.
    EXPECT_NEAR(8.1758 * std::exp2(48.0 / 12.0), zeroCrossings(host.recorded[3], from, 48000.0), 0.05);
}

// A host makes instances on several threads at once, each with its engine and patch, while others play: the
// instances share nothing that their construction writes. (A ThreadSanitizer build reports any write that the
// two sides make to what they share.)
TEST(PatchFacade, EnginesMadeOnTwoThreadsAtOnceShareNothingTheyWrite)
{
    int made = 0;
    testsupport::runTogether(
        20,
        [&]
        {
            Host host(44100.0);
            host.block();
        },
        [&]
        {
            Host host(48000.0);
            host.block();
            made += host.core.getNumParameters() == 41u ? 1 : 0;
        });
    EXPECT_GE(made, 20);
}
