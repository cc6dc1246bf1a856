// The slot's folder as a menu, stepping through it, and renaming and deleting its files, on a folder tree of
// WAV files in the private HOME.
#include "SampleTestSupport.h"

#include "samples/SampleManager.h"
#include "samples/SampleNode.h"
#include "support/JuceTestEnvironment.h"
#include "support/NamesInBytes.h"

#include <gtest/gtest.h>

#include <set>

using Harnwick::SampleManager;
namespace SampleNode = Harnwick::SampleNode;

namespace
{
/** A menu as one line: "name=id", "*" when ticked, "~" when disabled, "/" after a column break, "|" for a
    separator and "name(...)" for a sub-menu. */
juce::String describe(const juce::PopupMenu& menu)
{
    // Flattening the menu into one string lets a single comparison check texts, ids, ticks,
    // separators and order at once. A sub-menu is described by a recursive call, so its entries
    // stand in its brackets in the same form, as in "Drums(Deep(c=1) | a=2 B=3)".
    juce::StringArray parts;
    // The iterator starts before the first entry, so next() has to succeed before getItem() may be
    // called. It is not told to search recursively: sub-menus are entered by the recursion below,
    // which keeps the nesting visible.
    for (juce::PopupMenu::MenuItemIterator entries(menu); entries.next();)
    {
        const auto& item = entries.getItem();
        juce::String part;
        // A separator is tested first because it has no text or id worth printing. A sub-menu
        // comes next and is printed without its id, so only plain entries show "=id".
        if (item.isSeparator)
            part = "|";
        else if (item.subMenu != nullptr)
            part = item.text + (item.isTicked ? "*" : "") + "(" + describe(*item.subMenu) + ")";
        else
            part = item.text + "=" + juce::String(item.itemID) + (item.isTicked ? "*" : "") +
                   (item.isEnabled ? "" : "~");
        // JUCE keeps a column break as a flag on the entry before it, not as an entry of its own,
        // so the slash is glued to that entry's text.
        if (item.shouldBreakAfter)
            part << "/";
        parts.add(part);
    }
    return parts.joinIntoString(" ");
}

// The parent folder is created first, so callers can name a nested path such as "Drums/Deep/c.wav"
// without preparing the tree. The single File parameter also lets the function be handed over as a
// writer callback, as the last test does.
void writeShortWav(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    samples_test::writeWav(file, 1, 16, 44100.0, 16);
}

// Stands in for the system's file browser, so no window opens. It notes the action and the bare
// file name, which keeps expectations free of the temporary folder's path. The list is the
// caller's, so the notes stay readable although the manager owns the browser.
class RecordingBrowser : public Harnwick::FileBrowser
{
public:
    explicit RecordingBrowser(juce::StringArray& calls) : calls(calls) {}
    void reveal(const juce::File& file) override { calls.add("reveal " + file.getFileName()); }
    void openFolder(const juce::File& folder) override { calls.add("open " + folder.getFileName()); }
    juce::StringArray& calls;
};

/** Samples/ with top.wav; Drums/ (a.wav, B.wav, Deep/c.wav); Keys/ (e.wav, KICK.WAV, Back -> Keys itself);
    Empty/ (notes.txt); Loop -> Samples. */
class SampleMenu : public ::testing::Test
{
protected:
    // Builds a new tree for each test, so tests may rename and delete in it freely. The mixed case
    // of B.wav and KICK.WAV is deliberate input: names must sort without regard to case and the
    // extension must match in capitals too.
    void SetUp() override
    {
        root = samples_test::freshFolder("menu").getChildFile("Samples");
        writeShortWav(root.getChildFile("top.wav"));
        writeShortWav(root.getChildFile("Drums/a.wav"));
        writeShortWav(root.getChildFile("Drums/B.wav"));
        writeShortWav(root.getChildFile("Drums/Deep/c.wav"));
        writeShortWav(root.getChildFile("Keys/e.wav"));
        writeShortWav(root.getChildFile("Keys/KICK.WAV"));
        // This folder exists and is not empty, but holds no audio, so it must not turn up as a
        // sub-menu.
        root.getChildFile("Empty").createDirectory();
        root.getChildFile("Empty/notes.txt").replaceWithText("no audio");
        // Both links lead back to the folder that contains them. A walk that followed them blindly
        // would go down Keys/Back/Back and so on without end.
        root.getChildFile("Keys").createSymbolicLink(root.getChildFile("Keys/Back"), true);
        root.createSymbolicLink(root.getChildFile("Loop"), true);
        options.showDelete = options.showReveal = options.showRename = true;
        makeManager("Samples");
    }

    // Builds the manager from the current root and options. A test that changes either one calls
    // this again afterwards, and then has a new manager with new dialogs and no questions or
    // prompts recorded yet.
    void makeManager(const juce::String& kindPath)
    {
        // The old manager is destroyed before the new one is constructed, so two managers never
        // share the same state, reader and buffer.
        manager.reset();
        manager = std::make_unique<SampleManager>("sample1", root, kindPath, holder.state.state, reader,
                                                  buffer, options);
        // The manager takes ownership of the dialogs, while the raw pointer is kept to read the
        // recorded questions and answer them. It has to be taken before the move, and it is valid
        // only until the next makeManager, which sets it anew.
        auto scripted = std::make_unique<samples_test::ScriptedDialogs>();
        dialogs = scripted.get();
        manager->setDialogs(std::move(scripted));
        manager->setFileBrowser(std::make_unique<RecordingBrowser>(browserCalls));
    }

    juce::String fileNameOf(int id) { return manager->getIdMap().at(id).getFileName(); }

    // Loading finishes through the message loop, so the test must pump messages until the reader
    // reports the file. The old events are cleared first, since a "fileLoaded" left from an
    // earlier load would end the wait at once.
    bool loadAndWait(int id)
    {
        reader.events.clear();
        manager->loadSampleById(id);
        return test_support::pumpMessagesUntil([&] { return reader.has("fileLoaded"); });
    }

    /** Runs the action of the entry with this text (searching sub-menus). */
    bool runEntry(const juce::PopupMenu& menu, const juce::String& text)
    {
        // The search covers sub-menus because the manage entries lie in one. An entry that matches
        // the text but has no action is passed over, and false tells the caller that nothing was
        // run.
        for (juce::PopupMenu::MenuItemIterator entries(menu, true); entries.next();)
            if (entries.getItem().text == text && entries.getItem().action)
            {
                entries.getItem().action();
                return true;
            }
        return false;
    }

    // The child is looked up anew on each call, so a test sees a node that was replaced or removed
    // in the meantime. Without such a child JUCE returns an invalid tree, which is how the tests
    // notice that a node is gone.
    juce::ValueTree node() { return holder.state.state.getChildWithName("sample1"); }

    // Members are destroyed in reverse order of declaration, so the state, buffer, reader and
    // options declared above the manager are still alive while it is destroyed.
    samples_test::StateHolder holder;
    juce::AudioBuffer<float> buffer;
    samples_test::RecordingReader reader;
    SampleManager::Options options;
    std::unique_ptr<SampleManager> manager;
    samples_test::ScriptedDialogs* dialogs = nullptr;
    juce::StringArray browserCalls;
    juce::File root;
};
} // namespace

// Ids are given depth first, with a folder's sub-folders before its own files: Deep/c.wav gets 1,
// then a.wav 2 and B.wav 3, then Keys with e.wav 4 and KICK.WAV 5. By default top.wav is not
// listed, so five ids remain.
TEST_F(SampleMenu, ListsSubFoldersDepthFirstAndLeavesOutEmptyFoldersAndLinkLoops)
{
    // Reveal and Rename are missing here although their options are on, because the slot has no
    // current file. The second menu below, built with a current file, has both. Entries that carry
    // -1 are run through their action, not told apart by id.
    const auto manage = "Manage Samples(Load Sample File...=-1 Clear Sample=-2 | Open Samples Folder=-1 | "
                        "Delete Sample=-1 |)";
    EXPECT_EQ(describe(manager->getSamplePopupMenu()),
              juce::String("Drums(Deep(c=1) | a=2 B=3) Keys(e=4 KICK=5) | Random Sample=-1 | ") + manage);
    // The tests use three kinds of id: -1 for a slot without a file, 0 for a file that is not in
    // the listing, and numbers from 1 up for listed files.
    EXPECT_EQ(manager->currentId, -1);
    EXPECT_EQ(manager->getIdMap().size(), 5u);

    // With the option the folder's own files follow its sub-folders; the current file is ticked, and so are
    // the sub-menus that hold it.
    options.listTopLevelFiles = true;
    // Only the path is set after this, without loading anything. Building the menu is what finds
    // the path in the listing and brings currentId to 1.
    makeManager("Samples");
    manager->path = root.getChildFile("Drums/Deep/c.wav").getFullPathName();
    EXPECT_EQ(describe(manager->getSamplePopupMenu()),
              juce::String("Drums*(Deep*(c=1*) | a=2 B=3) Keys(e=4 KICK=5) | top=6 Random Sample=-1 | ") +
                  "Manage Samples(Load Sample File...=-1 Clear Sample=-2 | Open Samples Folder=-1 "
                  "Reveal Sample In Explorer=-1 Rename Sample=-1 | Delete Sample=-1 |)");
    EXPECT_EQ(manager->currentId, 1);

    // A path written on another machine ticks the file it stands for here... only below this machine's
    // product folder, which this tree is not: nothing is ticked and the slot shows the unlisted file.
    manager->path = juce::String("C:\\Users\\bob\\AppData\\Local\\Velkor\\Gorvanth\\Samples\\Drums\\a.wav");
    EXPECT_FALSE(describe(manager->getSamplePopupMenu()).contains("*"));
    EXPECT_EQ(manager->currentId, 0);
}

// The kind path changes the wording from Sample to Wavetable, except for "Random Sample", which
// reads the same for both kinds.
TEST_F(SampleMenu, WavetableSlotsAndFolderlessSlots)
{
    makeManager("Gorvanth/Wavetables");
    const auto text = describe(manager->getSamplePopupMenu());
    for (const auto* entry : {"Load Wavetable File...", "Clear Wavetable", "Open Wavetables Folder",
                              "Manage Wavetables(", "Random Sample"})
        EXPECT_TRUE(text.contains(entry)) << entry;

    // The manage entries open the folder and reveal the current file in the file browser (here a recorder).
    manager->path = root.getChildFile("Keys/KICK.WAV").getFullPathName();
    // The menu is built after the path is set, since the reveal entry is offered only when there
    // is a current file.
    const auto menu = manager->getSamplePopupMenu();
    EXPECT_TRUE(runEntry(menu, "Open Wavetables Folder"));
    EXPECT_TRUE(runEntry(menu, "Reveal Wavetable In Explorer"));
    // The folder opened is the root passed to the manager, hence the name "Samples" even for a
    // wavetable slot.
    EXPECT_EQ(browserCalls, juce::StringArray({"open Samples", "reveal KICK.WAV"}));

    // Without its folder a slot offers nothing and steps nowhere.
    root.deleteRecursively();
    makeManager("Samples");
    EXPECT_EQ(manager->getSamplePopupMenu().getNumItems(), 0);
    // With no files there is no range to wrap round or draw from, so both calls must leave the id
    // at -1 and must not claim that a step was made.
    manager->currentId = -1;
    manager->loadNextSample();
    manager->loadRandomSample();
    EXPECT_EQ(manager->currentId, -1);
    EXPECT_FALSE(manager->steppedFlag);
}

// With ten entries per column, 30 files make three columns and get breaks, while 60 files would
// make six, which is over the limit, and get none.
TEST_F(SampleMenu, BreaksColumnsOnlyForFoldersOfAtMostFiveColumns)
{
    options.listTopLevelFiles = true;
    options.itemsPerColumn = 10;
    for (const int count : {30, 60})
    {
        SCOPED_TRACE(count);
        root = samples_test::freshFolder("columns").getChildFile("Samples");
        for (int i = 1; i <= count; ++i)
            writeShortWav(root.getChildFile("f" + juce::String(i) + ".wav"));
        makeManager("Samples");
        const auto menu = manager->getSamplePopupMenu();
        // Collects the ids of top-level entries followed by a break. A break after an entry that
        // is no file would show up as a negative id and fail the comparison.
        juce::Array<int> breaksAfter;
        for (juce::PopupMenu::MenuItemIterator entries(menu); entries.next();)
            if (entries.getItem().shouldBreakAfter)
                breaksAfter.add(entries.getItem().itemID);
        // For 30 files a break follows the tenth, twentieth and thirtieth, so the last full column
        // is also closed, before the entries that come after the files.
        const auto expected = count == 30 ? juce::Array<int>({10, 20, 30}) : juce::Array<int>();
        EXPECT_EQ(breaksAfter, expected);
    }
}

// A listed file steps by its id and wraps at both ends. A file with id 0 has no place in the
// listing, so its neighbours are taken from the folder its path names.
TEST_F(SampleMenu, StepsRoundTheListAndThroughAnUnlistedFilesFolder)
{
    options.listTopLevelFiles = true;
    makeManager("Samples");
    // Called for its effect and not for the menu: the listing behind getIdMap() is what the steps
    // below go by. The five files in sub-folders and top.wav give six ids.
    manager->getSamplePopupMenu();
    const int n = 6;

    struct Step
    {
        int from, direction, expected;
    };
    // The cases cover both wraps (6 to 1 and 1 to 6), both directions from an empty slot, and
    // plain steps from 3. From -1, simple arithmetic would give 0 or -2, so the first or last file
    // has to be chosen explicitly.
    for (const auto& step :
         {Step{n, 1, 1}, Step{1, -1, n}, Step{-1, 1, 1}, Step{-1, -1, n}, Step{3, 1, 4}, Step{3, -1, 2}})
    {
        SCOPED_TRACE(juce::String(step.from) + (step.direction > 0 ? " next" : " previous"));
        // The id alone sets the starting point here. The flag is cleared so that each case proves
        // its own step set it again.
        manager->currentId = step.from;
        manager->steppedFlag = false;
        step.direction > 0 ? manager->loadNextSample() : manager->loadPreviousSample();
        EXPECT_EQ(manager->currentId, step.expected);
        EXPECT_EQ(manager->path.toString(), manager->getIdMap().at(step.expected).getFullPathName());
        EXPECT_TRUE(manager->steppedFlag);
    }

    // An unlisted file steps through its own folder, sorted: from its first file (or from a file the folder
    // no longer holds) next gives the second and previous the last.
    const auto elsewhere = samples_test::freshFolder("elsewhere");
    // The capital extension of x3.WAV checks that this folder's listing also matches without
    // regard to case. If the file were missed, previous would end at x2.wav.
    for (const auto* name : {"x1.wav", "x2.wav", "x3.WAV"})
        writeShortWav(elsewhere.getChildFile(name));
    for (const auto* from : {"x1.wav", "gone.wav"})
        for (const int direction : {1, -1})
        {
            SCOPED_TRACE(juce::String(from) + (direction > 0 ? " next" : " previous"));
            // Id 0 marks the file as unlisted, and the path then decides which folder is stepped
            // through. For gone.wav only the folder part can be used, and the step starts as if
            // from the first file: next gives x2.wav, and previous wraps to x3.WAV.
            manager->currentId = 0;
            manager->path = elsewhere.getChildFile(from).getFullPathName();
            direction > 0 ? manager->loadNextSample() : manager->loadPreviousSample();
            EXPECT_EQ(juce::File(manager->path.toString()).getFileName(),
                      direction > 0 ? "x2.wav" : "x3.WAV");
            EXPECT_EQ(manager->currentId, 0);
        }
}

TEST_F(SampleMenu, RandomReachesEveryFileTheLastIncluded)
{
    options.listTopLevelFiles = true;
    makeManager("Samples");
    manager->getSamplePopupMenu();

    float draw = 0.0f;
    // The lambda captures draw by reference, so assigning draw before a call decides what the next
    // random choice sees.
    manager->setRandomSource([&] { return draw; });
    std::set<int> reached;
    // With six files each one owns a sixth of the range from 0 to 1. The first six draws each fall
    // in a different sixth, for example 0.17 just past 1/6 and 0.84 just past 5/6. The draw of
    // 0.9999 must still give the last file and not an id beyond it.
    for (const float r : {0.0f, 0.17f, 0.34f, 0.5f, 0.67f, 0.84f, 0.9999f})
    {
        draw = r;
        manager->currentId = 1;
        manager->loadRandomSample();
        reached.insert(manager->currentId);
    }
    EXPECT_EQ(reached, (std::set<int>{1, 2, 3, 4, 5, 6}));

    // For an unlisted file: every file of its folder.
    const auto elsewhere = samples_test::freshFolder("random");
    for (const auto* name : {"y1.wav", "y2.wav", "y3.wav"})
        writeShortWav(elsewhere.getChildFile(name));
    std::set<juce::String> names;
    // Three files split the range into thirds, and these draws hit one each: times three they give
    // 0, 1.5 and 2.9997.
    for (const float r : {0.0f, 0.5f, 0.9999f})
    {
        draw = r;
        // Both values are reset before each draw, because the previous draw has moved the path to
        // another file.
        manager->currentId = 0;
        manager->path = elsewhere.getChildFile("y1.wav").getFullPathName();
        manager->loadRandomSample();
        names.insert(juce::File(manager->path.toString()).getFileName());
    }
    EXPECT_EQ(names.size(), 3u);
}

// Each row sets up a new tree, renames the slot's file and checks the disk, the slot's path and
// id, and whether the user was asked. The rows differ in whether files are renamed on disk,
// whether the source lies outside the root, and whether the target name is taken.
TEST_F(SampleMenu, RenameTable)
{
    enum Answer
    {
        none,
        ok,
        cancel
    };
    struct Case
    {
        // These fields drive the case: what labels it in failures, onDisk and replace become
        // manager options, and custom picks a source outside the root. The new name is given
        // without an extension.
        const char* what;
        bool onDisk, replace, custom;
        const char* newName;
        Answer answer;
        bool asks;
        // Afterwards: does the original file exist, the name the slot's path ends in, the current id (-2:
        // the id of that file in a fresh listing).
        bool sourceStays;
        const char* pathName;
        int id;
    };
    // In "repoint only" the slot names new.wav although no such file is made, so the id is 0. A
    // custom file renamed onto an existing one without replace also only repoints: c.wav stays and
    // nobody is asked. Names that are empty, dots or contain a path must change nothing.
    const Case cases[] = {
        {"repoint only", false, false, false, "new", none, false, true, "new.wav", 0},
        {"move", true, false, false, "new", none, false, false, "new.wav", 1},
        {"overwrite, OK", true, false, false, "b", ok, true, false, "b.wav", -2},
        {"overwrite, cancel", true, false, false, "b", cancel, true, true, "a.wav", 1},
        {"custom onto existing, no replace", true, false, true, "d", none, false, true, "d.wav", 0},
        {"custom onto existing, replace", true, true, true, "d", ok, true, false, "d.wav", 0},
        {"own name", true, true, false, "a", none, false, true, "a.wav", 1},
        {"empty", true, false, false, "", none, false, true, "a.wav", 1},
        {"dot", true, false, false, ".", none, false, true, "a.wav", 1},
        {"dot dot", true, false, false, "..", none, false, true, "a.wav", 1},
        {"up and out", true, false, false, "../out", none, false, true, "a.wav", 1},
        {"into a folder", true, false, false, "Deep/in", none, false, true, "a.wav", 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        root = samples_test::freshFolder("rename").getChildFile("Samples");
        writeShortWav(root.getChildFile("Set/a.wav"));
        // Written with other sizes than a.wav, so the file length later shows whether b.wav really
        // holds the content of a.wav after an overwrite.
        samples_test::writeWav(root.getChildFile("Set/b.wav"), 2, 32, 44100.0, 16);
        // The folder exists so that "Deep/in" would be a usable target on disk. The rename must
        // then fail because of the name itself, not for lack of a folder.
        root.getChildFile("Set/Deep").createDirectory();
        const auto custom = samples_test::freshFolder("custom");
        writeShortWav(custom.getChildFile("c.wav"));
        writeShortWav(custom.getChildFile("d.wav"));
        options.renameFilesOnDisk = c.onDisk;
        options.replaceForCustomFiles = c.replace;
        makeManager("Samples");
        manager->getSamplePopupMenu();

        const auto source = c.custom ? custom.getChildFile("c.wav") : root.getChildFile("Set/a.wav");
        // Taken before the rename, since the source may be gone afterwards.
        const auto sourceSize = source.getSize();
        if (c.custom)
        {
            manager->loadSampleFile(source);
            manager->currentId = 0;
        }
        else
        {
            // Id 1 is Set/a.wav: Deep holds no audio and so takes no id, and a sorts before b.
            manager->loadSampleById(1);
        }

        manager->renameSample(manager->currentId, c.newName);
        // An assertion and not an expectation, because the lines below index the first question
        // and must not run if there is none.
        ASSERT_EQ(dialogs->questions.size(), c.asks ? 1u : 0u);
        if (c.asks)
        {
            EXPECT_EQ(dialogs->questions[0].title, "\"" + juce::String(c.newName) + ".wav\" already exists.");
            EXPECT_EQ(dialogs->questions[0].message, "Are you sure you want to overwrite the sample?");
            // The question does not block. renameSample has already returned, and the overwrite
            // happens, or is dropped, only when this callback is called.
            dialogs->questions[0].answer(c.answer == ok);
        }

        EXPECT_EQ(source.existsAsFile(), c.sourceStays);
        const juce::File now(manager->path.toString());
        EXPECT_EQ(now.getFileName(), c.pathName);
        // Only when renaming on disk is off may the path name a file that does not exist.
        EXPECT_TRUE(now.existsAsFile() || !c.onDisk);
        // When the source has gone, its content must have arrived under the new name. For the
        // overwrite of b.wav the size tells the moved file from the one it replaced.
        if (!c.sourceStays)
        {
            EXPECT_EQ(now.getSize(), sourceSize);
        }
        if (c.id == -2)
            EXPECT_EQ(manager->currentId,
                      velkor::FolderWalk::findListedId(manager->getIdMap(), now.getFullPathName()));
        else
            EXPECT_EQ(manager->currentId, c.id);
        // A slot that now points to another name must ask for its menu to be refreshed and must
        // have the new path in the stored state, whether or not a file was moved.
        if (juce::String(c.pathName) != source.getFileName())
        {
            EXPECT_TRUE(manager->refreshFlag);
            EXPECT_EQ(node()[SampleNode::path].toString(), now.getFullPathName());
        }
    }
}

TEST_F(SampleMenu, RenamePromptAsksForTheNameAndACancelDoesNothing)
{
    options.renameFilesOnDisk = true;
    makeManager("Samples");
    manager->getSamplePopupMenu();
    // Id 2 is Drums/a.wav, since Deep/c.wav comes first with 1.
    manager->loadSampleById(2);
    const auto original = root.getChildFile("Drums/a.wav");

    // The menu is built again after loading because the rename entry needs a current file.
    EXPECT_TRUE(runEntry(manager->getSamplePopupMenu(), "Rename Sample"));
    ASSERT_EQ(dialogs->prompts.size(), 1u);
    EXPECT_EQ(dialogs->prompts[0].title, "Rename Sample");
    EXPECT_EQ(dialogs->prompts[0].initialText, "a");
    // The flag decides, not the text: a name was typed, but false means cancel, so the file must
    // stay.
    dialogs->prompts[0].answer("renamed", false);
    EXPECT_TRUE(original.existsAsFile());

    manager->renameSampleMenuButton();
    // The recorder keeps the answered prompt, so the second one is at index 1. The typed name has
    // no extension, and ".wav" is added from the old file.
    dialogs->prompts[1].answer("renamed", true);
    EXPECT_FALSE(original.existsAsFile());
    EXPECT_TRUE(root.getChildFile("Drums/renamed.wav").existsAsFile());
}

TEST_F(SampleMenu, DeleteRemovesTheFileCurrentWhenAskedAndLeavesAnEmptyNode)
{
    options.listTopLevelFiles = true;
    makeManager("Samples");
    manager->getSamplePopupMenu();
    // The load must have finished before the node is stored, or there would be no audio to put in
    // it. The check for non-empty data below makes sure that the deletion has something to blank.
    ASSERT_TRUE(loadAndWait(2));
    manager->storeSampleNode(true);
    ASSERT_TRUE(node()[SampleNode::base64Data].toString().isNotEmpty());

    // The File is copied out now, because the id map may no longer hold it under this id after the
    // deletion.
    const auto doomed = manager->getIdMap().at(2);
    manager->deleteSampleMenuButton();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].title, "Delete Sample");
    EXPECT_EQ(dialogs->questions[0].message, "Are you sure you want to delete the selected sample?");
    dialogs->questions[0].answer(true);

    EXPECT_FALSE(doomed.exists());
    EXPECT_EQ(manager->currentId, -1);
    EXPECT_TRUE(manager->path.toString().isEmpty());
    EXPECT_TRUE(manager->refreshFlag);
    // Deleting keeps the node but blanks it, whereas clearing the slot at the end of this test
    // removes the node altogether.
    ASSERT_TRUE(node().isValid());
    for (const auto& property : {SampleNode::numChannels, SampleNode::numSamples, SampleNode::sampleRate,
                                 SampleNode::looping, SampleNode::loopStart, SampleNode::loopEnd})
        EXPECT_EQ((int)node()[property], 0) << property.toString();
    // A missing property would also read as an empty string, so its presence is checked on its
    // own.
    EXPECT_TRUE(node().hasProperty(SampleNode::base64Data));
    EXPECT_TRUE(node()[SampleNode::base64Data].toString().isEmpty());

    // The answer arrives after the slot moved on: the file of the question goes, the slot keeps its own.
    manager->getSamplePopupMenu();
    // With a.wav gone the new listing is c 1, B 2, e 3, KICK 4 and top 5, so the question will be
    // about e.wav while the slot moves on to KICK.WAV.
    ASSERT_TRUE(loadAndWait(3));
    const auto asked = manager->getIdMap().at(3);
    manager->deleteSampleMenuButton();
    ASSERT_TRUE(loadAndWait(4));
    const auto kept = manager->getIdMap().at(4);
    // The deletion must use the file remembered with the question. Reading the slot's current path
    // at this point would delete KICK.WAV instead.
    dialogs->questions[1].answer(true);
    EXPECT_FALSE(asked.exists());
    EXPECT_TRUE(kept.existsAsFile());
    EXPECT_EQ(manager->path.toString(), kept.getFullPathName());

    // Cancel keeps it; clearing removes the node.
    manager->deleteSampleMenuButton();
    dialogs->questions[2].answer(false);
    EXPECT_TRUE(kept.existsAsFile());
    // Stores the node again, so that its absence after clearSample is the work of that call.
    manager->storeSampleNode(true);
    manager->clearSample();
    EXPECT_FALSE(node().isValid());
}

// An older system wrote the sample's name, or its folder's, in Latin-1: Delete removes the file the menu
// listed, or says that it could not and changes nothing else.
TEST_F(SampleMenu, DeletingASampleWhoseNameIsNoUtf8RemovesItOrSaysWhyNot)
{
    using test_support::BytesIn;
    const auto drums = root.getChildFile("Drums");
    for (const auto where : {BytesIn::fileName, BytesIn::folderName})
        for (const auto& blocker : test_support::deleteOutcomes())
        {
            // An empty blocker stands for the run in which the deletion succeeds. The others each
            // name an obstacle that has to make it fail.
            const auto what = juce::String(where == BytesIn::fileName ? "file" : "folder") +
                              " name that is no UTF-8, " + (blocker ? blocker->what : "deleted");
            SCOPED_TRACE(what);
            // Folders of the slot's folder are listed; a file name in Latin-1 lies in one of them.
            const auto named = test_support::writeNamedInBytes(where == BytesIn::fileName ? drums : root,
                                                               "wav", where, writeShortWav);
            // Two views of the same file are used: listed is the File compared with the manager's
            // map and path, and path is what the checks on disk go by.
            ASSERT_NE(named.listed, juce::File());
            manager->getSamplePopupMenu();
            // The id is searched for by file, because the position of such a name in the sorted
            // listing is not assumed. It stays -1 if the file was not listed, which the assertion
            // below reports.
            int id = -1;
            for (const auto& [listedId, file] : manager->getIdMap())
                if (file == named.listed)
                    id = listedId;
            ASSERT_GT(id, 0) << "listed";
            manager->loadSampleById(id);
            manager->getSamplePopupMenu();
            ASSERT_EQ(manager->currentId, id);
            // The flag and warnings are cleared here, so whatever is found after the answer was
            // caused by the deletion.
            manager->refreshFlag = false;
            dialogs->warnings.clear();

            manager->deleteSampleMenuButton();
            ASSERT_EQ(dialogs->questions.size(), 1u);
            // The question is moved out and the list emptied, because the same dialogs serve every
            // round and each round expects exactly one question.
            auto question = std::move(dialogs->questions.front());
            dialogs->questions.clear();
            // The obstacle is set up after the question and before the answer, so it affects only
            // the deletion. If it cannot be set up, the round is skipped, but its file is still
            // removed.
            if (blocker && !test_support::blockDelete(*blocker, named.path, what))
            {
                named.remove();
                continue;
            }
            question.answer(true);
            // The obstacle is lifted before the checks, so the file can be removed at the end of
            // the round even if an expectation fails.
            if (blocker)
                blocker->unblock(named.path);

            if (!blocker)
            {
                EXPECT_FALSE(test_support::somethingAt(named.path));
                EXPECT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString("\n");
                EXPECT_EQ(manager->currentId, -1);
                EXPECT_TRUE(manager->path.toString().isEmpty());
                EXPECT_TRUE(manager->refreshFlag);
            }
            else
            {
                // After a failed deletion the user gets one warning with the file's listed path,
                // and the slot keeps its id, path and flag as if nothing had been asked.
                EXPECT_TRUE(test_support::somethingAt(named.path));
                EXPECT_EQ(dialogs->warnings.joinIntoString("\n"),
                          "Delete Sample: The sample could not be deleted:\n" +
                              named.listed.getFullPathName());
                EXPECT_EQ(manager->currentId, id);
                EXPECT_EQ(manager->path.toString(), named.listed.getFullPathName());
                EXPECT_FALSE(manager->refreshFlag);
            }
            // Removed after every round, so the next listing holds only the file written for that
            // round besides the fixture's own.
            named.remove();
        }
}
