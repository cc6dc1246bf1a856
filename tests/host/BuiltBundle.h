#pragma once

// The VST 3 bundle of this build, found and instantiated as a host does: a scan for its one plug-in, then
// instances of it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace host_test
{
/** This build's bundle, or the one GORVANTH_TEST_BUNDLE names (another build's, to try the tests on it). */
inline juce::File bundle()
{
    const auto other = juce::SystemStats::getEnvironmentVariable("GORVANTH_TEST_BUNDLE", {});
    return juce::File(other.isNotEmpty() ? other : juce::String(GORVANTH_VST3_BUNDLE));
}

/** The bundle's binary, where this build put its own: Contents/x86_64-linux/Gorvanth.so on Linux,
    Contents/x86_64-win/Gorvanth.vst3 on Windows. */
inline juce::File binary()
{
    const juce::File built(GORVANTH_VST3_BINARY);
    return bundle()
        .getChildFile("Contents")
        .getChildFile(built.getParentDirectory().getFileName())
        .getChildFile(built.getFileName());
}

/** What JUCE's VST 3 hosting is given to load the bundle: the bundle on Linux, its binary on Windows (JUCE
    7.0.5's Windows hosting loads a VST 3 by the DLL's path only). */
inline juce::File hostedFile()
{
    constexpr bool hostingTakesTheBinary = GORVANTH_VST3_HOSTED_BY_BINARY;
    return hostingTakesTheBinary ? binary() : bundle();
}

struct BuiltBundle
{
    /** Scans the bundle for its plug-in on the first call, then makes an instance of it. Null, with the
        reason added as a test failure, when the bundle is missing, holds other than one plug-in or does not
        instantiate. */
    std::unique_ptr<juce::AudioPluginInstance> instantiate(double sampleRate, int blockSize)
    {
        if (types.isEmpty())
        {
            if (!bundle().isDirectory())
            {
                ADD_FAILURE() << "no bundle at " << bundle().getFullPathName();
                return nullptr;
            }
            format.findAllTypesForFile(types, hostedFile().getFullPathName());
        }
        if (types.size() != 1)
        {
            ADD_FAILURE() << "the bundle holds " << types.size() << " plug-ins";
            return nullptr;
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << error;
        return instance;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace host_test
