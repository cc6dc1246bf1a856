/*
 * Loads the embedded buffers into a core that runs a patch-shaped factory, then checks the
 * loader's slots and the patch's own refs. Loading fills the slots, and after one block the
 * patch's first ref points at the loader's memory itself, not at a copy. That memory must
 * therefore stay alive for as long as blocks can read it.
 */
#include "PatchShapedRefs.h"
#include "runtime/DataView.h"
#include "runtime/ExternalDataRefLoader.h"
#include "runtime/NullPatcher.h"

#include "resources/BinaryData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ORVA;
using runtime_test::patchShapedFactory;
using runtime_test::PatchShapedRefs;

TEST(EmbeddedDataRefs, TheEmbeddedDescriptionFillsSlots0To36)
{
    CoreObject core(&patchShapedFactory, nullptr);
    core.prepareToProcess(44100, 64);
    ExternalDataRefLoader loader(core);

    // A message printed while loading fails the test even if the slots look right.
    testing::internal::CaptureStderr();
    loader.loadExternalDataRefs();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const auto& slots = loader.getDataRefs();
    // 37 buffers take slots 0 to 36, so slot 37 is the first empty one.
    EXPECT_EQ(loader.getLoadedBuffers().size(), 37u);
    EXPECT_TRUE(slots[37].isEmpty());

    struct Expected
    {
        int slot;
        const char* id;
        const char* file;
        int bytes;
        bool unipolar;
    };
    // Sizes are in bytes of 4-byte samples, so 8000 bytes are 2000 samples. The envBuffer rows are
    // the unipolar ones, and their slots do not follow the numbers in their names.
    const Expected table[] = {
        {0, "buffer_1", "808_Tape1", 49152 * 4, false},
        {14, "buffer_15", "808_Prommer_1", 524288 * 4, false},
        {26, "buffer_27", "PD_Res", 522240 * 4, false},
        {27, "envBuffer6", "env_buffer_6", 8000, true},
        {28, "envBuffer1", "env_buffer_1", 8000, true},
        {29, "envBuffer5", "env_buffer_5", 8000, true},
        {30, "envBuffer2", "env_buffer_2", 8000, true},
        {31, "envBuffer8", "env_buffer_8", 8000, true},
        {32, "envBuffer7", "env_buffer_7", 8000, true},
        {33, "envBuffer4", "env_buffer_4", 8000, true},
        {34, "meters", "meters", 1024, false},
        {35, "envBuffer3", "env_buffer_3", 8000, true},
        {36, "wt_display_synced", "wt_display", 2048, false},
    };
    for (const auto& e : table)
    {
        const auto& info = slots[static_cast<std::size_t>(e.slot)];
        EXPECT_EQ(info.id, juce::String(e.id)) << e.slot;
        EXPECT_EQ(info.fileName, juce::String(e.file)) << e.slot;
        EXPECT_EQ(info.byteCount, e.bytes) << e.slot;
        EXPECT_EQ(info.sampleCount, e.bytes / 4) << e.slot;
        EXPECT_EQ(info.unipolar, e.unipolar) << e.slot;
    }

    float left[64], right[64];
    float* outs[2] = {left, right};
    core.process(static_cast<const float* const*>(nullptr), 0, outs, 2, 64);
    auto& patch = *dynamic_cast<PatchShapedRefs*>(core.getEngine().getPatcher());
    // Compares addresses, not contents, so a copy with equal samples would fail.
    EXPECT_EQ(reinterpret_cast<float*>(patch.refs[0]->data), slots[0].data);
    EXPECT_EQ(patch.refs[27]->byteSize, 8000u); // "envBuffer1"
    EXPECT_EQ(patch.refs[27]->type.channels, 1u);
    EXPECT_EQ(patch.refs[27]->type.sampleRate, 44100.0);
}
