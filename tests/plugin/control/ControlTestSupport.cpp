#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/socket.h>

namespace control_test
{

namespace
{

juce::AudioParameterFloat* addFloat(juce::AudioProcessor& processor, const char* id, const char* name,
                                    juce::NormalisableRange<float> range, float initial)
{
    auto parameter = std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, range, initial, juce::String(),
        juce::AudioProcessorParameter::genericParameter,
        [](float value, int) { return juce::String(value, 2); });
    auto* raw = parameter.get();
    processor.addParameter(parameter.release());
    return raw;
}
} // namespace

int findFreePort()
{
    juce::DatagramSocket probe(false);
    probe.bindToPort(0, "127.0.0.1");
    return probe.getBoundPort();
}

int findFreePortBelow(int limit)
{
    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int candidate = random.nextInt(juce::Range<int>(2000, limit));
        juce::DatagramSocket probe(false);
        const int reuse = 0;
        ::setsockopt(probe.getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

        if (probe.bindToPort(candidate))
            return candidate;
    }

    return 0;
}

NamedProcessor::NamedProcessor()
    : BareProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    attack = addFloat(*this, "attack_time", "Attack", {0.0f, 1.0f}, 0.25f);
    kickPitch = addFloat(*this, "kick_pitch", "Kick Pitch", {0.0f, 1.0f}, 0.25f);
    volume = addFloat(*this, "master_volume", "Master Volume", {0.0f, 1.0f}, 0.25f);
    udpPort = addFloat(*this, "udp_port", "UDP Port", {0.0f, 9999.0f, 1.0f}, 0.0f);
}

} // namespace control_test
