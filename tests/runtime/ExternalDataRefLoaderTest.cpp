/*
 * Checks how audio files named in a patch description become sample arrays that the runtime
 * borrows. Each test declares ref ids, builds a CoreObject whose patcher makes those refs, puts
 * WAV data in a file table, and gives the loader readers or a JSON description with that table.
 * Loading fills the loader's slots at once, but the patcher's refs receive the memory only when a
 * block is processed, so several tests compare both sides around runBlock(). The ids have to be
 * set before the core is made, and the core has to exist before the loader is built from it.
 */
#include "runtime/ExternalDataRefLoader.h"
#include "runtime/DataView.h"
#include "runtime/NullPatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ORVA;

namespace
{
/** The refs the test patcher declares; set before a CoreObject is made. */
std::vector<std::string>& declaredRefs()
{
    // The factory takes no ids and its lambda captures nothing, so the ids reach RefsPatcher
    // through this static. It keeps its value from one test to the next, which is why
    // makePatchWith() assigns the whole list instead of adding to it.
    static std::vector<std::string> ids;
    return ids;
}

/** A patcher with one typed float ref per declared id. */
class RefsPatcher : public NullPatcher
{
public:
    RefsPatcher()
    {
        for (const auto& id : declaredRefs())
        {
            // Each ref lives in its own allocation, so a pointer from getDataRef() stays valid
            // while the vector grows. The false makes the ref external; an internal one could not
            // be filled from outside.
            refs.push_back(std::make_unique<DataRef>(id.c_str(), false));
            Float32Buffer view(refs.back().get()); // types the ref as a patch does
        }
    }
    Index getNumDataRefs() const override { return refs.size(); }
    DataRef* getDataRef(DataRefIndex i) override { return i < refs.size() ? refs[i].get() : nullptr; }

    // Same order as the declared ids. In the slot test "buffers" is left out of the ids and gets
    // no slot either, so refs[27] and slot 27 are both "envBuffer6".
    std::vector<std::unique_ptr<DataRef>> refs;
};

PatcherFactoryFunction refsPatcherFactory(PlatformInterface*)
{
    return []() -> PatcherInterface* { return new RefsPatcher(); };
}

/** A WAV file in memory: frames of ramp values (i + 1) / 100 per channel c
    offset by c. */
juce::MemoryBlock makeWav(int channels, int frames, int bits)
{
    juce::MemoryBlock block;
    {
        // The inner scope destroys the writer before the block is returned: its destructor
        // completes the WAV header, and the stream it owns then trims the block to the bytes
        // written.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::MemoryOutputStream(block, false), 44100.0,
                                static_cast<unsigned>(channels), bits, {}, 0));
        juce::AudioBuffer<float> data(channels, frames);
        // Channel 1 starts at 0.01 + 0.25 = 0.26. The largest value in use is 0.35 (ten stereo
        // frames), so integer formats store the ramp without clipping.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                data.setSample(c, i, static_cast<float>(i + 1) / 100.0f + 0.25f * static_cast<float>(c));
        writer->writeFromAudioSampleBuffer(data, 0, frames);
    }
    return block;
}

/** The patch's 38 external refs in description order, with their files. */
struct RefEntry
{
    std::string id;
    std::string file; // empty: the entry has no "file"
};

std::vector<RefEntry> embeddedLikeRefs()
{
    std::vector<RefEntry> refs;
    for (int i = 1; i <= 27; ++i)
        refs.push_back({"buffer_" + std::to_string(i), "table_" + std::to_string(i)});
    // Has no file, so it takes up no slot: 38 entries give 37 loaded buffers.
    refs.push_back({"buffers", ""});
    // The numbers are out of order and envBuffer3 comes only after "meters", so slots sorted by id
    // or by number would not match the expected table.
    for (int n : {6, 1, 5, 2, 8, 7, 4})
        refs.push_back({"envBuffer" + std::to_string(n), "env_buffer_" + std::to_string(n)});
    refs.push_back({"meters", "meters"});
    refs.push_back({"envBuffer3", "env_buffer_3"});
    refs.push_back({"wt_display_synced", "wt_display"});
    return refs;
}

// Writes the refs as JSON. Ids and file names go in unescaped, so they must not contain quotes or
// backslashes. An empty file name leaves the key out altogether instead of writing an empty
// string.
std::string describe(const std::vector<RefEntry>& refs)
{
    std::string text = "{\"name\":\"test\",\"externalDataRefs\":[";
    for (std::size_t i = 0; i < refs.size(); ++i)
    {
        text += i == 0 ? "{" : ",{";
        text += "\"id\":\"" + refs[i].id + "\",\"type\":\"Float32Buffer\",\"tag\":\"buffer~\"";
        if (!refs[i].file.empty())
            text += ",\"file\":\"" + refs[i].file + "\"";
        text += "}";
    }
    return text + "]}";
}

class DataLoader : public ::testing::Test
{
protected:
    // The factory reads declaredRefs() while the core is being set up, so the assignment comes
    // first. A second call replaces both the core and the loader.
    void makePatchWith(const std::vector<std::string>& ids)
    {
        declaredRefs() = ids;
        core = std::make_unique<CoreObject>(&refsPatcherFactory, nullptr);
        core->prepareToProcess(44100, 64);
        loader = std::make_unique<ExternalDataRefLoader>(*core);
    }

    // The table entry only points into the WAV bytes; wavs owns them for the rest of the test.
    // Growing the vector moves the unique_ptrs but not the blocks, so earlier entries stay valid.
    void addFile(const std::string& name, int channels, int frames, int bits)
    {
        wavs.push_back(std::make_unique<juce::MemoryBlock>(makeWav(channels, frames, bits)));
        table[name] =
            EmbeddedFileEntry{name, static_cast<const char*>(wavs.back()->getData()), wavs.back()->getSize()};
    }

    // Runs one block of the 64 frames announced in makePatchWith(). The output is ignored: the
    // block is run because it makes the runtime apply the queued buffers.
    void runBlock()
    {
        float a[64], b[64];
        float* outs[2] = {a, b};
        core->process(static_cast<const float* const*>(nullptr), 0, outs, 2, 64);
    }

    // The cast holds because refsPatcherFactory() makes nothing but RefsPatcher. The reference is
    // valid only as long as the core, so don't keep it across core.reset() or makePatchWith().
    RefsPatcher& patch() { return *dynamic_cast<RefsPatcher*>(core->getEngine().getPatcher()); }

    void TearDown() override
    {
        loader.reset(); // frees the arrays before the runtime goes
        core.reset();
    }

    std::vector<std::unique_ptr<juce::MemoryBlock>> wavs;
    BinaryDataImpl::FileTable table;
    std::unique_ptr<CoreObject> core;
    std::unique_ptr<ExternalDataRefLoader> loader;
};
} // namespace

// Slots 0 to 26 hold buffer_1 to buffer_27. "buffers" would come next but has no file, so each id
// after it sits one slot lower than its place in the description.
TEST_F(DataLoader, SlotsFollowTheDescriptionAndSkipEntriesWithoutAFile)
{
    const auto refs = embeddedLikeRefs();
    std::vector<std::string> ids;
    for (const auto& r : refs)
        if (r.id != "buffers")
            ids.push_back(r.id);
    makePatchWith(ids);
    for (const auto& r : refs)
        if (!r.file.empty())
            addFile(r.file, 1, r.id.rfind("buffer_", 0) == 0 ? 32 : 16,
                    r.id.rfind("buffer_", 0) == 0 ? 32 : 24);

    loader->loadExternalDataRefs(describe(refs).c_str(), BinaryDataImpl(table));

    const auto& slots = loader->getDataRefs();
    const std::pair<int, const char*> expected[] = {
        {0, "buffer_1"},    {26, "buffer_27"},  {27, "envBuffer6"}, {28, "envBuffer1"},
        {29, "envBuffer5"}, {30, "envBuffer2"}, {31, "envBuffer8"}, {32, "envBuffer7"},
        {33, "envBuffer4"}, {34, "meters"},     {35, "envBuffer3"}, {36, "wt_display_synced"}};
    for (auto [slot, id] : expected)
        EXPECT_EQ(slots[static_cast<std::size_t>(slot)].id, juce::String(id)) << slot;
    EXPECT_TRUE(slots[37].isEmpty());
    EXPECT_EQ(loader->getLoadedBuffers().size(), 37u);

    EXPECT_EQ(slots[0].fileName, juce::String("table_1"));
    // Size of the decoded floats: 32 samples of 4 bytes, 128 in all.
    EXPECT_EQ(slots[0].byteCount, 32 * 4);
    EXPECT_EQ(slots[0].sampleCount, 32);
    EXPECT_FALSE(slots[0].unipolar);
    EXPECT_TRUE(slots[27].unipolar);
    EXPECT_FALSE(slots[34].unipolar); // "meters"
    EXPECT_FALSE(slots[36].unipolar);
    // Slot 28 is envBuffer1, a 24-bit file: frame 15 holds (15 + 1) / 100 = 0.16, and a 24-bit
    // step of about 0.0000001 is well within the tolerance.
    EXPECT_NEAR(slots[28].data[15], 0.16f, 1.0e-6f); // integer PCM scaled to -1..1

    // The directory is static, so a buffer can be found without a loader object. It holds the same
    // pointer as the slot, not a copy of the samples.
    EXPECT_EQ(ExternalDataRefLoader::bufferDirectory()[27].id, juce::String("envBuffer6"));
    EXPECT_EQ(ExternalDataRefLoader::bufferDirectory()[27].data, slots[27].data);

    // The runtime applies the memory at the next block.
    EXPECT_EQ(patch().refs[0]->data, nullptr);
    runBlock();
    EXPECT_EQ(reinterpret_cast<float*>(patch().refs[0]->data), slots[0].data);
    EXPECT_EQ(patch().refs[0]->type.kind, DataType::Float32Audio);
    EXPECT_EQ(patch().refs[0]->type.sampleRate, 44100.0);
    EXPECT_EQ(reinterpret_cast<float*>(patch().refs[27]->data), slots[27].data); // "envBuffer6"
}

// A sample sits at frame * channels + channel, so index 18 is frame 9, left. sampleCount covers
// both channels: 10 frames * 2 = 20 samples, or 80 bytes.
TEST_F(DataLoader, StereoFilesAreInterleaved)
{
    makePatchWith({"pair"});
    addFile("pair_file", 2, 10, 32);
    loader->loadExternalDataRefs(R"({"externalDataRefs":[{"id":"pair","file":"pair_file"}]})",
                                 BinaryDataImpl(table));
    const auto& info = loader->getDataRefs()[0];
    ASSERT_FALSE(info.isEmpty());
    EXPECT_EQ(info.sampleCount, 20);
    EXPECT_EQ(info.byteCount, 80);
    EXPECT_FLOAT_EQ(info.data[0], 0.01f);  // left, frame 0
    EXPECT_FLOAT_EQ(info.data[1], 0.26f);  // right, frame 0
    EXPECT_FLOAT_EQ(info.data[18], 0.10f); // left, frame 9
    runBlock();
    EXPECT_EQ(patch().refs[0]->type.channels, 2u);
    EXPECT_EQ(patch().refs[0]->byteSize, 80u);
}

// "env" or "unipolar" anywhere in the id sets the flag, even inside a word as in "myenvTable".
// "Envelope" fails because of its capital E. The files are named f0 to f3, so the result can come
// only from the id.
TEST_F(DataLoader, UnipolarFlagIsACaseSensitiveSubstringTest)
{
    const std::vector<std::string> ids = {"myenvTable", "x_unipolar", "Envelope", "plain"};
    makePatchWith(ids);
    std::string description = R"({"externalDataRefs":[)";
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        addFile("f" + std::to_string(i), 1, 4, 16);
        description += (i ? "," : "") + std::string(R"({"id":")") + ids[i] + R"(","file":"f)" +
                       std::to_string(i) + R"("})";
    }
    description += "]}";
    loader->loadExternalDataRefs(description.c_str(), BinaryDataImpl(table));
    const auto& slots = loader->getDataRefs();
    EXPECT_TRUE(slots[0].unipolar);
    EXPECT_TRUE(slots[1].unipolar);
    EXPECT_FALSE(slots[2].unipolar);
    EXPECT_FALSE(slots[3].unipolar);
}

// The number given as the file of "b" raises a JSON type error, which the loader catches and logs.
// Loading ends there: "a" keeps its slot, and "c" is not reached although its file is valid.
TEST_F(DataLoader, ANonStringFileStopsLoadingWithTheErrorLine)
{
    makePatchWith({"a", "b", "c"});
    addFile("fa", 1, 4, 16);
    addFile("fc", 1, 4, 16);
    testing::internal::CaptureStderr();
    loader->loadExternalDataRefs(
        R"({"externalDataRefs":[{"id":"a","file":"fa"},{"id":"b","file":12},{"id":"c","file":"fc"}]})",
        BinaryDataImpl(table));
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("exception reading/loading externalDataRefs[json.exception.type_error", 0), 0u)
        << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(loader->getDataRefs()[0].id, juce::String("a")); // loaded before the fault
    EXPECT_TRUE(loader->getDataRefs()[1].isEmpty());
    EXPECT_EQ(loader->getLoadedBuffers().size(), 1u);
}

// A description that parses but offers nothing loadable is passed over silently, be it a missing
// key, an object in place of the array, an array at the root, or entries with no usable file. Only
// text that does not parse and a null description are logged, and neither lets an exception out.
TEST_F(DataLoader, DescriptionsWithoutRefsOrWithoutSenseLoadNothing)
{
    makePatchWith({"a"});
    addFile("fa", 1, 4, 16);
    struct Case
    {
        const char* description;
        bool logged;
    };
    const Case cases[] = {
        {R"({"name":"no refs"})", false},
        {R"({"externalDataRefs":{"id":"a","file":"fa"}})", false},
        {R"([1,2,3])", false},
        {R"({"externalDataRefs":[{"id":"a","file":"missing"},{"id":"a"},7]})", false},
        {R"({"externalDataRefs":[)", true}, // does not parse
        {nullptr, true},                    // no description at all
    };
    // All cases share one loader, so a buffer loaded by mistake fails its own case and those after
    // it.
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(loader->loadExternalDataRefs(c.description, BinaryDataImpl(table)));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!err.empty(), c.logged) << (c.description ? c.description : "null") << ": " << err;
        if (c.logged)
        {
            EXPECT_EQ(err.rfind("exception reading/loading externalDataRefs", 0), 0u);
        }
        EXPECT_TRUE(loader->getLoadedBuffers().empty());
    }
}

// The slot index advances only once a file has been decoded. Both entries for "a" fail, one on its
// content and one on its zero size, so "b" lands in slot 0 although it is third in the
// description.
TEST_F(DataLoader, DataNoFormatAcceptsIsSkippedWithoutAnIndex)
{
    makePatchWith({"a", "b"});
    static const char garbage[] = "this is not audio at all, just text bytes";
    table["junk"] = EmbeddedFileEntry{"junk", garbage, sizeof(garbage)};
    table["empty"] = EmbeddedFileEntry{"empty", garbage, 0};
    addFile("fb", 1, 4, 16);
    loader->loadExternalDataRefs(
        R"({"externalDataRefs":[{"id":"a","file":"junk"},{"id":"a","file":"empty"},{"id":"b","file":"fb"}]})",
        BinaryDataImpl(table));
    EXPECT_EQ(loader->getDataRefs()[0].id, juce::String("b"));
}

TEST_F(DataLoader, RepeatedAndRefusedBuffers)
{
    makePatchWith({"table"});
    juce::WavAudioFormat wav;
    // The stream reads the block in place without copying it, so first and second must outlive
    // their readers. The reader owns the stream; the true also deletes it if no reader can be
    // made.
    const auto readerFor = [&](const juce::MemoryBlock& block)
    {
        return std::unique_ptr<juce::AudioFormatReader>(
            wav.createReaderFor(new juce::MemoryInputStream(block, false), true));
    };
    const auto first = makeWav(1, 8, 32);
    const auto second = makeWav(1, 16, 32);

    // Both loads use the same id and slot and are queued before a block runs. The block attaches
    // the first array and then replaces it with the second, which sends the first to the release
    // queue. The loader's list still holds both.
    loader->loadDataRef("table", "one", readerFor(first), 0);
    loader->loadDataRef("table", "two", readerFor(second), 0);
    ASSERT_EQ(loader->getLoadedBuffers().size(), 2u);
    float* firstArray = loader->getLoadedBuffers()[0];
    runBlock();
    EXPECT_EQ(reinterpret_cast<float*>(patch().refs[0]->data), loader->getLoadedBuffers()[1]);
    float* handedBack = nullptr;
    ASSERT_TRUE(loader->getReleaseQueue().try_dequeue(handedBack));
    EXPECT_EQ(handedBack, firstArray); // parked, freed only with the loader

    // No slot past the table: handed over and kept, never written out of bounds.
    loader->loadDataRef("table", "four", readerFor(first), ExternalDataRefLoader::maxDataRefs);
    EXPECT_EQ(loader->getLoadedBuffers().size(), 3u);
}

// The runtime takes nothing for an id the patch lacks, yet the buffer is recorded in its slot as any other
// and kept as long as the loader: the slots stay in description order without a gap, and whatever finds
// the buffer by its id (an envelope generator, a plot) reads live memory.
TEST_F(DataLoader, BuffersTheRuntimeRefusesAreRecordedAndKept)
{
    // The files have 4, 6 and 8 frames, so a sampleCount of 6 can only come from "fb".
    addFile("fa", 1, 4, 16);
    addFile("fb", 1, 6, 16);
    addFile("fc", 1, 8, 16);

    for (const bool shared : {false, true})
    {
        SCOPED_TRACE(shared ? "shared buffers" : "own buffers");
        // Frees the old arrays before makePatchWith() replaces the core, the same order as in
        // TearDown(). On the first pass there is no loader yet and this does nothing.
        loader.reset();
        makePatchWith({"a", "c"});
        if (shared)
            loader->setShareRule([](const juce::String&) { return true; });
        loader->loadExternalDataRefs(
            R"({"externalDataRefs":[{"id":"a","file":"fa"},{"id":"unknown","file":"fb"},{"id":"c","file":"fc"}]})",
            BinaryDataImpl(table));

        const auto& slots = loader->getDataRefs();
        ASSERT_EQ(loader->getLoadedBuffers().size(), 3u);
        EXPECT_EQ(slots[1].id, juce::String("unknown"));
        EXPECT_EQ(slots[1].fileName, juce::String("fb"));
        EXPECT_EQ(slots[1].sampleCount, 6);
        EXPECT_EQ(slots[1].data, loader->getLoadedBuffers()[1]);
        // A 16-bit step is about 0.00003, hence a wider tolerance than for the 24-bit file above.
        EXPECT_NEAR(slots[1].data[5], 0.06f, 1.0e-4f); // the decoded samples, still there
        EXPECT_EQ(ExternalDataRefLoader::bufferDirectory()[1].data, slots[1].data);
        EXPECT_EQ(slots[2].id, juce::String("c"));
        // The rule accepts any id, so the buffer the runtime refuses counts as shared too.
        EXPECT_EQ(loader->getSharedBuffers().size(), shared ? 3u : 0u);

        runBlock();
        EXPECT_EQ(reinterpret_cast<float*>(patch().refs[0]->data), slots[0].data);
        // Ref and slot indexes differ here: "c" is the patch's second ref but has slot 2, because
        // "unknown" takes a slot without having a ref.
        EXPECT_EQ(reinterpret_cast<float*>(patch().refs[1]->data), slots[2].data);
        float* handedBack = nullptr;
        EXPECT_FALSE(loader->getReleaseQueue().try_dequeue(handedBack));
    }
}

TEST_F(DataLoader, RuntimeTeardownHandsNothingBack)
{
    makePatchWith({"table"});
    addFile("f", 1, 8, 32);
    loader->loadExternalDataRefs(R"({"externalDataRefs":[{"id":"table","file":"f"}]})",
                                 BinaryDataImpl(table));
    runBlock();
    // The queue belongs to the loader, so this reference stays valid after the core is gone.
    auto& queue = loader->getReleaseQueue();
    core.reset(); // the runtime goes first here: it frees nothing it borrowed
    float* any = nullptr;
    EXPECT_FALSE(queue.try_dequeue(any));
    EXPECT_EQ(loader->getLoadedBuffers().size(), 1u);
}
