#include "patch/GlideVoice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

using namespace ORVA;

namespace
{

struct Voice
{
    Voice()
    {
        voice.prepare(44100.0, 512);
        out.assign(512, 0.0);
    }

    // A note as the note logic hands it over, after the raw MIDI watch saw
    // the previous event.
    void note(int n, std::size_t offset = 0) { voice.noteIn(n, offset); }
    void rawNoteOn(int n)
    {
        const unsigned char bytes[3] = {0x90, static_cast<unsigned char>(n), 100};
        voice.watchMidi(bytes, 3);
    }
    void block(std::size_t n = 512) { voice.process(out.data(), n); }

    GlideVoice voice;
    std::vector<double> out;
};

} // namespace

TEST(PatchGlideVoice, ConversionsAreEqualTempered)
{
    EXPECT_NEAR(440.0, GlideVoice::mtof(69.0), 1e-6);
    EXPECT_NEAR(261.6255653, GlideVoice::mtof(60.0), 1e-5);
    EXPECT_NEAR(60.0, GlideVoice::ftom(GlideVoice::mtof(60.0)), 1e-6);
}

TEST(PatchGlideVoice, FirstNoteJumpsInLinearModeAndGlidesInConstantMode)
{
    Voice linear;
    linear.block();
    EXPECT_EQ(0.0, linear.out[0]); // before the first note
    linear.note(60, 100);
    linear.block();
    EXPECT_NEAR(60.0, linear.out[0], 1e-6); // a jump acts from the block start

    Voice constant;
    constant.voice.setParameter(2, 1.0);
    constant.note(60);
    constant.block();
    // n/12 ms: 5 ms, 220.5 samples, from 0 Hz.
    EXPECT_EQ(0.0, constant.out[0]);
    EXPECT_LT(constant.out[100], 59.0);
    EXPECT_LT(constant.out[219], 60.0);
    EXPECT_NEAR(60.0, constant.out[221], 1e-6);
    for (int i = 2; i < 221; ++i)
        ASSERT_GT(constant.out[i], constant.out[i - 1]);
}

TEST(PatchGlideVoice, CurveFollowsItsExponentialShape)
{
    Voice v;
    v.note(48);
    v.block();
    v.rawNoteOn(48);
    v.voice.setSlide(1.0);
    // A slide time of 100 samples at 44.1 kHz.
    const double ms = 100.0 / 44.1;
    v.voice.setGlide(std::pow(ms / 4000.0, 0.25));
    const double L = v.voice.slideGlideTime() * 0.001 * 44100.0;
    ASSERT_NEAR(100.0, L, 1e-9);
    v.note(60);
    v.block();
    const double start = GlideVoice::mtof(48.0), target = GlideVoice::mtof(60.0);
    const double C = 76.3102144291795 / (5.0 * (std::exp(4.3478260869565215) - 1.0));
    for (int l : {0, 1, 10, 50, 99})
    {
        const double expected = start + (target - start) * (std::exp(C * l / L) - 1.0) / (std::exp(C) - 1.0);
        EXPECT_NEAR(expected, GlideVoice::mtof(v.out[l]), 1e-9 * expected) << l;
    }
    EXPECT_NEAR(60.0, v.out[101], 1e-6);

    // Curve -0.99 moves early, +0.99 late: halfway in time, compare.
    for (double curve : {-0.99, 0.99})
    {
        Voice w;
        w.voice.setParameter(0, curve);
        w.note(48);
        w.block();
        w.rawNoteOn(48);
        w.voice.setSlide(1.0);
        w.voice.setGlide(std::pow(ms / 4000.0, 0.25));
        w.note(60);
        w.block();
        if (curve < 0.0)
            EXPECT_GT(w.out[50], 57.0);
        else
            EXPECT_LT(w.out[50], 51.0);
    }
}

TEST(PatchGlideVoice, ASecondGlideInTheSameBlockCutsTheFirst)
{
    Voice v;
    v.note(48);
    v.block();
    v.rawNoteOn(48);
    v.voice.setSlide(1.0);
    v.voice.setGlide(0.5); // 250 ms
    v.note(60, 10);
    v.note(55, 300);
    v.block();
    // The value of the block start holds until the second note, then glides.
    EXPECT_NEAR(48.0, v.out[0], 1e-6);
    EXPECT_NEAR(48.0, v.out[299], 1e-6);
    EXPECT_GT(v.out[400], 48.0);
    EXPECT_LT(v.out[400], 55.0);
}

TEST(PatchGlideVoice, NoSlideMeansEveryNoteAfterTheFirstJumps)
{
    Voice v;
    v.voice.setGlide(0.5);
    v.note(48);
    v.block();
    v.rawNoteOn(48);
    v.note(60, 200);
    v.block();
    EXPECT_NEAR(60.0, v.out[0], 1e-6);
    EXPECT_EQ(0.0, v.voice.portamentoAmount());
}

// A segment whose end is NaN (a NaN glide time, or a NaN sample rate making
// its length NaN) compares false both as running and as ended. The curve
// must still finish its block: the segment ends at once and the pitch takes
// the note.
TEST(PatchGlideVoice, ASegmentWithANaNEndEndsAndTheBlockReturns)
{
    const struct
    {
        const char* name;
        void (*spoil)(GlideVoice&);
    } cases[] = {
        {"NaN glide time", [](GlideVoice& v) { v.setGlide(std::nan("")); }},
        {"NaN sample rate", [](GlideVoice& v) { v.prepare(std::nan(""), 512); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Held on the heap and left behind should the curve never return, so
        // that the test can still fail instead of hanging.
        auto* v = new Voice;
        v->voice.setSlide(1.0);
        v->voice.setGlide(0.5);
        v->note(48);
        v->block();
        v->rawNoteOn(48);
        c.spoil(v->voice);
        v->note(60, 10);

        std::promise<void> done;
        auto finished = done.get_future();
        std::thread(
            [v, &done]
            {
                v->block();
                v->block();
                done.set_value();
            })
            .detach();
        ASSERT_EQ(std::future_status::ready, finished.wait_for(std::chrono::seconds(10)))
            << "the curve did not return within its block";
        for (double pitch : v->out)
            ASSERT_NEAR(60.0, pitch, 1e-6);
        delete v;
    }
}

// Every note of a block cuts the glide before it and leaves a finished
// segment behind; the list of segments is small. However many glided notes
// a block holds, the newest one's pitch is where the voice goes.
TEST(PatchGlideVoice, ThePitchOfTheLastOf32GlidedNotesInOneBlockWins)
{
    Voice v;
    v.voice.setSlide(1.0);
    v.voice.setGlide(0.2); // 6.4 ms: 282 samples
    v.note(40);
    v.block();
    for (int i = 0; i < 32; ++i)
    {
        v.rawNoteOn(40 + i);
        v.note(41 + i, static_cast<std::size_t>(i * 16));
    }
    v.block();
    // Held at the block start's pitch until the last note, then on its way there.
    EXPECT_NEAR(40.0, v.out[0], 1e-6);
    EXPECT_NEAR(40.0, v.out[31 * 16 - 1], 1e-6);
    EXPECT_GT(v.out[511], 40.0);
    v.block();
    EXPECT_NEAR(72.0, v.out[511], 1e-6);
}

// A block in which no glide runs takes a short way through the voice: the
// pitches stay the same to the bit as the sample-by-sample way gives them,
// over blocks with and without notes, glides that cross blocks, jumps, and
// every glissando, mode and curve setting.
TEST(PatchGlideVoice, TheShortWayThroughASteadyBlockGivesTheSamePitches)
{
    struct Setting
    {
        double curve, glissando, mode, glide;
    };
    const Setting settings[] = {{0.0, 0.0, 0.0, 0.0},  {0.0, 1.0, 0.0, 0.3}, {-0.6, 0.0, 1.0, 0.3},
                                {0.7, 1.0, 1.0, 0.15}, {0.0, 0.0, 0.0, 0.5}, {0.3, 1.0, 1.0, 0.0}};
    // Note, offset in its block, and whether the raw MIDI saw a held note
    // before it (which makes it slide).
    struct Note
    {
        std::size_t block, offset;
        int note;
        bool slides;
    };
    const Note notes[] = {{1, 100, 48, false}, {3, 0, 60, true},   {3, 20, 61, true}, {7, 5, 36, false},
                          {9, 0, 50, true},    {12, 35, 50, true}, {14, 0, 62, true}};
    const std::size_t blocks[] = {64, 512, 37, 1, 200, 512, 64, 512, 128, 1, 512, 64, 300, 512, 512, 512};
    for (const Setting& s : settings)
    {
        SCOPED_TRACE(testing::Message() << "curve " << s.curve << ", glissando " << s.glissando << ", mode "
                                        << s.mode << ", glide " << s.glide);
        Voice quick, full;
        full.voice.allowQuietPath(false);
        for (Voice* v : {&quick, &full})
        {
            v->voice.setParameter(0, s.curve);
            v->voice.setParameter(1, s.glissando);
            v->voice.setParameter(2, s.mode);
            v->voice.setSlide(1.0);
            v->voice.setGlide(s.glide);
        }
        for (std::size_t b = 0; b < std::size(blocks); ++b)
        {
            for (const Note& n : notes)
                if (n.block == b)
                    for (Voice* v : {&quick, &full})
                    {
                        if (n.slides)
                            v->rawNoteOn(n.note);
                        else
                        {
                            const unsigned char off[3] = {0x80, 0, 0};
                            v->voice.watchMidi(off, 3);
                        }
                        v->note(n.note, n.offset);
                    }
            quick.block(blocks[b]);
            full.block(blocks[b]);
            for (std::size_t i = 0; i < blocks[b]; ++i)
                ASSERT_EQ(0, std::memcmp(&quick.out[i], &full.out[i], sizeof(double)))
                    << "block " << b << ", sample " << i << ": " << quick.out[i] << " against "
                    << full.out[i];
        }
    }
}
