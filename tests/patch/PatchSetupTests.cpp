/*
 * Checks how a patch sets up its memory and state and where events land in time: the table of 41
 * data refs, the buffers sized by initialization and by prepareToProcess, presets, the choice of
 * wavetable and the exact sample of an event. TestEngine plays the host, and its clock moves on by
 * one block's length after each block. Attached buffers and queued MIDI wait there until a block
 * hands them to the patch, while parameter calls go straight to the patch and carry their own
 * time.
 */
#include "PatchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace ORVA;
using namespace patchtest;

namespace
{
// Views a ref's raw bytes as doubles, which is right only for the Float64Audio refs 27, 28, 29 and
// 39; the refs with a file are typed as 32-bit floats.
const double* delayMemory(orvamatic& patch, DataRefIndex index)
{
    return reinterpret_cast<const double*>(patch.getDataRef(index)->data);
}

// Compares by value, so a negative zero counts as silence too.
bool anyNonZero(const double* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (data[i] != 0.0)
            return true;
    return false;
}
} // namespace

TEST(PatchDataRefs, FreshPatchReportsTheDataRefTable)
{
    struct Row
    {
        const char* id;
        const char* file;
    };
    // The position of a row is its data ref index, and a null file marks an internal buffer. Rows
    // 0 to 26 follow the labels of t2_select_buffer, but the spelling can differ: row 5 has the
    // file 808_Warm1 and the label 808_Warm_1.
    const Row rows[41] = {
        {"buffer_1", "808_Tape1"},
        {"buffer_2", "808_1"},
        {"buffer_3", "808_2"},
        {"buffer_4", "808_4"},
        {"buffer_5", "808_5"},
        {"buffer_6", "808_Warm1"},
        {"buffer_7", "808_Warm3"},
        {"buffer_8", "808_Warm4"},
        {"buffer_9", "808_Warm6"},
        {"buffer_10", "808_Warm7"},
        {"buffer_11", "Boom_1"},
        {"buffer_12", "Boom_2"},
        {"buffer_13", "Boom_3"},
        {"buffer_14", "808_MPC60_Dist"},
        {"buffer_15", "808_Prommer_1"},
        {"buffer_16", "Beefy_FM"},
        {"buffer_17", "FM_Chill"},
        {"buffer_18", "FM_Donk"},
        {"buffer_19", "FM_Double_Sines"},
        {"buffer_20", "FM_Leftovers"},
        {"buffer_21", "Square_To_Sine_1"},
        {"buffer_22", "Square_To_Sine_2"},
        {"buffer_23", "Square_To_Sine_3"},
        {"buffer_24", "Square_To_Triangle_1"},
        {"buffer_25", "Square_To_Triangle_2"},
        {"buffer_26", "TB303_1"},
        {"buffer_27", "PD_Res"},
        {"gen_02_delay_72_bufferobj", nullptr},
        {"gen_02_delay_87_bufferobj", nullptr},
        {"ORVADefaultMtofLookupTable256", nullptr},
        {"envBuffer6", "env_buffer_6"},
        {"envBuffer1", "env_buffer_1"},
        {"envBuffer5", "env_buffer_5"},
        {"envBuffer2", "env_buffer_2"},
        {"envBuffer8", "env_buffer_8"},
        {"envBuffer7", "env_buffer_7"},
        {"envBuffer4", "env_buffer_4"},
        {"meters", "meters"},
        {"envBuffer3", "env_buffer_3"},
        {"gen_09_delay_37_bufferobj", nullptr},
        {"wt_display_synced", "wt_display"},
    };
    TestEngine engine;
    orvamatic& patch = engine.install();
    ASSERT_EQ(41u, patch.getNumDataRefs());
    EXPECT_EQ(nullptr, patch.getDataRef(41));
    for (DataRefIndex i = 0; i < 41; ++i)
    {
        SCOPED_TRACE(rows[i].id);
        const DataRef* ref = patch.getDataRef(i);
        ASSERT_NE(nullptr, ref);
        EXPECT_STREQ(rows[i].id, ref->getName());
        EXPECT_STREQ("buffer~", ref->getTag());
        EXPECT_EQ(static_cast<SignedIndex>(i), ref->index);
        if (rows[i].file == nullptr)
        {
            EXPECT_TRUE(ref->internal);
            EXPECT_EQ(nullptr, ref->getFile());
            EXPECT_EQ(DataType::Float64Audio, ref->type.kind);
            EXPECT_EQ(1u, ref->type.channels);
        }
        else
        {
            // Nothing has been attached yet, so an external ref is only a description with no
            // bytes and no channels.
            EXPECT_FALSE(ref->internal);
            EXPECT_STREQ(rows[i].file, ref->getFile());
            EXPECT_EQ(0u, ref->byteSize);
            EXPECT_EQ(nullptr, ref->data);
            EXPECT_EQ(DataType::Float32Audio, ref->type.kind);
            EXPECT_EQ(0u, ref->type.channels);
            EXPECT_EQ(44100.0, ref->type.sampleRate);
        }
    }
}

// Sets the patch up by hand because install() would also prepare it. The checks at the end need a
// patch that has only been initialized, with its rate at 44100 and its block size still 0.
TEST(PatchDataRefs, InitializationSizesTheInternalBuffersAndFillsThePitchTable)
{
    TestEngine engine;
    auto patch = std::make_unique<orvamatic>();
    patch->setEngineAndParent(&engine, nullptr);
    engine.patch = patch.get();
    patch->initialize();
    EXPECT_EQ((std::vector<DataRefIndex>{27, 28, 29, 39}), engine.dataRefNotices);
    for (DataRefIndex i : {27, 28, 39})
    {
        // 524288 bytes are 65536 doubles, which is the count scanned on the next line.
        EXPECT_EQ(524288u, patch->getDataRef(i)->byteSize);
        EXPECT_FALSE(anyNonZero(delayMemory(*patch, i), 65536));
    }
    const DataRef* table = patch->getDataRef(29);
    ASSERT_EQ(524288u, table->byteSize);
    const double* entries = reinterpret_cast<const double*>(table->data);
    EXPECT_DOUBLE_EQ(std::exp(-18.772736125), entries[0]);
    // The last entry is about 49096, so an absolute 1e-9 still checks some thirteen digits.
    EXPECT_NEAR(std::exp(10.801543555), entries[65535], 1e-9);
    EXPECT_EQ(44100.0, patch->getSampleRate());
    EXPECT_EQ(0u, patch->getMaxBlockSize());
}

TEST(PatchPreparation, DelayLinesFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        Index bytes;
    };
    // 44100 and 48000 share one size, 65536 doubles, and 96000 doubles it to 131072. The size
    // moves in jumps and not in proportion to the rate.
    for (const Case& c : {Case{44100.0, 524288}, Case{48000.0, 524288}, Case{96000.0, 1048576}})
    {
        SCOPED_TRACE(c.rate);
        TestEngine engine;
        orvamatic& patch = engine.install(c.rate, 256);
        EXPECT_EQ(c.rate, patch.getSampleRate());
        EXPECT_EQ(256u, patch.getMaxBlockSize());
        for (DataRefIndex i : {27, 28, 39})
            EXPECT_EQ(c.bytes, patch.getDataRef(i)->byteSize);
        // Has no check of its own; it makes the patch process four blocks with the buffers just
        // sized.
        engine.run(1024, 256);
    }
}

TEST(PatchPreparation, RepeatedPreparationKeepsStateAndForcedPreparationClears)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 512);
    engine.midi(0, {0x90, 60, 100});
    engine.run(44100, 512); // the kick's pulses fill its delay lines
    // If the line were silent here, the check after the forced preparation would pass without
    // proving anything.
    ASSERT_TRUE(anyNonZero(delayMemory(patch, 28), 65536));

    // Installing has already left notices in the record, and only those from the next preparation
    // matter.
    engine.dataRefNotices.clear();
    patch.prepareToProcess(44100.0, 512, false);
    EXPECT_TRUE(anyNonZero(delayMemory(patch, 28), 65536));
    EXPECT_TRUE(engine.dataRefNotices.empty());

    // Same rate and block size as before, so the last argument alone makes the difference: the
    // delay lines are zeroed and announced again. The pitch table, ref 29, is not among them.
    patch.prepareToProcess(44100.0, 512, true);
    for (DataRefIndex i : {27, 28, 39})
        EXPECT_FALSE(anyNonZero(delayMemory(patch, i), 65536));
    EXPECT_EQ((std::vector<DataRefIndex>{27, 28, 39}), engine.dataRefNotices);

    // A smaller block later keeps the arrays; a larger one grows them.
    patch.prepareToProcess(44100.0, 128, false);
    engine.run(256, 128);
    patch.prepareToProcess(44100.0, 1024, false);
    engine.run(2048, 1024);
    EXPECT_EQ(1024u, patch.getMaxBlockSize());
}

TEST(PatchPresets, RoundTripRestoresEveryValue)
{
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TestEngine engine;
    orvamatic& source = engine.install();
    std::vector<double> values(41);
    for (ParameterIndex i = 0; i < 41; ++i)
    {
        source.setParameterValueNormalized(i, unit(random), 0);
        // Read back from the patch, because a stepped parameter does not keep the raw random
        // number but the step it was moved to.
        values[i] = source.getParameterValue(i);
    }
    PatcherState preset;
    source.getPreset(preset);
    EXPECT_STREQ("orva", preset.readText("__presetid"));
    EXPECT_EQ(39u, preset.numEntries()); // 37 values, the id and "__sps"
    EXPECT_TRUE(preset.child("__sps").child("note_ons").isEmpty());
    // A nested value sits under "__sps" and then its subpatcher's name; the path repeats for each
    // level, which is why only 37 values are entries at the top.
    EXPECT_EQ(values[37], preset.child("__sps").child("mono_note").child("stealmode").readDouble("value"));

    TestEngine other;
    orvamatic& target = other.install();
    target.setPreset(0, preset);
    for (ParameterIndex i = 0; i < 41; ++i)
        EXPECT_EQ(values[i], target.getParameterValue(i)) << target.getParameterId(i);
    // The wavetable choice must follow the restored parameter at once, without a block in between.
    EXPECT_EQ(static_cast<Index>(values[31]), target.currentWavetable());
}

TEST(PatchPresets, MissingEntriesKeepTheirValues)
{
    TestEngine engine;
    orvamatic& patch = engine.install();
    PatcherState empty;
    patch.setPreset(0, empty);
    for (ParameterIndex i = 0; i < 41; ++i)
        EXPECT_EQ(PatchParams::spec(i)->initialValue, patch.getParameterValue(i));
    // Reading a path that does not exist gives an empty state, even several levels down, and this
    // is what lets a preset leave entries out.
    EXPECT_TRUE(empty.child("legato").isEmpty());
    EXPECT_TRUE(
        empty.child("__sps").child("mono_note").child("__sps").child("voice").child("glidecurve").isEmpty());

    PatcherState onlyLegato;
    // Legato has the steps 0, 1 and 2, so a preset value of 1.6 is constrained like any other and
    // arrives as 2.
    onlyLegato.child("legato").put("value", 1.6);
    patch.setPreset(0, onlyLegato);
    EXPECT_EQ(2.0, patch.getParameterValue(4));
    EXPECT_EQ(0.15, patch.getParameterValue(17));
}

// The value of parameter 31 is the data ref index of the table. It starts at 10, so boom plays
// first, and 12 selects other. The display buffer shows which table is in use.
TEST(PatchWavetables, SelectingAnotherTableAfterTheFirstBlockChangesTheSound)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 256);
    AttachedBuffer boom, other, display;
    boom.attach(patch, engine, 10, 8192);
    other.attach(patch, engine, 12, 8192);
    display.attach(patch, engine, 40, 512);
    // Filling has to come after attach, which zeroes the samples. It writes in place, so the
    // pointer the data ref holds stays valid.
    fill(boom.samples, 0.25f);
    fill(other.samples, -0.75f);
    engine.run(1024, 256);
    EXPECT_EQ(10u, patch.currentWavetable());
    EXPECT_FLOAT_EQ(0.25f, display.samples[300]);

    // The selection arrives as an event of a later block.
    engine.dispatching = true;
    patch.processParameterEvent(31, 12.0, engine.now);
    engine.dispatching = false;
    EXPECT_EQ(12u, patch.currentWavetable());
    // A value that neither table contains, so the check on sample 0 passes only if the blocks
    // after the selection rewrite the display.
    display.samples[0] = 99.0f;
    engine.run(1024, 256);
    EXPECT_FLOAT_EQ(-0.75f, display.samples[0]);
    EXPECT_FLOAT_EQ(-0.75f, display.samples[511]);
}

TEST(PatchTiming, EventsLandAtTheirSampleWithinTheBlock)
{
    TestEngine engine;
    orvamatic& patch = engine.install(48000.0, 512);
    // Takes the initial bangs out of the way, so that later steps in the signal come from the
    // changes made below.
    engine.block(512);
    // master_pitch 5 ms ahead lands on sample 240.
    patch.setParameterValue(12, 7.0, engine.now + 5.0);
    engine.block(512);
    // Fetched once and read again after each block, so the patch must keep this signal in the same
    // memory from block to block. At 48 samples per ms, 5 ms is sample 240, and the sample before
    // it still has the old value.
    const double* mp = patch.body().signal(SoundPatch::sigMasterPitch);
    EXPECT_EQ(0.0, mp[239]);
    EXPECT_EQ(7.0, mp[240]);

    // Two changes in one block.
    patch.setParameterValue(12, 1.0, engine.now + 100.0 / 48.0);
    patch.setParameterValue(12, 2.0, engine.now + 300.0 / 48.0);
    engine.block(512);
    EXPECT_EQ(7.0, mp[99]);
    EXPECT_EQ(1.0, mp[100]);
    EXPECT_EQ(1.0, mp[299]);
    EXPECT_EQ(2.0, mp[300]);
    EXPECT_EQ(2.0, mp[511]);

    // An event before the block start lands on sample 0.
    patch.setParameterValue(12, 3.0, engine.now - 50.0);
    engine.block(512);
    EXPECT_EQ(3.0, mp[0]);
}

// The short block moves the clock on by 16 samples and not by the maximum of 512. An offset worked
// out from the maximum block size would put the note on the wrong sample.
TEST(PatchTiming, NotesAfterAShortBlockKeepTheirOffset)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 512);
    engine.block(512);
    engine.block(16); // a short block
    // At 44100 the time of sample 300 is 6.8027... ms, not a round number, and the patch has to
    // turn it back into exactly 300.
    engine.midiAtSample(300, {0x90, 60, 100});
    engine.block(512);
    const double* gate = patch.body().signal(SoundPatch::sigNoteGate);
    // The gate carries the note's velocity, here 100, and not just 1.
    EXPECT_EQ(0.0, gate[299]);
    EXPECT_EQ(100.0, gate[300]);
}
