// The built VST 3 bundle, twenty times in one host process: JUCE's VST 3 hosting loads the bundle and makes,
// keeps at rest, streams and destroys the instances (see InstanceFigures.h for the figures). The first
// instance includes loading the bundle's code.
//
// Run: build/bench/plugin/host_instances_bench

#include "InstanceFigures.h"

namespace
{
constexpr int instanceCount = 20;
}

static void twentyInstancesOfTheBundle(benchmark::State& state)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, juce::File(GORVANTH_VST3_BUNDLE).getFullPathName());

    if (types.size() != 1)
    {
        state.SkipWithError("the bundle was not found");
        return;
    }

    instance_figures::Host host;
    host.create = [&]() -> std::unique_ptr<juce::AudioProcessor>
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], instance_figures::sampleRate,
                                                             instance_figures::blockSize, error);
        if (instance == nullptr)
            std::abort();
        return instance;
    };
    instance_figures::measure(state, host, instanceCount);
}
BENCHMARK(twentyInstancesOfTheBundle)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return instance_figures::runBenchmarks(argc, argv);
}
