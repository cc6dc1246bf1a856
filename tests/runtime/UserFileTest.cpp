/*
 * Checks reading through UserFile on real files in a temporary folder: the size limit, seeking in
 * a stream, and decoding of text.
 */
#include "runtime/UserFile.h"

#include <gtest/gtest.h>

using velkor::UserFile;

namespace
{
juce::File freshFolder(const char* name)
{
    // Picks a name not yet in use, so a folder left behind by a failed assertion, which returns
    // before the clean-up, does no harm.
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile(juce::String("gorvanth-user-file-") + name, {}, false);
    folder.createDirectory();
    return folder;
}
} // namespace

TEST(UserFile, ReadsWholeFilesWithinTheirLimit)
{
    const auto folder = freshFolder("limits");
    const auto file = folder.getChildFile("ten.txt");
    ASSERT_TRUE(file.replaceWithText("0123456789"));

    juce::MemoryBlock data;
    // The limit is inclusive: ten bytes are refused at 9 and read at 10.
    EXPECT_FALSE(UserFile::loadData(file, data, 9));
    ASSERT_TRUE(UserFile::loadData(file, data, 10));
    EXPECT_EQ(data.toString(), "0123456789");

    auto stream = UserFile::openForReading(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getTotalLength(), 10);
    // From position 7 of ten, three bytes remain, and reading them must leave the stream
    // exhausted.
    ASSERT_TRUE(stream->setPosition(7));
    EXPECT_EQ(stream->readEntireStreamAsString(), "789");
    EXPECT_TRUE(stream->isExhausted());

    // Text with a UTF-16 byte-order mark reads as juce::File::loadFileAsString reads it.
    const auto wide = folder.getChildFile("wide.txt");
    ASSERT_TRUE(wide.replaceWithText(juce::String(juce::CharPointer_UTF8("\xc3\xa9t\xc3\xa9")), true, true));
    juce::String text;
    ASSERT_TRUE(UserFile::loadText(wide, text));
    EXPECT_EQ(text, wide.loadFileAsString());

    folder.deleteRecursively();
}
