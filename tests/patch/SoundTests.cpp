/*
 * Renders the patch offline through a test engine and judges the sound by measurement: frequency
 * from zero crossings, peak level, and ratios between spectral bins. Tables are attached to the
 * patch first, then parameters and MIDI are queued at the engine's current time, and blocks are
 * run whose outputs are inspected. Pitch and spectrum are read only after a settling stretch, so
 * glides and onsets don't disturb them. The remaining tests push the same path to its limits with
 * random input, a zero sample rate, an oversized block and non-finite values.
 */
#include "PatchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using namespace ORVA;
using namespace patchtest;

namespace
{

constexpr double pi = 3.141592653589793;

// Magnitude spectrum of a Hann-windowed stretch (length a power of two).
std::vector<double> spectrum(const std::vector<double>& x, std::size_t from, std::size_t n)
{
    // An in-place radix-2 transform. The caller must supply at least from + n samples, since x is
    // indexed unchecked. The result is not scaled: a sine of amplitude 1 centred on a bin reads
    // about n / 4, so only ratios between magnitudes of the same n are meaningful.
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * pi * i / n));
    // Puts the input in bit-reversed order, which the butterflies below rely on. j counts along
    // with i but carries from the top bit down: for n = 8, i = 1 gives j = 4 and i = 3 gives j =
    // 6. Swapping only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Joins pairs of transforms of length len / 2 into one of length len, so the shorter lengths
    // must be finished first. The factor t walks round the unit circle by repeated multiplication
    // with w.
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * pi / len);
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> t(1.0);
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                // Both inputs are copied out before either slot is overwritten, because the sum
                // and the difference need the old values.
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
    // The input is real, so the upper half would mirror the lower. Bin k stands for k * rate / n
    // Hz.
    std::vector<double> mag(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
        mag[i] = std::abs(a[i]);
    return mag;
}

double magnitudeAt(const std::vector<double>& mag, double hz, double rate, std::size_t n)
{
    // The expected frequency seldom falls on a whole bin, so the largest of three neighbours is
    // taken. At 44.1 kHz and n = 65536, 988 Hz is bin 1468.2 and bins 1467 to 1469 are read. Bins
    // outside the spectrum are skipped, and 0 is returned if none is left.
    const double bin = hz * n / rate;
    const long centre = std::lround(bin);
    double m = 0.0;
    for (long b = centre - 1; b <= centre + 1; ++b)
        if (b >= 0 && b < static_cast<long>(mag.size()))
            m = std::fmax(m, mag[b]);
    return m;
}

// A patch with every wavetable a one-cycle sine of amplitude 0.1 and the
// named envelope tables constant.
struct SineKickRig
{
    SineKickRig(double rate, std::size_t block) : patch(engine.install(rate, block))
    {
        for (DataRefIndex t = 0; t < 27; ++t)
        {
            tables[t].attach(patch, engine, t, 2048);
            for (std::size_t i = 0; i < 2048; ++i)
                tables[t].samples[i] = static_cast<float>(0.1 * std::sin(2.0 * pi * i / 2048.0));
        }
    }

    void envelope(int k, float value)
    {
        // Maps the envelope number, counted from 1, to its data ref: envelope 5 is ref 32 and
        // envelope 8 is ref 34. k must lie in 1 to 8, as it is not checked.
        const DataRefIndex refs[8] = {31, 33, 38, 36, 32, 30, 35, 34};
        envelopes[k - 1].attach(patch, engine, refs[k - 1], 2000);
        fill(envelopes[k - 1].samples, value);
    }

    // Must stay declared before patch: members are built in declaration order, and patch is bound
    // to what engine.install returns.
    TestEngine engine;
    orvamatic& patch;
    AttachedBuffer tables[27];
    AttachedBuffer envelopes[8];
    std::vector<double> out[4];
};

} // namespace

TEST(PatchSound, SineTableKickPlaysTheNoteAndWidthZeroIsMono)
{
    SineKickRig rig(44100.0, 512);
    rig.envelope(5, 1.0f);
    rig.engine.block(512);
    rig.engine.midiAtSample(0, {0x90, 60, 100});
    rig.engine.run(2 * 44100, 512, rig.out);
    // Past the default glide's pitch smoothing (it halves every 22.5 ms).
    const double f = zeroCrossingFrequency(rig.out[0], 44100, 44100.0);
    // Note 60 is expected at pitch 48 less 0.025 semitones, which is 130.62 Hz. The second check
    // pins that number apart from the formula.
    EXPECT_NEAR(8.1758 * std::exp2((48.0 - 0.025) / 12.0), f, 0.02);
    EXPECT_NEAR(130.62, f, 0.01);
    // About 0.1: the drive's filter loop passes 0.93 of it at 44.1 kHz.
    EXPECT_NEAR(0.1, peak(rig.out[0], 44100), 0.01);
    for (std::size_t i = 0; i < rig.out[0].size(); ++i)
        ASSERT_EQ(rig.out[0][i], rig.out[1][i]) << i;

    // Width 0.25: halfway between the left and the alternate render.
    rig.patch.setParameterValue(11, 0.25, rig.engine.now);
    // Lets sixteen blocks pass after the change before one more is read, so index 511 is the last
    // sample of a full block.
    rig.engine.run(8192, 512);
    rig.engine.block(512);
    const SoundPatch& body = rig.patch.body();
    EXPECT_EQ(0.5, body.signal(SoundPatch::sigWidthMix)[511]);
}

TEST(PatchSound, ScopeSyncIsAUnitSineAtTheScopeKicksPitch)
{
    SineKickRig rig(44100.0, 512);
    rig.engine.run(44100, 512, rig.out);
    // Before any note the pitch sum is below 19.5 semitones: held there.
    EXPECT_NEAR(8.1758 * std::exp2(19.5 / 12.0), zeroCrossingFrequency(rig.out[3], 0, 44100.0), 0.01);
    EXPECT_NEAR(25.22, zeroCrossingFrequency(rig.out[3], 0, 44100.0), 0.01);
    EXPECT_NEAR(1.0, peak(rig.out[3], 0), 1e-4);

    // With a note, at the note's fundamental whatever the level.
    rig.patch.setParameterValue(25, 0.0, rig.engine.now);
    rig.engine.midiAtSample(0, {0x90, 69, 100});
    // Fresh vectors, so index 44100 lies one second after the note. Pitch is measured from there,
    // but the peak from sample 0, so the amplitude is checked during the pitch change too.
    std::vector<double> out[4];
    rig.engine.run(2 * 44100, 512, out);
    // Note 69 lands on pitch 57, which is 220 Hz.
    EXPECT_NEAR(8.1758 * std::exp2(57.0 / 12.0), zeroCrossingFrequency(out[3], 44100, 44100.0), 0.05);
    EXPECT_NEAR(1.0, peak(out[3], 0), 1e-4);
}

TEST(PatchSound, LayerModesSoundTheirIntervals)
{
    // Layer alone, saws undetuned, filter open, at a low level so that the
    // drive stays linear. Note 83 puts the base stack near 988 Hz.
    const double rate = 44100.0;
    // The length is needed to tell close partials apart. An interval of 19 semitones falls at bin
    // 4392.4 and the base's third harmonic at 4397.3, five bins away and clear of the window's
    // main lobe. At a quarter of this length they would be little more than one bin apart and
    // would merge.
    const std::size_t fftSize = 65536;
    const double f0 = 8.1758 * std::exp2((83.0 - 0.025) / 12.0);
    struct Mode
    {
        int index;
        double interval; // semitones; NAN where it is a harmonic of the base
    };
    // Matched against Mode::interval with ==, so a value must be written identically in both
    // tables. NAN equals nothing, so for those modes all the candidates must be absent.
    const double candidates[] = {15.0, 16.0, 19.0, -12.0, 0.20000000298023224};
    const Mode modes[] = {{0, 19.0},
                          {1, 16.0},
                          {2, 15.0},
                          {3, NAN},
                          {4, 0.20000000298023224},
                          {5, -12.0},
                          {6, 0.20000000298023224},
                          {7, NAN},
                          {8, NAN},
                          {9, NAN}};
    for (const Mode& mode : modes)
    {
        SCOPED_TRACE(mode.index);
        // A new engine for each mode, so no voice or parameter carries over from the one before.
        TestEngine engine;
        orvamatic& patch = engine.install(rate, 512);
        AttachedBuffer e8;
        e8.attach(patch, engine, 34, 2000);
        fill(e8.samples, 1.0f);
        engine.block(512);
        patch.setParameterValue(27, mode.index, engine.now);
        patch.setParameterValue(36, 0.0, engine.now);  // l1_detune
        patch.setParameterValue(28, 1.0, engine.now);  // l2_filter open
        patch.setParameterValue(29, 0.05, engine.now); // layer_level
        patch.setParameterValue(13, 0.0, engine.now);  // kick off
        engine.midiAtSample(0, {0x90, 83, 100});
        std::vector<double> out[4];
        // Exactly the skipped onset plus one transform length; a shorter run would make spectrum
        // read past the end.
        engine.run(8192 + fftSize, 512, out);
        const std::vector<double> mag = spectrum(out[0], 8192, fftSize);
        const double base = magnitudeAt(mag, f0, rate, fftSize);
        ASSERT_GT(base, 0.0);
        for (double c : candidates)
        {
            // Dividing by the base makes the limits independent of level and of the transform's
            // scale.
            const double m = magnitudeAt(mag, f0 * std::exp2(c / 12.0), rate, fftSize) / base;
            if (c == mode.interval)
                EXPECT_GT(m, 0.5) << "interval " << c << " missing";
            else
                EXPECT_LT(m, 0.1) << "interval " << c << " present";
        }
        if (std::isnan(mode.interval))
        {
            // Octave modes double the second harmonic, Dirt the fundamental;
            // either way the strongest low peak sits on the base's series.
            const double octave = magnitudeAt(mag, 2.0 * f0, rate, fftSize) / base;
            EXPECT_GT(octave, 0.2);
        }
    }
}

TEST(PatchSound, FuzzedParametersAndMidiStayFiniteAndBounded)
{
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> byte(0, 127);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0};
        // Rounds 4 and 5 return to the first two rates but with other wavetable lengths: 44.1 kHz
        // runs with 2048 frames in round 0 and with 4096 in round 4.
        const double rate = rates[round % 4];
        TestEngine engine;
        orvamatic& patch = engine.install(rate, 1024);
        AttachedBuffer buffers[41];
        for (DataRefIndex r = 0; r < 41; ++r)
        {
            if (patch.getDataRef(r)->internal)
                continue;
            const std::size_t frames = r < 27 ? 2048 * (1 + round % 3) : (r == 37 || r == 40 ? 512 : 2000);
            buffers[r].attach(patch, engine, r, frames);
            for (float& s : buffers[r].samples)
                s = static_cast<float>(r < 27 ? 2.0 * unit(random) - 1.0 : 1.5 * unit(random));
        }
        for (int step = 0; step < 60; ++step)
        {
            for (int k = 0; k < 4; ++k)
            {
                // Truncation gives 0 to 40, so the index is a valid parameter.
                const ParameterIndex p = static_cast<ParameterIndex>(unit(random) * 41);
                patch.setParameterValueNormalized(p, unit(random), engine.now);
            }
            const int kind = static_cast<int>(unit(random) * 4);
            const MidiByte note = static_cast<MidiByte>(byte(random));
            // The velocity is kept within 1 to 127, because a note-on with velocity 0 means
            // note-off in MIDI. The offset, up to 199, may lie beyond a short block.
            if (kind == 0)
                engine.midiAtSample(static_cast<std::size_t>(unit(random) * 200),
                                    {0x90, note, static_cast<MidiByte>(1 + byte(random) % 127)});
            else if (kind == 1)
                engine.midiAtSample(0, {0x80, note, 0});
            else if (kind == 2)
                engine.midiAtSample(
                    10, {0xE0, static_cast<MidiByte>(byte(random)), static_cast<MidiByte>(byte(random))});
            else
                buffers[40].samples[0] = 99.0f;
            // Between 1 and 1023 frames, so block lengths vary and stay within the 1024 prepared.
            const std::size_t n = 1 + static_cast<std::size_t>(unit(random) * 1023);
            engine.block(n);
            for (int c = 0; c < 4; ++c)
                for (std::size_t i = 0; i < n; ++i)
                {
                    const double v = engine.channels[c][i];
                    ASSERT_TRUE(std::isfinite(v)) << "channel " << c;
                    ASSERT_LE(std::fabs(v), 20.0) << "channel " << c;
                    // Subnormal numbers are finite and tiny, so the checks above let them through,
                    // yet they can slow processing badly on many processors.
                    ASSERT_NE(FP_SUBNORMAL, std::fpclassify(v)) << "channel " << c;
                }
        }
    }
}

TEST(PatchSound, SampleRateZeroStandsStillWithoutDividingByZero)
{
    TestEngine engine;
    orvamatic& patch = engine.install(0.0, 256);
    EXPECT_EQ(16u, patch.getDataRef(27)->byteSize); // two frames
    // Given as a time, since at rate zero a sample offset has no time to convert to.
    engine.midi(0.0, {0x90, 60, 100});
    for (int b = 0; b < 8; ++b)
    {
        engine.block(256);
        for (int c = 0; c < 4; ++c)
            for (double v : engine.channels[c])
                ASSERT_TRUE(std::isfinite(v)) << c;
    }
    // The envelope phase stands still: at its start once the note has
    // started it, at its end without a note.
    EXPECT_EQ(0.0, patch.body().signal(SoundPatch::sigEnvPhase)[255]);
    TestEngine quiet;
    orvamatic& idle = quiet.install(0.0, 256);
    quiet.block(256);
    EXPECT_EQ(1.0, idle.body().signal(SoundPatch::sigEnvPhase)[255]);
}

TEST(PatchSound, ABlockLongerThanPreparedComputesThePreparedPartAndSilencesTheRest)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 128);
    std::vector<double> channels[4];
    // 7.0 marks untouched samples: the tail must have been overwritten with exact zeros, and the
    // first sample must have been written at all.
    for (auto& c : channels)
        c.assign(256, 7.0);
    double* outs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
    patch.process(nullptr, 0, outs, 4, 256);
    for (auto& c : channels)
    {
        for (std::size_t i = 128; i < 256; ++i)
            ASSERT_EQ(0.0, c[i]);
        EXPECT_NE(7.0, c[0]);
    }
}

// A restored project or a preset may carry NaN or infinite values. The patch
// refuses them on every road (plain, normalized, preset): each parameter
// keeps its value, nothing is announced, and the sound is the sound of a
// patch that never saw them, sample for sample.
TEST(PatchSound, ValuesThatAreNotFiniteAreRefusedAndChangeNothing)
{
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    // Both rigs get the same setup and later the same note, so the rejected values are the only
    // difference between them.
    SineKickRig clean(44100.0, 512), fed(44100.0, 512);
    for (SineKickRig* rig : {&clean, &fed})
    {
        rig->envelope(5, 1.0f);
        rig->engine.block(512);
    }

    std::vector<double> before(41);
    for (ParameterIndex i = 0; i < 41; ++i)
        before[i] = fed.patch.getParameterValue(i);
    const std::size_t announcedBefore = fed.engine.announced.size();
    for (double v : bad)
    {
        PatcherState preset;
        // The first 37 parameters sit at the preset's top level under their ids; the other four
        // are nested under their subpatchers, and the lines below fill those.
        for (ParameterIndex i = 0; i < 37; ++i)
            preset.child(fed.patch.getParameterId(i)).put("value", v);
        PatcherStateInterface& voice = preset.child("__sps").child("mono_note").child("__sps").child("voice");
        for (const char* key : {"glidecurve", "portamento_glissando", "portamento_mode"})
            voice.child(key).put("value", v);
        preset.child("__sps").child("mono_note").child("stealmode").put("value", v);
        fed.patch.setPreset(fed.engine.now, preset);
        for (ParameterIndex i = 0; i < 41; ++i)
        {
            fed.patch.setParameterValue(i, v, fed.engine.now);
            // Normalized values are clamped to 0..1 first: only NaN is left.
            if (std::isnan(v))
                fed.patch.setParameterValueNormalized(i, v, fed.engine.now);
        }
    }
    for (ParameterIndex i = 0; i < 41; ++i)
        EXPECT_EQ(bits(before[i]), bits(fed.patch.getParameterValue(i))) << fed.patch.getParameterId(i);
    EXPECT_EQ(announcedBefore, fed.engine.announced.size());

    std::vector<double> outClean[4], outFed[4];
    for (SineKickRig* rig : {&clean, &fed})
        rig->engine.midiAtSample(0, {0x90, 60, 100});
    clean.engine.run(2 * 44100, 512, outClean);
    fed.engine.run(2 * 44100, 512, outFed);
    for (int c = 0; c < 4; ++c)
        for (std::size_t i = 0; i < outFed[c].size(); ++i)
            ASSERT_EQ(bits(outClean[c][i]), bits(outFed[c][i])) << "channel " << c << " sample " << i;
    // Two silent renders would also match, so this makes sure that the compared sound is there.
    EXPECT_GT(peak(outFed[0], 44100), 0.05);
}
