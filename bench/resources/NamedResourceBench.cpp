// Lookup costs of the embedded resources: by name (hash and switch) and by file name
// (a linear search, used when factory presets are installed).

#include "resources/BinaryData.h"

#include <benchmark/benchmark.h>

// One iteration walks the whole name list, so the item count is iterations times list size and the
// rate reads as lookups per second.
static void lookupEveryResourceByName(benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            int size = 0;
            // Both results, the pointer and the size, are kept alive so that the lookup can't be
            // optimised away.
            benchmark::DoNotOptimize(BinaryData::getNamedResource(BinaryData::namedResourceList[i], size));
            benchmark::DoNotOptimize(size);
        }
    }
    state.SetItemsProcessed(state.iterations() * BinaryData::namedResourceListSize);
}
BENCHMARK(lookupEveryResourceByName);

// With a linear search, a full pass over n names grows with n squared, so this rate falls as
// resources are added.
static void lookupEveryFileName(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            benchmark::DoNotOptimize(BinaryData::getNamedResourceFilename(BinaryData::namedResourceList[i]));
    state.SetItemsProcessed(state.iterations() * BinaryData::namedResourceListSize);
}
BENCHMARK(lookupEveryFileName);

// The keys come from the map itself, so every find is a hit; walking the map is part of the
// measured time.
static void findEveryBufferFile(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& [name, entry] : dataRefFileMap)
            benchmark::DoNotOptimize(dataRefFileMap.find(name));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(dataRefFileMap.size()));
}
BENCHMARK(findEveryBufferFile);

BENCHMARK_MAIN();
