// The road by which the user's files are read: only regular files are opened, and a name that is no UTF-8
// reads as text and finds its file again.

#include "runtime/UserFile.h"

#include "runtime/OutsideXml.h"
#include "support/Fifo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using velkor::UserFile;

namespace
{
juce::File testFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("gorvanth-user-file-" + juce::String(::getpid()));
}

/** Removes the test's folders when the program ends. */
struct RemoveTestFolder
{
    ~RemoveTestFolder() { testFolder().deleteRecursively(); }
} removeTestFolder;

juce::File freshFolder(const char* name)
{
    auto folder = testFolder().getChildFile(name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** Writes the bytes into a file whose name is the raw bytes given, inside the folder. */
bool writeRawName(const juce::File& folder, const std::string& rawName, const std::string& content)
{
    const auto path = folder.getFullPathName().toStdString() + "/" + rawName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.data(), content.size()) == (ssize_t)content.size();
    return ::close(fd) == 0 && written;
}
} // namespace

TEST(UserFile, OnlyRegularFilesAreOpened)
{
    const auto folder = freshFolder("kinds");
    const auto regular = folder.getChildFile("a.preset");
    ASSERT_TRUE(regular.replaceWithText("<a x=\"1\"/>"));
    const auto link = folder.getChildFile("link.preset");
    ASSERT_TRUE(regular.createSymbolicLink(link, true));
    test_support::Fifo fifo(folder.getChildFile("fifo.preset"));
    ASSERT_TRUE(fifo.isMade());

    struct Case
    {
        juce::File file;
        bool readable;
    };
    const Case cases[] = {{regular, true},
                          {link, true},
                          {fifo.getFile(), false},
                          {folder, false},
                          {folder.getChildFile("missing.preset"), false},
                          {juce::File("/dev/zero"), false},
                          {juce::File(), false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFullPathName().toStdString());
        EXPECT_EQ(UserFile::isRegularFile(c.file), c.readable);
        juce::MemoryBlock data;
        EXPECT_EQ(UserFile::loadData(c.file, data), c.readable);
        EXPECT_EQ(UserFile::openForReading(c.file) != nullptr, c.readable);
        const auto xml = velkor::OutsideXml::parse(c.file);
        EXPECT_EQ(xml != nullptr, c.readable);
        if (xml != nullptr)
        {
            EXPECT_EQ(xml->getIntAttribute("x"), 1);
        }
    }
    EXPECT_FALSE(fifo.wasOpenedForReading());
}

TEST(UserFile, ReadsWholeFilesWithinTheirLimit)
{
    const auto folder = freshFolder("limits");
    const auto file = folder.getChildFile("ten.txt");
    ASSERT_TRUE(file.replaceWithText("0123456789"));

    juce::MemoryBlock data;
    EXPECT_FALSE(UserFile::loadData(file, data, 9));
    ASSERT_TRUE(UserFile::loadData(file, data, 10));
    EXPECT_EQ(data.toString(), "0123456789");

    auto stream = UserFile::openForReading(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getTotalLength(), 10);
    ASSERT_TRUE(stream->setPosition(7));
    EXPECT_EQ(stream->readEntireStreamAsString(), "789");
    EXPECT_TRUE(stream->isExhausted());

    // Text with a UTF-16 byte-order mark reads as juce::File::loadFileAsString reads it.
    const auto wide = folder.getChildFile("wide.txt");
    ASSERT_TRUE(wide.replaceWithText(juce::String(juce::CharPointer_UTF8("\xc3\xa9t\xc3\xa9")), true, true));
    juce::String text;
    ASSERT_TRUE(UserFile::loadText(wide, text));
    EXPECT_EQ(text, wide.loadFileAsString());
}

TEST(UserFile, NamesThatAreNoUtf8ReadAsTextAndFindTheirFile)
{
    struct Case
    {
        const char* raw;
        const char* shown; // UTF-8
    };
    const Case cases[] = {
        {"caf\xe9", "caf\xc3\xa9"},                     // Latin-1
        {"\xff\xfe", "\xc3\xbf\xc3\xbe"},               // bytes that never start UTF-8
        {"a\xc3", "a\xc3\x83"},                         // a sequence cut short
        {"\xed\xa0\x80x", "\xc3\xad\xc2\xa0\xc2\x80x"}, // a surrogate
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},               // overlong
        {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},   // valid UTF-8 stays as it is
        {"plain", "plain"},
    };

    const auto folder = freshFolder("names");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        const auto name = UserFile::nameOfEntry(c.raw);
        EXPECT_EQ(name, juce::String(juce::CharPointer_UTF8(c.shown)));

        // In a folder whose own name is no UTF-8 either.
        const std::string rawFolder = std::string("sub\xa7") + c.raw;
        ASSERT_EQ(::mkdir((folder.getFullPathName().toStdString() + "/" + rawFolder).c_str(), 0755), 0);
        const auto shownFolder = folder.getChildFile(UserFile::nameOfEntry(rawFolder.c_str()));
        ASSERT_TRUE(writeRawName(folder, rawFolder + "/" + c.raw + ".preset", "<p v=\"2\"/>"));

        const auto file = shownFolder.getChildFile(name + ".preset");
        EXPECT_EQ(UserFile::systemPath(file),
                  folder.getFullPathName().toStdString() + "/" + rawFolder + "/" + c.raw + ".preset");
        EXPECT_TRUE(UserFile::isRegularFile(file));
        const auto xml = velkor::OutsideXml::parse(file);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getIntAttribute("v"), 2);
    }

    EXPECT_FALSE(UserFile::isRegularFile(folder.getChildFile(juce::CharPointer_UTF8("caf\xc3\xa9-missing"))));
    EXPECT_TRUE(UserFile::nameOfEntry("").isEmpty());
}
