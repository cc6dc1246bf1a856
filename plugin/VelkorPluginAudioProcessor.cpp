#include "plugin/VelkorPluginAudioProcessor.h"

VelkorPluginAudioProcessor::VelkorPluginAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

VelkorPluginAudioProcessor::~VelkorPluginAudioProcessor() = default;

const juce::String VelkorPluginAudioProcessor::getName() const
{
    return productName;
}

bool VelkorPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (!layouts.inputBuses.isEmpty() && !layouts.getMainInputChannelSet().isDisabled())
        return false;

    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void VelkorPluginAudioProcessor::prepareToPlay(double, int) {}

void VelkorPluginAudioProcessor::releaseResources() {}

void VelkorPluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

void VelkorPluginAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
}

void VelkorPluginAudioProcessor::setStateInformation(const void*, int) {}
