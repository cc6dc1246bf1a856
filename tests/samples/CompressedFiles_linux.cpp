/*
 * Writes test sounds as 24-bit FLAC at 48000 Hz or 16-bit Ogg Vorbis at 44100 Hz, both through the
 * shared writeWith.
 */
#include "SampleTestSupport.h"

namespace samples_test
{

juce::File writeFlac(const juce::File& file, int channels, int frames)
{
    juce::FlacAudioFormat format;
    return writeWith(format, file, channels, frames, 48000.0, 24, {});
}

juce::File writeOgg(const juce::File& file, int channels, int frames)
{
    juce::OggVorbisAudioFormat format;
    return writeWith(format, file, channels, frames, 44100.0, 16, {}, 5);
}

} // namespace samples_test
