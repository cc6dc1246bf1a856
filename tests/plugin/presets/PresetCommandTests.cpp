// Loading, saving, deleting and stepping through presets, and the manager following the state tree.

#include "PresetTestSupport.h"
#include "guikit/CanvasGUIState.h"
#include "plugin/PresetManager.h"
#include "support/FileSizeLimit.h"
#include "support/SymbolicLink.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace presets_test;
using velkor::PresetManager;

namespace
{
/** A preset folder with only a few presets of known attack times, so ids are easy to follow:
    A/1.preset (id 1, 101 ms), A/2.preset (id 2, 102 ms), B/3.preset (id 3, 103 ms). */
class PresetCommands : public ::testing::Test
{
protected:
    // The manager is built before the folder is cleared, because its constructor installs the
    // factory library there. Built afterwards, it would put the factory presets back beside the
    // three known files and shift their ids.
    void SetUp() override
    {
        manager = std::make_unique<PresetManager>(holder.state);
        auto replaced = std::make_unique<ScriptedDialogs>();
        // The manager takes the dialogs over; the raw pointer stays behind so that a test can read
        // what was asked and give the answers. It is usable only while the manager lives.
        dialogs = replaced.get();
        manager->setDialogs(std::move(replaced));

        // Replace the factory library by a small known one.
        for (const auto& child : root().findChildFiles(juce::File::findDirectories, false))
            child.deleteRecursively();
        writePreset(file(1), 101.0f);
        writePreset(file(2), 102.0f);
        writePreset(file(3), 103.0f);
        // Building the menu walks the folder again and hands out the ids, so from here on the list
        // holds the three new files and no longer the factory library.
        manager->getPresetPopupMenu();
        ASSERT_EQ(manager->getNumPresets(), 3);
        // Reading a flag clears it. Building the manager raised both, so they are emptied here and
        // a test sees only what its own commands raise.
        manager->consumeLoadedFlag();
        manager->consumeListChangedFlag();
    }

    static juce::File root() { return PresetManager::getPresetRootFolder(); }
    // The number is also the preset's id as long as the list is the one built in SetUp. Once files
    // are added or removed and the menu is built again the two can part: in the saving test below,
    // file(3) ends up with id 4.
    static juce::File file(int number)
    {
        return root().getChildFile(juce::String(number < 3 ? "A/" : "B/") + juce::String(number) + ".preset");
    }
    // Each of the three files has its own attack time, so this value tells which one was last
    // applied, independently of the id and path the manager reports.
    float attack() const { return holder.getPlain("attack_time"); }

    /** Whether the menu's "Manage Presets" sub-menu offers "Delete Preset". */
    static bool deleteEntryEnabled(const juce::PopupMenu& menu)
    {
        // The iterator is told to go into sub-menus, since the entry sits one level down. A
        // missing entry is reported as a failure of its own, so that it cannot pass for a disabled
        // one.
        for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
            if (items.getItem().text == "Delete Preset")
                return items.getItem().isEnabled;
        ADD_FAILURE() << "no Delete Preset entry";
        return false;
    }
    // Reads the path from the live parameter tree and not from the manager, so that the two can be
    // checked against each other.
    juce::String storedPath() const { return holder.state.state.getProperty("presetPath").toString(); }

    /** A state as a host would restore it, naming the given preset path. */
    void restoreHostState(const juce::String& path, float attackValue)
    {
        juce::ValueTree tree("Parameters");
        tree.setProperty("presetPath", path, nullptr);
        juce::ValueTree param("PARAM");
        param.setProperty("id", "attack_time", nullptr);
        param.setProperty("value", attackValue, nullptr);
        tree.appendChild(param, nullptr);
        // This swaps the whole tree without calling any of the manager's load commands, so the
        // manager has to notice the new tree by itself.
        holder.state.replaceState(tree);
    }

    // Members are built in this order and destroyed in reverse: the temporary home is in place
    // before anything looks for the preset folder, and the manager goes before the state it refers
    // to.
    TemporaryHome home;
    StateHolder holder;
    std::unique_ptr<PresetManager> manager;
    ScriptedDialogs* dialogs = nullptr;
};
} // namespace

TEST_F(PresetCommands, LoadingByIdReplacesTheStateAndNamesTheFile)
{
    // A change made through the undo manager leaves a step to undo. Without it, the last check of
    // this test would hold even if a load left the history alone.
    holder.state.state.setProperty("probe", 1, &holder.undoManager);
    ASSERT_TRUE(holder.undoManager.canUndo());

    manager->loadPresetById(2);
    EXPECT_FLOAT_EQ(attack(), 102.0f);
    EXPECT_EQ(storedPath(), file(2).getFullPathName());
    EXPECT_EQ(manager->getCurrentPresetPath(), file(2).getFullPathName());
    EXPECT_EQ(manager->getCurrentPresetId(), 2);
    EXPECT_TRUE(manager->consumeLoadedFlag());
    // Loading a listed preset does not change the list, so only the loaded flag is raised.
    EXPECT_FALSE(manager->consumeListChangedFlag());
    EXPECT_FALSE(holder.undoManager.canUndo()) << "a load starts a new history";
}

TEST_F(PresetCommands, WhatIsNotALoadablePresetChangesNothing)
{
    manager->loadPresetById(1);
    manager->consumeLoadedFlag();

    // File 2 is not XML at all. File 3 is well-formed and carries an attack time, but its root is
    // not Parameters, so the root has to be checked before any value is taken: 999 must never
    // reach the state.
    ASSERT_TRUE(file(2).replaceWithText("just some words"));
    ASSERT_TRUE(file(3).replaceWithText("<Settings><PARAM id=\"attack_time\" value=\"999\"/></Settings>"));
    // Ids 0 and -1 lie below the list and 4 lies above it, while 2 and 3 are listed but hold no
    // preset any more. After each of them, preset 1 must still be shown and sounding.
    for (const int id : {0, 2, 3, 4, -1})
    {
        manager->loadPresetById(id);
        EXPECT_FLOAT_EQ(attack(), 101.0f) << id;
        EXPECT_EQ(manager->getCurrentPresetId(), 1) << id;
        EXPECT_EQ(storedPath(), file(1).getFullPathName()) << id;
    }
    // Id 1 is still listed although its file has gone. Loading it again fails, and the values it
    // gave earlier stay in the state.
    file(1).deleteFile();
    manager->loadPresetById(1);
    EXPECT_FLOAT_EQ(attack(), 101.0f);
    EXPECT_FALSE(manager->loadPresetFile(root().getChildFile("missing.preset")));
    // The flag was last cleared before the loop, so this single read covers every failed attempt
    // above.
    EXPECT_FALSE(manager->consumeLoadedFlag());
}

TEST_F(PresetCommands, NextAndPreviousWrapAroundTheMenu)
{
    struct Step
    {
        int from;
        bool next;
        int expected;
    };
    // With nothing shown (-1), next begins at the first preset and previous at the last. At the
    // ends the step wraps: from 3 next gives 1, from 1 previous gives 3.
    const Step steps[] = {{-1, true, 1}, {-1, false, 3}, {1, true, 2},
                          {3, true, 1},  {1, false, 3},  {2, false, 1}};
    for (const auto& step : steps)
    {
        if (step.from > 0)
            manager->loadPresetById(step.from);
        else
            manager->loadDefaultPreset();
        if (step.next)
            manager->loadNextPreset();
        else
            manager->loadPreviousPreset();
        EXPECT_EQ(manager->getCurrentPresetId(), step.expected)
            << step.from << (step.next ? " next" : " previous");
        // The attack time is 100 plus the id, 103 ms for id 3 for example, so this shows that the
        // file was really loaded and not only the id moved.
        EXPECT_FLOAT_EQ(attack(), 100.0f + static_cast<float>(step.expected));
    }
}

TEST_F(PresetCommands, NextAndPreviousStepPastAFileThatDoesNotLoad)
{
    // In the rows below, true means next, followed by the id and the attack time expected after
    // the step. The third row goes back onto 2 while the 103 ms of preset 3 still sound; the
    // fourth gets past it to preset 1 and 101 ms.
    ASSERT_TRUE(file(2).replaceWithText("just some words"));
    // The id moves onto the file that does not load; the sound stays; the next step goes on past it.
    expectSteps(*manager, [this] { return attack(); },
                {{true, 2, 101.0f}, {true, 3, 103.0f}, {false, 2, 103.0f}, {false, 1, 101.0f}});
}

TEST_F(PresetCommands, NextAndPreviousStepPastAListedFileThatIsGone)
{
    // The attack times are handed over in the order of the ids, 101 ms for id 1 up to 103 ms for
    // id 3.
    expectStepsPastAListedFileThatIsGone(*manager, [this] { return attack(); }, {101.0f, 102.0f, 103.0f});
}

TEST_F(PresetCommands, AStepAfterAnotherLoadStartsFromTheShownPreset)
{
    // A file that does not load lets the id part from what sounds, as in the test before last.
    // Here another load comes in between, and the next step has to count from that one.
    ASSERT_TRUE(file(2).replaceWithText("just some words"));
    expectAStepAfterAnotherLoadToStartFromTheShownFile(*manager, [this] { return attack(); },
                                                       {101.0f, 102.0f, 103.0f});
}

TEST_F(PresetCommands, NextAndPreviousStepThroughTwoFilesListedUnderOneName)
{
    // With A and B gone, T is the only folder left and its four entries get the ids 1 to 4.
    root().getChildFile("A").deleteRecursively();
    root().getChildFile("B").deleteRecursively();
    const auto folder = root().getChildFile("T");
    writePreset(folder.getChildFile("a.preset"), 101.0f);
    writePreset(folder.getChildFile("twin.preset"), 102.0f);
    writePreset(folder.getChildFile("z.preset"), 104.0f);
    const auto twin = makeNameTwins(folder.getChildFile("twin.preset"));
    ASSERT_NE(twin, juce::File());
    manager->getPresetPopupMenu();
    ASSERT_EQ(manager->getNumPresets(), 4);
    // Both ids give the same path, so a step cannot find its place by path alone: looking the path
    // up would lead to 2 each time, and next would never get to 4. Both twins also hold 102 ms,
    // which leaves the id as the only sign that a step was made.
    ASSERT_EQ(manager->getPresetFile(2), twin);
    ASSERT_EQ(manager->getPresetFile(3), twin);

    expectSteps(*manager, [this] { return attack(); },
                {{true, 2, 102.0f},
                 {true, 3, 102.0f},
                 {true, 4, 104.0f},
                 {false, 3, 102.0f},
                 {false, 2, 102.0f},
                 {false, 1, 101.0f}});
}

TEST_F(PresetCommands, NextAndPreviousReachFilesAndFoldersWhoseNamesAreNoUtf8)
{
    // The known folders are removed so that the ids count only the files written under the unusual
    // names.
    root().getChildFile("A").deleteRecursively();
    root().getChildFile("B").deleteRecursively();
    expectStepsThroughNamesThatAreNoUtf8(
        *manager, root(), "preset",
        [](const juce::String& relative, float value) { writePreset(root().getChildFile(relative), value); },
        [this] { return attack(); }, {101.0f, 102.0f, 103.0f, 104.0f});
}

TEST_F(PresetCommands, AnEmptyFolderHasNothingToStepTo)
{
    root().getChildFile("A").deleteRecursively();
    root().getChildFile("B").deleteRecursively();
    // Without a new menu the deleted files would still be listed and could be stepped onto.
    // Building the menu does not reinstall the factory presets, so the list stays empty.
    manager->getPresetPopupMenu();
    manager->loadDefaultPreset();
    const auto before = attack();
    manager->loadNextPreset();
    manager->loadPreviousPreset();
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
    EXPECT_FLOAT_EQ(attack(), before);
}

TEST_F(PresetCommands, TheDefaultPresetIsTheTemplateElseTheEmbeddedInitialPreset)
{
    manager->loadPresetById(2);
    // No template file exists yet, so the embedded preset is loaded. It has no file, which is why
    // the id becomes -1 and the stored path is empty.
    manager->loadDefaultPreset();
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
    EXPECT_EQ(storedPath(), juce::String());
    EXPECT_NE(attack(), 102.0f) << "the embedded initial preset was loaded";
    EXPECT_TRUE(manager->consumeLoadedFlag());
    EXPECT_TRUE(manager->consumeListChangedFlag());

    // 777 goes into the template. The 20 set further down is refused at the question, so finding
    // 777 again later also proves that the refusal left the file untouched.
    holder.setPlain("attack_time", 777.0f);
    manager->saveAsDefaultPresetMenuButton();
    EXPECT_TRUE(dialogs->questions.empty()) << "nothing to overwrite yet";
    ASSERT_TRUE(PresetManager::getDefaultPresetFile().existsAsFile());

    holder.setPlain("attack_time", 20.0f);
    manager->saveAsDefaultPresetMenuButton();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].title, "Overwrite Default Preset");
    dialogs->answer(false);

    // Loading preset 1 in between sets the attack time to 101 ms, so 777 can only have come back
    // from the template file.
    manager->loadPresetById(1);
    manager->loadDefaultPreset();
    EXPECT_FLOAT_EQ(attack(), 777.0f);
    EXPECT_EQ(storedPath(), PresetManager::getDefaultPresetFile().getFullPathName());
    // The template was written after the last menu build and gets its id only now: three presets
    // come before it, so it is number 4.
    manager->getPresetPopupMenu();
    EXPECT_EQ(manager->getPresetFile(4), PresetManager::getDefaultPresetFile())
        << "listed under Templates, last";
    EXPECT_EQ(manager->getCurrentPresetId(), 4);
}

TEST_F(PresetCommands, SavingWritesTheStateWithItsPathAndVersion)
{
    manager->loadPresetById(1);
    holder.setPlain("attack_time", 640.0f);
    // The folder does not exist yet, so the save has to create it as well as the file.
    const auto target = root().getChildFile("AB Folder/Mine.preset");
    ASSERT_TRUE(manager->savePreset(target.getFullPathName()));
    EXPECT_TRUE(manager->consumeLoadedFlag());
    EXPECT_TRUE(manager->consumeListChangedFlag());
    EXPECT_EQ(storedPath(), target.getFullPathName());
    EXPECT_EQ(holder.state.state.getProperty("version").toString(), "2.0.0020");

    // The file is parsed without the manager's help, to show that path and version were written to
    // disk and not only set in the live tree.
    const auto xml = juce::XmlDocument::parse(target);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("presetPath"), target.getFullPathName());
    EXPECT_EQ(xml->getStringAttribute("version"), "2.0.0020");
    EXPECT_TRUE(target.loadFileAsString().startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters"));

    // The new folder sorts between A and B: B's preset moves up one id, and the saved one is shown.
    manager->getPresetPopupMenu();
    EXPECT_EQ(manager->getPresetFile(3), target);
    EXPECT_EQ(manager->getPresetFile(4), file(3));
    EXPECT_EQ(manager->getCurrentPresetId(), 3);

    // 20 displaces the saved value in the live state, so the 640 checked below must come from the
    // file.
    holder.setPlain("attack_time", 20.0f);
    manager->loadPresetById(3);
    EXPECT_FLOAT_EQ(attack(), 640.0f);
    // An empty path is refused.
    EXPECT_FALSE(manager->savePreset({}));
}

TEST_F(PresetCommands, AFailedWriteKeepsThePreviousPathAndIsReported)
{
    manager->loadPresetById(1);
    manager->consumeLoadedFlag();
    // A plain file stands where the target's parent folder would have to be. The folder cannot be
    // made, so the write fails whatever rights the user has.
    const auto blocker = root().getChildFile("NotAFolder");
    ASSERT_TRUE(blocker.replaceWithText("a file where a folder would be"));

    // The direct call reports the failure by its return value alone. The menu command further down
    // meets the same obstacle and adds a warning for the user.
    EXPECT_FALSE(manager->savePreset(blocker.getChildFile("x.preset").getFullPathName()));
    EXPECT_EQ(storedPath(), file(1).getFullPathName());
    EXPECT_FALSE(manager->consumeLoadedFlag());

    manager->savePresetAsMenuButton();
    dialogs->choose(blocker.getChildFile("y"));
    EXPECT_EQ(dialogs->warnings.size(), 1);
    EXPECT_EQ(storedPath(), file(1).getFullPathName());
    EXPECT_EQ(manager->getCurrentPresetId(), 1);
}

// A preset kept elsewhere and linked into the preset folder: a save writes the file the link leads to, and
// the link stays, listed and loadable as before.
TEST_F(PresetCommands, SavingOverALinkKeepsTheLinkAndWritesTheFileItLeadsTo)
{
    const auto kept = home.getFolder().getChildFile("dotfiles/Mine.preset");
    writePreset(kept, 150.0f);
    const auto link = root().getChildFile("A/Linked.preset");
    // The target is relative to the link's own folder: five steps up from A lead to the home
    // folder. A relative text also shows whether a save rewrites the link, as a new one could
    // easily come out absolute.
    const juce::String leadsTo = "../../../../../dotfiles/Mine.preset";
    ASSERT_EQ(link.getParentDirectory().getChildFile(leadsTo), kept) << "the link as a user's tool makes it";
    ASSERT_TRUE(test_support::makeSymbolicLink(leadsTo, link));
    manager->getPresetPopupMenu();
    // In folder A the name Linked sorts after 1 and 2, so the link takes id 3 and the preset in B
    // moves to 4.
    ASSERT_EQ(manager->getPresetFile(3), link);

    manager->loadPresetById(3);
    EXPECT_FLOAT_EQ(attack(), 150.0f);
    holder.setPlain("attack_time", 640.0f);
    ASSERT_TRUE(manager->savePreset(link.getFullPathName()));

    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(test_support::readSymbolicLink(link), leadsTo);
    // Reads the file at its real place and not through the link, so the new value must have
    // arrived there.
    const auto xml = juce::XmlDocument::parse(kept);
    ASSERT_NE(xml, nullptr);
    const auto* param = xml->getChildByAttribute("id", "attack_time");
    ASSERT_NE(param, nullptr);
    EXPECT_FLOAT_EQ((float)param->getDoubleAttribute("value"), 640.0f);
    EXPECT_EQ(storedPath(), link.getFullPathName());
    EXPECT_EQ(link.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false).size(), 3)
        << "1, 2 and the link, nothing beside them";

    holder.setPlain("attack_time", 20.0f);
    manager->getPresetPopupMenu();
    manager->loadPresetById(3);
    EXPECT_FLOAT_EQ(attack(), 640.0f);
}

// A save that stops part way (a full disk; here a size limit) leaves the preset that was there whole, the
// path and flags as they were, and nothing beside it.
TEST_F(PresetCommands, ASaveThatFailsPartWayKeepsTheOldPresetWhole)
{
    manager->loadPresetById(2);
    manager->consumeLoadedFlag();
    holder.setPlain("attack_time", 640.0f);
    const auto before = file(2).loadFileAsString();
    // Makes sure that the text kept for comparison really holds the old value; otherwise an
    // unchanged file would prove little.
    ASSERT_TRUE(before.contains("102"));
    // Lists all names beside the preset, hidden ones and folders included, so that a leftover
    // temporary file would show. Sorting keeps the comparison free of the order in which the disk
    // returns them.
    const auto entries = []
    {
        juce::StringArray names;
        for (const auto& entry :
             file(2).getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false))
            names.add(entry.getFileName());
        names.sort(false);
        return names;
    };
    const auto entriesBefore = entries();

    // With 0 no byte can be written. With 64 the write begins and then stops: the XML declaration,
    // its line ends and the opening of the root element already take 53 bytes, and the preset's
    // path follows.
    for (const rlim_t limit : {rlim_t(0), rlim_t(64)})
    {
        SCOPED_TRACE(limit);
        {
            // The limit is held only inside this inner block, so the checks below and the next
            // round run without it.
            test_support::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isHeld());
            EXPECT_FALSE(manager->savePreset(file(2).getFullPathName()));
        }
        EXPECT_EQ(file(2).loadFileAsString(), before);
        EXPECT_EQ(entries(), entriesBefore) << "nothing is left beside the preset";
        EXPECT_EQ(storedPath(), file(2).getFullPathName());
        EXPECT_FALSE(manager->consumeLoadedFlag());
    }

    ASSERT_TRUE(manager->savePreset(file(2).getFullPathName())) << "with room again";
    holder.setPlain("attack_time", 20.0f);
    manager->loadPresetById(2);
    EXPECT_FLOAT_EQ(attack(), 640.0f);
}

TEST_F(PresetCommands, SaveAsAddsTheExtensionAndAsksBeforeReplacing)
{
    manager->loadPresetById(2);
    manager->savePresetAsMenuButton();
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    EXPECT_EQ(dialogs->choosers[0].title, "Save Preset As");
    EXPECT_EQ(dialogs->choosers[0].start, file(2)) << "starts at the shown preset";
    holder.setPlain("attack_time", 555.0f);
    // The chosen name has no extension, so A/Fresh is written as A/Fresh.preset and nothing is
    // created under the bare name.
    dialogs->choose(root().getChildFile("A/Fresh"));
    EXPECT_TRUE(root().getChildFile("A/Fresh.preset").existsAsFile());
    EXPECT_FALSE(root().getChildFile("A/Fresh").exists());
    EXPECT_EQ(storedPath(), root().getChildFile("A/Fresh.preset").getFullPathName());

    manager->savePresetAsMenuButton();
    dialogs->choose(file(3));
    ASSERT_EQ(dialogs->questions.size(), 1u) << "replacing an existing file asks first";
    dialogs->answer(false);
    // The live state stands at 555 ms, so 103 ms in the file shows that the refused save wrote
    // nothing.
    EXPECT_NEAR(juce::XmlDocument::parse(file(3))->getChildByName("PARAM")->getDoubleAttribute("value"),
                103.0, 0.01);

    manager->savePresetAsMenuButton();
    dialogs->choose(file(3));
    dialogs->answer(true);
    EXPECT_EQ(storedPath(), file(3).getFullPathName());

    manager->savePresetAsMenuButton();
    // An empty file stands for a cancelled chooser. An answered question leaves the list, so an
    // empty list afterwards means that no new one was asked.
    dialogs->choose(juce::File());
    EXPECT_TRUE(dialogs->questions.empty()) << "a cancelled chooser does nothing";
    EXPECT_EQ(storedPath(), file(3).getFullPathName());
}

TEST_F(PresetCommands, SaveWritesInPlaceOnlyToTheListedPresetShown)
{
    // Nothing shown: Save becomes Save As.
    manager->loadDefaultPreset();
    manager->savePresetMenuButton();
    EXPECT_EQ(dialogs->choosers.size(), 1u);
    // The chooser is dropped without an answer, so that the count of one further down belongs to
    // the later call.
    dialogs->choosers.clear();

    // A listed preset: asks, then overwrites it.
    manager->loadPresetById(2);
    holder.setPlain("attack_time", 202.0f);
    manager->savePresetMenuButton();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].title, "Overwrite Preset");
    dialogs->answer(true);
    EXPECT_NEAR(juce::XmlDocument::parse(file(2))->getChildByName("PARAM")->getDoubleAttribute("value"),
                202.0, 0.01);

    // With Alt held it overwrites without asking.
    holder.setPlain("attack_time", 303.0f);
    // The modifier keys are global in JUCE and are set back right after the call. Left on, Alt
    // would make later saves skip their question, in other tests too.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    manager->savePresetMenuButton();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_NEAR(juce::XmlDocument::parse(file(2))->getChildByName("PARAM")->getDoubleAttribute("value"),
                303.0, 0.01);

    // A file from elsewhere is not written in place.
    const auto outside = home.getFolder().getChildFile("Elsewhere.preset");
    writePreset(outside, 404.0f);
    // The outside file is shown but has no id in the list, so Save must open the chooser just as
    // it does when nothing is shown.
    ASSERT_TRUE(manager->loadPresetFile(outside));
    manager->savePresetMenuButton();
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_EQ(dialogs->choosers.size(), 1u);
    dialogs->choosers.clear();

    // After a host restore the id follows the restored path, not the preset loaded before.
    manager->loadPresetById(1);
    // Preset 1 was loaded last, but the restored state names preset 3 with 333 ms. Save must go by
    // the restored path: file 3 gets 333, and file 1 keeps its 101.
    restoreHostState(file(3).getFullPathName(), 333.0f);
    EXPECT_EQ(manager->getCurrentPresetId(), 3);
    manager->savePresetMenuButton();
    dialogs->answer(true);
    EXPECT_NEAR(juce::XmlDocument::parse(file(3))->getChildByName("PARAM")->getDoubleAttribute("value"),
                333.0, 0.01);
    EXPECT_NEAR(juce::XmlDocument::parse(file(1))->getChildByName("PARAM")->getDoubleAttribute("value"),
                101.0, 0.01);

    // A restored path that is not listed clears the id.
    restoreHostState(outside.getFullPathName(), 10.0f);
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
}

TEST_F(PresetCommands, DeleteRemovesOnlyThePresetShown)
{
    manager->loadPresetById(2);
    manager->deletePresetMenuButton();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].title, "Delete Preset");
    dialogs->answer(false);
    EXPECT_TRUE(file(2).existsAsFile());

    manager->deletePresetMenuButton();
    // Cleared while the question is open, so that the check further down sees only what the answer
    // sets off.
    manager->consumeListChangedFlag();
    dialogs->answer(true);
    EXPECT_FALSE(file(2).exists());
    EXPECT_TRUE(file(1).existsAsFile());
    EXPECT_TRUE(file(3).existsAsFile());
    EXPECT_EQ(manager->getCurrentPresetId(), -1) << "the default preset follows";
    EXPECT_TRUE(manager->consumeListChangedFlag());

    // The shown preset changes while the question is open: nothing is deleted.
    manager->getPresetPopupMenu();
    // The rebuilt list has two entries: A/1 keeps id 1 and B/3 now has id 2. The question is
    // therefore about file 1, while file 3 is shown when it is answered, and neither may go.
    manager->loadPresetById(1);
    manager->deletePresetMenuButton();
    manager->loadPresetById(2);
    dialogs->answer(true);
    EXPECT_TRUE(file(1).existsAsFile());
    EXPECT_TRUE(file(3).existsAsFile());

    // After a restore of an unlisted path there is nothing to delete.
    restoreHostState(home.getFolder().getChildFile("gone.preset").getFullPathName(), 10.0f);
    manager->deletePresetMenuButton();
    EXPECT_TRUE(dialogs->questions.empty());

    // A file opened from outside the preset folder is the user's elsewhere: the menu does not offer to delete
    // it, and the command asks nothing and leaves it alone.
    const auto outside = home.getFolder().getChildFile("Elsewhere.preset");
    writePreset(outside, 404.0f);
    ASSERT_TRUE(manager->loadPresetFile(outside));
    manager->deletePresetMenuButton();
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_TRUE(outside.existsAsFile());
    EXPECT_FALSE(deleteEntryEnabled(manager->getPresetPopupMenu()));
    // Back on a listed preset the entry is enabled again, so it follows what is shown each time
    // the menu is built.
    manager->loadPresetById(1);
    ASSERT_EQ(manager->getCurrentPresetPath(), file(1).getFullPathName());
    EXPECT_TRUE(deleteEntryEnabled(manager->getPresetPopupMenu()));
}

// An older system wrote the preset's name, or its folder's, in Latin-1: Delete removes the file the menu
// listed and loads, or says that it could not.
TEST_F(PresetCommands, DeletingAPresetWhoseNameIsNoUtf8RemovesItOrSaysWhyNot)
{
    // A successful delete is followed by the default preset, so its attack time is taken
    // beforehand as the value to expect then.
    manager->loadDefaultPreset();
    const auto initialAttack = attack();
    expectDeletesOfFilesNamedInBytes(
        *manager, *dialogs, root(), "preset", "Preset",
        [](const juce::File& file, float value) { writePreset(file, value); }, [this] { return attack(); },
        initialAttack);
}

TEST_F(PresetCommands, ARestoredStateIsFollowed)
{
    fenwood::CanvasGUIState gui;
    manager->setCanvasState(&gui);
    manager->loadPresetById(1);
    manager->consumeLoadedFlag();

    restoreHostState(file(2).getFullPathName(), 222.0f);
    EXPECT_TRUE(manager->consumeLoadedFlag());
    EXPECT_EQ(manager->getCurrentPresetPath(), file(2).getFullPathName());
    EXPECT_EQ(manager->getCurrentPresetId(), 2);
    EXPECT_GT(static_cast<double>(gui.getPropertyAsValue("time:lastPresetLoad").getValue()), 0.0);

    // The path value writes into the restored tree.
    manager->loadPresetFile(file(3));
    // storedPath reads the live tree. Had the manager's path value stayed bound to the replaced
    // tree, this would still name file 2.
    EXPECT_EQ(storedPath(), file(3).getFullPathName());
}

TEST_F(PresetCommands, ARestoreOnAHostThreadStampsTheGuiStateOnTheMessageThread)
{
    fenwood::CanvasGUIState gui;
    manager->setCanvasState(&gui);
    auto stamp = gui.getPropertyAsValue("time:lastPresetLoad");
    // Zero marks the stamp as not set yet, so any later value shows that the manager wrote it.
    stamp = 0.0;

    // Joining at once means that the restore has fully returned before the checks below. What is
    // still undone then can only be waiting for the message thread.
    std::thread([this] { restoreHostState(file(3).getFullPathName(), 303.0f); }).join();
    EXPECT_EQ(manager->getCurrentPresetId(), 3) << "the manager follows the new tree at once";
    EXPECT_EQ(static_cast<double>(stamp.getValue()), 0.0) << "the GUI state waits for the message thread";

    // The stamp arrives only when messages are delivered, so the loop has to be run here; merely
    // waiting would not bring it.
    pumpUntil([&stamp] { return static_cast<double>(stamp.getValue()) != 0.0; });
    EXPECT_GT(static_cast<double>(stamp.getValue()), 0.0);
}

TEST_F(PresetCommands, LoadingAFileFromTheChooser)
{
    manager->loadPresetById(1);
    manager->loadPresetFileMenuButton();
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    EXPECT_FALSE(dialogs->choosers[0].saving);
    dialogs->choose(file(3));
    EXPECT_FLOAT_EQ(attack(), 103.0f);
    // File 3 is in the list, yet loading it by path leaves the id open. A host restore differs: it
    // finds the id from the path straight away.
    EXPECT_EQ(manager->getCurrentPresetId(), -1) << "until the next menu build finds it";
    manager->getPresetPopupMenu();
    EXPECT_EQ(manager->getCurrentPresetId(), 3);
}

TEST_F(PresetCommands, AnswersAfterTheManagerIsGoneAreIgnored)
{
    manager->loadPresetById(2);
    manager->deletePresetMenuButton();
    // The answer is moved out first, because the dialogs go with the manager and the pointer to
    // them must not be used after the reset.
    auto pending = std::move(dialogs->questions.front().answer);
    manager.reset();
    // Even a yes must do nothing now: the callback has to find out that its manager is gone before
    // it touches it or the file.
    pending(true);
    EXPECT_TRUE(file(2).existsAsFile());
}
