#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

juce::File bundle()
{
    return juce::File(GORVANTH_VST3_BUNDLE);
}

// Loads the bundle once per test, as a host does when it scans and then
// instantiates a plug-in.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bundle().isDirectory()) << bundle().getFullPathName();
        format.findAllTypesForFile(types, bundle().getFullPathName());
        ASSERT_EQ(types.size(), 1);

        juce::String error;
        instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
        ASSERT_NE(instance, nullptr) << error;
    }

    void TearDown() override { instance.reset(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}
} // namespace

TEST_F(HostTest, ScanSeesAnInstrumentWithOneStereoOutputAndNoInput)
{
    const auto& d = *types[0];
    EXPECT_EQ(d.name, "Gorvanth");
    EXPECT_EQ(d.manufacturerName, "Velkor");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
    EXPECT_TRUE(d.category.contains("Instrument")) << d.category;
    EXPECT_TRUE(d.category.contains("Synth")) << d.category;

    EXPECT_EQ(instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Output");
}

TEST_F(HostTest, ProcessesBlocksWithMidi)
{
    instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int block = 0; block < 100; ++block)
    {
        juce::MidiBuffer midi;
        if (block % 10 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + block / 10, (juce::uint8)100), 17);
        if (block % 10 == 5)
            midi.addEvent(juce::MidiMessage::noteOff(1, 36 + block / 10), 300);

        buffer.clear();
        instance->processBlock(buffer, midi);
        ASSERT_TRUE(allFinite(buffer)) << "block " << block;
    }

    instance->releaseResources();
}

TEST_F(HostTest, StateSurvivesASaveAndRestore)
{
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    instance->setStateInformation(saved.getData(), (int)saved.getSize());

    juce::MemoryBlock again;
    instance->getStateInformation(again);
    EXPECT_EQ(saved, again);
}
