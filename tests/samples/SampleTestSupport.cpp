#include "SampleTestSupport.h"

#include "support/JuceTestEnvironment.h"

#include <cmath>

namespace samples_test
{

float signalAt(int channel, int index)
{
    // Channel c runs at c + 1 times the base frequency and is raised by 0.001 * c, so channels
    // differ even at index 0: 0 for channel 0, 0.001 for channel 1.
    return 0.5f * std::sin(0.01f * (float)index * (float)(channel + 1)) + 0.001f * (float)channel;
}

juce::File writeWith(juce::AudioFormat& format, const juce::File& file, int channels, int frames, double rate,
                     int bits, const juce::StringPairArray& metadata, int quality)
{
    // An output stream on an existing file would append to it.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), rate, (unsigned int)channels, bits, metadata, quality));
    if (writer == nullptr)
        return {};
    // The writer owns the stream once it exists. Releasing before the null check would leak the
    // stream on failure; not releasing would delete it twice.
    stream.release();

    juce::AudioBuffer<float> data(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            data.setSample(c, i, signalAt(c, i));
    // The file is complete only when the writer is destroyed on return, which finishes the header
    // and closes the stream.
    writer->writeFromAudioSampleBuffer(data, 0, frames);
    return file;
}

juce::File writeWav(const juce::File& file, int channels, int frames, double rate, int bits,
                    const juce::StringPairArray& metadata)
{
    juce::WavAudioFormat format;
    return writeWith(format, file, channels, frames, rate, bits, metadata);
}

juce::File writeWavWithLoop(const juce::File& file, int start, int end)
{
    juce::StringPairArray metadata;
    metadata.set("NumSampleLoops", "1");
    metadata.set("Loop0Type", "0");
    metadata.set("Loop0Start", juce::String(start));
    metadata.set("Loop0End", juce::String(end));
    return writeWav(file, 1, 1000, 44100.0, 16, metadata);
}

juce::File writeAiffWithSustainLoop(const juce::File& file, int startOffset, int endOffset, int loopType)
{
    juce::StringPairArray metadata;
    metadata.set("NumCuePoints", "2");
    metadata.set("NumCueLabels", "2");
    metadata.set("Cue0Identifier", "1");
    metadata.set("Cue0Offset", juce::String(startOffset));
    metadata.set("CueLabel0Identifier", "1");
    metadata.set("CueLabel0Text", "start");
    metadata.set("Cue1Identifier", "2");
    metadata.set("Cue1Offset", juce::String(endOffset));
    metadata.set("CueLabel1Identifier", "2");
    metadata.set("CueLabel1Text", "end");
    metadata.set("MidiUnityNote", "60");
    metadata.set("Loop0Type", juce::String(loopType));
    // The loop names markers by identifier, not by offset: identifier 1 leads to Cue0, whose
    // offset is startOffset, and 2 to Cue1 with endOffset.
    metadata.set("Loop0StartIdentifier", "1");
    metadata.set("Loop0EndIdentifier", "2");
    juce::AiffAudioFormat format;
    return writeWith(format, file, 1, 1000, 44100.0, 16, metadata);
}

juce::File writeAiff(const juce::File& file, int channels, int frames)
{
    juce::AiffAudioFormat format;
    return writeWith(format, file, channels, frames, 44100.0, 16, {});
}

juce::File freshFolder(const juce::String& name)
{
    const auto folder = test_support::getTestHome().getChildFile("sample-tests").getChildFile(name);
    // Callers that use the same name share one folder, so a second call deletes the first one's
    // files.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

StubFormatReader::StubFormatReader(double rate, int channels, juce::int64 frames,
                                   const juce::StringPairArray& values, const juce::String& format)
    : juce::AudioFormatReader(nullptr, format)
{
    sampleRate = rate;
    numChannels = (unsigned int)channels;
    lengthInSamples = frames;
    bitsPerSample = 16;
    metadataValues = values;
}

bool StubFormatReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64, int numSamples)
{
    // Null entries are channels the caller does not want. The file position is ignored, so a read
    // beyond lengthInSamples succeeds too.
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            juce::zeromem(destChannels[c] + startOffsetInDestBuffer, sizeof(int) * (size_t)numSamples);
    return true;
}

StateHolder::StateHolder()
    : state(*this, &undoManager, "Parameters",
            {std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"gain", 1}, "Gain", 0.0f, 1.0f,
                                                         0.5f)})
{
}

void StateHolder::getStateInformation(juce::MemoryBlock& data)
{
    if (auto xml = state.copyState().createXml())
        copyXmlToBinary(*xml, data);
}

void StateHolder::setStateInformation(const void* data, int size)
{
    // Data that is not valid binary XML gives null and leaves the state as it was.
    if (auto xml = getXmlFromBinary(data, size))
        state.replaceState(juce::ValueTree::fromXml(*xml));
}

} // namespace samples_test
