// The folder walk that every manager of a folder of files lists its menu with.

#include "PresetTestSupport.h"
#include "presets/FolderWalk.h"
#include "support/FileSizeLimit.h"
#include "support/SymbolicLink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace presets_test;
using velkor::FolderWalk;

namespace
{
void touch(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText("x")) << file.getFullPathName();
}

juce::StringArray namesOf(const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add(file.getFileName());
    return names;
}

int countFiles(const FolderWalk::Folder& listing)
{
    int count = listing.files.size();
    for (const auto& sub : listing.subFolders)
        count += countFiles(sub);
    return count;
}

class FolderWalkTest : public ::testing::Test
{
protected:
    juce::File root() const { return home.getFolder().getChildFile("Library"); }

    TemporaryHome home;
};
} // namespace

TEST_F(FolderWalkTest, ChoosesExtensionsIgnoringCaseInNaturalOrder)
{
    for (const auto* name : {"10.wav", "2.WAV", "1.aiff", ".hidden.wav", "notes.txt", "wav", "b.flac.txt"})
        touch(root().getChildFile(name));
    root().getChildFile("9 Folder").createDirectory();

    const FolderWalk audio(juce::StringArray{"wav", ".aiff"});
    EXPECT_EQ(namesOf(audio.listFiles(root())),
              juce::StringArray({".hidden.wav", "1.aiff", "2.WAV", "10.wav"}));

    const FolderWalk everything(juce::StringArray{});
    EXPECT_EQ(everything.listFiles(root()).size(), 7) << "every file, no folder";
}

TEST(FolderWalkSort, OrdersAsTheNaturalOrderOfTheFullPaths)
{
    // Each set against the natural order of the whole paths (case ignored): names with spaces in front,
    // numbers, case variants and letters beyond ASCII in one folder whose own name holds numbers and
    // spaces, and paths that share only part of a folder name or none below the root.
    const std::vector<std::vector<const char*>> sets{
        {"/tmp/Set 12/b10.preset", "/tmp/Set 12/b9.preset", "/tmp/Set 12/ a.preset", "/tmp/Set 12/a.preset",
         "/tmp/Set 12/A.preset", "/tmp/Set 12/\xc3\xa9t\xc3\xa9.preset", "/tmp/Set 12/_x.preset",
         "/tmp/Set 12/007.preset", "/tmp/Set 12/7.preset", "/tmp/Set 12/  7.preset", "/tmp/Set 12/b9"},
        {"/tmp/Set 12/x.preset", "/tmp/Set 2/y.preset", "/tmp/Set 12/x.preset2", "/tmp/Set /z", "/tmp/Set"},
        {"/a", "/b/c", "/ b", "/10", "/9/x"},
        {"/tmp/one"},
    };
    for (const auto& set : sets)
    {
        juce::Array<juce::File> files;
        for (const auto* path : set)
            files.add(juce::File(juce::CharPointer_UTF8(path)));
        auto expected = files;
        std::sort(expected.begin(), expected.end(),
                  [](const juce::File& a, const juce::File& b)
                  {
                      const auto order = a.getFullPathName().compareNatural(b.getFullPathName(), false);
                      return order != 0 ? order < 0 : a.getFullPathName().compare(b.getFullPathName()) < 0;
                  });

        FolderWalk::sortNaturally(files);
        EXPECT_EQ(files, expected) << set.front();
    }

    // Names that differ only in case (two files here) keep their places whichever the listing gave first,
    // so that a save, which makes the file's entry anew, moves no menu id.
    for (const auto& listed :
         std::vector<juce::StringArray>{{"my kick.preset", "My Kick.preset", "b.preset"},
                                        {"My Kick.preset", "b.preset", "my kick.preset"}})
    {
        juce::Array<juce::File> files;
        for (const auto& name : listed)
            files.add(juce::File("/tmp/Kicks").getChildFile(name));
        FolderWalk::sortNaturally(files);
        EXPECT_EQ(namesOf(files), juce::StringArray({"b.preset", "My Kick.preset", "my kick.preset"}))
            << listed.joinIntoString(", ");
    }
}

TEST_F(FolderWalkTest, EachRealFolderIsListedOnceAndDepthIsBounded)
{
    touch(root().getChildFile("A/in.preset"));
    touch(root().getChildFile("B/other.preset"));
    const auto a = root().getChildFile("A");
    ASSERT_TRUE(test_support::makeSymbolicLink(a, a.getChildFile("Self")));
    ASSERT_TRUE(test_support::makeSymbolicLink(root(), a.getChildFile("Up")));
    ASSERT_TRUE(test_support::makeSymbolicLink(root().getChildFile("B"), root().getChildFile("C")));

    auto deep = root().getChildFile("D");
    for (int level = 1; level < FolderWalk::maximumFolderDepth; ++level)
        deep = deep.getChildFile(juce::String(level));
    touch(deep.getChildFile("deepest.preset")); // maximumFolderDepth levels below the root
    touch(deep.getChildFile("more/too deep.preset"));

    const FolderWalk walk(juce::StringArray{"preset"});
    const auto listing = walk.walk(root());
    EXPECT_EQ(countFiles(listing), 3) << "links add nothing, the deepest level is listed, below it nothing";
    EXPECT_EQ(countFiles(walk.walk(root().getChildFile("Missing"))), 0);
}

// A link to "/" or to any folder above the root holds the walk's own tree and every file beside it: it is
// not entered (it made every new instance walk the whole system). A link to a folder elsewhere is listed.
TEST_F(FolderWalkTest, LinksAboveTheRootAreNotEnteredAndLinksElsewhereAreListed)
{
    touch(root().getChildFile("A/in.preset"));
    touch(home.getFolder().getChildFile("beside.preset")); // beside the root: reached only through a link up
    // A folder outside the home, and one beside it that only a link above the linked folder reaches.
    const auto outside = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("gorvanth-walk-" + juce::String(getpid()));
    outside.deleteRecursively();
    const auto elsewhere = outside.getChildFile("Elsewhere");
    touch(elsewhere.getChildFile("Deep/linked.preset"));
    touch(outside.getChildFile("Beside/beside.preset"));

    const auto link = [](const juce::File& target, const juce::File& at)
    { ASSERT_TRUE(test_support::makeSymbolicLink(target, at)); };
    link(juce::File("/"), root().getChildFile("System"));
    link(home.getFolder(), root().getChildFile("A/Home"));
    link(elsewhere, root().getChildFile("Linked"));
    link(outside, elsewhere.getChildFile("Deep/Up")); // above the linked folder, not above the root

    const FolderWalk walk(juce::StringArray{"preset"});
    const auto listing = walk.walk(root());
    juce::StringArray seen;
    const std::function<void(const FolderWalk::Folder&)> collect = [&](const FolderWalk::Folder& folder)
    {
        for (const auto& file : folder.files)
            seen.add(file.getRelativePathFrom(root()));
        for (const auto& sub : folder.subFolders)
            collect(sub);
    };
    collect(listing);
    EXPECT_EQ(seen, juce::StringArray({"A/in.preset", "Linked/Deep/linked.preset"}));

    juce::StringArray folders;
    for (const auto& sub : listing.subFolders)
        folders.add(sub.folder.getFileName());
    EXPECT_EQ(folders, juce::StringArray({"A", "Linked"}))
        << "a link not followed is no folder of the listing";
    outside.deleteRecursively();
}

TEST_F(FolderWalkTest, MenusNumberInWalkOrderTitleAndTick)
{
    touch(root().getChildFile("02 - Deep/b.preset"));
    touch(root().getChildFile("02 - Deep/a.preset"));
    touch(root().getChildFile("Plain - Old - Name/c.preset"));
    touch(root().getChildFile("top.preset"));
    root().getChildFile("Empty").createDirectory();

    std::map<int, juce::File> ids;
    FolderWalk::MenuOptions options;
    options.currentFile = root().getChildFile("02 - Deep/b.preset");
    options.folderTitle = FolderWalk::titleAfterPrefix;
    const auto menu =
        FolderWalk::buildMenu(FolderWalk(juce::StringArray{"preset"}).walk(root()), ids, options);

    juce::StringArray seen;
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (!item.isSeparator)
            seen.add(item.text + ":" + juce::String(item.itemID) + (item.isTicked ? "+" : ""));
    }
    EXPECT_EQ(seen, juce::StringArray({"Deep:0+", "a:1", "b:2", "Old - Name:0", "c:3", "top:4"}));
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[2], root().getChildFile("02 - Deep/b.preset"));
}

TEST_F(FolderWalkTest, ListedIdsFollowTheStoredPath)
{
    touch(root().getChildFile("one.preset"));
    touch(root().getChildFile("unlisted.preset"));
    const auto one = root().getChildFile("one.preset");
    const std::map<int, juce::File> ids{{1, root().getChildFile("gone.preset")}, {2, one}, {3, one}};

    const std::vector<std::pair<juce::String, int>> cases = {
        {one.getFullPathName(), 2},                                     // the lowest id of the file
        {root().getChildFile("unlisted.preset").getFullPathName(), -1}, // exists but is no entry
        {root().getChildFile("gone.preset").getFullPathName(), -1},     // listed but gone
        {"one.preset", -1},                                             // relative
        {"", -1},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FolderWalk::findListedId(ids, path), expected) << path;
}

TEST_F(FolderWalkTest, CheckedWritingCreatesFoldersAndReportsFailure)
{
    juce::XmlElement xml("Parameters");
    xml.setAttribute("a", 1);
    const auto nested = root().getChildFile("new/deeper/x.preset");
    EXPECT_TRUE(FolderWalk::writeXmlFile(xml, nested));
    EXPECT_TRUE(nested.loadFileAsString().contains("<Parameters a=\"1\"/>"));

    touch(root().getChildFile("file.txt"));
    EXPECT_FALSE(FolderWalk::writeXmlFile(xml, root().getChildFile("file.txt/x.preset")))
        << "parent is a file";
    EXPECT_FALSE(FolderWalk::writeXmlFile(xml, root().getChildFile("new"))) << "target is a folder";
    EXPECT_TRUE(root().getChildFile("new").isDirectory());
    EXPECT_FALSE(FolderWalk::writeXmlFile(xml, juce::File()));
}

// The write every manager of a folder saves through (sub-presets, sequences): over a link it writes the file
// the link leads to and keeps the link; a write that stops part way (a full disk; here a size limit) keeps
// the old file whole and leaves nothing beside it.
TEST_F(FolderWalkTest, WritingOverALinkKeepsItAndAFailedWriteKeepsTheOldFile)
{
    const auto kept = home.getFolder().getChildFile("dotfiles/Mine.sequence");
    touch(kept);
    const auto link = root().getChildFile("Linked.sequence");
    ASSERT_TRUE(root().createDirectory());
    ASSERT_TRUE(kept.createSymbolicLink(link, true));

    juce::XmlElement saved("Sequence");
    saved.setAttribute("notes", juce::String::repeatedString("n", 1000));
    ASSERT_TRUE(FolderWalk::writeXmlFile(saved, link));
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(link.getLinkedTarget(), kept);
    const auto text = kept.loadFileAsString();
    EXPECT_TRUE(text.contains(juce::String::repeatedString("n", 1000))) << text;

    juce::XmlElement longer("Sequence");
    longer.setAttribute("notes", juce::String::repeatedString("m", 2000));
    for (const rlim_t limit : {rlim_t(0), rlim_t(100)})
    {
        SCOPED_TRACE(limit);
        {
            test_support::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isHeld());
            EXPECT_FALSE(FolderWalk::writeXmlFile(longer, link));
        }
        EXPECT_TRUE(link.isSymbolicLink());
        EXPECT_EQ(kept.loadFileAsString(), text);
        EXPECT_EQ(namesOf(root().findChildFiles(juce::File::findFilesAndDirectories, false)),
                  juce::StringArray("Linked.sequence"));
        EXPECT_EQ(
            namesOf(kept.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false)),
            juce::StringArray("Mine.sequence"));
    }
}
