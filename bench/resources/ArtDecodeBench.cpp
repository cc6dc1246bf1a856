// Decoding the editor's images: every PNG the shipped editor shows (the spares left out),
// and the four knob strips alone with their decoded sizes.

#include "resources/BinaryData.h"
#include "tools/ResourceManifest.h"
#include "tools/art/ArtRecipes.h"

#include <juce_graphics/juce_graphics.h>

#include <benchmark/benchmark.h>

namespace
{
// Holds a borrowed view of one embedded image: nothing here copies or frees the bytes.
struct EmbeddedPng
{
    const char* data;
    int size;
};

std::vector<EmbeddedPng> pngs(bool stripsOnly)
{
    std::vector<EmbeddedPng> list;
    for (const auto& recipe : velkor::getArtRecipes())
    {
        // Spares and SVG shapes drop out in both modes; stripsOnly further narrows the list to
        // knob strips.
        if (recipe.spare || velkor::isSvg(recipe.shape) || (stripsOnly && !velkor::isKnobStrip(recipe.shape)))
            continue;
        const auto name = velkor::ResourceManifest::makeResourceName(recipe.fileName);
        EmbeddedPng png{};
        // The lookup writes the byte count into png.size through its reference argument.
        png.data = BinaryData::getNamedResource(name.c_str(), png.size);
        list.push_back(png);
    }
    return list;
}

void decode(benchmark::State& state, bool stripsOnly)
{
    // Built before the timed loop, so name building and lookup stay out of the figure.
    const auto list = pngs(stripsOnly);
    std::int64_t pixels = 0;
    for (auto _ : state)
    {
        // Reset on each pass, so the counter reports one pass and not the sum of all iterations.
        pixels = 0;
        for (const auto& png : list)
        {
            // The false makes the stream read the embedded bytes in place instead of copying them
            // first.
            juce::MemoryInputStream in(png.data, static_cast<std::size_t>(png.size), false);
            const auto image = juce::PNGImageFormat().decodeImage(in);
            pixels += static_cast<std::int64_t>(image.getWidth()) * image.getHeight();
            benchmark::DoNotOptimize(image.getPixelAt(0, 0));
        }
    }
    state.counters["images"] = static_cast<double>(list.size());
    // Counts four bytes per pixel whatever the image's format: 1024 by 1024 pixels give 4 MB.
    state.counters["decoded_MB"] = static_cast<double>(pixels) * 4.0 / (1024.0 * 1024.0);
}

void decodeEveryShownPng(benchmark::State& state)
{
    decode(state, false);
}
BENCHMARK(decodeEveryShownPng)->Unit(benchmark::kMillisecond);

void decodeTheFourKnobStrips(benchmark::State& state)
{
    decode(state, true);
}
BENCHMARK(decodeTheFourKnobStrips)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
