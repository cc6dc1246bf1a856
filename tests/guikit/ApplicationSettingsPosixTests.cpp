// The settings file among POSIX's kinds of files: file modes, symbolic links, FIFOs and device nodes, and
// files of another account.
#include "ApplicationSettingsFixture.h"
#include "GuikitTestSupport.h"

#include "guikit/ApplicationSettings.h"
#include "guikit/SettingsChanges.h"
#include "guikit/SettingsFolder.h"
#include "guikit/SettingsKeys.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using fenwood::ApplicationSettings;
using namespace settings_test;

namespace
{
/** Where the settings file leads as written in the link, or empty when it is no link. */
std::string linkText(const juce::File& file)
{
    char text[1024];
    const auto length = ::readlink(file.getFullPathName().toRawUTF8(), text, sizeof(text));
    return length > 0 ? std::string(text, (size_t)length) : std::string();
}
} // namespace

TEST_F(ApplicationSettingsTest, AWriteKeepsThePermissionsOfTheFileItReplaces)
{
    for (const mode_t mode : {0600, 0664})
    {
        SCOPED_TRACE(mode);
        settings.reset();
        settings = ApplicationSettings::getInstance();
        ASSERT_TRUE(file.replaceWithText("<Settings/>"));
        ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), mode), 0);

        settings->setFileName(file);
        settings->settingsTree.setProperty("value", (int)mode, nullptr);
        EXPECT_NE(textOf(file).find("value=\"" + std::to_string(mode) + "\""), std::string::npos)
            << textOf(file);

        struct stat written = {};
        ASSERT_EQ(::stat(file.getFullPathName().toRawUTF8(), &written), 0);
        EXPECT_EQ(written.st_mode & 07777, mode);
    }
}

// A settings file kept in a dotfiles folder and linked in, as a user's tool links it: every change is written
// to the file the link leads to, and the link stays.
TEST_F(ApplicationSettingsTest, ASettingsFileThatIsALinkStaysOneAndItsTargetTakesTheChanges)
{
    const auto kept = folder.getChildFile("dotfiles/Gorvanth.settings");
    ASSERT_TRUE(kept.getParentDirectory().createDirectory());
    ASSERT_TRUE(kept.replaceWithText("<Settings first=\"1\"/>"));
    const std::string leadsTo = "dotfiles/Gorvanth.settings";
    ASSERT_EQ(::symlink(leadsTo.c_str(), file.getFullPathName().toRawUTF8()), 0);

    settings->setFileName(file);
    EXPECT_EQ((int)settings->settingsTree["first"], 1);
    settings->settingsTree.setProperty("second", 2, nullptr);
    settings->settingsTree.getOrCreateChildWithName("oscilloscope", nullptr)
        .setProperty("shown", true, nullptr);

    EXPECT_EQ(linkText(file), leadsTo) << "the link stays a link";
    EXPECT_NE(textOf(kept).find("second=\"2\""), std::string::npos) << textOf(kept);
    EXPECT_NE(textOf(kept).find("<oscilloscope shown=\"1\"/>"), std::string::npos) << textOf(kept);
    EXPECT_NE(textOf(kept).find("first=\"1\""), std::string::npos) << textOf(kept);

    EXPECT_EQ(entryNames(),
              (std::set<juce::String>{"Gorvanth.settings", "dotfiles", "dotfiles/Gorvanth.settings"}))
        << "nothing is left beside the files";

    // The next process's settings read what was written, through the link.
    settings.reset();
    settings = ApplicationSettings::getInstance();
    settings->setFileName(file);
    EXPECT_EQ((int)settings->settingsTree["second"], 2);
}

// The linked file does not parse and the disk has no room for a copy of it: the link is not renamed in the
// copy's place (which would leave a plain file where the link was at the next write). Once there is room,
// the file is copied aside and the file the link leads to takes the settings.
TEST_F(ApplicationSettingsTest, ALinkedFileThatDoesNotParseStaysLinkedWhileNoCopyOfItCanBeWritten)
{
    const auto kept = folder.getChildFile("dotfiles/Gorvanth.settings");
    ASSERT_TRUE(kept.getParentDirectory().createDirectory());
    const std::string broken = "not xml {{" + std::string(8192, 'x');
    ASSERT_TRUE(kept.replaceWithText(broken));
    const std::string leadsTo = "dotfiles/Gorvanth.settings";
    ASSERT_EQ(::symlink(leadsTo.c_str(), file.getFullPathName().toRawUTF8()), 0);

    {
        // Room for the settings, not for a copy of the broken file.
        test_support::FileSizeLimit full(1024);
        ASSERT_TRUE(full.isHeld());
        settings->setFileName(file);
        settings->settingsTree.setProperty("value", 5, nullptr);
    }

    EXPECT_EQ(linkText(file), leadsTo) << "the link stays a link";
    EXPECT_TRUE(textOf(kept) == broken) << "the file it leads to is untouched";
    EXPECT_EQ(entryNames(),
              (std::set<juce::String>{"Gorvanth.settings", "dotfiles", "dotfiles/Gorvanth.settings"}));
    EXPECT_EQ((int)settings->settingsTree["value"], 5) << "the change holds in memory";
    EXPECT_FALSE(settings->isRetryPending());

    // Room again: the next change keeps the broken file aside, then writes through the link.
    settings->settingsTree.setProperty("value", 6, nullptr);

    EXPECT_EQ(linkText(file), leadsTo) << "the link stays a link";
    const auto copy = settings->getUnreadableCopyFile();
    EXPECT_FALSE(copy.isSymbolicLink());
    EXPECT_TRUE(textOf(copy) == broken) << "the copy holds the broken file";
    const auto stored = ApplicationSettings::readFile(kept);
    ASSERT_TRUE(stored.isValid()) << "the file the link leads to holds no settings";
    EXPECT_EQ((int)stored["value"], 6);
    EXPECT_EQ(entryNames(), (std::set<juce::String>{"Gorvanth.settings", "Gorvanth.settings.unreadable",
                                                    "dotfiles", "dotfiles/Gorvanth.settings"}));
}

// A settings file that leads to a device or a FIFO: neither is read, written or replaced by a regular file;
// the device keeps its numbers, and the settings hold for the session, as for a file this user cannot write.
TEST_F(ApplicationSettingsTest, ASettingsLinkToADeviceOrAFifoLeavesItAsItWasAndChangesHoldInMemory)
{
    const auto special = folder.getChildFile("special");
    ASSERT_TRUE(special.createDirectory());
    const auto nullDevice = makedev(1, 3);
    ASSERT_EQ(::mkfifo(special.getChildFile("fifo").getFullPathName().toRawUTF8(), 0600), 0);
    const bool deviceMade = ::mknod(special.getChildFile("device").getFullPathName().toRawUTF8(),
                                    S_IFCHR | 0600, nullDevice) == 0;

    for (const std::string kind : {"fifo", "device"})
    {
        if (kind == "device" && !deviceMade)
            continue;

        SCOPED_TRACE(kind);
        settings.reset();
        settings = ApplicationSettings::getInstance();
        file.deleteFile();
        const auto leadsTo = "special/" + kind;
        ASSERT_EQ(::symlink(leadsTo.c_str(), file.getFullPathName().toRawUTF8()), 0);

        settings->setFileName(file);
        settings->settingsTree.setProperty("value", 1, nullptr);
        settings->settingsTree.getOrCreateChildWithName("keyboard", nullptr)
            .setProperty("shown", true, nullptr);
        guikit_test::pumpMessagesFor(ApplicationSettings::retryIntervalMs * 2);

        EXPECT_EQ((int)settings->settingsTree["value"], 1);
        EXPECT_TRUE((bool)settings->settingsTree.getChildWithName("keyboard")["shown"]);
        EXPECT_FALSE(settings->isRetryPending()) << "waiting would not help";

        struct stat info = {};
        ASSERT_EQ(::lstat(special.getChildFile(kind).getFullPathName().toRawUTF8(), &info), 0);
        if (kind == "device")
        {
            EXPECT_TRUE(S_ISCHR(info.st_mode)) << std::oct << info.st_mode;
            EXPECT_EQ(info.st_rdev, nullDevice);
        }
        else
        {
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << std::oct << info.st_mode;
        }

        EXPECT_EQ(linkText(file), leadsTo) << "the link stays a link";

        std::set<juce::String> expected{"Gorvanth.settings", "special", "special/fifo"};
        if (deviceMade)
            expected.insert("special/device");
        EXPECT_EQ(entryNames(), expected) << "nothing is left beside them";
    }

    if (!deviceMade)
        GTEST_SKIP() << "no device node could be made here (mknod needs root): only the FIFO was tried";
}

// Files and folders this user cannot read or write. Root ignores file modes, so as root these tests run
// their part in a child process (this binary, with one of the disabled tests below) that gives up root for
// the user "nobody"; as any other user the child stays that user.
namespace
{
const char* const otherUserFileVariable = "GORVANTH_OTHER_USER_SETTINGS";

struct Account
{
    uid_t uid;
    gid_t gid;
};

std::optional<Account> accountWithoutRoot()
{
    if (::geteuid() != 0)
        return Account{::geteuid(), ::getegid()};

    if (const auto* entry = ::getpwnam("nobody"); entry != nullptr && entry->pw_uid != 0)
        return Account{entry->pw_uid, entry->pw_gid};

    return std::nullopt;
}

/** In the child: gives up root for good. */
bool becomeAccountWithoutRoot()
{
    const auto account = accountWithoutRoot();

    if (!account)
        return false;

    if (::geteuid() == 0)
    {
        // The child's home folder was made by root: handed over, so that the child can clear it at its end.
        (void)::chown(test_support::getTestHome().getFullPathName().toRawUTF8(), account->uid, account->gid);

        if (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 || ::setuid(account->uid) != 0)
            return false;
    }

    return ::geteuid() != 0 && ::getuid() != 0;
}

juce::File fileFromParent()
{
    return juce::File(juce::SystemStats::getEnvironmentVariable(otherUserFileVariable, {}));
}

mode_t modeOf(const juce::File& file)
{
    struct stat info = {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class SettingsOfAnotherUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        account = accountWithoutRoot();

        if (!account)
            GTEST_SKIP()
                << "running as root and there is no user \"nobody\" to run as; root ignores file modes";

        char pattern[] = "/tmp/gorvanth-settings-user-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = juce::File(pattern);
        ASSERT_EQ(::chmod(pattern, 0755), 0) << "the other user must reach the folder";

        folder = base.getChildFile("Gorvanth");
        ASSERT_TRUE(folder.createDirectory());
        handOver(folder);
        file = folder.getChildFile("Gorvanth.settings");
    }

    void TearDown() override
    {
        if (base == juce::File())
            return;

        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
        base.deleteRecursively();
    }

    /** Makes a file or folder the other user's own (nothing to do when that is this user). */
    void handOver(const juce::File& entry) const
    {
        ASSERT_EQ(::chown(entry.getFullPathName().toRawUTF8(), account->uid, account->gid), 0);
    }

    void writeFile(const juce::String& text, mode_t mode)
    {
        ASSERT_TRUE(file.replaceWithText(text));
        written = bytesOf(file);
        handOver(file);
        ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), mode), 0);
    }

    /** Runs SettingsOfAnotherUserChild.DISABLED_<name> in a child process as the other user, on the file. */
    void runAsThatUser(const juce::String& name)
    {
        ::setenv(otherUserFileVariable, file.getFullPathName().toRawUTF8(), 1);
        juce::ChildProcess child;
        const auto started = child.start(juce::StringArray{
            juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_also_run_disabled_tests", "--gtest_filter=SettingsOfAnotherUserChild.DISABLED_" + name});
        ::unsetenv(otherUserFileVariable);
        ASSERT_TRUE(started);
        const auto output = child.readAllProcessOutput();
        ASSERT_EQ(child.getExitCode(), 0u) << output;
        ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;
    }

    /** The file holds what was written into it, and nothing but expected entries are beside it. */
    void expectLeftAsItWas(mode_t mode, const juce::Array<juce::File>& allowed)
    {
        ASSERT_TRUE(file.existsAsFile()) << "the user's file is gone from its place";
        EXPECT_EQ(modeOf(file), mode);
        ::chmod(file.getFullPathName().toRawUTF8(), 0600); // to read it back when this user is not root
        EXPECT_EQ(textOf(file), std::string(static_cast<const char*>(written.getData()), written.getSize()));

        for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        {
            EXPECT_TRUE(entry == file || allowed.contains(entry)) << entry.getFullPathName();
        }

        // The child made the lock file, as the other user.
        struct stat lockInfo = {};
        if (allowed.contains(lockFile()))
        {
            ASSERT_EQ(::stat(lockFile().getFullPathName().toRawUTF8(), &lockInfo), 0);
            EXPECT_EQ(lockInfo.st_uid, account->uid);
        }
    }

    juce::File lockFile() const { return file.getSiblingFile(file.getFileName() + ".lock"); }

    std::optional<Account> account;
    juce::File base, folder, file;
    juce::MemoryBlock written;
};

const juce::String storedSettings = R"(<Settings stored="7"><last-size width="900" height="700"/>)"
                                    R"(<keyboard show-keyboard="1"/></Settings>)";
} // namespace

TEST_F(SettingsOfAnotherUser, AFileThisUserCannotWriteIsReadAndLeftAsItIs)
{
    writeFile(storedSettings, 0444);
    ASSERT_NO_FATAL_FAILURE(runAsThatUser("ReadsAndChangesAFileItCannotWrite"));
    expectLeftAsItWas(0444, {lockFile()});
}

TEST(SettingsOfAnotherUserChild, DISABLED_ReadsAndChangesAFileItCannotWrite)
{
    ASSERT_TRUE(becomeAccountWithoutRoot());
    auto settings = ApplicationSettings::getInstance();
    settings->setFileName(fileFromParent());
    EXPECT_EQ((int)settings->settingsTree["stored"], 7);

    // The change holds for the session; nothing waits to be retried.
    settings->settingsTree.setProperty("stored", 8, nullptr);
    guikit_test::pumpMessagesFor(ApplicationSettings::retryIntervalMs * 2);
    EXPECT_EQ((int)settings->settingsTree["stored"], 8);
    EXPECT_FALSE(settings->isRetryPending());
}

TEST_F(SettingsOfAnotherUser, InAFolderThisUserCannotWriteTheSettingsAreReadAllTheSame)
{
    writeFile(storedSettings, 0644);
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
    ASSERT_NO_FATAL_FAILURE(runAsThatUser("ReadsFromAFolderItCannotWrite"));
    EXPECT_FALSE(lockFile().exists());
    expectLeftAsItWas(0644, {});
}

TEST(SettingsOfAnotherUserChild, DISABLED_ReadsFromAFolderItCannotWrite)
{
    namespace keys = fenwood::settings_keys;
    ASSERT_TRUE(becomeAccountWithoutRoot());
    auto settings = ApplicationSettings::getInstance();
    settings->setFileName(fileFromParent());
    EXPECT_FALSE(settings->isRetryPending())
        << "no lock file can be made there: waiting for one does not help";

    auto size = settings->settingsTree.getChildWithName(keys::lastSizeNode);
    EXPECT_EQ((int)size[keys::widthKey], 900);
    EXPECT_EQ((int)size[keys::heightKey], 700);
    EXPECT_TRUE((bool)settings->settingsTree.getChildWithName(keys::keyboardNode)[keys::showKeyboardKey]);

    size.setProperty(keys::widthKey, 1000, nullptr);
    guikit_test::pumpMessagesFor(ApplicationSettings::retryIntervalMs * 2);
    EXPECT_EQ((int)size[keys::widthKey], 1000);
    EXPECT_FALSE(settings->isRetryPending());
}

TEST_F(SettingsOfAnotherUser, AFileThisUserCannotReadStaysWhereItIs)
{
    // Neither readable nor writable, and writable only.
    for (const mode_t mode : {0000, 0200})
    {
        SCOPED_TRACE(mode);
        writeFile(storedSettings, mode);
        ASSERT_NO_FATAL_FAILURE(runAsThatUser("ChangesAFileItCannotRead"));
        expectLeftAsItWas(mode, {lockFile()});
    }
}

TEST(SettingsOfAnotherUserChild, DISABLED_ChangesAFileItCannotRead)
{
    ASSERT_TRUE(becomeAccountWithoutRoot());
    auto settings = ApplicationSettings::getInstance();
    settings->setFileName(fileFromParent());
    EXPECT_EQ(settings->settingsTree.getNumProperties(), 0);
    EXPECT_EQ(settings->settingsTree.getNumChildren(), 0);

    settings->settingsTree.setProperty("value", 2, nullptr);
    guikit_test::pumpMessagesFor(ApplicationSettings::retryIntervalMs * 2);
    EXPECT_EQ((int)settings->settingsTree["value"], 2);
    EXPECT_FALSE(settings->isRetryPending());
}
