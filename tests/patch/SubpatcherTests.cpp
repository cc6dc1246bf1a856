// The patch's subpatchers: "mono_note" (which owns "voice") and "note_ons",
// made when the patch is initialized. Their place in the tree, their
// parameters in the patch's index space (37 to 40), the road of a value
// through them and back to the engine, their preset entries and their
// clocks.

#include "PatchTestSupport.h"

#include "patch/MonoNotePatcher.h"
#include "patch/NoteOnsPatcher.h"
#include "patch/VoicePatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <type_traits>

using namespace ORVA;
using namespace patchtest;

namespace
{

using MonoNote05 = orvamatic::ORVASubpatcher_05;
using Voice04 = orvamatic::ORVASubpatcher_05::ORVASubpatcher_04;
using NoteOns06 = orvamatic::ORVASubpatcher_06;

template <typename T>
constexpr bool hasPatcherBases =
    std::is_base_of<PatcherInterfaceImpl, T>::value&& std::is_base_of<PatcherEventTarget, T>::value&&
        std::is_base_of<EngineLink, T>::value&& std::is_base_of<ProbingInterface, T>::value;
static_assert(hasPatcherBases<orvamatic>, "the patch");
static_assert(hasPatcherBases<MonoNote05>, "mono_note");
static_assert(hasPatcherBases<Voice04>, "voice");
static_assert(hasPatcherBases<NoteOns06>, "note_ons");

} // namespace

TEST(PatchSubpatchers, TreeOfMonoNoteWithItsVoiceAndNoteOns)
{
    TestEngine engine;
    {
        // Nothing is made before initialization.
        orvamatic bare;
        EXPECT_EQ(nullptr, bare.monoNotePatcher());
        EXPECT_EQ(nullptr, bare.noteOnsPatcher());
        EXPECT_EQ(41u, bare.getNumParameters());
    }
    orvamatic& patch = engine.install();
    MonoNote05* mono = patch.monoNotePatcher();
    NoteOns06* noteOns = patch.noteOnsPatcher();
    ASSERT_NE(nullptr, mono);
    ASSERT_NE(nullptr, noteOns);
    Voice04& voice = mono->voice();

    // Parents, the engine and the parent's event side.
    EXPECT_EQ(&patch, mono->getParent());
    EXPECT_EQ(mono, voice.getParent());
    EXPECT_EQ(&patch, noteOns->getParent());
    EXPECT_EQ(static_cast<PatcherEventTarget*>(&patch), mono->getParentTarget());
    EXPECT_EQ(static_cast<PatcherEventTarget*>(mono), voice.getParentTarget());
    EXPECT_EQ(static_cast<PatcherEventTarget*>(&patch), noteOns->getParentTarget());
    for (EngineLink* link : {static_cast<EngineLink*>(mono), static_cast<EngineLink*>(&voice),
                             static_cast<EngineLink*>(noteOns)})
        EXPECT_EQ(&engine, link->getEngine());
    EXPECT_EQ(nullptr, patch.getParentTarget());

    // Offsets and parameter counts: 37 + (1 + 3) + 0.
    EXPECT_EQ(37u, mono->parameterOffset());
    EXPECT_EQ(1u, voice.parameterOffset());
    EXPECT_EQ(41u, noteOns->parameterOffset());
    EXPECT_EQ(4u, mono->getNumParameters());
    EXPECT_EQ(3u, voice.getNumParameters());
    EXPECT_EQ(0u, noteOns->getNumParameters());
    EXPECT_EQ(41u, patch.getNumParameters());

    // Names and ids, by each one's own index and by the patch's.
    const char* const ids[] = {"mono_note/stealmode", "mono_note/voice/glidecurve",
                               "mono_note/voice/portamento_glissando", "mono_note/voice/portamento_mode"};
    const char* const names[] = {"stealmode", "glidecurve", "portamento_glissando", "portamento_mode"};
    for (ParameterIndex i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(ids[i], mono->getParameterId(i));
        EXPECT_STREQ(names[i], mono->getParameterName(i));
        EXPECT_STREQ(ids[i], patch.getParameterId(37 + i));
        EXPECT_STREQ(names[i], patch.getParameterName(37 + i));
        if (i > 0)
        {
            EXPECT_STREQ(ids[i], voice.getParameterId(i - 1));
        }
    }
    EXPECT_STREQ("bogus", mono->getParameterId(4));
    EXPECT_STREQ("bogus", voice.getParameterId(3));
    EXPECT_STREQ("bogus", noteOns->getParameterId(0));
    EXPECT_STREQ("bogus", patch.getParameterId(41));
    ParameterInfo info;
    mono->getParameterInfo(0, &info);
    EXPECT_STREQ("MIDI Steal Mode", info.displayName);
    EXPECT_EQ(5, info.steps);
    voice.getParameterInfo(0, &info);
    EXPECT_STREQ("Portamento Curve", info.displayName);
    EXPECT_EQ(-0.99, info.minimum);

    // Ports.
    EXPECT_EQ(1u, mono->getNumMidiInputPorts());
    EXPECT_EQ(2u, mono->getNumOutputChannels());
    EXPECT_EQ(1u, voice.getNumOutputChannels());
    EXPECT_EQ(0u, noteOns->getNumMidiInputPorts());
    EXPECT_EQ(1u, noteOns->getNumOutputChannels());

    // The voice's two views of the pitch table (ref 29) see its memory.
    DataRef* table = patch.getDataRef(29);
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_TRUE(voice.tableView(k));
        EXPECT_EQ(table, voice.tableView(k)->getDataRef());
        EXPECT_EQ(reinterpret_cast<double*>(table->data), voice.tableView(k)->getData());
        EXPECT_EQ(65536u, voice.tableView(k)->length);
    }
}

// A value for 37..40 goes to the subpatcher that owns it, is stored there,
// and comes back to the engine with the patch's index (the offsets added on
// the way up), once, with one changed notice when it changed.
TEST(PatchSubpatchers, ParametersThirtySevenToFortyTakeTheRoadThroughTheSubpatchers)
{
    TestEngine engine;
    orvamatic& patch = engine.install();
    engine.block(64); // the initial values are applied
    MonoNote05* mono = patch.monoNotePatcher();
    Voice04& voice = mono->voice();

    struct Case
    {
        ParameterIndex index;
        double value;
        double stored;
    };
    const Case cases[] = {
        {37, 1.6, 2.0}, {37, 9.0, 4.0}, {38, -2.0, -0.99}, {38, 0.25, 0.25}, {39, 0.5, 1.0}, {40, 0.7, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        engine.announced.clear();
        const int touches = engine.touches;
        patch.setParameterValue(c.index, c.value, engine.now);
        EXPECT_EQ(c.stored, patch.getParameterValue(c.index));
        EXPECT_EQ(c.stored, mono->getParameterValue(c.index - 37));
        if (c.index > 37)
        {
            EXPECT_EQ(c.stored, voice.getParameterValue(c.index - 38));
        }
        ASSERT_EQ(1u, engine.announced.size());
        EXPECT_EQ(c.index, engine.announced[0].first);
        EXPECT_EQ(c.stored, engine.announced[0].second);
        EXPECT_EQ(touches + 1, engine.touches);
        // The same value again: announced, but no changed notice.
        patch.setParameterValue(c.index, c.value, engine.now);
        EXPECT_EQ(2u, engine.announced.size());
        EXPECT_EQ(touches + 1, engine.touches);
    }

    // Set on the subpatchers themselves, normalized, and by a bang: the
    // engine hears the patch's index.
    engine.announced.clear();
    voice.setParameterValue(2, 0.0, engine.now);
    mono->setParameterValueNormalized(2, 1.0, engine.now);
    patch.setParameterValueNormalized(38, 1.0, engine.now);
    mono->processParameterBangEvent(0, engine.now);
    patch.noteOnsPatcher()->sendParameter(0, false);
    const std::pair<ParameterIndex, double> expected[] = {
        {40, 0.0}, {39, 1.0}, {38, 0.99}, {37, 4.0}, {41, 0.0}};
    ASSERT_EQ(std::size(expected), engine.announced.size());
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(expected[i], engine.announced[i]) << i;

    // The conversions answer by the subpatchers' own indexes as by the
    // patch's.
    EXPECT_EQ(patch.convertToNormalizedParameterValue(38, 0.5),
              voice.convertToNormalizedParameterValue(0, 0.5));
    EXPECT_EQ(0.75, mono->convertToNormalizedParameterValue(0, 3.0));
    EXPECT_EQ(3.0, patch.convertFromNormalizedParameterValue(37, 0.75));
    EXPECT_EQ(1.0, patch.constrainParameterValue(40, 0.6));
    EXPECT_EQ(1.0, patch.convertFromNormalizedParameterValue(41, 7.0));
}

// getPreset writes the subpatchers' values under "__sps" / "mono_note"
// (and its "__sps" / "voice") and gives note_ons an empty entry; setPreset
// reads them back from there, announcing the patch's indexes.
TEST(PatchSubpatchers, PresetsKeepTheSubpatchersEntriesUnderTheirNames)
{
    TestEngine from;
    orvamatic& a = from.install();
    from.block(64);
    const double values[4] = {1.0, -0.5, 1.0, 1.0};
    for (ParameterIndex i = 0; i < 4; ++i)
        a.setParameterValue(37 + i, values[i], from.now);

    PatcherState preset;
    a.getPreset(preset);
    PatcherStateInterface& mono = preset.child("__sps").child("mono_note");
    EXPECT_EQ(1.0, mono.child("stealmode").readDouble("value"));
    PatcherStateInterface& voice = mono.child("__sps").child("voice");
    EXPECT_EQ(-0.5, voice.child("glidecurve").readDouble("value"));
    EXPECT_EQ(1.0, voice.child("portamento_glissando").readDouble("value"));
    EXPECT_EQ(1.0, voice.child("portamento_mode").readDouble("value"));
    EXPECT_TRUE(preset.hasEntry("__sps"));
    EXPECT_TRUE(preset.child("__sps").hasEntry("note_ons"));
    EXPECT_TRUE(preset.child("__sps").child("note_ons").isEmpty());
    EXPECT_FALSE(preset.hasEntry("mono_note/stealmode"));

    TestEngine to;
    orvamatic& b = to.install();
    to.block(64);
    to.announced.clear();
    b.setPreset(to.now, preset);
    for (ParameterIndex i = 0; i < 4; ++i)
        EXPECT_EQ(values[i], b.getParameterValue(37 + i)) << 37 + i;
    // The subpatchers' values come after the order-0 group, 37 first.
    std::vector<ParameterIndex> order;
    for (const auto& notice : to.announced)
        order.push_back(notice.first);
    ASSERT_GE(order.size(), 10u);
    EXPECT_EQ((std::vector<ParameterIndex>{37, 38, 39, 40}),
              std::vector<ParameterIndex>(order.begin() + 6, order.begin() + 10));

    // A preset without the voice's entries keeps the voice's values.
    PatcherState partial;
    partial.child("__sps").child("mono_note").child("stealmode").put("value", 0.0);
    b.setPreset(to.now, partial);
    EXPECT_EQ(0.0, b.getParameterValue(37));
    EXPECT_EQ(-0.5, b.getParameterValue(38));
}

// Each subpatcher keeps its own clock: prepared with the patch's rate and
// block, moved by the events that reach it, and started at each block.
TEST(PatchSubpatchers, EachSubpatcherKeepsItsOwnClock)
{
    TestEngine engine;
    orvamatic& patch = engine.install(48000.0, 256);
    MonoNote05* mono = patch.monoNotePatcher();
    Voice04& voice = mono->voice();
    NoteOns06* noteOns = patch.noteOnsPatcher();
    for (PatcherInterface* p : {static_cast<PatcherInterface*>(mono), static_cast<PatcherInterface*>(&voice),
                                static_cast<PatcherInterface*>(noteOns)})
    {
        EXPECT_EQ(48000.0, p->getSampleRate());
        EXPECT_EQ(256u, p->getMaxBlockSize());
    }
    engine.block(256);
    EXPECT_EQ(256u, mono->clockState().blockSize);
    EXPECT_EQ(256u, voice.clockState().blockSize);
    EXPECT_EQ(256u, noteOns->clockState().blockSize);

    // A note 100 samples into the next block: mono_note and note_ons take
    // the event's time, and the voice the time of the note mono_note makes
    // sound.
    const double start = engine.now;
    engine.midiAtSample(100, {0x90, 60, 100});
    const double at = engine.pendingMidi[0].time;
    engine.dispatching = true;
    patch.processMidiEvent(at, 0, engine.pendingMidi[0].bytes.data(), 3);
    engine.dispatching = false;
    for (const PatchClock* c : {&mono->clockState(), &voice.clockState(), &noteOns->clockState()})
    {
        EXPECT_EQ(at, c->currentTime);
        EXPECT_EQ(100u, c->sampleOffset);
    }
    // A time past the block is clamped into it; one before it to its start.
    mono->moveClock(start + 1000.0);
    EXPECT_EQ(255u, mono->clockState().sampleOffset);
    mono->moveClock(start - 5.0);
    EXPECT_EQ(0u, mono->clockState().sampleOffset);

    // Another preparation reaches every one.
    patch.prepareToProcess(96000.0, 1024, false);
    EXPECT_EQ(96000.0, voice.getSampleRate());
    EXPECT_EQ(1024u, noteOns->getMaxBlockSize());
}
