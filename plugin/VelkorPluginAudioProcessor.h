#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's audio processor. For now an instrument shell: one stereo
// output bus "Output", no audio input, MIDI in and nothing else; it renders
// silence until the sound patch is hosted here.
class VelkorPluginAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr const char* productName = "Gorvanth";
    static constexpr const char* makerName = "Velkor";

    VelkorPluginAudioProcessor();
    ~VelkorPluginAudioProcessor() override;

    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelkorPluginAudioProcessor)
};
