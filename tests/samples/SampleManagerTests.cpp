/*
 * Tests how a sample slot moves between a sound file, the audio buffer and a node in the plugin's
 * state tree. The slot tests load a WAV file or put a hand-made node into the tree, let the
 * manager store or restore, then compare the node, the manager's fields, the buffer and the events
 * the reader recorded. File loads and restores triggered by a new state are awaited by pumping
 * messages, while a restore from data in the node is checked straight after the call. Other tests
 * cover the path and base64 helpers and a slot that uses channel arrays.
 */
#include "SampleTestSupport.h"

#include "guikit/SettingsFolder.h"
#include "samples/SampleManager.h"
#include "samples/SampleNode.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

using Harnwick::SampleManager;
namespace SampleNode = Harnwick::SampleNode;

namespace
{
const juce::Identifier slotType("sample1");

juce::String base64Of(const std::vector<float>& values)
{
    // MemoryBlock's text is the byte count, a dot and then the encoded bytes, so five floats give
    // a text that starts with "20.".
    return juce::MemoryBlock(values.data(), values.size() * sizeof(float)).toBase64Encoding();
}

// One slot with all it works on. The state, buffer and reader are declared before the manager, so
// they outlive it when the fixture is destroyed.
class SampleSlot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = samples_test::freshFolder("slot");
        makeManager({});
    }

    void makeManager(const SampleManager::Options& options)
    {
        // Assigning alone would build the new manager while the old one still lives. Resetting
        // first keeps two managers from working on the same state, buffer and reader.
        manager.reset();
        manager = std::make_unique<SampleManager>("sample1", folder, "Samples", holder.state.state, reader,
                                                  buffer, options);
        auto scripted = std::make_unique<samples_test::ScriptedDialogs>();
        // The manager takes the dialogs over in setDialogs. This pointer only looks at the
        // questions and choosers they record, and it changes with each new manager.
        dialogs = scripted.get();
        manager->setDialogs(std::move(scripted));
    }

    juce::ValueTree node() { return holder.state.state.getChildWithName(slotType); }

    /** Puts a node into the state tree as a stored project would hold it. */
    void putNode(const juce::ValueTree& stored)
    {
        // getChildWithName returns the first match, so an old node left in the tree would hide the
        // new one.
        holder.state.state.removeChild(node(), nullptr);
        holder.state.state.appendChild(stored, nullptr);
    }

    // An event recorded earlier satisfies the wait at once, so clear reader.events before the
    // action whose event is awaited.
    bool waitFor(const juce::String& event)
    {
        return test_support::pumpMessagesUntil([&] { return reader.has(event); });
    }

    // Returns true for a failed load as well, since either event ends the wait. A true result says
    // only that the load is over; the fields and the buffer tell how it went.
    bool loadAndWait(const juce::File& file)
    {
        reader.events.clear();
        manager->loadSampleFile(file);
        return test_support::pumpMessagesUntil(
            [&] { return reader.has("fileLoaded") || reader.has("loadFailed"); });
    }

    samples_test::StateHolder holder;
    juce::AudioBuffer<float> buffer;
    samples_test::RecordingReader reader;
    std::unique_ptr<SampleManager> manager;
    samples_test::ScriptedDialogs* dialogs = nullptr;
    juce::File folder;
};

// Compares bytes and not values, so even 0.0 and -0.0 count as different. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void expectSameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ(a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        EXPECT_EQ(memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * (size_t)a.getNumSamples()),
                  0)
            << "channel " << c;
}
} // namespace

TEST_F(SampleSlot, StoresWhatWasLoadedAndRestoresItBitExact)
{
    juce::StringPairArray loop;
    loop.set("NumSampleLoops", "1");
    loop.set("Loop0Start", "100");
    loop.set("Loop0End", "900");
    const auto file =
        samples_test::writeWav(folder.getChildFile("Kicks/kick.wav"), 2, 1000, 48000.0, 24, loop);

    // Plain, compressed at zlib's level 9, and compressed at the compressor's default level.
    for (const int level : {-2, 9, -1})
    {
        // The -2 is this loop's own mark for plain data. What turns compression off is
        // compressData, not the level.
        const bool compress = level != -2;
        SCOPED_TRACE(level);
        SampleManager::Options options;
        options.compressData = compress;
        options.compressionLevel = level;
        makeManager(options);

        ASSERT_TRUE(loadAndWait(file));
        // The information of the read is the slot's, so the node describes what the buffer holds.
        EXPECT_EQ(manager->path.toString(), file.getFullPathName());
        EXPECT_EQ(manager->numChannels, 2);
        EXPECT_EQ(manager->numSamples, 1000);
        EXPECT_EQ(manager->sampleRate, 48000);
        EXPECT_EQ(manager->looping, 1);
        EXPECT_EQ(manager->loopStart, 100);
        EXPECT_EQ(manager->loopEnd, 900);

        manager->storeSampleNode(true);
        const auto stored = node();
        ASSERT_TRUE(stored.isValid());
        // A ValueTree keeps its properties in the order they were first set, so comparing by index
        // pins down the order of writing as well as the names.
        const juce::StringArray order{"path",    "numChannels", "numSamples", "sampleRate", "compressed",
                                      "looping", "loopStart",   "loopEnd",    "base64Data"};
        ASSERT_EQ(stored.getNumProperties(), order.size());
        for (int i = 0; i < order.size(); ++i)
            EXPECT_EQ(stored.getPropertyName(i).toString(), order[i]);
        EXPECT_EQ((bool)stored["compressed"], compress);

        juce::MemoryBlock block;
        ASSERT_TRUE(block.fromBase64Encoding(stored["base64Data"].toString()));
        if (compress)
        {
            // JUCE's own zlib reader gets the samples back, channel after channel.
            juce::MemoryInputStream packed(block, false);
            juce::GZIPDecompressorInputStream unzip(&packed, false,
                                                    juce::GZIPDecompressorInputStream::zlibFormat);
            juce::MemoryBlock raw;
            unzip.readIntoMemoryBlock(raw);
            // Two channels of 1000 samples at 4 bytes each make 8000 bytes, with channel 1
            // starting at byte 4000. The plain form shows the same size as its "8000." prefix.
            ASSERT_EQ(raw.getSize(), 8000u);
            EXPECT_EQ(memcmp(raw.getData(), buffer.getReadPointer(0), 4000), 0);
            EXPECT_EQ(memcmp(static_cast<const char*>(raw.getData()) + 4000, buffer.getReadPointer(1), 4000),
                      0);
        }
        else
        {
            EXPECT_TRUE(stored["base64Data"].toString().startsWith("8000."));
        }

        juce::AudioBuffer<float> original; // a copy of its own: the buffer points at the reader's samples
        original.makeCopyOf(buffer);
        // Shrinking the buffer and emptying the path leaves the node as the only source for what
        // is checked after the restore.
        buffer.setSize(1, 1);
        buffer.clear();
        manager->path = juce::String();
        reader.events.clear();

        manager->deSerializeSample();
        expectSameSamples(buffer, original);
        // The whole list is compared, so the order counts too: old data go first, and
        // stateRestored comes only after the data are back.
        EXPECT_EQ(reader.events,
                  juce::StringArray({"dataCleared", "loadStarted", "dataRestored", "stateRestored"}));
        EXPECT_EQ(manager->path.toString(), file.getFullPathName());
        // The node holds 32-bit floats, so the restored information says 32 although the file had
        // 24 bits, and there is no format name because no file was read.
        EXPECT_EQ(reader.bitsPerSample, 32);
        EXPECT_EQ(reader.numSamples, 1000);
        EXPECT_EQ(reader.loopEnd, 900);
        EXPECT_TRUE(reader.formatName.isEmpty());
        // A path that matches no listed id gives 0, whereas a cleared slot has -1. The file lies
        // below the slot's folder, so it does not count as custom.
        EXPECT_EQ(manager->currentId, 0);
        EXPECT_FALSE(manager->customFile);
    }
}

TEST_F(SampleSlot, EncodesChannelAfterChannelAsLittleEndianFloats)
{
    buffer.setSize(2, 3);
    for (int i = 0; i < 3; ++i)
    {
        buffer.setSample(0, i, (float)i + 0.5f);
        buffer.setSample(1, i, -(float)i - 0.25f);
    }
    // The size of the encoded block follows these fields and not the buffer's own size, so a test
    // that fills the buffer by hand must set them too.
    manager->numChannels = 2;
    manager->numSamples = 3;

    juce::MemoryBlock block;
    ASSERT_TRUE(block.fromBase64Encoding(manager->encodeSampleData(false, 0)));
    // Two channels of three floats make 24 bytes. Byte 4 is sample 1 of channel 0, and byte 12,
    // after three floats, is sample 0 of channel 1.
    ASSERT_EQ(block.getSize(), 24u);
    const auto* bytes = static_cast<const juce::uint8*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), 0x3fc00000u);  // 1.5f
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 12), 0xbe800000u); // -0.25f

    // Information that claims more than the buffer holds never reads past it: the rest is silence.
    manager->numChannels = 3;
    manager->numSamples = 5;
    ASSERT_TRUE(block.fromBase64Encoding(manager->encodeSampleData(false, 0)));
    // Three channels of five floats make 60 bytes. Channel 0 now takes floats 0 to 4 with real
    // samples up to index 2, channel 1 starts at 5, and channel 2, which the buffer lacks, fills
    // 10 to 14.
    ASSERT_EQ(block.getSize(), 60u);
    const auto* floats = static_cast<const float*>(block.getData());
    EXPECT_EQ(floats[2], 2.5f);
    EXPECT_EQ(floats[3], 0.0f);
    EXPECT_EQ(floats[5], -0.25f);
    for (int i = 10; i < 15; ++i)
        EXPECT_EQ(floats[i], 0.0f);

    // With no samples the text is wholly empty, without even a "0." prefix, and asking for
    // compression does not change that.
    manager->numSamples = 0;
    EXPECT_TRUE(manager->encodeSampleData(true, 5).isEmpty());
}

TEST_F(SampleSlot, LevelsOutsideZeroToNineCompressAtTheCompressorsDefault)
{
    // A sampled sound: a decaying tone with some noise, as little of it repeating as in a real kick.
    buffer.setSize(2, 4096);
    // The fixed seed makes the noise, and so the compressed bytes, the same in each run.
    juce::Random noise(7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            buffer.setSample(c, i,
                             std::sin((float)i * 0.05f * (float)(c + 1)) * std::exp(-(float)i / 1500.0f) +
                                 (noise.nextFloat() - 0.5f) * 0.01f);
    manager->numChannels = 2;
    manager->numSamples = 4096;

    // What JUCE's zlib writer makes of the raw block at a level (its own -1: the compressor's default).
    juce::MemoryBlock raw;
    // The reference compressor gets the manager's own plain encoding, so any difference later
    // comes from the compression and not from the sample layout.
    ASSERT_TRUE(raw.fromBase64Encoding(manager->encodeSampleData(false, 0)));
    auto zlibAt = [&](int level)
    {
        juce::MemoryOutputStream sink;
        {
            // The compressor writes the last of its output when it is destroyed. The inner scope
            // ends it before the sink is read; otherwise the block would be cut short.
            juce::GZIPCompressorOutputStream zip(sink, level);
            zip.write(raw.getData(), raw.getSize());
        }
        return sink.getMemoryBlock();
    };
    auto storedAt = [&](int level)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE(block.fromBase64Encoding(manager->encodeSampleData(true, level)));
        return block;
    };

    const auto byDefault = zlibAt(-1);
    EXPECT_EQ(byDefault, zlibAt(6)) << "zlib's default level is 6";
    // If levels 1 and 6 gave the same bytes for this sound, the comparisons below could not tell
    // which level had been used.
    ASSERT_NE(byDefault, zlibAt(1));
    for (const int level : {-1, 10, -7, 1000})
    {
        const auto stored = storedAt(level);
        EXPECT_TRUE(stored == byDefault)
            << "level " << level << ": " << stored.getSize() << " bytes, not the " << byDefault.getSize()
            << " of the default level";
    }
    // The limits of the range must pass through unchanged. Level 0 is a real zlib level that
    // stores the data unpacked, so it must not fall back to the default as -1 does.
    for (const int level : {0, 1, 9})
        EXPECT_TRUE(storedAt(level) == zlibAt(level)) << "level " << level;
}

TEST_F(SampleSlot, StoringWithoutDataDropsTheDataAndShiftChangesNothing)
{
    const auto file = samples_test::writeWav(folder.getChildFile("snare.wav"), 1, 64, 44100.0, 16);
    ASSERT_TRUE(loadAndWait(file));

    // A host may save while the user holds shift: the data are kept all the same.
    const auto previous = juce::ModifierKeys::currentModifiers;
    // The modifiers are global to JUCE, so they are put back right after the one call that needs
    // them and do not leak into later tests.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    manager->storeSampleNode(true);
    juce::ModifierKeys::currentModifiers = previous;
    EXPECT_TRUE(node()["base64Data"].toString().isNotEmpty());

    // The second store must take out data that the first one wrote. Dropping the property is not
    // the same as leaving it empty: on a restore, a node without it loads nothing, while an empty
    // text sends the manager looking for the file.
    manager->storeSampleNode(false);
    EXPECT_FALSE(node().hasProperty("base64Data"));
    EXPECT_EQ((int)node()["numSamples"], 64);
    EXPECT_EQ(node()["path"].toString(), file.getFullPathName());
}

TEST_F(SampleSlot, AnEmptyNodeClearsTheSlot)
{
    const auto file = samples_test::writeWav(folder.getChildFile("hat.wav"), 1, 64, 44100.0, 16);
    struct Case
    {
        const char* name;
        juce::ValueTree stored;
    };
    // The first case holds its counts as strings, which must read as zeros. The second has a path
    // and four samples, so the missing sample rate alone is enough to clear the slot. The last
    // holds an invalid tree, which the loop turns into removing the node.
    const Case cases[] = {
        {"nothing stored",
         juce::ValueTree(slotType,
                         {{"path", ""}, {"numChannels", "0"}, {"numSamples", "0"}, {"sampleRate", "0"}})},
        {"no sample rate",
         juce::ValueTree(slotType, {{"path", "/x.wav"}, {"numChannels", 1}, {"numSamples", 4}})},
        {"no node", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each round loads the file again, because the round before has emptied the slot and there
        // would be nothing left to clear.
        ASSERT_TRUE(loadAndWait(file));
        // A value that is neither -1 nor 0, so the -1 expected below can only come from the
        // clearing.
        manager->currentId = 3;
        manager->storeSampleNode(true);
        if (c.stored.isValid())
            putNode(c.stored);
        else
            holder.state.state.removeChild(node(), nullptr);
        reader.events.clear();

        manager->deSerializeSample();
        EXPECT_FALSE(node().isValid());
        EXPECT_TRUE(manager->path.toString().isEmpty());
        EXPECT_EQ(manager->currentId, -1);
        EXPECT_EQ(manager->numSamples, 0);
        EXPECT_EQ(buffer.getMagnitude(0, buffer.getNumSamples()), 0.0f);
        // Nothing but the clearing is recorded: with "loadStarted" in the list, the manager would
        // have tried to restore an empty node.
        EXPECT_EQ(reader.events, juce::StringArray({"dataCleared"}));
    }
}

TEST_F(SampleSlot, ShortDataLeaveTheRestSilent)
{
    // Two channels of four samples from 20 bytes: channel 1 gets bytes 16 to 19 at sample 0, then zeros.
    putNode(juce::ValueTree(slotType, {{"path", "/gone/pad.wav"},
                                       {"numChannels", 2},
                                       {"numSamples", 4},
                                       {"sampleRate", 44100},
                                       {"compressed", false},
                                       {"base64Data", base64Of({1.0f, 2.0f, 3.0f, 4.0f, 5.0f})}}));
    manager->deSerializeSample();
    ASSERT_EQ(buffer.getNumChannels(), 2);
    ASSERT_EQ(buffer.getNumSamples(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.getSample(0, i), (float)(i + 1));
    EXPECT_EQ(buffer.getSample(1, 0), 5.0f);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(buffer.getSample(1, i), 0.0f);
    // No file exists at this path, but the node has data of its own, so the path is kept and the
    // slot is not cleared. Lying outside the slot's folder makes it a custom file.
    EXPECT_EQ(manager->path.toString(), "/gone/pad.wav");
    EXPECT_TRUE(manager->customFile);
}

TEST_F(SampleSlot, StoredDataAreOutsideInput)
{
    // Ten million ones packed into a few kilobytes, for a node that announces four samples.
    juce::String bomb;
    {
        // Forty million bytes of one repeated value, which deflate packs very tightly. The node
        // that carries them has room for four floats, or 16 bytes.
        std::vector<float> ones(10000000, 1.0f);
        juce::MemoryBlock packed;
        {
            // Destruction runs in reverse order: the compressor first writes its end into the
            // sink, then the sink trims the block to the bytes written. Encoding the block before
            // this scope closes would include neither step.
            juce::MemoryOutputStream sink(packed, false);
            juce::GZIPCompressorOutputStream zip(sink, 9);
            zip.write(ones.data(), ones.size() * sizeof(float));
        }
        bomb = packed.toBase64Encoding();
    }

    struct Case
    {
        const char* name;
        juce::var channels, samples;
        bool compressed;
        juce::String data;
        bool cleared;
        int expectedChannels, expectedSamples;
    };
    // Negative counts are taken as 0 and the node stays. A text with a bad byte count, or a size
    // out of proportion, clears the slot: 1024 channels of 262144 floats would need 1073741824
    // bytes, while the text carries eight. Compressed data that inflate too far or not at all keep
    // the node and its announced size.
    const Case cases[] = {
        {"negative channels carry no data", -2, 4, false, base64Of({1, 2, 3, 4, 5, 6, 7, 8}), false, 0, 4},
        {"negative samples carry no data", 2, -4, false, base64Of({1, 2, 3, 4, 5, 6, 7, 8}), false, 2, 0},
        {"a count beyond the text", 1, 4, false, "1000000000.ABCD", true, 0, 0},
        {"a negative count", 1, 4, false, "-5.ABCDEF", true, 0, 0},
        {"no count", 1, 4, false, "ABCDEFGH", true, 0, 0},
        {"a size beyond reason", 2000000, 2000000, false, base64Of({1, 2}), true, 0, 0},
        {"too many channels", 100000, 1, false, base64Of({1, 2}), true, 0, 0},
        {"a gigabyte claimed by two samples", 1024, 262144, false, base64Of({1, 2}), true, 0, 0},
        {"a gigabyte claimed by two deflated samples", 1024, 262144, true, base64Of({1, 2}), true, 0, 0},
        {"inflates far beyond its size", 1, 4, true, bomb, false, 1, 4},
        {"not zlib at all", 1, 4, true, base64Of({1, 2, 3, 4}), false, 1, 4},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Gives each case the same silent buffer of one channel and eight samples, so nothing from
        // the case before can pass for a result.
        buffer.setSize(1, 8);
        buffer.clear();
        putNode(juce::ValueTree(slotType, {{"path", "/gone/x.wav"},
                                           {"numChannels", c.channels},
                                           {"numSamples", c.samples},
                                           {"sampleRate", 44100},
                                           {"compressed", c.compressed},
                                           {"base64Data", c.data}}));
        manager->deSerializeSample();
        EXPECT_EQ(node().isValid(), !c.cleared);
        EXPECT_EQ(manager->path.toString().isEmpty(), c.cleared);
        EXPECT_EQ(manager->numChannels, c.expectedChannels);
        EXPECT_EQ(manager->numSamples, c.expectedSamples);
        if (!c.cleared)
        {
            EXPECT_EQ(buffer.getNumChannels(), c.expectedChannels);
            // Without channels the sample count is compared with itself, so for that case only the
            // channel count is really checked.
            EXPECT_EQ(buffer.getNumSamples(),
                      c.expectedChannels > 0 ? c.expectedSamples : buffer.getNumSamples());
        }
    }
    // The inflated ones reached the buffer, four of them.
    putNode(juce::ValueTree(slotType, {{"path", "/gone/x.wav"},
                                       {"numChannels", 1},
                                       {"numSamples", 4},
                                       {"sampleRate", 44100},
                                       {"compressed", true},
                                       {"base64Data", bomb}}));
    manager->deSerializeSample();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.getSample(0, i), 1.0f);
}

TEST(SampleNodeForm, LocalFormAndName)
{
    const auto product = fenwood::getSettingsFolder();
    struct Case
    {
        juce::String stored, local;
    };
    // Slashes and backslashes both separate folders on any platform, even mixed in one path, and
    // what follows the product's folder is kept, subfolders included. The local form is empty when
    // the path lacks that folder or has nothing after it, with or without a closing separator.
    const Case cases[] = {
        {"C:\\Users\\bob\\AppData\\Local\\Velkor\\Gorvanth\\Samples\\kick.wav",
         product.getChildFile("Samples").getChildFile("kick.wav").getFullPathName()},
        {"/Users/bob/Library/Velkor/Gorvanth/Samples/Sub\\snare.wav",
         product.getChildFile("Samples").getChildFile("Sub").getChildFile("snare.wav").getFullPathName()},
        {"/home/ann/Samples/kick.wav", {}},
        {"D:\\Gorvanth", {}},
        {"D:\\Gorvanth\\", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleNode::getLocalForm(c.stored), c.local) << c.stored;

    // The product's folder stays in the local form, below the maker's.
    const auto separator = juce::File::getSeparatorString();
    EXPECT_TRUE(
        SampleNode::getLocalForm(cases[0].stored)
            .contains(separator + "Velkor" + separator + "Gorvanth" + separator + "Samples" + separator));

    // Only the last extension goes, so "hat.tar.gz" gives "hat.tar". The dot in the folder "a.b"
    // is not taken for one, and a path that ends in a separator has no name.
    const std::pair<juce::String, juce::String> names[] = {{"C:\\a.b\\kick", "kick"},
                                                           {"/x/y/snare.wav", "snare"},
                                                           {"", ""},
                                                           {"hat.tar.gz", "hat.tar"},
                                                           {"/x/y/", ""}};
    for (const auto& [stored, name] : names)
        EXPECT_EQ(SampleNode::getNameFromPath(stored), name) << stored;
}

TEST_F(SampleSlot, FindsAFileWithoutDataAtItsPathOrBelowThisMachinesProductFolder)
{
    const auto here = samples_test::writeWav(folder.getChildFile("here.wav"), 1, 50, 44100.0, 16);
    const auto moved = samples_test::writeWav(
        fenwood::getSettingsFolder().getChildFile("Samples").getChildFile("moved.wav"), 2, 70, 44100.0, 16);

    struct Case
    {
        juce::String stored;
        juce::File expected;
    };
    // The first file is found at its stored path. The other two paths do not exist here, so both
    // must lead to the same file below the settings folder.
    const Case cases[] = {
        {here.getFullPathName(), here},
        {"C:\\Users\\bob\\AppData\\Local\\Velkor\\Gorvanth\\Samples\\moved.wav", moved},
        {"/Volumes/Old/Velkor/Gorvanth/Samples/moved.wav", moved},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toStdString());
        // One channel and one sample are wrong for both files, so the 50 or 70 samples expected
        // below must come from reading the file and not from the node.
        putNode(juce::ValueTree(slotType, {{"path", c.stored},
                                           {"numChannels", 1},
                                           {"numSamples", 1},
                                           {"sampleRate", 44100},
                                           {"base64Data", ""}}));
        reader.events.clear();
        manager->deSerializeSample();
        ASSERT_TRUE(waitFor("fileLoaded"));
        // The slot takes over the path of the file that was found, so a moved file no longer keeps
        // the path of the other machine.
        EXPECT_EQ(manager->path.toString(), c.expected.getFullPathName());
        EXPECT_EQ(reader.filePath, c.expected.getFullPathName());
        EXPECT_EQ(manager->numSamples, c.expected == moved ? 70 : 50);
        EXPECT_TRUE(dialogs->questions.empty());
    }

    // A node without "base64Data" keeps its information and loads nothing.
    putNode(juce::ValueTree(
        slotType, {{"path", "/gone/a.wav"}, {"numChannels", 1}, {"numSamples", 9}, {"sampleRate", 44100}}));
    reader.events.clear();
    manager->deSerializeSample();
    // An event that must not come cannot be waited for, so messages run for a short while to give
    // a wrongly posted load its chance.
    test_support::pumpMessagesFor(20);
    EXPECT_EQ(manager->numSamples, 9);
    EXPECT_FALSE(reader.has("loadStarted"));
    EXPECT_TRUE(dialogs->questions.empty());
}

TEST_F(SampleSlot, AMissingFileAsksToLocateItAndClearsTheSlotWhateverTheAnswer)
{
    const juce::String stored = "C:\\Users\\bob\\AppData\\Local\\Velkor\\Gorvanth\\Samples\\gone.wav";
    const auto local = fenwood::getSettingsFolder().getChildFile("Samples").getChildFile("gone.wav");
    const auto replacement = samples_test::writeWav(folder.getChildFile("found.wav"), 1, 40, 44100.0, 16);

    // The "yes" round comes last, because the chooser it opens is used after the loop. The "no"
    // round before it must open none.
    for (const bool locate : {false, true})
    {
        SCOPED_TRACE(locate ? "yes" : "no");
        putNode(juce::ValueTree(slotType, {{"path", stored},
                                           {"numChannels", 1},
                                           {"numSamples", 40},
                                           {"sampleRate", 44100},
                                           {"base64Data", ""}}));
        manager->deSerializeSample();
        ASSERT_EQ(dialogs->questions.size(), 1u);
        // A copy, since clearing the list destroys the recorded question while its answer is still
        // to be called.
        const auto question = dialogs->questions.front();
        dialogs->questions.clear();
        EXPECT_EQ(question.kind, "yes-no");
        EXPECT_EQ(question.title, "File Missing");
        EXPECT_EQ(question.message, "Unable to find the file: \r\n \r\n" + local.getFullPathName() +
                                        "\r\n \r\n Manually locate this file?");

        // The slot is emptied by the answer itself. After "yes" it is already clear when the
        // chooser opens, and only a chosen file fills it again.
        question.answer(locate);
        EXPECT_FALSE(node().isValid());
        EXPECT_TRUE(manager->path.toString().isEmpty());
        EXPECT_EQ(manager->currentId, -1);
        ASSERT_EQ(dialogs->choosers.size(), locate ? 1u : 0u);
    }

    const auto chooser = dialogs->choosers.front();
    EXPECT_EQ(chooser.title, "Load Sample");
    EXPECT_EQ(chooser.start, folder);
    EXPECT_EQ(chooser.pattern, samples_test::readableFormats);
    reader.events.clear();
    // Choosing a file goes through the normal load, so the result is awaited like any other and
    // the slot takes the new path and its 40 samples.
    chooser.choose(replacement);
    ASSERT_TRUE(waitFor("fileLoaded"));
    EXPECT_EQ(manager->path.toString(), replacement.getFullPathName());
    EXPECT_EQ(buffer.getNumSamples(), 40);

    // A stored path without the product's name has no local form: no question, the information stays.
    putNode(juce::ValueTree(slotType, {{"path", "/home/ann/gone.wav"},
                                       {"numChannels", 1},
                                       {"numSamples", 12},
                                       {"sampleRate", 44100},
                                       {"base64Data", ""}}));
    manager->deSerializeSample();
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_EQ(manager->numSamples, 12);
    EXPECT_EQ(manager->path.toString(), "/home/ann/gone.wav");
}

TEST_F(SampleSlot, RestoresAfterTheStateTreeIsReplacedAndThroughHostState)
{
    const auto file = samples_test::writeWav(folder.getChildFile("bass.wav"), 2, 300, 44100.0, 16);
    ASSERT_TRUE(loadAndWait(file));
    manager->storeSampleNode(true);
    juce::AudioBuffer<float> original; // a copy of its own: the buffer points at the reader's samples
    original.makeCopyOf(buffer);

    juce::MemoryBlock hostState;
    // Taken while the slot's node is still in the tree, so this block can bring the sample back
    // after the slot and the state have been emptied.
    holder.getStateInformation(hostState);

    manager->clearSample();
    EXPECT_EQ(buffer.getMagnitude(0, buffer.getNumSamples()), 0.0f);

    // The host restores its saved state: the tree is replaced and the slot follows on the message thread.
    reader.events.clear();
    holder.setStateInformation(hostState.getData(), (int)hostState.getSize());
    ASSERT_TRUE(waitFor("stateRestored"));
    expectSameSamples(buffer, original);
    EXPECT_EQ(manager->path.toString(), file.getFullPathName());

    // A preset without the node empties the slot.
    holder.state.replaceState(juce::ValueTree("Parameters"));
    // The new tree has no node for the slot, and no event is awaited here: the path turning empty
    // shows that the manager has followed.
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return manager->path.toString().isEmpty(); }));
    EXPECT_EQ(buffer.getMagnitude(0, buffer.getNumSamples()), 0.0f);

    // A preset load asks for the same restore.
    holder.setStateInformation(hostState.getData(), (int)hostState.getSize());
    // Lets the restore posted by the line above run first. Left pending, it could run after the
    // clearing that follows.
    test_support::pumpMessagesFor(20);
    manager->clearSample();
    manager->storeSampleNode(false);
    holder.setStateInformation(hostState.getData(), (int)hostState.getSize());
    reader.events.clear();
    manager->loadFromPreset(holder.state.copyState());
    ASSERT_TRUE(waitFor("stateRestored"));
    expectSameSamples(buffer, original);

    // A restore posted for a manager that is gone by then does nothing.
    holder.state.replaceState(juce::ValueTree("Parameters"));
    // The replaced tree has no node, so the pending restore would empty the slot if it still ran.
    // The manager goes before any message is pumped, and the unchanged buffer shows that nothing
    // was touched.
    manager.reset();
    test_support::pumpMessagesFor(20);
    expectSameSamples(buffer, original);
}

TEST_F(SampleSlot, TracksTheCurrentFileById)
{
    const auto a = samples_test::writeWav(folder.getChildFile("A/a.wav"), 1, 10, 44100.0, 16);
    const auto b = samples_test::writeWav(folder.getChildFile("B/b.wav"), 1, 20, 44100.0, 16);
    const auto outside = samples_test::writeWav(samples_test::freshFolder("elsewhere").getChildFile("c.wav"),
                                                1, 30, 44100.0, 16);
    // The map is filled by hand, with ids from 1 because 0 stands for a file that is not listed.
    // The file of entry 3 is never written.
    manager->getIdMap() = {{1, a}, {2, b}, {3, folder.getChildFile("B/never.wav")}};

    manager->loadSampleById(2);
    // The id, path and name change at once, before the file has been read; only the buffer has to
    // wait for "fileLoaded".
    EXPECT_EQ(manager->currentId, 2);
    EXPECT_EQ(manager->path.toString(), b.getFullPathName());
    EXPECT_EQ(manager->getCurrentSampleName(), "b");
    ASSERT_TRUE(waitFor("fileLoaded"));
    EXPECT_EQ(buffer.getNumSamples(), 20);

    // Neither 0 nor 7 is in the map, so the slot must stay on entry 2.
    for (const int ignored : {0, 7})
    {
        manager->loadSampleById(ignored);
        EXPECT_EQ(manager->currentId, 2);
    }
    // A listed file that is gone still becomes the current entry, with nothing read.
    manager->loadSampleById(3);
    EXPECT_EQ(manager->currentId, 3);
    EXPECT_EQ(manager->path.toString(), folder.getChildFile("B/never.wav").getFullPathName());

    manager->setCurrentIdFromPath(a.getFullPathName());
    EXPECT_EQ(manager->currentId, 1);
    EXPECT_FALSE(manager->customFile);
    manager->setCurrentIdFromPath(outside.getFullPathName());
    // The file exists, but it has no id and lies outside the slot's folder: that gives 0 and marks
    // it as custom.
    EXPECT_EQ(manager->currentId, 0);
    EXPECT_TRUE(manager->customFile);

    manager->path = b.getFullPathName();
    // The path was changed without touching the id, and this call brings the id back in line: 2
    // for the listed file, then -1 for an empty path.
    manager->syncCurrentIdFromPath();
    EXPECT_EQ(manager->currentId, 2);
    manager->path = juce::String();
    manager->syncCurrentIdFromPath();
    EXPECT_EQ(manager->currentId, -1);

    // With the forget option a vanished file takes its data and path with it.
    SampleManager::Options forget;
    forget.forgetMissingFile = true;
    makeManager(forget);
    ASSERT_TRUE(loadAndWait(a));
    // The file goes only after its load has ended, so the slot holds good data and a path that no
    // longer leads anywhere.
    a.deleteFile();
    reader.events.clear();
    manager->syncCurrentIdFromPath();
    EXPECT_TRUE(manager->path.toString().isEmpty());
    EXPECT_EQ(reader.events, juce::StringArray({"dataCleared"}));
}

TEST(SampleSlotArrays, StoresAndRestoresChannelArrays)
{
    samples_test::StateHolder holder;
    // Starts as null and is passed to the manager in place of a buffer, which puts it in array
    // mode. A load sets it and clearing the slot makes it null again.
    float** arrays = nullptr;
    samples_test::RecordingReader reader;
    SampleManager manager("wavetable", samples_test::freshFolder("tables"), "Wavetables", holder.state.state,
                          reader, arrays);
    EXPECT_TRUE(manager.isArrayMode());

    const auto file =
        samples_test::writeWav(manager.getFolder().getChildFile("saw.wav"), 2, 256, 44100.0, 32);
    manager.loadSampleFile(file);
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return reader.has("fileLoaded"); }));
    ASSERT_NE(arrays, nullptr);
    // Copied because the restore may replace the arrays. Channel 1 is the telling one: its data
    // start 256 floats into the stored block, so a wrong channel offset would show.
    std::vector<float> original(arrays[1], arrays[1] + 256);

    manager.storeSampleNode(true);
    reader.events.clear();
    manager.deSerializeSample();
    ASSERT_NE(arrays, nullptr);
    EXPECT_EQ(memcmp(arrays[1], original.data(), sizeof(float) * 256), 0);
    EXPECT_EQ(reader.events,
              juce::StringArray({"dataCleared", "loadStarted", "dataRestored", "stateRestored"}));

    manager.clearSample();
    EXPECT_EQ(arrays, nullptr);
    EXPECT_FALSE(holder.state.state.getChildWithName("wavetable").isValid());
}

/** Byte equality that never hands an empty block's missing data to memcmp. */
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

TEST(SampleNodeForm, Base64IsMemoryBlocksOwnForm)
{
    juce::Random random(1234);
    // One character carries six bits, so one byte needs two characters and three bytes need four.
    // Sizes 0 to 39 bring up each possible remainder at the end of the text, and the empty block
    // too.
    for (int size = 0; size < 40; ++size)
    {
        juce::MemoryBlock block((size_t)size);
        random.fillBitsRandomly(block.getData(), block.getSize());
        const auto text = SampleNode::toBase64(block.getData(), block.getSize());
        EXPECT_EQ(text, block.toBase64Encoding()) << size;

        juce::MemoryBlock ours, theirs;
        // The same text goes through both decoders, so an error that the encoder and decoder here
        // had in common would still show.
        ASSERT_TRUE(SampleNode::fromBase64(text, ours));
        ASSERT_TRUE(theirs.fromBase64Encoding(text));
        EXPECT_TRUE(sameBytes(ours, theirs)) << size;
        EXPECT_TRUE(sameBytes(ours, block)) << size;
    }

    // Characters outside the set: those between '+' and 'z' count as 0, the others are skipped, as JUCE
    // reads them.
    for (const auto* odd : {"6.AB,-/:CD[`xyz",
                            "5.AB\xc3\xa9"
                            "CDE~FG",
                            "0.ABCD"})
    {
        // The bytes c3 a9 form a single character in UTF-8. The literal is split after them
        // because the C that follows would otherwise be read as another hex digit.
        const auto text = juce::String::fromUTF8(odd);
        juce::MemoryBlock ours, theirs;
        ASSERT_TRUE(SampleNode::fromBase64(text, ours)) << odd;
        ASSERT_TRUE(theirs.fromBase64Encoding(text));
        EXPECT_TRUE(sameBytes(ours, theirs)) << odd;
    }
    // Three bytes need four characters, and none follow the dot.
    EXPECT_FALSE(SampleNode::isWellFormed("3."));
    juce::MemoryBlock refused;
    // These lack a count or a dot, or have a count that is not made of plain digits, is far too
    // large or exceeds the text: "99.AB" claims 99 bytes, while two characters carry 12 bits.
    for (const auto* bad : {"", "ABCD", ".ABCD", "-1.ABCD", "1e3.ABCD", "99.AB", "12345678901234.AB"})
        EXPECT_FALSE(SampleNode::fromBase64(bad, refused)) << bad;
}
