#include "PatchTestSupport.h"

#include "patch/NoteOnsPatcher.h"

#include "runtime/RelaxedFloat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ORVA;
using namespace patchtest;

namespace
{

// A patch past its initial parameter bangs, with per-sample signal capture.
class NoteRoad : public testing::Test
{
protected:
    void SetUp() override
    {
        patch = &engine.install(44100.0, 64);
        engine.block(64);
    }

    void set(ParameterIndex index, double value) { patch->setParameterValue(index, value, engine.now); }

    // Runs n samples, recording the named signals sample by sample.
    void run(std::size_t n)
    {
        while (n > 0)
        {
            const std::size_t b = n < 64 ? n : 64;
            engine.block(b);
            const SoundPatch& body = patch->body();
            for (std::size_t i = 0; i < b; ++i)
            {
                notePitch.push_back(body.signal(SoundPatch::sigNotePitch)[i]);
                noteGate.push_back(body.signal(SoundPatch::sigNoteGate)[i]);
                gate.push_back(body.signal(SoundPatch::sigGate)[i]);
                count.push_back(body.signal(SoundPatch::sigNoteOnCount)[i]);
                pitch.push_back(body.signal(SoundPatch::sigPitch)[i]);
            }
            n -= b;
        }
    }

    void noteOn(int note, int velocity = 100, int channel = 0)
    {
        engine.midiAtSample(0, {static_cast<MidiByte>(0x90 + channel), static_cast<MidiByte>(note),
                                static_cast<MidiByte>(velocity)});
        run(64);
    }

    void noteOff(int note, int channel = 0)
    {
        engine.midiAtSample(0, {static_cast<MidiByte>(0x80 + channel), static_cast<MidiByte>(note), 64});
        run(64);
    }

    double lastPitch() const { return notePitch.back(); }
    double lastGate() const { return noteGate.back(); }

    TestEngine engine;
    orvamatic* patch = nullptr;
    std::vector<double> notePitch, noteGate, gate, count, pitch;
};

double minOf(const std::vector<double>& v, std::size_t from)
{
    double m = v[from];
    for (std::size_t i = from; i < v.size(); ++i)
        m = std::fmin(m, v[i]);
    return m;
}

} // namespace

TEST_F(NoteRoad, StealModeLastWithLegatoReturnsToTheHeldNoteWithoutAGap)
{
    ASSERT_EQ(3.0, patch->getParameterValue(37));
    noteOn(60, 90);
    const std::size_t held = notePitch.size();
    noteOn(64, 110);
    EXPECT_NEAR(64.0, lastPitch(), 1e-6);
    EXPECT_EQ(110.0, lastGate());
    noteOff(64);
    EXPECT_NEAR(60.0, lastPitch(), 1e-6);
    EXPECT_EQ(90.0, lastGate()); // its own velocity
    EXPECT_GT(minOf(gate, held), 0.0);
    EXPECT_GT(minOf(noteGate, held), 0.0);
}

TEST_F(NoteRoad, FallbackFollowsTheStealMode)
{
    struct Case
    {
        double mode;
        std::vector<int> press;
        int release;
        double soundsAfterPress;
        double soundsAfterRelease;
    };
    const Case cases[] = {
        {0, {60, 55}, 55, 55, 60},     // highest
        {1, {60, 55}, 55, 55, 60},     // lowest: 60 is the only one left
        {2, {60, 64, 67}, 67, 67, 60}, // first
        {3, {60, 64, 67}, 67, 67, 64}, // last
        {4, {60, 64}, 60, 60, 64},     // off: the sounding note keeps sounding
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TestEngine e;
        orvamatic& p = e.install(44100.0, 64);
        e.block(64);
        p.setParameterValue(37, c.mode, e.now);
        for (int n : c.press)
        {
            e.midiAtSample(0, {0x90, static_cast<MidiByte>(n), 100});
            e.block(64);
        }
        EXPECT_NEAR(c.soundsAfterPress, p.body().signal(SoundPatch::sigNotePitch)[63], 1e-6);
        e.midiAtSample(0, {0x80, static_cast<MidiByte>(c.release), 0});
        e.block(64);
        EXPECT_NEAR(c.soundsAfterRelease, p.body().signal(SoundPatch::sigNotePitch)[63], 1e-6);
        EXPECT_EQ(100.0, p.body().signal(SoundPatch::sigNoteGate)[63]);
    }
}

TEST_F(NoteRoad, StealModeOffFallsBackInListOrder)
{
    set(37, 4);
    noteOn(60);
    noteOn(62);
    noteOn(64);
    noteOff(62);
    noteOn(65); // takes the freed entry
    EXPECT_NEAR(60.0, lastPitch(), 1e-6);
    noteOff(60);
    EXPECT_NEAR(65.0, lastPitch(), 1e-6);
}

TEST_F(NoteRoad, NoteZeroIsAHeldNoteLikeAnyOther)
{
    set(37, 4);
    noteOn(0, 80);
    EXPECT_EQ(80.0, lastGate());
    noteOn(60, 100); // held silently behind note 0
    EXPECT_EQ(80.0, lastGate());
    noteOff(0);
    EXPECT_NEAR(60.0, lastPitch(), 1e-6);
    EXPECT_EQ(100.0, lastGate());
    noteOff(60);
    EXPECT_EQ(0.0, lastGate());
}

// A held note counts by whether its entry is in use, not by its press time:
// a note pressed at engine time 0 ms is held like any other, and in the
// modes that choose by press time ("first", "last", "off") it is the
// fallback when the note that took over is released.
TEST(NoteRoadAtTimeZero, ANotePressedAtTimeZeroIsAFallbackLikeAnyOther)
{
    for (double mode : {2.0, 3.0, 4.0})
    {
        SCOPED_TRACE(mode);
        const bool off = mode == 4.0;
        TestEngine e;
        orvamatic& p = e.install(44100.0, 64);
        p.setParameterValue(37, mode, e.now);
        ASSERT_EQ(0.0, e.now);
        // At 0 ms, in the first block: 60, and in "off" also 64, held
        // silently behind it.
        e.midiAtSample(0, {0x90, 60, 90});
        if (off)
            e.midiAtSample(0, {0x90, 64, 100});
        e.block(64);
        EXPECT_NEAR(60.0, p.body().signal(SoundPatch::sigNotePitch)[63], 1e-6);
        if (!off)
        {
            // 64 takes over later.
            e.midiAtSample(0, {0x90, 64, 100});
            e.block(64);
            EXPECT_NEAR(64.0, p.body().signal(SoundPatch::sigNotePitch)[63], 1e-6);
        }
        // The sounding note is released: the note pressed at 0 ms sounds.
        e.midiAtSample(0, {0x80, static_cast<MidiByte>(off ? 60 : 64), 0});
        e.block(64);
        EXPECT_NEAR(off ? 64.0 : 60.0, p.body().signal(SoundPatch::sigNotePitch)[63], 1e-6);
        EXPECT_EQ(off ? 100.0 : 90.0, p.body().signal(SoundPatch::sigNoteGate)[63]);
    }
}

TEST_F(NoteRoad, RepeatedNoteOnOnlyUpdatesTheVelocityAndChannelsAreSeparate)
{
    noteOn(60, 100);
    noteOn(60, 50);
    EXPECT_EQ(100.0, lastGate());
    noteOn(60, 70, 1); // same note, other channel: a second entry takes over
    EXPECT_EQ(70.0, lastGate());
    noteOff(60, 1);
    EXPECT_EQ(50.0, lastGate()); // falls back to channel 1's entry with its latest velocity
    noteOff(60, 0);
    EXPECT_EQ(0.0, lastGate());
    // Controllers, pressure and program changes leave everything alone.
    engine.midiAtSample(0, {0xB0, 7, 100});
    engine.midiAtSample(0, {0xC0, 3});
    engine.midiAtSample(0, {0xD0, 50});
    run(64);
    EXPECT_EQ(0.0, lastGate());
}

TEST_F(NoteRoad, LegatoOffOpensAOneSampleGapAtEveryNewNote)
{
    set(4, 0);
    // The first note: its pitch jumps at the block start, its gate rises
    // at its own sample (the counter does not move at the very first note).
    engine.midiAtSample(10, {0x90, 60, 100});
    run(64);
    EXPECT_EQ(0.0, gate[gate.size() - 64 + 9]);
    EXPECT_EQ(100.0, gate[gate.size() - 64 + 10]);
    // Same note struck again (after a release): the counter marks it.
    engine.midiAtSample(5, {0x80, 60, 0});
    engine.midiAtSample(20, {0x90, 60, 90});
    run(64);
    const std::size_t base = gate.size() - 64;
    EXPECT_EQ(0.0, gate[base + 20]);
    EXPECT_EQ(90.0, gate[base + 21]);
    // Overlapping notes: a gap at the change, none with legato On.
    engine.midiAtSample(30, {0x90, 67, 100});
    run(64);
    EXPECT_EQ(0.0, gate[gate.size() - 64 + 30]);
    set(4, 1);
    engine.midiAtSample(30, {0x90, 72, 100});
    run(64);
    EXPECT_GT(minOf(gate, gate.size() - 64), 0.0);
}

TEST_F(NoteRoad, NoteOnCounterMarksEveryNoteOnButTheFirst)
{
    engine.midiAtSample(5, {0x90, 60, 100});
    engine.midiAtSample(50, {0x91, 62, 100});
    run(64);
    std::size_t base = count.size() - 64;
    EXPECT_EQ(0.0, count[base + 49]);
    EXPECT_EQ(1.0, count[base + 50]);
    // Velocity 0 and note-offs do not count; running status counts twice.
    engine.midiAtSample(0, {0x90, 60, 0});
    engine.midiAtSample(0, {0x80, 62, 64});
    engine.midiAtSample(10, {0x91, 64, 100, 65, 100});
    run(64);
    base = count.size() - 64;
    EXPECT_EQ(1.0, count[base + 9]);
    EXPECT_EQ(3.0, count[base + 10]);
    EXPECT_EQ(4.0, patch->noteOnsPatcher()->noteOnCounter().count());
}

TEST_F(NoteRoad, SlideGlidesBetweenOverlappingNotesAndJumpsOtherwise)
{
    set(4, 2);
    set(17, 0.5);
    noteOn(48);
    EXPECT_NEAR(48.0, lastPitch(), 1e-6);
    const std::size_t start = notePitch.size();
    engine.midiAtSample(0, {0x90, 60, 100});
    run(12000);
    // 250 ms at 44.1 kHz: 11025 samples.
    EXPECT_NEAR(48.0, notePitch[start], 1e-6);
    EXPECT_GT(notePitch[start + 5512], 50.0);
    EXPECT_LT(notePitch[start + 5512], 59.0);
    EXPECT_LT(notePitch[start + 11000], 60.0);
    EXPECT_NEAR(60.0, notePitch[start + 11030], 1e-6);
    for (std::size_t i = start + 1; i < start + 11030; ++i)
        ASSERT_GE(notePitch[i], notePitch[i - 1]);
    // Slide mode takes the pitch smoother out: the pitch follows directly.
    EXPECT_NEAR(notePitch.back() - 12.0, pitch.back(), 1e-9);

    // Release both, then a new note: it jumps.
    noteOff(60);
    noteOff(48);
    engine.midiAtSample(0, {0x90, 55, 100});
    run(64);
    EXPECT_NEAR(55.0, notePitch[notePitch.size() - 64], 1e-6);
}

TEST_F(NoteRoad, SlideFallbackGlidesBackToTheHeldNote)
{
    set(4, 2);
    set(17, 0.5);
    noteOn(48);
    engine.midiAtSample(0, {0x90, 60, 100});
    run(12000);
    ASSERT_NEAR(60.0, lastPitch(), 1e-6);
    const std::size_t from = notePitch.size();
    engine.midiAtSample(0, {0x80, 60, 0});
    run(12000);
    // The last raw note event before the release was a note-on: it glides.
    EXPECT_GT(notePitch[from + 5000], 49.0);
    EXPECT_LT(notePitch[from + 5000], 59.0);
    EXPECT_NEAR(48.0, lastPitch(), 1e-6);
}

TEST_F(NoteRoad, GlissandoMovesInWholeSemitones)
{
    set(4, 2);
    set(17, 0.5);
    set(39, 1);
    noteOn(48);
    engine.midiAtSample(0, {0x90, 60, 100});
    run(12000);
    const std::size_t from = notePitch.size() - 12000;
    bool sawMiddle = false;
    for (std::size_t i = from; i < notePitch.size(); ++i)
    {
        EXPECT_NEAR(std::round(notePitch[i]), notePitch[i], 1e-6);
        sawMiddle = sawMiddle || std::fabs(notePitch[i] - 54.0) < 1e-6;
    }
    EXPECT_TRUE(sawMiddle);
    EXPECT_NEAR(60.0, lastPitch(), 1e-6);
}

TEST_F(NoteRoad, PitchSmoothingWithoutGlideSettlesInAFewSamples)
{
    set(17, 0);
    noteOn(60);
    engine.midiAtSample(0, {0x90, 72, 100});
    run(64);
    const std::size_t base = pitch.size() - 64;
    const double before = pitch[base - 1];
    const double target = 72.0 - 12.0;
    EXPECT_LT(std::fabs(target - pitch[base + 3]), 0.01 * std::fabs(target - before));
}

TEST_F(NoteRoad, PitchBendParserAndRamp)
{
    struct Case
    {
        std::vector<MidiByte> bytes;
        double value;
    };
    const Case cases[] = {
        {{0xE0, 0x00, 0x40}, 0.0},
        {{0xE0, 0x00, 0x00}, -1.0},
        {{0xE5, 0x7F, 0x7F}, 0.9998779296875},
        {{0xE0, 0x00, 0x60, 0x00, 0x70}, 0.5}, // no running status for the bend
    };
    for (const Case& c : cases)
    {
        engine.midiAtSample(0, c.bytes);
        run(64);
        EXPECT_EQ(c.value, patch->body().bendValue());
    }
    // After the 3000-sample ramp the bend is exact in semitones.
    run(3100);
    EXPECT_EQ(0.5 * 7.0, patch->body().signal(SoundPatch::sigBendSemitones)[63]);

    // Two bends in one block take effect at their samples.
    engine.midiAtSample(10, {0xE0, 0x00, 0x00});
    engine.midiAtSample(200, {0xE0, 0x00, 0x40});
    patch->prepareToProcess(44100.0, 256, false);
    engine.block(256);
    const double* bend = patch->body().signal(SoundPatch::sigBendSemitones);
    EXPECT_EQ(3.5, bend[9]);
    EXPECT_LT(bend[10], 3.5);
    // From sample 200 a fresh ramp heads for 0 from the value reached.
    EXPECT_NEAR(-(10.5 / 3000.0), bend[199] - bend[198], 1e-12);
    EXPECT_NEAR(-bend[199] / 3000.0, bend[200] - bend[199], 1e-12);
}

TEST(PatchEnvelopes, PhaseRestsAtItsEndUntilTheFirstNoteWhichStartsItAtItsSample)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 441);
    AttachedBuffer meters, tables[8];
    meters.attach(patch, engine, 37, 256);
    const DataRefIndex envRefs[8] = {31, 33, 38, 36, 32, 30, 35, 34};
    for (int k = 0; k < 8; ++k)
    {
        tables[k].attach(patch, engine, envRefs[k], 2000);
        for (int f = 0; f < 2000; ++f)
            tables[k].samples[f] = static_cast<float>((k + 1) * 0.1 * f / 1999.0);
    }
    // Before any note the phase reads exactly 1 and the meters show it and
    // the tables' ends.
    for (int b = 0; b < 20; ++b)
    {
        engine.block(441);
        const double* phase = patch.body().signal(SoundPatch::sigEnvPhase);
        for (int i = 0; i < 441; ++i)
            ASSERT_EQ(1.0, phase[i]) << "block " << b << " sample " << i;
        ASSERT_EQ(1.0f, meters.samples[0]) << "block " << b;
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(static_cast<float>((k + 1) * 0.1), meters.samples[k + 1]);
    EXPECT_TRUE(patch.getDataRef(37)->touched);

    // The first note starts the phase at its own sample.
    engine.midiAtSample(100, {0x90, 60, 100});
    engine.block(441);
    const double* phase = patch.body().signal(SoundPatch::sigEnvPhase);
    EXPECT_EQ(1.0, phase[99]);
    EXPECT_LT(phase[100], 1e-3);
    EXPECT_LT(phase[440], 0.1);
    EXPECT_NEAR(phase[440], meters.samples[0], 1e-6);
    const double* e5 = patch.body().signal(SoundPatch::sigE5);
    EXPECT_NEAR(0.5 * phase[440], e5[440], 1e-6);

    // Once it has run to its end, a new note starts it again.
    engine.run(2 * 44100, 441);
    EXPECT_EQ(1.0, patch.body().signal(SoundPatch::sigEnvPhase)[440]);
    engine.midiAtSample(0, {0x80, 60, 0});
    engine.midiAtSample(10, {0x90, 62, 100});
    engine.block(441);
    phase = patch.body().signal(SoundPatch::sigEnvPhase);
    EXPECT_LT(phase[10], 1e-3);
    EXPECT_LT(phase[440], 0.1);
    EXPECT_NEAR(phase[440], meters.samples[0], 1e-6);
}

TEST(PatchEnvelopes, TableReadInterpolatesAndHandlesShortTables)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 64);
    AttachedBuffer shortTable, twoChannel;
    shortTable.attach(patch, engine, 31, 1000);    // E1: 1000 frames only
    twoChannel.attach(patch, engine, 33, 2000, 2); // E2: read on channel 0
    fill(shortTable.samples, 0.5f);
    for (int f = 0; f < 2000; ++f)
    {
        twoChannel.samples[2 * f] = static_cast<float>(f);
        twoChannel.samples[2 * f + 1] = -1.0f;
    }
    engine.block(64);                                          // at phase 1 before any note
    EXPECT_EQ(0.0, patch.body().signal(SoundPatch::sigE1)[0]); // beyond the table's end
    EXPECT_EQ(1999.0, patch.body().signal(SoundPatch::sigE2)[0]);
}

TEST(PatchDisplay, RequestRefillsTheDisplayWithinOneCopy)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 128);
    AttachedBuffer table, display;
    table.attach(patch, engine, 10, 8 * 2048);
    display.attach(patch, engine, 40, 512);
    for (int frame = 0; frame < 8; ++frame)
        for (int s = 0; s < 2048; ++s)
            table.samples[frame * 2048 + s] = static_cast<float>(frame * 10 + s / 2048.0);
    engine.run(1024, 128);
    // Position 0: frame 0 alone; element k at k / 512 * 2047.
    EXPECT_NEAR(100.0 / 512.0 * 2047.0 / 2048.0, display.samples[100], 1e-4);

    patch.setParameterValue(16, 0.5, engine.now); // z = 3.5: frames 3 and 4 half and half
    display.samples[0] = 99.0f;
    engine.run(512, 128);
    EXPECT_NE(99.0f, display.samples[0]);
    EXPECT_NEAR(35.0, display.samples[0], 1e-4);
    EXPECT_NEAR(35.0 + 511.0 / 512.0 * 2047.0 / 2048.0, display.samples[511], 1e-3);
    EXPECT_TRUE(patch.getDataRef(40)->touched);

    // Without a request nothing is written again.
    display.samples[300] = -5.0f;
    engine.run(1024, 128);
    EXPECT_EQ(-5.0f, display.samples[300]);
}

TEST(PatchSharedBuffers, EditorThreadsMayReadAndWriteWhileTheAudioThreadRuns)
{
    // The editor writes envelope tables and display requests and reads the
    // meters and the display while blocks run; element accesses on both sides
    // are relaxed atomics, so this is defined behaviour (checked under TSan).
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 256);
    AttachedBuffer meters, display, table, envelope;
    meters.attach(patch, engine, 37, 256);
    display.attach(patch, engine, 40, 512);
    table.attach(patch, engine, 10, 2048);
    envelope.attach(patch, engine, 32, 2000);
    engine.midiAtSample(0, {0x90, 60, 100});
    engine.block(256);

    std::atomic<bool> stop{false};
    std::thread editor(
        [&]
        {
            float sum = 0.0f;
            int round = 0;
            while (!stop.load())
            {
                for (std::size_t i = 0; i < envelope.samples.size(); ++i)
                    storeRelaxed(&envelope.samples[i], static_cast<float>((round % 7) * 0.1));
                for (int k = 0; k < 9; ++k)
                    sum += loadRelaxed(&meters.samples[k]);
                for (std::size_t i = 1; i < display.samples.size(); ++i)
                    sum += loadRelaxed(&display.samples[i]);
                storeRelaxed(&display.samples[0], 99.0f);
                ++round;
            }
            EXPECT_TRUE(std::isfinite(sum));
        });
    for (int b = 0; b < 400; ++b)
        engine.block(256);
    stop.store(true);
    editor.join();
    for (double v : engine.channels[0])
        EXPECT_TRUE(std::isfinite(v));
}
