/*
 * Checks control signals that the patch computes in blocks against the same signals computed one
 * sample at a time: parameter ramps, the gate with its envelope phase, and eight envelope table
 * reads with their meters. The ramp tests need no engine and feed two ramps the same targets, one
 * by block and one by sample. The engine tests queue notes and parameter changes, run a block,
 * then rebuild its signals from the patch's own inputs and compare. Ramps, gate and phase carry
 * state between blocks, so their reference has to see each block in order, or later comparisons
 * fail.
 */
#include "PatchTestSupport.h"

#include "patch/DspCommon.h"
#include "patch/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace ORVA;
using namespace patchtest;

namespace
{

bool sameBits(double a, double b)
{
    // Comparing bytes tells -0.0 from 0.0 and accepts two NaNs with the same bits, where == would
    // do the opposite both times.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// State is compared as well as output, so a wrong increment or remaining count shows at the end of
// the block that caused it, even if the samples still agree.
void expectSameRamp(const ParameterRamp& a, const ParameterRamp& b, const char* where)
{
    EXPECT_TRUE(sameBits(a.current, b.current)) << where;
    EXPECT_TRUE(sameBits(a.remaining, b.remaining)) << where;
    EXPECT_TRUE(sameBits(a.increment, b.increment)) << where;
    EXPECT_TRUE(sameBits(a.lastTarget, b.lastTarget)) << where;
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// Blocks of (target, length) run through the block forms and, sample by
// sample, through the single-sample form: outputs and state agree bit for
// bit.
struct RampCase
{
    const char* name;
    std::vector<std::pair<double, int>> blocks;
};

// A ramp lasts 3000 samples. In the second case 1000 of them fall in the first block, so the ramp
// ends about 2000 samples into the 2500 of the second block, and the last 64 samples rest on the
// target.
const RampCase rampCases[] = {
    {"rest on the start value", {{0.0, 64}, {0.0, 1}, {0.0, 0}}},
    {"a ramp ending inside a block", {{1.0, 1000}, {1.0, 2500}, {1.0, 64}}},
    {"new targets while running", {{1.0, 100}, {0.25, 1}, {-3.0, 700}, {-3.0, 4000}}},
    {"a target equal to the current value", {{1.0, 3000}, {1.0, 10}, {0.5, 1500}, {1.0, 20}, {1.0, 3000}}},
    {"signed zeros", {{-0.0, 8}, {0.0, 8}, {1.0, 3}, {-0.0, 4000}, {0.0, 5}}},
    {"not a number and back", {{1.0, 10}, {nan, 7}, {nan, 1}, {2.0, 3100}}},
    {"one-sample blocks", {{1.0, 1}, {1.0, 1}, {0.0, 1}, {0.0, 1}, {0.0, 1}}},
};

class RampBlocks : public testing::TestWithParam<RampCase>
{
};

TEST_P(RampBlocks, ConstantTargetBlocksMatchTheSampleSteps)
{
    ParameterRamp block, step;
    for (const auto& [target, n] : GetParam().blocks)
    {
        // One element more than the block: the -7.0 behind the end must survive, which shows a
        // write past n, and it leaves an element to check when n is 0.
        std::vector<double> out(static_cast<std::size_t>(n) + 1, -7.0);
        block.processBlock(target, out.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const double expected = step.process(target);
            ASSERT_TRUE(sameBits(expected, out[static_cast<std::size_t>(i)]))
                << "sample " << i << ": " << expected << " vs " << out[static_cast<std::size_t>(i)];
        }
        EXPECT_EQ(-7.0, out[static_cast<std::size_t>(n)]);
        expectSameRamp(step, block, GetParam().name);
    }
}

TEST_P(RampBlocks, SignalBlocksMatchTheSampleSteps)
{
    // The same targets as per-sample signals, some blocks with a jump inside.
    ParameterRamp block, step;
    int blockNumber = 0;
    for (const auto& [target, n] : GetParam().blocks)
    {
        std::vector<double> in(static_cast<std::size_t>(n), target);
        // Blocks 1, 3 and so on get another target for their middle sample alone. In the second
        // case block 1 has 2500 samples: sample 1250 aims at 1.5 and sample 1251 at 1.0 again, so
        // the target changes twice inside the block.
        if (blockNumber++ % 2 == 1 && n > 2)
            in[static_cast<std::size_t>(n) / 2] = target + 0.5;
        std::vector<double> io = in;
        // Works in place and scales by 3.0. The scale must touch the output only: the ramp state
        // compared below comes from steps without it.
        block.processSignal(io.data(), 3.0, n);
        for (int i = 0; i < n; ++i)
        {
            const double expected = step.process(in[static_cast<std::size_t>(i)]) * 3.0;
            ASSERT_TRUE(sameBits(expected, io[static_cast<std::size_t>(i)])) << "sample " << i;
        }
        expectSameRamp(step, block, GetParam().name);
    }
}

void PrintTo(const RampCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string caseName(const char* text)
{
    std::string s;
    // googletest allows only letters, digits and underscores here, so "one-sample blocks" becomes
    // one_sample_blocks. The cast matters because isalnum is undefined for negative char values.
    for (const char* p = text; *p != 0; ++p)
        s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Cases, RampBlocks, testing::ValuesIn(rampCases),
                         [](const testing::TestParamInfo<RampCase>& info)
                         { return caseName(info.param.name); });

// The gate and the envelope phase computed the plain way, one sample at a
// time, from the note road's signals of each block.
struct ReferenceGateAndPhase
{
    double previousNotePitch = 0.0, previousNoteOnCount = 0.0;
    // The phase starts at its end, 1, and so rests until the gate first rises.
    double envP = 1.0, envPreviousFlag = 0.0;
    // -1 lies outside the range 0 to 1 of envP, so the first sample is sure to compute the
    // logarithm.
    double lastEnvP = -1.0, lastEnvPhase = 0.0;

    void run(const double* notePitch, const double* noteGate, const double* count, bool legato, double sr,
             double attack, double decay, double cross, std::size_t n, double* gate, double* envPhase)
    {
        const double invSr = 1.0 / sr;
        // Step per sample for a time in milliseconds: 100 ms at 44100 Hz gives 1/4410. A time of 0
        // gives a step of 0 instead of a division by zero, so the phase stands still in that part.
        const double attackInc = attack == 0.0 ? 0.0 : invSr * (1000.0 / attack);
        const double decayInc = decay == 0.0 ? 0.0 : invSr * (1000.0 / decay);
        for (std::size_t i = 0; i < n; ++i)
        {
            // Without legato, a new pitch or count closes the gate for this one sample. That gap
            // gives a note struck over a held one its rising edge on the next sample.
            const bool newNote = notePitch[i] != previousNotePitch || count[i] != previousNoteOnCount;
            gate[i] = legato || !newNote ? noteGate[i] : 0.0;
            // Updated under legato too; otherwise switching legato off would report an old note as
            // new.
            previousNotePitch = notePitch[i];
            previousNoteOnCount = count[i];

            const double flag = gate[i] != 0.0 ? 1.0 : 0.0;
            const bool rising = flag - envPreviousFlag > 0.0;
            envPreviousFlag = flag;
            // A rising gate restarts the phase at 0 and already adds one step in the same sample.
            // The step is chosen from the value before the addition, so the sample that crosses
            // the crosspoint still uses the attack step.
            const double base = rising ? 0.0 : envP;
            const double inc = base < cross ? attackInc : decayInc;
            envP = std::fmin(std::fmax(base + inc, 0.0), 1.0);
            if (envP != lastEnvP)
            {
                lastEnvP = envP;
                // Bends the linear envP while keeping its ends: 0 gives log2(1) / 3 = 0, 0.5 gives
                // log2(4.5) / 3, about 0.723, and 1 gives log2(8) / 3, about 1.
                lastEnvPhase = std::log2(std::fmax(1.0 + 7.0 * envP, 1e-10)) * 0.3333333333333333;
            }
            envPhase[i] = lastEnvPhase;
        }
    }
};

// Long held notes (the phase comes to rest), short ones, legato switched on
// and off, the envelope times moved while the phase rests; blocks of 1 to
// 1024 samples.
TEST(ControlPaths, GateAndEnvelopePhaseMatchTheSampleSteps)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 1024);
    engine.block(64);
    ReferenceGateAndPhase reference;
    // Catch the reference up with the first block.
    {
        const SoundPatch& body = patch.body();
        std::vector<double> g(64), e(64);
        reference.run(body.signal(SoundPatch::sigNotePitch), body.signal(SoundPatch::sigNoteGate),
                      body.signal(SoundPatch::sigNoteOnCount),
                      patch.getParameterValue(PatchParams::legato) > 0.0, 44100.0,
                      patch.getParameterValue(PatchParams::attack_time),
                      patch.getParameterValue(PatchParams::decay_time),
                      patch.getParameterValue(PatchParams::decay_crosspoint), 64, g.data(), e.data());
    }
    std::mt19937 rng(3);
    int restingBlocks = 0;
    for (int blockNumber = 0; blockNumber < 700; ++blockNumber)
    {
        const int kind = static_cast<int>(rng() % 4);
        const std::size_t n = kind == 0 ? 1 + rng() % 8 : (kind == 1 ? 1024 : 1 + rng() % 1024);
        const int event = static_cast<int>(rng() % 16);
        // Only the pitches 48 to 51, so that note-offs can meet held notes and a pitch can be
        // struck again, where the pitch signal alone shows no new note.
        const MidiByte note = static_cast<MidiByte>(48 + rng() % 4);
        if (event == 0)
            engine.midiAtSample(rng() % n, {0x90, note, static_cast<MidiByte>(1 + rng() % 127)});
        else if (event == 1)
            engine.midiAtSample(rng() % n, {0x80, note, 64});
        else if (event == 2)
            patch.setParameterValue(PatchParams::legato, static_cast<double>(rng() % 2), engine.now);
        else if (event == 3)
            patch.setParameterValue(PatchParams::attack_time, 20.0 + rng() % 500, engine.now);
        else if (event == 4)
            patch.setParameterValue(PatchParams::decay_time, 20.0 + rng() % 500, engine.now);
        else if (event == 5)
            patch.setParameterValue(PatchParams::decay_crosspoint, (rng() % 5) / 4.0, engine.now);
        // Events are queued before the block, and the reference runs after it, because it reads
        // the note signals this block writes.
        engine.block(n);

        const SoundPatch& body = patch.body();
        std::vector<double> gate(n), phase(n);
        reference.run(body.signal(SoundPatch::sigNotePitch), body.signal(SoundPatch::sigNoteGate),
                      body.signal(SoundPatch::sigNoteOnCount),
                      patch.getParameterValue(PatchParams::legato) > 0.0, 44100.0,
                      patch.getParameterValue(PatchParams::attack_time),
                      patch.getParameterValue(PatchParams::decay_time),
                      patch.getParameterValue(PatchParams::decay_crosspoint), n, gate.data(), phase.data());
        ASSERT_EQ(0, std::memcmp(gate.data(), body.signal(SoundPatch::sigGate), n * sizeof(double)))
            << "block " << blockNumber;
        ASSERT_EQ(0, std::memcmp(phase.data(), body.signal(SoundPatch::sigEnvPhase), n * sizeof(double)))
            << "block " << blockNumber;
        restingBlocks += phase.front() == phase.back() ? 1 : 0;
    }
    EXPECT_GT(restingBlocks, 100); // the resting stretches were exercised
}

} // namespace

namespace
{
// An envelope table read the plain way at one phase: 0 beyond the table's
// end, frame after the last one is frame 0, channel 0 of each frame.
double plainTableRead(const std::vector<float>& samples, std::size_t frames, std::size_t channels,
                      double phase)
{
    // Phase 0 to 1 spans 2000 frames whatever the table's size, so a shorter table ends early and
    // a longer one is not read to its end.
    const double x = phase * 1999.0;
    // The negated comparison also catches NaN. It has to come before the cast to an integer below,
    // which is undefined for NaN and for values out of range.
    if (frames == 0 || channels == 0 || !(x >= 0.0) || x >= static_cast<double>(frames))
        return 0.0;
    const double tf = std::trunc(x);
    const std::size_t f0 = static_cast<std::size_t>(tf);
    // With 1000 frames and phase 0.5, x is 999.5: frame 999 is the last, so the result lies
    // halfway between frames 999 and 0.
    const std::size_t f1 = f0 + 1 <= frames - 1 ? f0 + 1 : 0;
    const double s0 = samples[f0 * channels], s1 = samples[f1 * channels];
    return s0 + (x - tf) * (s1 - s0);
}
} // namespace

// Tables of the usual size, shorter and longer ones, one of two channels, a
// tiny one and a missing one, read while notes start and the phase runs fast
// and slow, in blocks of 1 to 1024 samples: every envelope signal and the
// meters as the plain read gives them.
TEST(ControlPaths, EnvelopeTablesMatchThePlainRead)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 1024);
    struct Table
    {
        std::size_t frames, channels;
    };
    // Entry k here belongs to envRefs[k] and to the signal sigE1 + k, so the orders must stay in
    // step. The {0, 0} entry is never attached, and envelope 5 must therefore read 0.
    const Table shapes[8] = {{2000, 1}, {1000, 1}, {2000, 2}, {2001, 1},
                             {0, 0},    {2000, 1}, {3, 1},    {2000, 1}};
    const DataRefIndex envRefs[8] = {31, 33, 38, 36, 32, 30, 35, 34};
    AttachedBuffer tables[8], meters;
    std::mt19937 rng(11);
    for (int k = 0; k < 8; ++k)
    {
        if (shapes[k].frames == 0)
            continue;
        tables[k].attach(patch, engine, envRefs[k], shapes[k].frames, shapes[k].channels);
        for (float& v : tables[k].samples)
            v = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 997.0f;
    }
    // Element 0 receives the phase and elements 1 to 8 the envelopes, each as the last sample of
    // the block.
    meters.attach(patch, engine, 37, 9);
    patch.setParameterValue(PatchParams::legato, 0.0, engine.now); // every note starts the phase
    engine.run(4 * 44100, 1024);                                   // out of the start-up hold

    int movingBlocks = 0;
    for (int blockNumber = 0; blockNumber < 400; ++blockNumber)
    {
        const std::size_t n = rng() % 3 == 0 ? 1 + rng() % 8 : 1 + rng() % 1024;
        if (rng() % 3 == 0)
            engine.midiAtSample(rng() % n, {0x90, static_cast<MidiByte>(40 + rng() % 30), 100});
        if (rng() % 12 == 0)
        {
            patch.setParameterValue(PatchParams::attack_time, 1.0 + rng() % 300, engine.now);
            patch.setParameterValue(PatchParams::decay_time, 1.0 + rng() % 900, engine.now);
        }
        engine.block(n);

        const SoundPatch& body = patch.body();
        // The expected values are read at the patch's own phase, so this test judges the table
        // reads alone and needs no state from earlier blocks.
        const double* phase = body.signal(SoundPatch::sigEnvPhase);
        movingBlocks += phase[0] != phase[n - 1] ? 1 : 0;
        for (int k = 0; k < 8; ++k)
        {
            const double* e = body.signal(static_cast<SoundPatch::Signal>(SoundPatch::sigE1 + k));
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(
                    bits(plainTableRead(tables[k].samples, shapes[k].frames, shapes[k].channels, phase[i])),
                    bits(e[i]))
                    << "block " << blockNumber << " envelope " << k + 1 << " sample " << i;
            ASSERT_EQ(static_cast<float>(e[n - 1]), meters.samples[k + 1]) << "block " << blockNumber;
        }
        ASSERT_EQ(static_cast<float>(phase[n - 1]), meters.samples[0]) << "block " << blockNumber;
    }
    EXPECT_GT(movingBlocks, 100);
}
