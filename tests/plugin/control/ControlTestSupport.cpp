/*
 * Gives the control tests free UDP ports and a processor whose parameters they can set and read
 * back.
 */
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include "support/UdpPorts.h"

namespace control_test
{

namespace
{

// The processor owns the parameter after addParameter, so the returned pointer is valid only as
// long as the processor lives.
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
    return test_support::reserveUdpPort();
}

// The limit itself is excluded: 5000 searches 2000 to 4999, while 20000 is cut to 8999.
int findFreePortBelow(int limit)
{
    return test_support::reserveUdpPort(2000, juce::jmin(limit - 1, 8999));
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
