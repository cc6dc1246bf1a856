#include "SampleTestSupport.h"

#include <gtest/gtest.h>

namespace samples_test
{

// MinGW on Debian has no libFLAC or libvorbis: the Windows build neither writes nor reads these formats.
juce::File writeFlac(const juce::File&, int, int)
{
    ADD_FAILURE() << "no FLAC writer in the Windows build";
    return {};
}

juce::File writeOgg(const juce::File&, int, int)
{
    ADD_FAILURE() << "no Ogg Vorbis writer in the Windows build";
    return {};
}

} // namespace samples_test
