// The road by which the user's files are replaced whole on Windows: the new bytes go into a hidden file
// beside the old one, which then takes its place, keeping its attributes; a step that fails leaves the old
// file as it was and nothing beside it.
#include "runtime/UserFile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <windows.h>

using velkor::UserFile;

namespace
{
juce::File freshFolder(const char* name)
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile(juce::String("gorvanth-user-file-") + name, {}, false);
    folder.createDirectory();
    return folder;
}

/** The names in the folder, hidden ones included. */
std::set<juce::String> entriesOf(const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.insert(entry.getFileName());
    return names;
}

DWORD attributesOf(const juce::File& file)
{
    return ::GetFileAttributesW(file.getFullPathName().toWideCharPointer());
}

/** Another process's (or program's) handle on the file, opened with the sharing given. */
struct OpenElsewhere
{
    OpenElsewhere(const juce::File& file, DWORD sharing)
        : handle(::CreateFileW(file.getFullPathName().toWideCharPointer(), GENERIC_READ, sharing, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OpenElsewhere()
    {
        if (isOpen())
            ::CloseHandle(handle);
    }
    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }

    HANDLE handle;
};
} // namespace

TEST(UserFile, ReplacingAFileWholeLeavesNothingBeside)
{
    const auto folder = freshFolder("replace");
    const auto plain = folder.getChildFile("plain.settings");
    const auto hidden = folder.getChildFile("hidden.settings");
    ASSERT_TRUE(plain.replaceWithText("old") && hidden.replaceWithText("old hidden"));
    ASSERT_TRUE(::SetFileAttributesW(hidden.getFullPathName().toWideCharPointer(), FILE_ATTRIBUTE_HIDDEN));
    const auto missing = folder.getChildFile("new.settings");

    const std::string bytes(100 * 1000, 'n');
    for (const auto& file : {plain, hidden, missing})
    {
        SCOPED_TRACE(file.getFileName().toStdString());
        ASSERT_TRUE(UserFile::replaceWhole(file, bytes.data(), bytes.size()));
        EXPECT_EQ(file.getSize(), (juce::int64)bytes.size());
        EXPECT_EQ(UserFile::lastWriteError(), 0);
    }

    // (Windows' ReplaceFileW gives the file put in place the attributes of the one it replaces, so a hidden
    // one stays hidden; wine's does not.)
    EXPECT_EQ(attributesOf(plain) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the new bytes were written hidden";
    EXPECT_EQ(attributesOf(missing) & FILE_ATTRIBUTE_HIDDEN, 0u) << "a new file is not hidden";
    EXPECT_EQ(entriesOf(folder),
              (std::set<juce::String>{"plain.settings", "hidden.settings", "new.settings"}))
        << "nothing is left beside the files";

    // A folder is no file; a file is never made over one that is there.
    EXPECT_FALSE(UserFile::replaceWhole(folder, bytes.data(), bytes.size()));
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_FALSE(UserFile::makeWhole(plain, "x", 1));
    EXPECT_EQ(plain.getSize(), (juce::int64)bytes.size());
    folder.deleteRecursively();
}

// A file that cannot be replaced just then (another program holds it open without letting it be renamed
// over, as a virus scanner or another host may) or at all (read-only) fails the write when the new file
// would take its place: the old one stays whole and the new one is removed. Once it is free, the write goes
// through.
TEST(UserFile, AWriteThatFailsPartWayLeavesTheOldFileWholeAndNothingBeside)
{
    const auto folder = freshFolder("failing");
    const std::string bytes(64 * 1024, 'n');

    struct Case
    {
        const char* name;
        DWORD sharing; // of a handle held elsewhere meanwhile; 0 for none
        bool readOnly;
    };
    const Case cases[] = {
        {"held open, no sharing", 0, false},
        {"held open, shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"read-only", ~DWORD(0), true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.getChildFile("old.settings");
        ASSERT_TRUE(file.replaceWithText("old"));
        if (c.readOnly)
            ASSERT_TRUE(
                ::SetFileAttributesW(file.getFullPathName().toWideCharPointer(), FILE_ATTRIBUTE_READONLY));
        const auto before = entriesOf(folder);

        {
            std::unique_ptr<OpenElsewhere> other;
            if (!c.readOnly)
            {
                other = std::make_unique<OpenElsewhere>(file, c.sharing);
                ASSERT_TRUE(other->isOpen());
            }

            UserFile::forgetWriteError();
            EXPECT_FALSE(UserFile::replaceWhole(file, bytes.data(), bytes.size()));
            EXPECT_NE(UserFile::lastWriteError(), 0);
        }

        EXPECT_TRUE(file.loadFileAsString() == "old")
            << "the old file stays whole: " << file.getSize() << " bytes";
        EXPECT_EQ(entriesOf(folder), before) << "the unfinished file is removed";

        if (c.readOnly)
            ASSERT_TRUE(
                ::SetFileAttributesW(file.getFullPathName().toWideCharPointer(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_TRUE(UserFile::replaceWhole(file, bytes.data(), bytes.size()));
        EXPECT_EQ(file.getSize(), (juce::int64)bytes.size());
        EXPECT_EQ(entriesOf(folder), before);
        ASSERT_TRUE(file.deleteFile());
    }
    folder.deleteRecursively();
}
