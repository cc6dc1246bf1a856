/*
 * Checks that a shared settings object keeps its ValueTree and an XML file in step, also while
 * other processes read and write that file. The ApplicationSettingsTest cases take the whole path:
 * setFileName reads the file into settingsTree, a change to the tree is written back under a lock
 * file, and a read or write that misses the lock stays pending until pumped messages let a retry
 * through. The SettingsChanges cases need no files: a listener records changes to one tree,
 * applyTo lays them over another that stands for the file, and syncTree brings the result back.
 * Tests with a pending retry must pump messages before they look at its outcome.
 */
#include "ApplicationSettingsFixture.h"
#include "GuikitTestSupport.h"

#include "guikit/ApplicationSettings.h"
#include "guikit/SettingsChanges.h"
#include "guikit/SettingsFolder.h"
#include "guikit/SettingsKeys.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <optional>
#include <set>

using fenwood::ApplicationSettings;
using namespace settings_test;

TEST(SettingsFolder, LivesBelowTheUsersApplicationDataFolder)
{
    // The expected path is built from HOME when the test runs, so no user's folder is fixed here.
    // The .config part is the usual place on Linux.
    const auto home = juce::File(juce::SystemStats::getEnvironmentVariable("HOME", {}));
    EXPECT_EQ(fenwood::getSettingsFolder(), home.getChildFile(".config/Velkor/Gorvanth"));
}

TEST_F(ApplicationSettingsTest, OneObjectPerProcessWhileAnyoneHoldsIt)
{
    // The pointers are compared, not the contents: two objects with equal trees would still fail,
    // as changes to one would not show in the other.
    auto second = ApplicationSettings::getInstance();
    EXPECT_EQ(second.get(), settings.get());

    settings->settingsTree.setProperty("shared", 1, nullptr);
    EXPECT_EQ((int)second->settingsTree["shared"], 1);

    // A weak pointer does not own the object, so it expires only if second and settings were the
    // last owners. A strong reference kept inside getInstance would make the check fail.
    std::weak_ptr<ApplicationSettings> watch = settings;
    second.reset();
    settings.reset();
    EXPECT_TRUE(watch.expired());

    // No file was named, so "shared" lived in memory only. Its absence shows that the next call
    // built a new object and did not hand out kept state.
    settings = ApplicationSettings::getInstance();
    EXPECT_FALSE(settings->settingsTree.hasProperty("shared"));
}

TEST_F(ApplicationSettingsTest, WritesTheTreeAsCrLfXmlEndedByOneZeroByte)
{
    // The file is named first, so the changes that follow have somewhere to go. No messages are
    // pumped before the file is read back, so the writing has to happen while the tree is being
    // changed.
    settings->setFileName(file);
    settings->settingsTree.setProperty("default-port", 9000, nullptr);
    auto mappings = settings->settingsTree.getOrCreateChildWithName("mappings", nullptr);
    juce::ValueTree mapping("mapping");
    // Both properties are set before the mapping joins the tree, so they raise no notices there;
    // the append is the single change the settings see for it.
    mapping.setProperty("cc", 7, nullptr);
    mapping.setProperty("parameter", "master_volume", nullptr);
    mappings.appendChild(mapping, nullptr);

    const auto text = textOf(file);
    ASSERT_FALSE(text.empty());

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    EXPECT_EQ(text.compare(0, declaration.size(), declaration), 0) << text;

    // A std::string holds a zero like any other character, so back() can see it. With find giving
    // the first zero, a match with the last index rules out a second one.
    EXPECT_EQ(text.back(), '\0');
    EXPECT_EQ(text.find('\0'), text.size() - 1) << "exactly one zero byte, at the end";

    // Each line feed must follow a carriage return. The test for i > 0 keeps the look back inside
    // the text when the very first byte is a line feed, and ASSERT stops at the first bad line
    // instead of reporting them all.
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    }

    // Attributes must come out in the order the properties were set, cc before parameter, so the
    // two positions are compared and not just found.
    const auto cc = text.find("cc=\"7\"");
    const auto parameter = text.find("parameter=\"master_volume\"");
    ASSERT_NE(cc, std::string::npos);
    ASSERT_NE(parameter, std::string::npos);
    EXPECT_LT(cc, parameter);
    // The closing bracket is part of the text looked for, so the root must carry default-port and
    // no further attribute.
    EXPECT_NE(text.find("<Settings default-port=\"9000\">"), std::string::npos) << text;

    // The checksum is that of the bytes in the file, not of the tree, which lets a later load tell
    // whether the file is still the one last written.
    EXPECT_EQ(settings->getLastChecksum(), juce::MD5(bytesOf(file)).toHexString());

    // The file is replaced whole: nothing else is left beside it but the lock file.
    auto entries = folder.findChildFiles(juce::File::findFiles, false);
    // A temporary file left over from the replacement would turn up here as an entry that is
    // neither the settings file nor the lock file.
    for (auto& entry : entries)
    {
        EXPECT_TRUE(entry == file || entry == lockFile()) << entry.getFullPathName();
    }
}

TEST_F(ApplicationSettingsTest, ReadsAFileWhateverItsRootIsCalledAndWithoutTheZeroByte)
{
    // This text differs from what the class writes in several ways at once: another root name,
    // bare line feeds, no encoding in the declaration and no zero byte.
    const juce::String stored = "<?xml version=\"1.0\"?>\n<Other renderer=\"2\"><mappings><mapping cc=\"3\" "
                                "parameter=\"a\"/></mappings></Other>\n";
    ASSERT_TRUE(file.replaceWithText(stored));
    const auto before = bytesOf(file);

    TreeChangeCounter counter;
    // Registered before the file is named, so that the message sent for this first read is not
    // missed.
    settings->addChangeListener(&counter);
    settings->setFileName(file);

    // The root keeps its own type although the file calls it Other: the file's properties and
    // children are taken over, its root name is not.
    EXPECT_EQ(settings->settingsTree.getType().toString(), "Settings");
    EXPECT_EQ((int)settings->settingsTree["renderer"], 2);
    EXPECT_EQ((int)settings->settingsTree.getChildWithName("mappings").getChild(0)["cc"], 3);

    // Copying the file into the tree does not write the file back.
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(settings->getLastChecksum(), juce::MD5(before).toHexString());

    // Change messages are delivered by the message loop, not during setFileName, so the count can
    // rise only while messages are pumped.
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return counter.changeMessages > 0; }));
    settings->removeChangeListener(&counter);
}

TEST_F(ApplicationSettingsTest, LoadsOnlyWhenTheFileChangedSinceItWasLastReadOrWritten)
{
    settings->setFileName(file);
    settings->settingsTree.setProperty("keyboard", true, nullptr);

    // The counter joins after the first change, so both counts start at zero and speak only of
    // what load does.
    TreeChangeCounter counter;
    settings->settingsTree.addListener(&counter);
    settings->addChangeListener(&counter);

    // The file still holds what this object wrote, so load has to leave the tree alone and tell
    // nobody. The short pump gives a queued message time to arrive; without it the count of
    // messages would be zero whatever load did.
    settings->load();
    guikit_test::pumpMessagesFor(20);
    EXPECT_EQ(counter.treeChanges, 0);
    EXPECT_EQ(counter.changeMessages, 0);

    // Another process rewrites the file.
    ASSERT_TRUE(file.replaceWithText("<Settings keyboard=\"0\" osc=\"1\"/>"));
    // Tree notices come while load runs and can be checked at once, whereas the change message
    // needs the loop. Two properties differ, keyboard and osc, yet the wait is for one message,
    // not one per property.
    settings->load();
    EXPECT_GT(counter.treeChanges, 0);
    EXPECT_FALSE((bool)settings->settingsTree["keyboard"]);
    EXPECT_TRUE((bool)settings->settingsTree["osc"]);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return counter.changeMessages == 1; }));

    // The tree and the broadcaster hold plain pointers to their listeners, so the counter must be
    // taken off both before it goes out of scope.
    settings->settingsTree.removeListener(&counter);
    settings->removeChangeListener(&counter);
}

TEST_F(ApplicationSettingsTest, SettingTheSameFileAgainDoesNotReload)
{
    ASSERT_TRUE(file.replaceWithText("<Settings value=\"1\"/>"));
    settings->setFileName(file);
    ASSERT_EQ((int)settings->settingsTree["value"], 1);

    // The disk now says 2 while memory says 1. Naming the same file again must not count as a
    // request to read it, so memory stays at 1.
    ASSERT_TRUE(file.replaceWithText("<Settings value=\"2\"/>"));
    settings->setFileName(file);
    EXPECT_EQ((int)settings->settingsTree["value"], 1);
}

TEST_F(ApplicationSettingsTest, KeepsACopyOfAFileThatCannotBeRead)
{
    // A file cut short and one that is no XML at all.
    for (const juce::String broken : {"<Settings value=\"1\"><mappings><mapping cc=\"3\"", "not xml {{"})
    {
        // Each content gets a new object, which starts with an empty tree and no file. The copy
        // from the round before is deleted, so the check that a copy exists speaks of this round
        // alone.
        SCOPED_TRACE(broken);
        settings.reset();
        settings = ApplicationSettings::getInstance();
        file.getSiblingFile(file.getFileName() + ".unreadable").deleteFile();
        ASSERT_TRUE(file.replaceWithText(broken));

        settings->setFileName(file);
        // Nothing is taken from a file that does not parse as a whole: the cut-short text does
        // contain value="1", but the tree must stay empty.
        EXPECT_EQ(settings->settingsTree.getNumProperties(), 0);
        EXPECT_EQ(settings->settingsTree.getNumChildren(), 0);

        const auto copy = settings->getUnreadableCopyFile();
        ASSERT_TRUE(copy.existsAsFile());
        EXPECT_EQ(copy.loadFileAsString(), broken);

        // The next change writes a good file; the copy stays.
        settings->settingsTree.setProperty("value", 5, nullptr);
        // The write must leave well-formed XML in place of the broken text. Reading the copy once
        // more shows that this write did not put the new content over it.
        EXPECT_NE(juce::parseXML(file.loadFileAsString()), nullptr);
        EXPECT_EQ(copy.loadFileAsString(), broken);
    }
}

TEST_F(ApplicationSettingsTest, AFileThatDoesNotParseIsCopiedAsideOnceForAGivenContent)
{
    // Collects the contents of the copies, not their names. A multiset keeps equal entries apart,
    // so a second copy of the same text shows up as two entries and fails the comparison.
    const auto copies = [&]
    {
        std::multiset<std::string> held;
        for (const auto& copy : folder.findChildFiles(juce::File::findFiles, false, "*.unreadable"))
            held.insert(textOf(copy));
        return held;
    };
    const std::string junk = "not xml {{", cutShort = "<Settings value=\"1\"><mappings><mapping cc=\"3\"";

    // Every process that loads the broken file finds the copy made first, and so does the write that reads
    // the file again before replacing it.
    ASSERT_TRUE(file.replaceWithText(junk));
    // Each round stands for a process of its own: the new object remembers nothing of the one
    // before, so only the copy on disk can tell it that this content was already kept.
    for (int process = 0; process < 3; ++process)
    {
        settings.reset();
        settings = ApplicationSettings::getInstance();
        settings->setFileName(file);
    }
    EXPECT_EQ(copies(), std::multiset<std::string>{junk});

    settings->settingsTree.setProperty("value", 5, nullptr);
    EXPECT_NE(juce::parseXML(file.loadFileAsString()), nullptr) << "the write replaced the broken file";
    EXPECT_EQ(copies(), std::multiset<std::string>{junk});

    // Another broken content gets a copy of its own; one already kept does not.
    for (const auto& broken : {cutShort, junk, cutShort})
    {
        // Traced through: cutShort is new and makes the second copy, junk matches the copy made at
        // the start, and the last cutShort matches the second. Three loads therefore end with two
        // copies.
        ASSERT_TRUE(file.replaceWithText(broken));
        settings.reset();
        settings = ApplicationSettings::getInstance();
        settings->setFileName(file);
    }
    EXPECT_EQ(copies(), (std::multiset<std::string>{junk, cutShort}));
}

TEST_F(ApplicationSettingsTest, WithoutAFileChangesStayInMemory)
{
    // Without a file there is nothing to write, so a change must neither produce a checksum nor
    // start a retry that could not end.
    settings->settingsTree.setProperty("value", 1, nullptr);
    EXPECT_EQ((int)settings->settingsTree["value"], 1);
    EXPECT_TRUE(settings->getLastChecksum().isEmpty());
    EXPECT_FALSE(settings->isRetryPending());
}

TEST_F(ApplicationSettingsTest, ASaveSkippedWhileAnotherProcessHoldsTheLockIsRetried)
{
    // Puts value="1" on disk as a known starting point, so that the old and the new content can be
    // told apart while the lock is held.
    settings->setFileName(file);
    settings->settingsTree.setProperty("value", 1, nullptr);
    ASSERT_NE(textOf(file).find("value=\"1\""), std::string::npos);

    // A second process really holds the lock. This is asserted first because the waiting times
    // below would mean nothing without it.
    guikit_test::LockHoldingProcess other(lockFile());
    ASSERT_TRUE(other.holdsLock());

    // The change itself blocks while its write waits for the lock, so timing the setter times the
    // wait. Subtracting unsigned counters stays right even if the millisecond counter wraps in
    // between.
    const auto started = juce::Time::getMillisecondCounter();
    settings->settingsTree.setProperty("value", 2, nullptr);
    const auto waited = juce::Time::getMillisecondCounter() - started;

    // The lower bound shows that the write waited out its timeout instead of giving up at once; 50
    // ms are allowed for inexact timing.
    EXPECT_GE(waited, (juce::uint32)ApplicationSettings::saveTimeoutMs - 50);
    EXPECT_NE(textOf(file).find("value=\"1\""), std::string::npos) << "written while the lock was held";
    EXPECT_TRUE(settings->isRetryPending());

    // Still held: the retry keeps waiting without touching the file, and further changes join it
    // without holding up the message thread again.
    guikit_test::pumpMessagesFor(ApplicationSettings::retryIntervalMs * 2);
    EXPECT_NE(textOf(file).find("value=\"1\""), std::string::npos);

    // With a retry already pending, a change must come back before the timeout is used up. The
    // bound is the same as for the first change, but from the other side: that one had to take at
    // least this long, this one less.
    const auto again = juce::Time::getMillisecondCounter();
    settings->settingsTree.setProperty("other", 3, nullptr);
    EXPECT_LT(juce::Time::getMillisecondCounter() - again,
              (juce::uint32)ApplicationSettings::saveTimeoutMs - 50);

    // Once the lock is free, the retry has to write both changes, value="2" that timed out and
    // other="3" that joined it later. It runs from the message loop, hence the pumping.
    other.release();
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !settings->isRetryPending(); }));
    EXPECT_NE(textOf(file).find("value=\"2\""), std::string::npos);
    EXPECT_NE(textOf(file).find("other=\"3\""), std::string::npos);
}

TEST_F(ApplicationSettingsTest, ALoadThatMissedTheLockIsRetriedBeforeAnythingIsWritten)
{
    ASSERT_TRUE(file.replaceWithText("<Settings stored=\"7\"/>"));

    {
        // The holder lives only in this block, so the lock is free again when messages are pumped
        // after it and the retry can get through.
        guikit_test::LockHoldingProcess other(lockFile());
        ASSERT_TRUE(other.holdsLock());

        // The call returns without the file's content and leaves the read owed: "stored" is not in
        // the tree yet, and the pending retry is the sign of it.
        settings->setFileName(file);
        EXPECT_FALSE(settings->settingsTree.hasProperty("stored"));
        EXPECT_TRUE(settings->isRetryPending());

        // A change made meanwhile must not overwrite what the other process stored.
        settings->settingsTree.setProperty("early", 1, nullptr);
        // The text is compared whole, so even writing the same settings again in another layout
        // would be noticed.
        EXPECT_EQ(file.loadFileAsString(), "<Settings stored=\"7\"/>");
    }

    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !settings->isRetryPending(); }));
    EXPECT_EQ((int)settings->settingsTree["stored"], 7);
    EXPECT_NE(textOf(file).find("stored=\"7\""), std::string::npos);

    // The change made while the read was owed is kept, and written once the file was read.
    EXPECT_EQ((int)settings->settingsTree["early"], 1);
    EXPECT_NE(textOf(file).find("early=\"1\""), std::string::npos);
}

// A controller learned while another process holds the lock over the first read: its mapping is added to
// those the file stores, which stay, in the file and in memory.
TEST_F(ApplicationSettingsTest, AMappingLearnedBeforeTheFirstReadIsAddedToThoseStored)
{
    ASSERT_TRUE(file.replaceWithText(
        R"(<Settings><mappings><mapping cc="21" parameter="gain"/></mappings></Settings>)"));

    {
        guikit_test::LockHoldingProcess other(lockFile());
        ASSERT_TRUE(other.holdsLock());
        // The read misses the lock, so the mapping is appended to a new "mappings" node made in
        // memory. The retry then has two lists to join, this one and the file's.
        settings->setFileName(file);
        ASSERT_TRUE(settings->isRetryPending());
        settings->settingsTree.getOrCreateChildWithName("mappings", nullptr)
            .appendChild(mappingNode(22, "cutoff"), nullptr);
    }

    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !settings->isRetryPending(); }));
    const auto stored = juce::ValueTree::fromXml(file.loadFileAsString());
    ASSERT_TRUE(stored.isValid()) << textOf(file);
    // isEquivalentTo compares children in order, so this also fixes the order of the joined list:
    // stored entries first, the one learned here after them.
    const auto expected = juce::ValueTree::fromXml(
        R"(<Settings><mappings><mapping cc="21" parameter="gain"/><mapping cc="22" parameter="cutoff"/></mappings></Settings>)");
    EXPECT_TRUE(stored.isEquivalentTo(expected)) << textOf(file);
    EXPECT_TRUE(settings->settingsTree.isEquivalentTo(expected)) << settings->settingsTree.toXmlString();
}

namespace
{
// Carries the path of the settings file to the child process, which gtest starts with nothing but
// its own flags.
const char* const otherProcessFileVariable = "GORVANTH_OTHER_PROCESS_SETTINGS";

// Returns a handle to the node inside the settings' own tree, so setting a property on it changes
// the settings. The first use of a type adds the node, which is a change in itself.
juce::ValueTree node(ApplicationSettings& settings, const juce::Identifier& type)
{
    return settings.settingsTree.getOrCreateChildWithName(type, nullptr);
}

// Appends without looking for an entry with the same cc, so calling it twice gives two entries,
// and the order of the calls is the order in the list.
void addMapping(ApplicationSettings& settings, int cc, const juce::String& parameter)
{
    node(settings, "mappings").appendChild(mappingNode(cc, parameter), nullptr);
}
} // namespace

// Not a test of its own: the other process of the test below, started as this binary with this test alone.
TEST(ApplicationSettingsOtherProcess, DISABLED_ChangesTheSharedFile)
{
    // Empty when this test is run without its parent; the assertion then stops it before a
    // settings object is made.
    const auto path = juce::SystemStats::getEnvironmentVariable(otherProcessFileVariable, {});
    ASSERT_TRUE(path.isNotEmpty());

    namespace keys = fenwood::settings_keys;
    auto settings = ApplicationSettings::getInstance();
    settings->setFileName(juce::File(path));
    // This process has added no mappings yet, so the node can only come from the file. Without a
    // finished read the changes below would not start from what the parent stored.
    ASSERT_TRUE(settings->settingsTree.getChildWithName("mappings").isValid()) << "the file was not read";

    // Each change plays a part in the parent's table: the renderer goes from 1 to 0 and the
    // keyboard from false to true, both over values the parent had already written. The port is
    // new, and the parent sets it again afterwards.
    node(*settings, keys::guiNode).setProperty(keys::rendererKey, 0, nullptr);
    node(*settings, keys::keyboardNode).setProperty(keys::showKeyboardKey, true, nullptr);
    node(*settings, keys::oscNode).setProperty(keys::defaultPortKey, 9001, nullptr);
    addMapping(*settings, 7, "master_volume");
}

TEST_F(ApplicationSettingsTest, WhatAnotherProcessWroteSurvivesTheNextWriteHereUnlessChangedHereSince)
{
    namespace keys = fenwood::settings_keys;
    settings->setFileName(file);
    // These values reach the file before the other process starts. They are no longer changes
    // waiting to be written, so the other process may replace them: renderer 1 and the hidden
    // keyboard are expected to lose.
    node(*settings, keys::tooltipsNode).setProperty(keys::showTooltipsKey, true, nullptr);
    node(*settings, keys::guiNode).setProperty(keys::rendererKey, 1, nullptr);
    node(*settings, keys::keyboardNode).setProperty(keys::showKeyboardKey, false, nullptr);
    addMapping(*settings, 3, "p3_drive");

    // Another host process reads the file, changes settings and writes it.
    test_support::setEnvironmentVariable(otherProcessFileVariable, file.getFullPathName());
    juce::ChildProcess other;
    const auto started = other.start(
        juce::StringArray{juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                          "--gtest_also_run_disabled_tests",
                          "--gtest_filter=ApplicationSettingsOtherProcess.DISABLED_ChangesTheSharedFile"});
    // The child got its copy of the environment when it started, so the variable can go now. It is
    // cleared before the assertion, as a failure would otherwise leave it set for later tests.
    test_support::setEnvironmentVariable(otherProcessFileVariable, {});
    ASSERT_TRUE(started);
    // Reads until the child has ended, so the exit code asked for next is final and a child with
    // much output is not held up by a full pipe.
    const auto output = other.readAllProcessOutput();
    ASSERT_EQ(other.getExitCode(), 0u) << output;
    // gtest also exits with 0 when a filter matches no test, so the exit code alone does not show
    // that the child changed the file; its port number in the file does.
    ASSERT_NE(textOf(file).find("9001"), std::string::npos) << textOf(file);

    // This process toggles the tool tips and sets the port the other one set too.
    node(*settings, keys::tooltipsNode).setProperty(keys::showTooltipsKey, false, nullptr);
    // Set after the other process wrote 9001, so 9100 has to win, in contrast to the renderer,
    // which was set here before that write.
    node(*settings, keys::oscNode).setProperty(keys::defaultPortKey, 9100, nullptr);

    // The file changed elsewhere, so the write merges: just after the change's own notice.
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !settings->isRetryPending(); }));

    const auto stored = juce::ValueTree::fromXml(file.loadFileAsString());
    ASSERT_TRUE(stored.isValid());
    struct Expected
    {
        juce::Identifier node, key;
        juce::var value;
        const char* why;
    };
    // One row for each way a setting can have been touched: here last, in both with this process
    // later, in both with the other later, and in the other only.
    const Expected expected[] = {
        {keys::tooltipsNode, keys::showTooltipsKey, false, "changed here last"},
        {keys::oscNode, keys::defaultPortKey, 9100, "changed in both, here since the other process wrote"},
        {keys::guiNode, keys::rendererKey, 0, "changed in both, here before the other process wrote"},
        {keys::keyboardNode, keys::showKeyboardKey, true, "changed by the other process only"},
    };
    for (const auto& e : expected)
    {
        EXPECT_EQ(stored.getChildWithName(e.node)[e.key], e.value) << e.why;
        EXPECT_EQ(settings->settingsTree.getChildWithName(e.node)[e.key], e.value) << e.why << ", in memory";
    }

    // Lists are joined, not replaced: cc 3 from this process was in the file first, and the child
    // appended cc 7 after it.
    const auto mappings = stored.getChildWithName("mappings");
    ASSERT_EQ(mappings.getNumChildren(), 2) << textOf(file);
    EXPECT_EQ((int)mappings.getChild(0)["cc"], 3);
    EXPECT_EQ((int)mappings.getChild(1)["cc"], 7);
    EXPECT_TRUE(settings->settingsTree.isEquivalentTo(stored));
    // The checksum must be that of the merged file, so that a later load does not take this
    // object's own write for a change made elsewhere.
    EXPECT_EQ(settings->getLastChecksum(), juce::MD5(bytesOf(file)).toHexString());
}

// Another process rewrites the file before each change here. The merge that follows never takes away the node
// a change is making or setting (getOrCreateChildWithName hands out the very node it has just added), and
// every setting written, here or there, is kept in the file and in memory.
TEST_F(ApplicationSettingsTest, ASettingChangedAfterAnotherProcessRewroteTheFileIsKeptWithTheirs)
{
    namespace keys = fenwood::settings_keys;
    struct Toggle
    {
        juce::Identifier node, key;
        bool value;
    };
    // Keyboard and oscilloscope come twice with opposite values. Rounds 0, 1 and 4 therefore add a
    // new node, while rounds 2 and 3 change one that is already there.
    const Toggle toggles[] = {
        {keys::keyboardNode, keys::showKeyboardKey, true},
        {keys::oscilloscopeNode, keys::showOscilloscopeKey, true},
        {keys::keyboardNode, keys::showKeyboardKey, false},
        {keys::oscilloscopeNode, keys::showOscilloscopeKey, false},
        {keys::tooltipsNode, keys::showTooltipsKey, true},
    };

    // Nobody changes last-size in any round, so its width of 900 shows whether settings left alone
    // get through all the merges.
    ASSERT_TRUE(file.replaceWithText(R"(<Settings><last-size width="900" height="600"/></Settings>)"));
    settings->setFileName(file);

    for (int i = 0; i < (int)std::size(toggles); ++i)
    {
        const auto& toggle = toggles[i];
        SCOPED_TRACE(juce::String(i) + ": " + toggle.node.toString());

        // The other process's write: everything the file held, a node of its own put first, and a value.
        auto theirs = juce::ValueTree::fromXml(file.loadFileAsString());
        ASSERT_TRUE(theirs.isValid()) << textOf(file);
        // Index 0 moves the file's other nodes one place down, so a merge that matched nodes by
        // position and not by type would set the wrong one.
        theirs.addChild(juce::ValueTree("other-" + juce::String(i)), 0, nullptr);
        // The value is the round's number, so a merge that kept an older value from memory would
        // show i - 1 or less.
        theirs.setProperty("written-elsewhere", i, nullptr);
        ASSERT_TRUE(file.replaceWithText(theirs.toXmlString()));

        // Adding the node is already a change that meets the rewritten file, before the property
        // on it is set. If a merge at that point put another node in its place, this handle would
        // point outside the tree and the value would be lost.
        auto changed = settings->settingsTree.getOrCreateChildWithName(toggle.node, nullptr);
        changed.setProperty(toggle.key, toggle.value, nullptr);
        // Comparing ValueTrees with == asks whether they are the same node, not whether they look
        // alike, so an equal copy as parent would not pass.
        EXPECT_TRUE(changed.getParent() == settings->settingsTree) << "the node set is no longer in the tree";

        EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !settings->isRetryPending(); }));
        const auto stored = juce::ValueTree::fromXml(file.loadFileAsString());
        ASSERT_TRUE(stored.isValid()) << textOf(file);

        // The file and the memory go through the same checks; the address tells which of them a
        // failure belongs to.
        const juce::ValueTree* const trees[] = {&stored, &settings->settingsTree};

        for (const auto* tree : trees)
        {
            SCOPED_TRACE(tree == &stored ? "in the file" : "in memory");
            EXPECT_EQ(tree->getChildWithName(toggle.node)[toggle.key], juce::var(toggle.value));
            EXPECT_EQ((int)(*tree)["written-elsewhere"], i);
            EXPECT_EQ((int)tree->getChildWithName(keys::lastSizeNode)[keys::widthKey], 900);

            for (int j = 0; j <= i; ++j)
                EXPECT_TRUE(tree->getChildWithName("other-" + juce::String(j)).isValid()) << j;

            // Every earlier change here is kept too, each with its latest value.
            for (int j = 0; j < i; ++j)
            {
                // Toggle j still counts if no later one up to i names the same node. With i = 3,
                // toggle 0 is passed over because toggle 2 sets the keyboard again, while toggle 2
                // is checked and must be false. Comparing nodes is enough, as each node in the
                // table has a single key.
                bool latest = true;

                for (int k = j + 1; k <= i; ++k)
                    latest = latest && toggles[k].node != toggles[j].node;

                if (latest)
                {
                    EXPECT_EQ(tree->getChildWithName(toggles[j].node)[toggles[j].key],
                              juce::var(toggles[j].value))
                        << j;
                }
            }
        }

        EXPECT_TRUE(settings->settingsTree.isEquivalentTo(stored));
    }
}

namespace
{
/** Makes the changes to the tree, as the settings record them. */
void recordChanges(juce::ValueTree& ours, fenwood::SettingsChanges& changes,
                   const std::function<void(juce::ValueTree&)>& make)
{
    // Passes each notice on together with the root, which changes needs to place the node. A
    // listener on the root also hears of changes further down, so one recorder covers the tree.
    // Moves within a list are not passed on.
    struct Recorder : juce::ValueTree::Listener
    {
        Recorder(juce::ValueTree& r, fenwood::SettingsChanges& c) : root(r), changes(c) {}
        void valueTreePropertyChanged(juce::ValueTree& n, const juce::Identifier& p) override
        {
            changes.propertyChanged(root, n, p);
        }
        void valueTreeChildAdded(juce::ValueTree& p, juce::ValueTree& c) override
        {
            changes.childAdded(root, p, c);
        }
        void valueTreeChildRemoved(juce::ValueTree& p, juce::ValueTree& c, int) override
        {
            changes.childRemoved(root, p, c);
        }
        juce::ValueTree& root;
        fenwood::SettingsChanges& changes;
    } recorder(ours, changes);
    // JUCE keeps listeners with the ValueTree object they were added to, not with the node behind
    // it, so both calls go through ours. The recorder must be off the list before it is destroyed
    // at the end of the function.
    ours.addListener(&recorder);
    make(ours);
    ours.removeListener(&recorder);
}

/** What another process stored: a property, a node and a list. */
const char* const storedElsewhere = R"(<Settings a="1"><osc-settings enabled="1" default-port="9000"/>
    <mappings><mapping cc="3" parameter="x"/><mapping cc="7" parameter="y"/></mappings></Settings>)";
} // namespace

// What this process changed since it last wrote joins what the file holds, whether the tree held the file
// before (it read it, and another process wrote it since) or never did (another process held the lock over
// the first read): nothing another process stored is undone, and a reset takes away every mapping.
TEST(SettingsChanges, ChangesMadeHereJoinWhatTheFileHolds)
{
    using Changes = fenwood::SettingsChanges;
    // Returns an action for the table. It leaves Changes unused because the listener in
    // recordChanges records the append; only a reset has something to say to Changes directly.
    const auto learn = [](int cc, const char* parameter)
    {
        return [=](juce::ValueTree& t, Changes&)
        { t.getOrCreateChildWithName("mappings", nullptr).appendChild(mappingNode(cc, parameter), nullptr); };
    };
    const auto reset = [](juce::ValueTree& t, Changes& changes)
    {
        // As ApplicationSettings::removeAllOfType does it.
        auto mappings = t.getOrCreateChildWithName("mappings", nullptr);
        // The removals below tell only that the entries held here went, which leaves entries added
        // elsewhere in place. This call says that the whole list was emptied, so that 9 z, learned
        // by the other process, goes as well.
        changes.allRemoved(t, mappings, "mapping", juce::Time::currentTimeMillis());
        // Runs from the end so that a removal does not shift the entries still to be visited.
        for (int i = mappings.getNumChildren(); --i >= 0;)
            mappings.removeChild(i, nullptr);
    };
    // The index counts in the tree as it is when the action runs: removeMapping(2) after a learn
    // hits the entry just learned, as the base list holds two.
    const auto removeMapping = [](int index) {
        return [=](juce::ValueTree& t, Changes&)
        { t.getChildWithName("mappings").removeChild(index, nullptr); };
    };
    const auto learnElsewhere = [](juce::ValueTree& t)
    { t.getChildWithName("mappings").appendChild(mappingNode(9, "z"), nullptr); };
    const auto nothing = [](juce::ValueTree&) {};
    // Runs both actions on the same tree and the same record. Their order matters: reset then
    // learn leaves 23 drive, learn then reset leaves nothing.
    const auto then = [](std::function<void(juce::ValueTree&, Changes&)> first,
                         std::function<void(juce::ValueTree&, Changes&)> second)
    {
        return [=](juce::ValueTree& t, Changes& c)
        {
            first(t, c);
            second(t, c);
        };
    };

    // The two sides are treated differently: here runs with the recorder attached, elsewhere
    // changes a plain copy of the file of which this process has no record but the result.
    struct Case
    {
        const char* name;
        const char* before; // what the tree held: null for the file as it was before the other process wrote
        std::function<void(juce::ValueTree&, Changes&)> here;
        std::function<void(juce::ValueTree&)> elsewhere; // besides a="2"
        const char* expectedMappings;
        const char* expectedRest;
    };
    const char* const allRest =
        R"(<Settings a="2"><osc-settings enabled="1" default-port="9000"/></Settings>)";
    // Expected mappings are written as cc and parameter in list order. In the first row the file
    // holds 3 x and 7 y, the other process adds 9 z, and the entry learned here comes last: 3 x, 7
    // y, 9 z, 22 cutoff.
    const Case cases[] = {
        {"a mapping learned here joins the one learned there", nullptr, learn(22, "cutoff"), learnElsewhere,
         "3 x, 7 y, 9 z, 22 cutoff", allRest},
        {"a mapping unlearned here takes away only that one", nullptr, removeMapping(0), learnElsewhere,
         "7 y, 9 z", allRest},
        {"a reset here takes away every mapping, those learned there too", nullptr, reset, learnElsewhere, "",
         allRest},
        {"a reset and then a learn here leave only the mapping learned", nullptr,
         then(reset, learn(23, "drive")), learnElsewhere, "23 drive", allRest},
        {"a learn and then a reset here leave no mapping", nullptr, then(learn(23, "drive"), reset),
         learnElsewhere, "", allRest},
        {"a mapping learned and unlearned here leaves the file's as they are", nullptr,
         then(learn(22, "cutoff"), removeMapping(2)), learnElsewhere, "3 x, 7 y, 9 z", allRest},
        {"mappings learned and removed whole with their node leave the file's as they are", "<Settings/>",
         [&](juce::ValueTree& t, Changes& c)
         {
             // The learn creates the node and its entry, and then both go at once. The two must
             // cancel out; taking the second step as a removal of the file's node would lose 3 x
             // and 7 y.
             learn(22, "cutoff")(t, c);
             t.removeChild(t.getChildWithName("mappings"), nullptr);
         },
         nothing, "3 x, 7 y", allRest},
        {"before the first read: a mapping learned is added to those stored", "<Settings/>",
         learn(22, "cutoff"), nothing, "3 x, 7 y, 22 cutoff", allRest},
        {"before the first read: a mapping learned where the tree held another list is added to the file's",
         R"(<Settings><mappings><mapping cc="9" parameter="q"/></mappings></Settings>)", learn(22, "cutoff"),
         nothing, "3 x, 7 y, 22 cutoff", allRest},
        {"before the first read: mappings removed take away only those equal to them",
         R"(<Settings><mappings><mapping cc="7" parameter="y"/><mapping cc="9" parameter="q"/></mappings></Settings>)",
         then(removeMapping(1), removeMapping(0)), nothing, "3 x", allRest},
        {"before the first read: a reset takes away the file's mappings", "<Settings/>", reset, nothing, "",
         allRest},
        {"an entry of a list changed in place takes the list as it is here", nullptr,
         [](juce::ValueTree& t, Changes&)
         { t.getChildWithName("mappings").getChild(1).setProperty("cc", 8, nullptr); },
         [](juce::ValueTree& t) { t.getChildWithName("mappings").removeChild(0, nullptr); }, "3 x, 8 y",
         allRest},
        {"a node removed here goes", nullptr,
         [](juce::ValueTree& t, Changes&) { t.removeChild(t.getChildWithName("osc-settings"), nullptr); },
         nothing, "3 x, 7 y", R"(<Settings a="2"/>)"},
        {"a node removed here stays with what the other process changed in it since", nullptr,
         [](juce::ValueTree& t, Changes&) { t.removeChild(t.getChildWithName("osc-settings"), nullptr); },
         [](juce::ValueTree& t)
         { t.getChildWithName("osc-settings").setProperty("default-port", 1, nullptr); },
         "3 x, 7 y", R"(<Settings a="2"><osc-settings enabled="1" default-port="1"/></Settings>)"},
        {"a property removed here goes, whatever the other process set", nullptr,
         [](juce::ValueTree& t, Changes&)
         { t.getChildWithName("osc-settings").removeProperty("enabled", nullptr); },
         [](juce::ValueTree& t) { t.getChildWithName("osc-settings").setProperty("enabled", 0, nullptr); },
         "3 x, 7 y", R"(<Settings a="2"><osc-settings default-port="9000"/></Settings>)"},
        {"a node made in both places keeps the other's settings and takes ours", "<Settings/>",
         [](juce::ValueTree& t, Changes&)
         {
             // The file already has this node with enabled="1" and a port. The merge works per
             // property, so enabled becomes 0 and the port, of which this tree knows nothing,
             // stays at 9000.
             t.getOrCreateChildWithName("osc-settings", nullptr).setProperty("enabled", 0, nullptr);
             t.getOrCreateChildWithName("keyboard", nullptr).setProperty("show", 1, nullptr);
         },
         [](juce::ValueTree& t)
         {
             // Neither side had a keyboard node before. Both set show, where the value from here
             // wins with 1, and size exists only there, so 3 is kept.
             auto keyboard = t.getOrCreateChildWithName("keyboard", nullptr);
             keyboard.setProperty("show", 0, nullptr);
             keyboard.setProperty("size", 3, nullptr);
         },
         "3 x, 7 y",
         R"(<Settings a="2"><osc-settings enabled="0" default-port="9000"/><keyboard show="1" size="3"/></Settings>)"},
    };

    const auto base = juce::ValueTree::fromXml(storedElsewhere);
    ASSERT_TRUE(base.isValid());
    // Turns the list into one string, so that order and duplicates count too. A missing "mappings"
    // node gives the same empty string as an empty one, so the reset rows do not tell the two
    // apart.
    const auto mappingsOf = [](const juce::ValueTree& tree)
    {
        juce::StringArray entries;
        for (const auto& mapping : tree.getChildWithName("mappings"))
            entries.add(mapping["cc"].toString() + " " + mapping["parameter"].toString());
        return entries.joinIntoString(", ");
    };
    // Works on a deep copy, so that the tree under test keeps its mappings. Taking the node out
    // here leaves its presence and its entries to mappingsOf.
    const auto restOf = [](const juce::ValueTree& tree)
    {
        auto rest = tree.createCopy();
        rest.removeChild(rest.getChildWithName("mappings"), nullptr);
        return rest;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case starts from its own copy, as ValueTree handles share their nodes and a change
        // in one case would otherwise show in the next.
        auto ours = c.before != nullptr ? juce::ValueTree::fromXml(c.before) : base.createCopy();
        ASSERT_TRUE(ours.isValid());
        Changes changes;
        // The record is filled from two sides, by the listener and by an action that calls
        // allRemoved on it, so both must be given the same object.
        recordChanges(ours, changes, [&](juce::ValueTree& t) { c.here(t, changes); });

        auto file = base.createCopy();
        // Changed by the other process in every case, so every expectation has a="2". Where the
        // tree here never held a, its absence must not be taken for a removal.
        file.setProperty("a", 2, nullptr);
        c.elsewhere(file);

        const auto merged = changes.applyTo(file, ours);
        EXPECT_EQ(mappingsOf(merged), juce::String(c.expectedMappings)) << merged.toXmlString();
        EXPECT_TRUE(restOf(merged).isEquivalentTo(juce::ValueTree::fromXml(c.expectedRest)))
            << merged.toXmlString() << "\nexpected besides the mappings " << c.expectedRest;

        // The tree takes the result, keeping the nodes that stay; the file read again before anything was
        // written here gives the same.
        auto live = ours.getChildWithName("mappings");
        // Has to come before the sync, while ours still holds only this process's own state.
        // Afterwards ours has the file's entries too, and they could no longer be told from those
        // made here by looking at the tree.
        changes.keepEntriesAsTheyAre(ours);
        fenwood::SettingsChanges::syncTree(ours, merged);
        EXPECT_TRUE(ours.isEquivalentTo(merged));
        // Some rows begin without a list or end without one; there is a node to compare only if it
        // exists on both sides. Elsewhere the same node must survive the sync, so that handles
        // held by others stay in the tree.
        if (live.isValid() && merged.getChildWithName("mappings").isValid())
        {
            EXPECT_EQ(ours.getChildWithName("mappings"), live) << "a node that stays keeps its identity";
        }
        // The changes are not yet written, so they are applied a second time, now with a tree that
        // already contains them. An entry such as 22 cutoff must not appear twice.
        EXPECT_TRUE(changes.applyTo(file, ours).isEquivalentTo(merged))
            << changes.applyTo(file, ours).toXmlString();
    }
}

// A learn and a reset made in two processes from the same file, each joined with the file in both orders: the
// later of the two wins either way. Stamps stand for the times ApplicationSettings::makeStamp hands out.
TEST(SettingsChanges, AResetAndALearnJoinByTheTimeTheyWereMade)
{
    namespace keys = fenwood::settings_keys;
    using Changes = fenwood::SettingsChanges;
    using Action = std::function<void(juce::ValueTree&, Changes&)>;
    const auto learn = [](int cc, juce::int64 madeAt) -> Action
    {
        return [=](juce::ValueTree& t, Changes&)
        {
            // The parameter follows from the cc, so cc 35 shows as "35 p35". The time is set
            // before the append and so comes with the entry as part of one change.
            auto mapping = mappingNode(cc, "p" + juce::String(cc));
            mapping.setProperty(keys::madeAtKey, madeAt, nullptr);
            t.getOrCreateChildWithName("mappings", nullptr).appendChild(mapping, nullptr);
        };
    };
    const auto reset = [](juce::int64 pickedAt) -> Action
    {
        // As ApplicationSettings::removeAllOfType does it; the time it keeps on the node, unrecorded, the
        // reset carries into the file.
        return [=](juce::ValueTree& t, Changes& changes)
        {
            auto mappings = t.getOrCreateChildWithName("mappings", nullptr);
            changes.allRemoved(t, mappings, "mapping", pickedAt);
            // Removes only what this tree holds. Entries made by the other process are not here,
            // so the join has to judge them by the time passed to allRemoved.
            for (int i = mappings.getNumChildren(); --i >= 0;)
                mappings.removeChild(i, nullptr);
        };
    };
    const auto then = [](Action first, Action second)
    {
        return [=](juce::ValueTree& t, Changes& c)
        {
            first(t, c);
            second(t, c);
        };
    };
    const Action nothing = [](juce::ValueTree&, Changes&) {};

    // Third row traced: the resets are at 260 here and 230 there, so 260 counts. The learn at 210
    // is older and goes, the one at 270 is newer and stays, and cc 3 has no time and goes with the
    // reset. With equal times, 300 and 300, the learn stays.
    struct Case
    {
        const char* name;
        Action here, there;
        const char* expectedMappings;
        juce::int64 expectedResetAt;
    };
    // The file: cc 3 stored without a time (by an older version), the list reset at 100.
    const Case cases[] = {
        {"reset here, learned there after it: the learn stays", reset(200), learn(35, 250), "35 p35", 200},
        {"learned here, reset there after it: the learn goes", learn(38, 200), reset(250), "", 250},
        {"learned and reset here, reset and learned there: only the learn after both resets stays",
         then(learn(40, 210), reset(260)), then(reset(230), learn(41, 270)), "41 p41", 260},
        {"a learn within the millisecond of a reset stays", reset(300), learn(42, 300), "42 p42", 300},
        {"two resets: the list keeps the later time", reset(260), reset(230), "", 260},
        {"a learn after the file's reset stays with the stored mapping", learn(43, 120), nothing,
         "3 p3, 43 p43", 100},
    };

    // The stored reset at 100 is the lowest time in play, so any new reset replaces it. In the
    // last row there is none, so 100 stays on the list and the untimed cc 3 is kept.
    const auto base = juce::ValueTree::fromXml(
        R"(<Settings><mappings reset-at="100"><mapping cc="3" parameter="p3"/></mappings></Settings>)");
    ASSERT_TRUE(base.isValid());
    const auto mappingsOf = [](const juce::ValueTree& tree)
    {
        juce::StringArray entries;
        for (const auto& mapping : tree.getChildWithName("mappings"))
            entries.add(mapping["cc"].toString() + " " + mapping["parameter"].toString());
        return entries.joinIntoString(", ");
    };
    // The time of the reset is read from the list's own node, so it must be there even when the
    // list has become empty.
    const auto resetAtOf = [](const juce::ValueTree& tree)
    { return Changes::stampOf(tree.getChildWithName("mappings"), keys::resetAtKey); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto ours = base.createCopy(), theirs = base.createCopy();
        Changes here, there;
        recordChanges(ours, here, [&](juce::ValueTree& t) { c.here(t, here); });
        recordChanges(theirs, there, [&](juce::ValueTree& t) { c.there(t, there); });

        // Each order lays one side's changes on the base as the first write and the other side's
        // on top as the second. Both must give the same list and the same reset time, since which
        // process gets the lock first is chance.
        const auto hereFirst = there.applyTo(here.applyTo(base, ours), theirs);
        const auto thereFirst = here.applyTo(there.applyTo(base, theirs), ours);

        for (const auto* merged : {&hereFirst, &thereFirst})
        {
            SCOPED_TRACE(merged == &hereFirst ? "the write here lands first" : "the write there lands first");
            EXPECT_EQ(mappingsOf(*merged), juce::String(c.expectedMappings)) << merged->toXmlString();
            EXPECT_EQ(resetAtOf(*merged), c.expectedResetAt) << merged->toXmlString();
        }

        // Left beside the file at a quit and joined by another process, twice where it ended between the
        // write and the removal: as once.
        here.keepEntriesAsTheyAre(ours);
        // Goes through XML text and back, as it would through a file, so whatever the join needs
        // must survive as text; times come back as strings, not as numbers.
        const auto pendingText = here.toPendingTree(ours).toXmlString();
        Changes pending;
        juce::ValueTree pendingTree;
        ASSERT_TRUE(Changes::fromPendingTree(juce::ValueTree::fromXml(pendingText), pending, pendingTree))
            << pendingText;
        // Compared with thereFirst because the order is the same: the other process has written,
        // and what was left from here is laid over that.
        const auto joinedOnce = pending.applyTo(there.applyTo(base, theirs), pendingTree);
        const auto joinedTwice = pending.applyTo(joinedOnce, pendingTree);
        EXPECT_TRUE(joinedOnce.isEquivalentTo(thereFirst)) << joinedOnce.toXmlString();
        EXPECT_TRUE(joinedTwice.isEquivalentTo(thereFirst)) << joinedTwice.toXmlString();
    }
}

// A process quits while another holds the lock: it waits a moment, not the write's second, and leaves what it
// changed beside the file; the next process that reads the file lays it over the file, writes it and removes
// it. A file beside it that this class did not make stays; one of its name that is no set of changes goes.
TEST_F(ApplicationSettingsTest, AChangeLeftBesideTheFileAtAQuitJoinsItWithTheNextRead)
{
    namespace keys = fenwood::settings_keys;
    ASSERT_TRUE(file.replaceWithText(
        R"(<Settings><mappings><mapping cc="21" parameter="gain"/></mappings></Settings>)"));
    // The name contains ".pending-", but what follows is not of the form the class gives its own
    // files, so this one must be left alone.
    const auto notOurs = file.getSiblingFile(file.getFileName() + ".pending-notes.txt");
    // The name has the form of a left file, while the content put in below is cut-off XML that
    // holds no changes, so the next read has to remove it.
    const auto broken = file.getSiblingFile(file.getFileName() + ".pending-1-2-3");
    // Lists what the settings object itself left, without the two files planted by the test.
    const auto pendingFiles = [&]
    {
        juce::StringArray names;
        for (const auto& entry : folder.findChildFiles(juce::File::findFiles, false, "*.pending-*"))
            if (entry != notOurs && entry != broken)
                names.add(entry.getFileName());
        return names;
    };
    settings->setFileName(file);
    ASSERT_EQ(settings->settingsTree.getChildWithName("mappings").getNumChildren(), 1);
    const auto before = file.loadFileAsString();

    {
        guikit_test::LockHoldingProcess other(lockFile());
        ASSERT_TRUE(other.holdsLock());
        // Both files are planted after the first setFileName, so it is the later read by a new
        // object that has to sort them out.
        ASSERT_TRUE(notOurs.replaceWithText("the user's notes"));
        ASSERT_TRUE(broken.replaceWithText("<pending-changes"));

        auto mapping = mappingNode(22, "cutoff");
        // The stamp goes into the left file with the entry, so that a reset made by another
        // process in the meantime could be compared with it.
        mapping.setProperty(keys::madeAtKey, settings->makeStamp(), nullptr);
        node(*settings, "mappings").appendChild(mapping, nullptr);
        node(*settings, keys::tooltipsNode).setProperty(keys::showTooltipsKey, true, nullptr);
        ASSERT_TRUE(settings->isRetryPending());

        // The clock starts after the changes, because the first of them waits for the lock itself.
        // The reset drops the fixture's reference, so the work done at the quit falls inside the
        // measured time.
        const auto started = juce::Time::getMillisecondCounter();
        settings.reset();
        EXPECT_LT(juce::Time::getMillisecondCounter() - started,
                  (juce::uint32)ApplicationSettings::saveTimeoutMs)
            << "the quit waited for the lock as long as a write does";

        EXPECT_EQ(file.loadFileAsString(), before);
        const auto left = pendingFiles();
        ASSERT_EQ(left.size(), 1) << left.joinIntoString(", ");
        // The 9 is the length of ".pending-". Only what follows it is checked, which must consist
        // of lower-case hexadecimal digits and dashes.
        EXPECT_TRUE(left[0].substring(file.getFileName().length() + 9).containsOnly("0123456789abcdef-"))
            << left[0];
    }

    // Stands for the next process. The lock is free by now, so the left changes are joined and
    // written within setFileName, without pumping messages, and no retry may be left.
    settings = ApplicationSettings::getInstance();
    settings->setFileName(file);
    EXPECT_FALSE(settings->isRetryPending());

    const auto stored = juce::ValueTree::fromXml(file.loadFileAsString());
    ASSERT_TRUE(stored.isValid()) << textOf(file);
    const auto mappings = stored.getChildWithName("mappings");
    // The left mapping is added behind the stored one, as with a normal merge: cc 21 first, then
    // 22.
    ASSERT_EQ(mappings.getNumChildren(), 2) << textOf(file);
    EXPECT_EQ((int)mappings.getChild(0)["cc"], 21);
    EXPECT_EQ((int)mappings.getChild(1)["cc"], 22);
    EXPECT_TRUE((bool)stored.getChildWithName(keys::tooltipsNode)[keys::showTooltipsKey]);
    EXPECT_TRUE(settings->settingsTree.isEquivalentTo(stored)) << settings->settingsTree.toXmlString();

    // A left file must go once its changes are in the settings file, or each later read would find
    // them again.
    EXPECT_TRUE(pendingFiles().isEmpty()) << pendingFiles().joinIntoString(", ");
    EXPECT_FALSE(broken.exists());
    EXPECT_TRUE(notOurs.existsAsFile());
}
