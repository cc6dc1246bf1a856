// Every factory preset and the initial one, rendered for two seconds with a note at 0 s and another at 1 s,
// against the render kept in renders/: every sample within -90 dBFS of it. A preset whose layer sounds in the
// "FM" mode (whose feedback makes its samples depend on rounding alone) is compared by level and spectrum.
//
// The processor loads each preset; a patch of its own, fresh from start-up, then renders it with the
// processor's parameter values, drawn envelope tables and wavetables, so that no render depends on the one
// before. GORVANTH_WRITE_RENDER_REFERENCES=1 writes the references afresh (only when the sound is meant to
// change); GORVANTH_PRINT_RENDER_FIGURES=1 prints the comparison of every preset.

#include "PresetTestSupport.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeavyRounds.h"
#include "support/ParallelJobs.h"
#include "support/RenderReference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace presets_test;
using namespace render_reference;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** What a preset gives the patch: its parameter values and its eight drawn envelopes. */
struct PresetSnapshot
{
    juce::String name;
    std::vector<double> values;
    std::map<juce::String, std::vector<float>> envelopes; // by data ref id
    bool chaotic = false;
};

PresetSnapshot takeSnapshot(VelkorPluginAudioProcessor& p, const juce::String& name)
{
    PresetSnapshot s;
    s.name = name;
    for (ORVA::ParameterIndex i = 0; i < p.coreObject.getNumParameters(); ++i)
        s.values.push_back(p.coreObject.getParameterValue(i));
    for (int k = 0; k < p.sharedState->envelopeCount.load(); ++k)
    {
        const auto& info = p.sharedState->envelopeBuffers[(size_t)k];
        s.envelopes[info.id] = std::vector<float>(info.data, info.data + info.sampleCount);
    }
    const auto plain = [&](const char* id) { return p.parameters.getRawParameterValue(id)->load(); };
    s.chaotic = plain("layer_mode") > 10.5f && plain("layer_bypass") > 0.0f && plain("layer_level") > 0.0f;
    return s;
}

/** Two seconds from a fresh patch: its start-up (two seconds that hold the envelopes at their end) run at a
    low rate, a quarter second to settle at the real rate, then notes at 0 s and 1 s, each held half a
    second. */
StereoRender render(const PresetSnapshot& s, ORVA::PatcherInterface& loaded)
{
    ORVA::CoreObject core;
    std::vector<std::vector<float>> scratch;
    for (ORVA::DataRefIndex r = 0; r < loaded.getNumDataRefs(); ++r)
    {
        const auto* ref = loaded.getDataRef(r);
        if (ref == nullptr || ref->internal || ref->data == nullptr)
            continue;
        auto* data = reinterpret_cast<float*>(ref->data);
        const auto envelope = s.envelopes.find(ref->getName());
        if (envelope != s.envelopes.end())
            data = const_cast<float*>(envelope->second.data());
        else if (juce::String(ref->getName()) == "meters" ||
                 juce::String(ref->getName()) == "wt_display_synced")
            data = scratch.emplace_back(ref->byteSize / sizeof(float), 0.0f).data();
        core.setExternalData(ref->getName(), data, ref->byteSize, ref->type, [](const char*, void*) {});
    }

    std::vector<float> channels[4];
    for (auto& c : channels)
        c.assign(blockSize, 0.0f);
    float* outs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
    ORVA::MidiEventList midi;
    midi.reserve(4);
    const auto run = [&](int samples)
    {
        for (int done = 0; done < samples; done += blockSize)
            core.process((const float* const*)nullptr, 0, outs, 4,
                         (ORVA::Index)juce::jmin(blockSize, samples - done), &midi);
    };

    core.prepareToProcess(2000.0, blockSize);
    for (ORVA::ParameterIndex i = 0; i < (ORVA::ParameterIndex)s.values.size(); ++i)
        core.setParameterValue(i, s.values[i], core.getCurrentTime());
    run(4096);
    core.prepareToProcess(sampleRate, blockSize);
    run((int)(sampleRate / 4));

    const int second = (int)sampleRate;
    const struct
    {
        int at;
        juce::uint8 status, note, velocity;
    } events[] = {
        {0, 0x90, 48, 110}, {second / 2, 0x80, 48, 0}, {second, 0x90, 55, 90}, {second * 3 / 2, 0x80, 55, 0}};
    StereoRender out;
    out.sampleRate = sampleRate;
    size_t next = 0;
    for (int done = 0; done < 2 * second; done += blockSize)
    {
        const int n = juce::jmin(blockSize, 2 * second - done);
        midi.clear();
        for (; next < 4 && events[next].at < done + n; ++next)
        {
            ORVA::MidiEvent e;
            e.time = core.getCurrentTime() + (events[next].at - done) * 1000.0 / sampleRate;
            e.length = 3;
            e.data[0] = events[next].status;
            e.data[1] = events[next].note;
            e.data[2] = events[next].velocity;
            midi.push_back(e);
        }
        core.process((const float* const*)nullptr, 0, outs, 4, (ORVA::Index)n, &midi);
        out.left.insert(out.left.end(), channels[0].begin(), channels[0].begin() + n);
        out.right.insert(out.right.end(), channels[1].begin(), channels[1].begin() + n);
    }
    midi.clear();
    return out;
}
} // namespace

TEST(PresetReferenceRender, EveryPresetSoundsAsItsReference)
{
    TemporaryHome home;
    VelkorPluginAudioProcessor p;
    ASSERT_EQ(p.presetManager->getNumPresets(), 162);

    std::vector<PresetSnapshot> presets;
    for (int id = 0; id <= p.presetManager->getNumPresets();
         id += writingReferences() ? 1 : test_support::heavyWalkStep())
    {
        const auto file = loadPresetOrDefault(p, id);
        presets.push_back(takeSnapshot(p, id == 0 ? juce::String("Init")
                                                  : file.getParentDirectory().getFileName() + "--" +
                                                        file.getFileNameWithoutExtension()));
    }

    // One block, in which the processor's patch takes the buffers it was handed.
    p.setPlayConfigDetails(0, 2, sampleRate, blockSize);
    p.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer none;
    p.processBlock(buffer, none);
    auto* loaded = p.coreObject.getEngine().getPatcher();
    std::vector<StereoRender> renders(presets.size());
    testsupport::forEachInParallel(presets.size(),
                                   [&](std::size_t i) { renders[i] = render(presets[i], *loaded); });

    const juce::File folder(GORVANTH_RENDER_REFERENCES);
    const bool print = std::getenv("GORVANTH_PRINT_RENDER_FIGURES") != nullptr;
    double worstExact = -400.0, worstLevel = 0.0, worstSpectrum = 0.0;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE(presets[i].name);
        const auto how = presets[i].chaotic ? Comparison::levelAndSpectrum : Comparison::samples;
        const auto path = folder.getChildFile(presets[i].name + ".flac").getFullPathName().toStdString();
        if (writingReferences())
        {
            folder.createDirectory();
            ASSERT_TRUE(writeReference(path, renders[i], how));
            continue;
        }
        StereoRender reference;
        ASSERT_TRUE(readReference(path, reference, how)) << path;
        const auto outcome = compare(reference, renders[i], how);
        EXPECT_TRUE(outcome.passed) << outcome.figures;
        if (print)
            std::printf("%s: %s\n", presets[i].name.toRawUTF8(), outcome.figures.c_str());
        if (how == Comparison::samples)
            worstExact = juce::jmax(worstExact, outcome.peakDifferenceDb);
        worstLevel = juce::jmax(worstLevel, outcome.levelDeviationDb);
        worstSpectrum = juce::jmax(worstSpectrum, outcome.spectrumDeviationDb);
    }
    if (!writingReferences())
        std::printf("largest peak difference %.1f dBFS; chaotic renders: level within %.2f dB, bands within "
                    "%.2f dB\n",
                    worstExact, worstLevel, worstSpectrum);
}
