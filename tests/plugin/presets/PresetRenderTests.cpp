// One note of every preset through the processor: finite, at a sensible level, and with the
// character of its category.

#include "PresetTestSupport.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/HeavyRounds.h"
#include "support/RenderReference.h"
#include "tools/presets/PresetRecipes.h"

#include <gtest/gtest.h>

#include <complex>

using namespace presets_test;

namespace
{
// The window and bin arithmetic below converts with this rate, so the processor has to be prepared
// at the same one.
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Share of a signal's energy below the given frequency. */
double energyShareBelow(const std::vector<float>& signal, double hz)
{
    // Pads the signal with zeros up to a power of two for the transform: 132608 samples, a
    // three-second render in whole blocks, become 262144.
    std::size_t n = 1;
    while (n < signal.size())
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < signal.size(); ++i)
        a[i] = signal[i];
    render_reference::fft(a);
    double below = 0.0, all = 0.0;
    // Bin 0 is left out, so a constant offset does not count as low-frequency energy. The bins
    // above n / 2 mirror the lower ones for a real signal and would add nothing.
    for (std::size_t k = 1; k < n / 2; ++k)
    {
        const auto energy = std::norm(a[k]);
        all += energy;
        if (static_cast<double>(k) * sampleRate / static_cast<double>(n) < hz)
            below += energy;
    }
    // Silence gives 0 instead of a division by zero.
    return all > 0.0 ? below / all : 0.0;
}

double rmsBetween(const std::vector<float>& signal, double fromSeconds, double toSeconds)
{
    const auto from = static_cast<std::size_t>(fromSeconds * sampleRate);
    // The window is cut at the signal's end; one that starts beyond it gives 0, as silence does.
    const auto to = std::min(signal.size(), static_cast<std::size_t>(toSeconds * sampleRate));
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double>(signal[i]) * signal[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

/** Renders into left and right; a note starts at the first sample and is released at noteOffAt, or
    one block before the end when that comes first. */
void render(VelkorPluginAudioProcessor& p, int note, double seconds, double noteOffAt,
            std::vector<float>& left, std::vector<float>& right)
{
    left.clear();
    right.clear();
    juce::AudioBuffer<float> buffer(2, blockSize);
    const auto total = static_cast<int>(seconds * sampleRate);
    // The note always ends within the render, so that the next note starts from a released key.
    const auto offSample =
        note > 0 ? std::min(static_cast<int>(noteOffAt * sampleRate), total - blockSize) : -1;
    // Whole blocks are rendered, so the result may run past the time asked for: 0.2 s is 8820
    // samples and gives 18 blocks, 9216 samples.
    for (int start = 0; start < total; start += blockSize)
    {
        juce::MidiBuffer midi;
        if (note > 0 && start == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), 0);
        // Only one block holds the release, at a position counted from that block's start: sample
        // 88200 (2 s) falls in the block from 88064, at 136. Without a note, offSample is -1 and
        // matches no block.
        if (offSample >= start && offSample < start + blockSize)
            midi.addEvent(juce::MidiMessage::noteOff(1, note), offSample - start);
        // processBlock takes its input from the same buffer, so the previous block's output must
        // not stay in it.
        buffer.clear();
        p.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + blockSize);
    }
}

velkor::PresetCategory categoryOf(const juce::File& file)
{
    const auto folder = file.getParentDirectory().getFileName();
    for (const auto category : velkor::PresetRecipes::getCategories())
        if (folder == velkor::PresetRecipes::getCategoryName(category))
            return category;
    // A folder named after no category is judged as a kick.
    return velkor::PresetCategory::kick;
}
} // namespace

// One processor walks through the presets, starting with the default one at id 0. Each is loaded,
// left to settle without a note and then played at its category's reference note. The checks
// common to all come first, then those of the category.
TEST(PresetRender, EveryPresetSoundsLikeItsCategory)
{
    TemporaryHome home;
    VelkorPluginAudioProcessor p;
    if (p.sharedState->envelopeCount.load() < 8 || p.sharedState->findDataRef("buffer_1") == nullptr)
        GTEST_SKIP() << "the processor does not feed the patch its wavetables and drawn envelopes yet";

    p.setPlayConfigDetails(0, 2, sampleRate, blockSize);
    p.prepareToPlay(sampleRate, blockSize);
    std::vector<float> left, right;

    for (int id = 0; id <= p.presetManager->getNumPresets(); id += test_support::heavyWalkStep())
    {
        const auto file = loadPresetOrDefault(p, id);
        const auto name =
            id == 0 ? juce::String("Init")
                    : file.getParentDirectory().getFileName() + "/" + file.getFileNameWithoutExtension();
        const auto category = id == 0 ? velkor::PresetCategory::kick : categoryOf(file);
        SCOPED_TRACE(name);

        // Note 0 sends no MIDI, and the next render clears these samples, so the checks see the
        // played note alone.
        render(p, 0, 0.2, 0.0, left, right); // level and gain ramps settle
        // The parameter is in milliseconds. A decay of 500 gives a render of about 0.8 s, whose
        // release then comes one block before the end instead of at 2 s.
        const auto length = p.parameters.getRawParameterValue("decay_time")->load() / 1000.0;
        render(p, velkor::PresetRecipes::getReferenceNote(category), std::min(3.0, length + 0.3), 2.0, left,
               right);

        float peak = 0.0f;
        // Energies of the difference and the sum of the channels: identical channels give a side
        // of 0.
        double side = 0.0, mid = 0.0;
        bool finite = true;
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
            side += (left[i] - right[i]) * (left[i] - right[i]);
            mid += (left[i] + right[i]) * (left[i] + right[i]);
        }
        // Checked before the levels, since a peak taken over NaN samples would mean nothing.
        ASSERT_TRUE(finite);
        // Silence reads as -200 dB and so fails the lower bound. The accepted peaks are gains of
        // about 0.126 to 0.966.
        const auto peakDb = juce::Decibels::gainToDecibels(peak, -200.0f);
        EXPECT_GE(peakDb, -18.0f);
        EXPECT_LE(peakDb, -0.3f);

        switch (category)
        {
        case velkor::PresetCategory::kick:
            EXPECT_GT(energyShareBelow(left, 200.0), 0.5) << "a kick's energy lies mostly below 200 Hz";
            // A thousandth of the peak is 60 dB below it; the peak is the larger of both channels,
            // the level that of the left.
            EXPECT_LT(rmsBetween(left, 1.5, 1.6), peak * 1.0e-3) << "a kick has died away within 1.5 s";
            break;
        case velkor::PresetCategory::bass:
        case velkor::PresetCategory::boom:
            // At least 40 dB below the peak. A render shorter than a second gives 0 here and
            // fails.
            EXPECT_GT(rmsBetween(left, 1.0, 1.1), peak * 0.01) << "still sounding after a second";
            break;
        case velkor::PresetCategory::effects:
            // With the right channel at 0.6 of the left, side to mid is 0.16 to 2.56, or 0.0625,
            // which passes; at 0.7 it is about 0.03, which fails.
            EXPECT_GT(side, mid * 0.05) << "effects are wide";
            break;
        case velkor::PresetCategory::percussion:
        case velkor::PresetCategory::lead:
            break;
        }
    }
}
