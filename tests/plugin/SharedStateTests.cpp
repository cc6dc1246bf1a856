/*
 * Checks the values of a freshly built processor state, then the fixed tables of buffer slots it
 * carries. The second test fills slots both in the state and in BufferDirectory, whose tables are
 * reached through static calls and belong to no single state. Lookups go by id and return the
 * address of the slot inside the state, or null when no slot matches.
 */
#include "plugin/ProcessorSharedState.h"

#include <gtest/gtest.h>

TEST(ProcessorSharedState, NewRecordHoldsItsDefaults)
{
    ProcessorSharedState state;

    EXPECT_EQ(state.currentPresetName, "Default");
    EXPECT_EQ(state.secondName, "Default");
    EXPECT_EQ(state.versionText, "1.0.0");
    EXPECT_EQ(state.oscPort.load(), -1);
    EXPECT_TRUE(state.showOscilloscope.load());
    EXPECT_EQ(state.tooltipDelay.load(), 1073741823);
    EXPECT_EQ(state.rendererChoice.load(), 1);

    EXPECT_FALSE(state.showKeyboard.load());
    EXPECT_FALSE(state.oscEnabled.load());
    EXPECT_FALSE(state.dynamicKnobs.load());
    EXPECT_FALSE(state.midiLearnEnabled.load());
    EXPECT_FALSE(state.lastRandomizeWasMutate.load());
    EXPECT_FALSE(state.lastSubPresetRandomizeWasMutate.load());
    EXPECT_FALSE(state.envelopeSnapping.load());
    EXPECT_EQ(state.editorWidth.load(), 0);
    EXPECT_EQ(state.editorHeight.load(), 0);
    EXPECT_EQ(state.envelopeCount.load(), 0);

    for (auto& slot : state.dataRefs)
    {
        EXPECT_TRUE(slot.id.isEmpty());
        EXPECT_EQ(slot.data, nullptr);
        EXPECT_TRUE(slot.fileName.isEmpty());
    }

    for (auto& slot : state.envelopeBuffers)
    {
        EXPECT_FALSE(slot.isUsed());
        EXPECT_EQ(slot.data, nullptr);
    }
}

TEST(ProcessorSharedState, SlotsAreFoundByIdAndTheDirectoryForgetsAGoneInstance)
{
    ProcessorSharedState state;
    float samples[4] = {};

    DataRefInfo info{"env_buffer_1", "envBuffer1", samples, 16, 4, true};
    std::array<DataRefInfo, ProcessorSharedState::maxBuffers> loaded;
    // Slot 7 instead of 0 makes the lookup pass empty slots first, and shows that takeDataRefs
    // keeps the index.
    loaded[7] = info;
    BufferDirectory::dataRefs()[7] = info; // as the loader writes it
    state.takeDataRefs(loaded);
    EXPECT_EQ(state.dataRefs[7].id, "envBuffer1");
    EXPECT_EQ(state.findDataRef("envBuffer1"), &state.dataRefs[7]);
    EXPECT_EQ(state.findDataRef("envBuffer2"), nullptr);
    EXPECT_EQ(state.findDataRef(""), nullptr);

    EnvelopeBufferInfo envelope{"envBuffer1", "env_buffer_1", "envBuffer1", samples, 16, 4, true};
    EXPECT_TRUE(state.recordEnvelopeBuffer(0, envelope));
    // maxBuffers is one past the last valid index, so the call has to refuse and report false
    // instead of writing.
    EXPECT_FALSE(state.recordEnvelopeBuffer(ProcessorSharedState::maxBuffers, envelope));
    EXPECT_EQ(state.findEnvelopeBuffer("envBuffer1"), &state.envelopeBuffers[0]);
    EXPECT_TRUE(BufferDirectory::getEnvelopeBufferIds().contains("envBuffer1"));

    // A processor that goes away takes its memory out of the directory; the names stay listed.
    BufferDirectory::forgetMemoryOf(state);
    EXPECT_EQ(BufferDirectory::dataRefs()[7].data, nullptr);
    EXPECT_EQ(BufferDirectory::envelopeBuffers()[0].data, nullptr);
    EXPECT_TRUE(BufferDirectory::getDataRefIds().contains("envBuffer1"));

    // The tables live as long as the test process. Without this reset, the names that
    // forgetMemoryOf leaves listed would show up in later tests.
    BufferDirectory::dataRefs()[7] = {};
    BufferDirectory::envelopeBuffers()[0] = {};
}
