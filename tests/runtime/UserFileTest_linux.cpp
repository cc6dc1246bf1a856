// The road by which the user's files are read on Linux: only regular files are opened, and a name that is no
// UTF-8 reads as text and finds its file again. The road by which they are replaced whole: a link stays a
// link, and a write that fails leaves the old file.

#include "runtime/UserFile.h"

#include "runtime/OutsideXml.h"
#include "support/Fifo.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

/** The names in the folder as the system has them, hidden ones included. */
std::set<std::string> entriesOf(const juce::File& folder)
{
    std::set<std::string> names;
    if (auto* listing = ::opendir(folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        ::closedir(listing);
    }
    return names;
}

/** What the file at the path (in the system's bytes) holds. */
std::string contentOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "(none)";
    std::string content;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) > 0;)
        content.append(buffer, (size_t)got);
    ::close(fd);
    return content;
}

/** Where a link leads as written in it, or empty for anything but a link. */
std::string linkText(const juce::File& file)
{
    char text[4096];
    const auto length = ::readlink(file.getFullPathName().toRawUTF8(), text, sizeof(text));
    return length > 0 ? std::string(text, (size_t)length) : std::string();
}

mode_t permissionsOf(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool makeLink(const std::string& leadsTo, const juce::File& link)
{
    return ::symlink(leadsTo.c_str(), link.getFullPathName().toRawUTF8()) == 0;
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

// A removal finds the file as a read does: under a name that is no UTF-8 too. A link goes and the file it
// leads to stays; a folder is never removed.
TEST(UserFile, RemovesTheFileAReadFinds)
{
    using Removal = UserFile::Removal;
    const auto folder = freshFolder("remove");
    const auto path = [&folder](const std::string& raw)
    { return folder.getFullPathName().toStdString() + "/" + raw; };
    const auto shown = [&folder](const char* utf8)
    { return folder.getChildFile(juce::CharPointer_UTF8(utf8)); };
    const auto isThere = [](const std::string& at)
    {
        struct stat info;
        return ::lstat(at.c_str(), &info) == 0;
    };

    ASSERT_TRUE(writeRawName(folder, "caf\xe9.preset", "<p/>"));
    ASSERT_EQ(::mkdir(path("Bass \xe9").c_str(), 0755), 0);
    ASSERT_TRUE(writeRawName(folder, "Bass \xe9/x.preset", "<p/>"));
    ASSERT_TRUE(writeRawName(folder, "target.preset", "<p/>"));
    ASSERT_TRUE(makeLink("target.preset", folder.getChildFile("link.preset")));
    ASSERT_EQ(::mkdir(path("folder.preset").c_str(), 0755), 0);
    ASSERT_TRUE(writeRawName(folder, "plain", "not a folder"));

    struct Case
    {
        juce::File file;
        Removal result;
        std::string gone, stays;
    };
    const Case cases[] = {
        {shown("caf\xc3\xa9.preset"), Removal::removed, path("caf\xe9.preset"), {}},
        {shown("Bass \xc3\xa9/x.preset"), Removal::removed, path("Bass \xe9/x.preset"), path("Bass \xe9")},
        {folder.getChildFile("link.preset"), Removal::removed, path("link.preset"), path("target.preset")},
        {folder.getChildFile("folder.preset"), Removal::failed, {}, path("folder.preset")},
        {shown("caf\xc3\xa9.preset"), Removal::nothingThere, {}, {}},
        {folder.getChildFile("plain/x.preset"), Removal::nothingThere, {}, path("plain")},
        {juce::File(), Removal::nothingThere, {}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFullPathName().toStdString());
        EXPECT_EQ(UserFile::remove(c.file), c.result);
        EXPECT_TRUE(c.gone.empty() || !isThere(c.gone)) << "still there";
        EXPECT_TRUE(c.stays.empty() || isThere(c.stays)) << "gone";
    }
}

// The file written is the one a link leads to, through relative links and chains of them, and a dangling
// link gets its file; the link itself, the file's permissions and the folders stay as they were.
TEST(UserFile, ReplacingAFileWholeKeepsItsLinksAndPermissions)
{
    const auto folder = freshFolder("replace");
    const auto dotfiles = folder.getChildFile("dotfiles");
    const auto links = folder.getChildFile("links");
    ASSERT_TRUE(dotfiles.createDirectory());
    ASSERT_TRUE(links.createDirectory());
    const auto dot = dotfiles.getFullPathName().toStdString();

    const auto existing = [&dot](const char* name, mode_t mode)
    {
        const auto path = dot + "/" + name;
        return juce::File(path).replaceWithText("old") && ::chmod(path.c_str(), mode) == 0;
    };
    ASSERT_TRUE(existing("plain", 0640) && existing("absolute", 0600) && existing("chained", 0664));
    ASSERT_TRUE(writeRawName(dotfiles, "caf\xe9", "old"));
    ASSERT_TRUE(makeLink(dot + "/absolute", links.getChildFile("absolute")));
    ASSERT_TRUE(makeLink("../dotfiles/chained", links.getChildFile("second")));
    ASSERT_TRUE(makeLink("second", links.getChildFile("chained")));
    ASSERT_TRUE(makeLink("../dotfiles/dangling", links.getChildFile("dangling")));
    const auto folderEntries = entriesOf(folder);
    const auto linkEntries = entriesOf(links);

    struct Case
    {
        juce::File written;
        std::string target; // the file that takes the bytes
        mode_t permissions; // 0: those of a new file
    };
    const Case cases[] = {
        {dotfiles.getChildFile("plain"), dot + "/plain", 0640},
        {links.getChildFile("absolute"), dot + "/absolute", 0600},
        {links.getChildFile("chained"), dot + "/chained", 0664},
        {links.getChildFile("dangling"), dot + "/dangling", 0},
        {dotfiles.getChildFile("new"), dot + "/new", 0},
        {dotfiles.getChildFile(UserFile::nameOfEntry("caf\xe9")), dot + "/caf\xe9", 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.written.getFullPathName().toStdString());
        const auto linkBefore = linkText(c.written);
        const std::string bytes = "new bytes for " + c.target;

        ASSERT_TRUE(UserFile::replaceWhole(c.written, bytes.data(), bytes.size()));
        EXPECT_EQ(contentOf(c.target), bytes);
        EXPECT_EQ(linkText(c.written), linkBefore) << "a link stays a link, leading where it did";
        if (c.permissions != 0)
            EXPECT_EQ(permissionsOf(c.target), c.permissions);
        else
            EXPECT_NE(permissionsOf(c.target) & 0600, 0u) << "a new file can be read and written";
    }

    EXPECT_EQ(entriesOf(folder), folderEntries);
    EXPECT_EQ(entriesOf(links), linkEntries) << "nothing is left beside the links";
    EXPECT_EQ(entriesOf(dotfiles),
              (std::set<std::string>{"absolute", "caf\xe9", "chained", "dangling", "new", "plain"}))
        << "nothing is left beside the files: no second file for a name that is no UTF-8";

    const std::string bytes = "x";
    EXPECT_FALSE(UserFile::replaceWhole(dotfiles, bytes.data(), bytes.size())) << "a folder is no file";
    EXPECT_FALSE(UserFile::replaceWhole(juce::File(), bytes.data(), bytes.size()));
    EXPECT_TRUE(dotfiles.isDirectory());

    // A name that is no UTF-8 cannot be removed through juce::File.
    ::unlink((dot + "/caf\xe9").c_str());
}

// A write that stops part way (here a size limit, as a full disk does) leaves the old file whole, or no file,
// and nothing beside it; the same write within the limit goes through.
TEST(UserFile, AWriteThatFailsPartWayLeavesTheOldFileOrNone)
{
    const auto folder = freshFolder("failing");
    const std::string bytes(64 * 1024, 'n');

    for (const rlim_t limit : {rlim_t(0), rlim_t(4096)})
    {
        SCOPED_TRACE(limit);
        const auto where = folder.getChildFile("limit-" + juce::String((int)limit));
        const auto elsewhere = where.getChildFile("elsewhere");
        ASSERT_TRUE(elsewhere.createDirectory());
        const auto old = where.getChildFile("old.settings");
        const auto linked = elsewhere.getChildFile("linked.settings");
        ASSERT_TRUE(old.replaceWithText("old") && linked.replaceWithText("old linked"));
        const auto link = where.getChildFile("link.settings");
        ASSERT_TRUE(makeLink(linked.getFullPathName().toStdString(), link));
        const auto missing = where.getChildFile("missing.settings");
        const auto whereEntries = entriesOf(where);
        const auto elsewhereEntries = entriesOf(elsewhere);

        {
            test_support::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isHeld());
            EXPECT_FALSE(UserFile::replaceWhole(old, bytes.data(), bytes.size()));
            EXPECT_FALSE(UserFile::replaceWhole(link, bytes.data(), bytes.size()));
            EXPECT_FALSE(UserFile::replaceWhole(missing, bytes.data(), bytes.size()));
        }

        EXPECT_EQ(old.loadFileAsString(), "old");
        EXPECT_EQ(linked.loadFileAsString(), "old linked");
        EXPECT_EQ(linkText(link), linked.getFullPathName().toStdString());
        EXPECT_FALSE(missing.exists());
        EXPECT_EQ(entriesOf(where), whereEntries) << "the unfinished file is removed";
        EXPECT_EQ(entriesOf(elsewhere), elsewhereEntries) << "the unfinished file is removed";

        test_support::FileSizeLimit roomEnough(1024 * 1024);
        ASSERT_TRUE(roomEnough.isHeld());
        EXPECT_TRUE(UserFile::replaceWhole(link, bytes.data(), bytes.size()));
        EXPECT_EQ(linked.getSize(), (juce::int64)bytes.size());
        EXPECT_EQ(linkText(link), linked.getFullPathName().toStdString());
    }
}

// A device or a FIFO where the file is, or where its link leads, is never written into, replaced or renamed
// over: it stays what it was, with the same device numbers, and the write says it failed.
TEST(UserFile, ADeviceOrAFifoIsNeverReplaced)
{
    const auto folder = freshFolder("special");
    const auto dot = folder.getFullPathName().toStdString();
    const auto nullDevice = makedev(1, 3);
    ASSERT_EQ(::mkfifo((dot + "/fifo").c_str(), 0600), 0);
    const bool deviceMade = ::mknod((dot + "/device").c_str(), S_IFCHR | 0600, nullDevice) == 0;
    ASSERT_TRUE(makeLink("fifo", folder.getChildFile("to-fifo")));
    ASSERT_TRUE(makeLink(dot + "/device", folder.getChildFile("to-device")));
    ASSERT_TRUE(makeLink("to-fifo", folder.getChildFile("chain-to-fifo")));
    const auto entries = entriesOf(folder);

    struct Case
    {
        const char* written;
        const char* target;
        bool device;
    };
    const Case cases[] = {{"fifo", "fifo", false},
                          {"to-fifo", "fifo", false},
                          {"chain-to-fifo", "fifo", false},
                          {"device", "device", true},
                          {"to-device", "device", true}};

    for (const auto& c : cases)
    {
        if (c.device && !deviceMade)
            continue;

        SCOPED_TRACE(c.written);
        const auto written = folder.getChildFile(c.written);
        const auto linkBefore = linkText(written);
        const std::string bytes = "settings";

        EXPECT_FALSE(UserFile::replaceWhole(written, bytes.data(), bytes.size()));

        struct stat info = {};
        ASSERT_EQ(::lstat((dot + "/" + c.target).c_str(), &info), 0);
        if (c.device)
        {
            EXPECT_TRUE(S_ISCHR(info.st_mode)) << std::oct << info.st_mode;
            EXPECT_EQ(info.st_rdev, nullDevice);
        }
        else
        {
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << std::oct << info.st_mode;
        }
        EXPECT_EQ(linkText(written), linkBefore) << "a link stays a link, leading where it did";
        EXPECT_EQ(entriesOf(folder), entries) << "nothing is left beside them";
    }

    if (!deviceMade)
        GTEST_SKIP() << "no device node could be made here (mknod needs root): only the FIFOs were tried";
}
