// A sample folder of 2,000 audio files in 50 sub-folders becoming the slot's menu (target: under 100 ms).
#include "samples/SampleManager.h"

#include <benchmark/benchmark.h>

namespace
{
struct MenuFolder
{
    MenuFolder()
    {
        // Starting from an empty folder keeps files left by an interrupted run out of the listing.
        root.deleteRecursively();
        // The listing reads names only: empty files stand for the audio files.
        for (int f = 0; f < 50; ++f)
        {
            const auto sub = root.getChildFile("Folder " + juce::String(f));
            sub.createDirectory();
            // 40 files in each of 50 folders make the 2,000, half of them .wav (even i) and half
            // .AIFF (odd i).
            for (int i = 0; i < 40; ++i)
                sub.getChildFile("Sample " + juce::String(i) + (i % 2 == 0 ? ".wav" : ".AIFF")).create();
        }
        manager = std::make_unique<Harnwick::SampleManager>("sample1", root, "Samples", tree, reader, buffer,
                                                            options());
        // 39 is odd, so the loop above gave this file the .AIFF ending; with .wav the path would
        // name a file that was not created.
        manager->path = root.getChildFile("Folder 49/Sample 39.AIFF").getFullPathName();
    }
    ~MenuFolder() { root.deleteRecursively(); }

    static Harnwick::SampleManager::Options options()
    {
        Harnwick::SampleManager::Options o;
        o.itemsPerColumn = 25;
        o.showDelete = o.showReveal = o.showRename = true;
        return o;
    }

    juce::File root =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("gorvanth-menu-bench");
    juce::ValueTree tree{"Parameters"};
    Harnwick::AudioReader reader;
    juce::AudioBuffer<float> buffer;
    // Declared last, so it is destroyed before the tree, reader and buffer passed to its
    // constructor.
    std::unique_ptr<Harnwick::SampleManager> manager;
};

void sampleMenuOf2000Files(benchmark::State& state)
{
    // Must stand before the folder: locals are destroyed in reverse order, so JUCE stays
    // initialised until the manager is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    MenuFolder folder;
    for (auto _ : state)
    {
        auto menu = folder.manager->getSamplePopupMenu();
        benchmark::DoNotOptimize(menu);
    }
    // Read after the loop, so the counters cost no measured time.
    state.counters["files"] = (double)folder.manager->getIdMap().size();
    state.counters["currentId"] = folder.manager->currentId;
}
BENCHMARK(sampleMenuOf2000Files)->Unit(benchmark::kMillisecond);
} // namespace
