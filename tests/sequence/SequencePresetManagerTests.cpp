// The sequence preset library: its menu, loads and saves with the settings, stepping, the menu commands
// with their dialogs, and the clipboard.

#include "SequenceTestSupport.h"
#include "plugin/presets/PresetTestSupport.h"
#include "sequence/SequencePresetManager.h"

#include <gtest/gtest.h>

using namespace sequence_test;
using presets_test::ScriptedDialogs;

namespace
{
// The folder is deleted and made again, so files left by an earlier run cannot change what a menu
// lists. Two libraries alive in one test therefore need different names, or the second would wipe
// the files of the first.
juce::File freshFolder(const juce::String& name)
{
    auto folder = test_support::getTestHome().getChildFile(name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** A model with some notes and a manager on a library folder of the test's own. */
struct Library
{
    // The default id equals the default root element of writePreset, so a preset written without
    // naming a root belongs to this model and its notes are accepted on load.
    explicit Library(const juce::String& name, const juce::String& id = "seq1")
        : model(id), root(freshFolder(name)), manager(model.state, root)
    {
        // The plain pointer is taken before ownership is handed to the manager; the tests use it
        // to read what was asked and to answer it.
        auto owned = std::make_unique<ScriptedDialogs>();
        dialogs = owned.get();
        manager.setDialogs(std::move(owned));
    }

    /** Writes a preset holding one note of the given number, with the given root element. */
    juce::File writePreset(const juce::String& relativePath, int note, int barsChoice = 2,
                           const juce::String& rootType = "seq1")
    {
        // A separate model builds the file, so writing presets leaves the notes and settings of
        // the library under test alone.
        Model source(rootType);
        addNote(source.state.sequence, note, 0.0, 1.0);
        juce::ValueTree tree = source.state.toValueTree();
        juce::ValueTree settings(Harnwick::SequencePresetManager::settingsElementName);
        // Tests read these back by index: getIntSetting(0) is barsChoice, 1 is key and 2 is scale,
        // while getSwitchSetting() is snapping. Only barsChoice varies by argument; 5, 3 and false
        // are fixed.
        settings.setProperty("barsChoice", barsChoice, nullptr);
        settings.setProperty("key", 5, nullptr);
        settings.setProperty("scale", 3, nullptr);
        settings.setProperty("snapping", false, nullptr);
        tree.appendChild(settings, nullptr);
        const auto file = root.getChildFile(relativePath);
        // The relative path may name a sub-folder, as in "02 - Kicks/k.sequence", which has to
        // exist before the file is written.
        file.getParentDirectory().createDirectory();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
        // only in functions returning void.
        EXPECT_TRUE(tree.createXml()->writeTo(file));
        return file;
    }

    int firstNote() const
    {
        // An empty sequence gives -1, which is no MIDI note number, so a comparison fails cleanly
        // where front() on an empty vector would be undefined.
        const auto events = eventsOf(model.state.sequence);
        return events.empty() ? -1 : events.front().note;
    }

    // The order of these members matters: they are built from the top and destroyed from the
    // bottom, so the model and the folder exist before the manager that is given them, and the
    // manager goes before the model.
    Model model;
    juce::File root;
    Harnwick::SequencePresetManager manager;
    // Not owned here; the object behind it was passed to the manager in the constructor.
    ScriptedDialogs* dialogs = nullptr;
};

// A plain copy of what the tests check in a menu item, usable after the iterator has moved on. For
// a sub-menu it records only that there is one; its content is fetched with subMenuNamed.
struct Entry
{
    juce::String text;
    int id = 0;
    bool separator = false;
    bool subMenu = false;
    bool ticked = false;
};

// Only the top level is walked, as the iterator does not go into sub-menus unless told to.
// Separators become entries too and take up an index, so positions in the result are not preset
// ids.
std::vector<Entry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;

    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back({item.text, item.itemID, item.isSeparator, item.subMenu != nullptr, item.isTicked});
    }

    return entries;
}

// The returned menu belongs to the one passed in and lives no longer than it. The result is null
// when no item has the name or the item has no sub-menu; the tests dereference it at once, so they
// must name an entry that has one.
const juce::PopupMenu* subMenuNamed(const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();

    return nullptr;
}
} // namespace

// The files are written as b, then a, so the expected order can only come from sorting. One count
// of ids runs through the whole library, with the sub-folder's files before the root's own: k is
// 1, a is 2 and b is 3.
TEST(SequencePresetMenu, ListsSubFoldersFirstThenFilesWithCommandsAfter)
{
    Library library("menu-library");
    library.writePreset("b.sequence", 61);
    library.writePreset("a.sequence", 60);
    library.writePreset("02 - Kicks/k.sequence", 36);
    // Neither an empty folder nor a file with another extension may appear; the exact count of 8
    // entries at the end of the top-level checks proves it.
    library.root.getChildFile("Empty").createDirectory();
    library.root.getChildFile("notes.txt").replaceWithText("not a preset");
    // A link from inside the tree back to its root adds nothing.
    ASSERT_TRUE(library.root.createSymbolicLink(library.root.getChildFile("02 - Kicks/loop"), true));

    const auto menu = library.manager.getPresetPopupMenu();
    const auto entries = entriesOf(menu);

    // Stops the test before the indexing below could run past the end; the exact count is checked
    // after the entries, so a surplus one is reported along with them.
    ASSERT_GE(entries.size(), 8u);
    EXPECT_EQ(entries[0].text, "Kicks");
    EXPECT_TRUE(entries[0].subMenu);
    EXPECT_TRUE(entries[1].separator);
    EXPECT_EQ(entries[2].text, "a");
    EXPECT_EQ(entries[2].id, 2);
    EXPECT_EQ(entries[3].text, "b");
    EXPECT_EQ(entries[3].id, 3);
    EXPECT_TRUE(entries[4].separator);
    EXPECT_EQ(entries[5].text, "Clear Sequence");
    EXPECT_TRUE(entries[6].separator);
    EXPECT_EQ(entries[7].text, "Manage Sequences");
    EXPECT_EQ(entries.size(), 8u);

    // k once, though a link inside its folder leads back to the root.
    const auto kicks = entriesOf(*subMenuNamed(menu, "Kicks"));
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_EQ(kicks[0].text, "k");
    EXPECT_EQ(kicks[0].id, 1);
    // The total counts k, a and b across all folders. Following the link would list them again and
    // raise it.
    EXPECT_EQ(library.manager.getNumPresets(), 3);

    // Joining the texts, with "-" for a separator, checks wording, order and grouping in a single
    // comparison.
    juce::StringArray manage;
    for (const auto& entry : entriesOf(*subMenuNamed(menu, "Manage Sequences")))
        manage.add(entry.separator ? "-" : entry.text);
    EXPECT_EQ(manage.joinIntoString("|"), "Copy Sequence|Paste Sequence|-|Load Sequence...|Save Sequence|"
                                          "Save Sequence As...|-|Open Sequences Folder");
}

// A title loses only the part up to the first " - ", so "A - B - C" becomes "B - C", and a folder
// without that mark keeps its whole name. The upper-case extension must still count, giving two
// presets.
TEST(SequencePresetMenu, FolderTitlesDropTheirPrefixAndExtensionsIgnoreCase)
{
    Library library("title-library");
    library.writePreset("A - B - C/x.sequence", 60);
    library.writePreset("Plain/y.SEQUENCE", 61);

    const auto entries = entriesOf(library.manager.getPresetPopupMenu());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "B - C");
    EXPECT_EQ(entries[1].text, "Plain");
    EXPECT_EQ(library.manager.getNumPresets(), 2);
}

TEST(SequencePresetManager, LoadsNotesSettingsAndTheRecordOfTheFile)
{
    Library library("load-library");
    const auto file = library.writePreset("a.sequence", 64, 4);
    // Building the menu after the file is written lists it, and as the only file it gets the id 1
    // used below.
    library.manager.getPresetPopupMenu();

    library.manager.loadPresetById(1);

    EXPECT_EQ(library.firstNote(), 64);
    // 4 is the barsChoice given to writePreset above; 5, 3 and false are the values it puts in
    // every file.
    EXPECT_EQ(library.manager.getIntSetting(0), 4);
    EXPECT_EQ(library.manager.getIntSetting(1), 5);
    EXPECT_EQ(library.manager.getIntSetting(2), 3);
    EXPECT_FALSE(library.manager.getSwitchSetting());
    EXPECT_EQ(library.manager.getCurrentPresetId(), 1);
    EXPECT_EQ(library.manager.getCurrentPresetPath(), file.getFullPathName());
    // The path is also kept in the model's tree, in a child separate from the "seq1" one that
    // holds the notes.
    EXPECT_EQ(library.model.tree.getChildWithName("seq1SequenceInfo")["presetPath"].toString(),
              file.getFullPathName());
    // The record is not an undoable change; the notes went into the state.
    EXPECT_FALSE(library.model.tree.getChildWithName("seq1")
                     .getChildWithName("Section")
                     .getProperty("midiSequence")
                     .toString()
                     .isEmpty());
    // Reading one of these flags also clears it, which is why the second read of the loaded flag
    // gives false.
    EXPECT_TRUE(library.manager.consumeLoadedFlag());
    EXPECT_TRUE(library.manager.consumeCurrentChangedFlag());
    EXPECT_FALSE(library.manager.consumeLoadedFlag());
}

TEST(SequencePresetManager, BadIdsFilesAndForeignPresets)
{
    Library library("bad-library");
    library.writePreset("a.sequence", 64);
    library.root.getChildFile("broken.sequence").replaceWithText("<seq1 <<");
    library.writePreset("other.sequence", 70, 2, "seq2");
    library.manager.getPresetPopupMenu();
    // Note 50 is in neither readable file (64 and 70), so finding it later proves that the model's
    // notes were not replaced.
    addNote(library.model.state.sequence, 50, 0.0, 1.0);

    // Id 0, an unlisted id and a file that is not XML (broken, id 2) change nothing.
    for (const int id : {0, 9, 2})
    {
        // Three files are listed, so 1 to 3 are the valid ids: 0 lies below the range, 9 above it,
        // and 2 is listed but cannot be parsed. The current id stays at -1, meaning no preset.
        library.manager.loadPresetById(id);
        EXPECT_EQ(library.firstNote(), 50) << id;
        EXPECT_EQ(library.manager.getCurrentPresetId(), -1) << id;
        EXPECT_FALSE(library.manager.consumeLoadedFlag()) << id;
    }

    // Another sequence's preset leaves the notes but becomes current, settings and all.
    library.manager.loadPresetById(3);
    // The file's root is "seq2" and the model's id is "seq1", so the notes are refused. The
    // settings element is read all the same, which is why the key becomes 5.
    EXPECT_EQ(library.firstNote(), 50);
    EXPECT_EQ(library.manager.getCurrentPresetId(), 3);
    EXPECT_EQ(library.manager.getIntSetting(1), 5);
}

TEST(SequencePresetManager, NextAndPreviousWrapAndDoNothingInAnEmptyLibrary)
{
    // With nothing listed there is no id to wrap to, so both steps must leave the current id at -1
    // and raise no loaded flag.
    Library empty("empty-library");
    empty.manager.getPresetPopupMenu();
    empty.manager.loadNextPreset();
    empty.manager.loadPreviousPreset();
    EXPECT_EQ(empty.manager.getCurrentPresetId(), -1);
    EXPECT_FALSE(empty.manager.consumeLoadedFlag());

    Library library("step-library");
    library.writePreset("a.sequence", 60);
    library.writePreset("b.sequence", 61);
    library.writePreset("c.sequence", 62);
    library.manager.getPresetPopupMenu();

    struct Step
    {
        bool next;
        int id;
        int note;
    };
    // From none, previous goes to the last; next wraps after the last, previous before the first.
    const Step steps[] = {{false, 3, 62}, {true, 1, 60}, {true, 2, 61}, {false, 1, 60}, {false, 3, 62}};

    // Each step starts from the result of the one before, so the order of the table matters: the
    // ids run from -1 to 3, 1, 2, 1 and 3.
    for (const auto& step : steps)
    {
        step.next ? library.manager.loadNextPreset() : library.manager.loadPreviousPreset();
        EXPECT_EQ(library.manager.getCurrentPresetId(), step.id);
        EXPECT_EQ(library.firstNote(), step.note);
    }

    // The first library already has a current preset, so a new one is needed to show that next,
    // starting from none, goes to the first entry.
    Library fresh("step-library-2");
    fresh.writePreset("a.sequence", 60);
    fresh.writePreset("b.sequence", 61);
    fresh.manager.getPresetPopupMenu();
    fresh.manager.loadNextPreset();
    EXPECT_EQ(fresh.manager.getCurrentPresetId(), 1);
}

// Each triple gives the direction (true for next), the expected id and the expected note. Going
// forward onto b gives id 2 with a's note 60 still there; coming back onto it from c gives id 2
// with c's note 62.
TEST(SequencePresetManager, NextAndPreviousStepPastAFileThatDoesNotLoad)
{
    Library library("unreadable-step-library");
    library.writePreset("a.sequence", 60);
    ASSERT_TRUE(library.root.getChildFile("b.sequence").replaceWithText("no markup at all"));
    library.writePreset("c.sequence", 62);
    library.manager.getPresetPopupMenu();
    // The id moves onto the file that does not load; the notes stay; the next step goes on past it.
    presets_test::expectSteps(library.manager, [&library] { return library.firstNote(); },
                              {{true, 2, 60.0f}, {true, 3, 62.0f}, {false, 2, 62.0f}, {false, 1, 60.0f}});
}

// All three files are listed before the helper starts stepping. The values passed to it are the
// notes of a, b and c in the order of their ids.
TEST(SequencePresetManager, NextAndPreviousStepPastAListedFileThatIsGone)
{
    Library library("gone-step-library");
    library.writePreset("a.sequence", 60);
    library.writePreset("b.sequence", 61);
    library.writePreset("c.sequence", 62);
    library.manager.getPresetPopupMenu();
    presets_test::expectStepsPastAListedFileThatIsGone(
        library.manager, [&library] { return library.firstNote(); }, {60.0f, 61.0f, 62.0f});
}

// b is listed as id 2 but cannot be parsed, so the id can stand on it while the notes of another
// file are still in the model. That is the state in which a step and a later load could disagree
// about where to go on from.
TEST(SequencePresetManager, AStepAfterAnotherLoadStartsFromTheShownPreset)
{
    Library library("reloaded-step-library");
    library.writePreset("a.sequence", 60);
    ASSERT_TRUE(library.root.getChildFile("b.sequence").replaceWithText("no markup at all"));
    library.writePreset("c.sequence", 62);
    library.manager.getPresetPopupMenu();
    presets_test::expectAStepAfterAnotherLoadToStartFromTheShownFile(
        library.manager, [&library] { return library.firstNote(); }, {60.0f, 61.0f, 62.0f});
}

TEST(SequencePresetManager, NextAndPreviousStepThroughTwoFilesListedUnderOneName)
{
    Library library("twin-step-library");
    library.writePreset("a.sequence", 60);
    // Ids 2 and 3 compare equal as files, so a step that looked up its position by path would find
    // 2 each time and never get past the pair. The steps must go by id.
    const auto twin = presets_test::makeNameTwins(library.writePreset("twin.sequence", 61));
    ASSERT_NE(twin, juce::File());
    library.writePreset("z.sequence", 62);
    library.manager.getPresetPopupMenu();
    ASSERT_EQ(library.manager.getNumPresets(), 4);
    ASSERT_EQ(library.manager.getPresetFile(2), twin);
    ASSERT_EQ(library.manager.getPresetFile(3), twin);
    // Both twins hold note 61, so only the id tells whether a step moved from one to the other.
    presets_test::expectSteps(library.manager, [&library] { return library.firstNote(); },
                              {{true, 2, 61.0f},
                               {true, 3, 61.0f},
                               {true, 4, 62.0f},
                               {false, 3, 61.0f},
                               {false, 2, 61.0f},
                               {false, 1, 60.0f}});
}

TEST(SequencePresetManager, NextAndPreviousReachFilesAndFoldersWhoseNamesAreNoUtf8)
{
    Library library("unusual-names-step-library");
    // The helper hands notes over as floats, so the writer casts them back to int. Small whole
    // numbers such as 60 to 63 are exact in a float, and nothing is lost on the way.
    presets_test::expectStepsThroughNamesThatAreNoUtf8(
        library.manager, library.root, "sequence",
        [&library](const juce::String& relative, float note)
        { library.writePreset(relative, static_cast<int>(note)); },
        [&library] { return library.firstNote(); }, {60.0f, 61.0f, 62.0f, 63.0f});
}

TEST(SequencePresetManager, SavedPresetRoundTripsAndIsCurrentAfterTheNextMenuBuild)
{
    Library library("save-library");
    // a and c are there first, as ids 1 and 2, so that the saved b has to land between them and
    // push c to 3.
    library.writePreset("a.sequence", 60);
    library.writePreset("c.sequence", 62);
    library.manager.getPresetPopupMenu();
    addNote(library.model.state.sequence, 67, 1.0, 2.0);
    // 3, 7 and 2 differ from the 2, 5 and 3 that writePreset stores here, so reading them back
    // later shows that they came from the save.
    library.manager.setIntSetting(0, 3);
    library.manager.setIntSetting(1, 7);
    library.manager.setIntSetting(2, 2);
    library.manager.setSwitchSetting(false);

    const auto file = library.root.getChildFile("b.sequence");
    ASSERT_TRUE(library.manager.savePreset(file.getFullPathName()));
    EXPECT_TRUE(library.manager.consumeListChangedFlag());
    // The path is known at once, but b is not in the list built before the save, so there is no id
    // for it yet. The next menu build lists b and finds it as 2.
    EXPECT_EQ(library.manager.getCurrentPresetId(), -1);

    const auto entries = entriesOf(library.manager.getPresetPopupMenu());
    EXPECT_EQ(library.manager.getCurrentPresetId(), 2);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1].text, "b");
    EXPECT_EQ(entries[1].id, 2);

    const auto xml = juce::XmlDocument::parse(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "seq1");
    EXPECT_TRUE(file.loadFileAsString().startsWith("<?xml"));

    // This library has the same default id, so it accepts the notes. The file lies outside its
    // folder and therefore loads without an id, leaving -1.
    Library other("save-library-reader");
    other.manager.loadPresetFile(file);
    EXPECT_EQ(other.firstNote(), 67);
    EXPECT_EQ(other.manager.getIntSetting(0), 3);
    EXPECT_EQ(other.manager.getIntSetting(1), 7);
    EXPECT_EQ(other.manager.getIntSetting(2), 2);
    EXPECT_FALSE(other.manager.getSwitchSetting());
    EXPECT_EQ(other.manager.getCurrentPresetId(), -1);

    // An empty path and an unwritable one change nothing.
    EXPECT_FALSE(library.manager.savePreset({}));
    // The path of an existing folder cannot be written as a file. The failed save must leave b as
    // the current path.
    EXPECT_FALSE(library.manager.savePreset(library.root.getFullPathName()));
    EXPECT_EQ(library.manager.getCurrentPresetPath(), file.getFullPathName());
}

TEST(SequencePresetManager, SaveCommandsAskOnlyWhenNeeded)
{
    Library library("save-command-library");
    const auto a = library.writePreset("a.sequence", 60);
    library.writePreset("b.sequence", 61);

    // No current preset: "Save Sequence" is "Save Sequence As".
    library.manager.getPresetPopupMenu();
    library.manager.savePresetMenuButton();
    ASSERT_EQ(library.dialogs->choosers.size(), 1u);
    EXPECT_EQ(library.dialogs->choosers[0].title, "Save Sequence As");
    EXPECT_TRUE(library.dialogs->choosers[0].saving);
    EXPECT_EQ(library.dialogs->choosers[0].start, library.root);

    // The current file exists: asked first; its file deleted: saved at once.
    library.manager.loadPresetById(1);
    // The question is only recorded and stays unanswered, so a has not been rewritten at this
    // point.
    library.manager.savePresetMenuButton();
    ASSERT_EQ(library.dialogs->questions.size(), 1u);
    EXPECT_EQ(library.dialogs->questions[0].title, "Overwrite Sequence");
    EXPECT_EQ(library.dialogs->questions[0].message,
              "Are you sure you want to overwrite the selected sequence ?");

    ASSERT_TRUE(a.deleteFile());
    library.manager.savePresetMenuButton();
    EXPECT_TRUE(a.existsAsFile());
    // Both counts are still 1 from the earlier steps: writing the deleted file again brought up
    // neither a question nor a chooser.
    EXPECT_EQ(library.dialogs->questions.size(), 1u);
    EXPECT_EQ(library.dialogs->choosers.size(), 1u);
}

TEST(SequencePresetManager, AFailedSaveIsReportedAndAClosedEditorIsNoParent)
{
    Library library("failed-save-library");
    // Saving to "NotAFolder/x" needs a folder where this file stands, so making the folder fails.
    const auto blocker = library.root.getChildFile("NotAFolder");
    ASSERT_TRUE(blocker.replaceWithText("a file where a folder would be"));

    auto editor = std::make_unique<juce::Component>();
    library.manager.setDialogParent(editor.get());
    library.manager.savePresetAsMenuButton();
    ASSERT_EQ(library.dialogs->parents.size(), 1u);
    EXPECT_EQ(library.dialogs->parents[0], editor.get());

    // The editor closes while the chooser is open; the save into a folder that cannot be made is reported.
    editor.reset();
    // The callback of the chooser runs here, after its parent component has been destroyed.
    library.dialogs->choosers[0].choose(blocker.getChildFile("x"));
    ASSERT_EQ(library.dialogs->warnings.size(), 1);
    EXPECT_EQ(library.dialogs->warnings[0], "Save Sequence: The sequence could not be saved to\n" +
                                                blocker.getChildFile("x.sequence").getFullPathName() +
                                                "\n\nA file is in the way: a folder on the path is a file. "
                                                "Choose another folder.");
    // One parent is recorded for each dialog: the editor for the chooser, then null for the
    // warning. The manager must notice that the component is gone and not pass on a dangling
    // pointer.
    ASSERT_EQ(library.dialogs->parents.size(), 2u);
    EXPECT_EQ(library.dialogs->parents[1], nullptr);
    EXPECT_EQ(library.manager.getCurrentPresetPath(), juce::String());
}

TEST(SequencePresetManager, SaveAsAddsTheExtensionAndConfirmsReplacing)
{
    Library library("save-as-library");
    const auto existing = library.writePreset("b.sequence", 61);
    addNote(library.model.state.sequence, 70, 0.0, 1.0);

    library.manager.savePresetAsMenuButton();
    ASSERT_EQ(library.dialogs->choosers.size(), 1u);
    // The name is chosen without an extension; the file must be written as "fresh.sequence", with
    // nothing left under the bare name.
    library.dialogs->choosers[0].choose(library.root.getChildFile("fresh"));
    EXPECT_TRUE(library.root.getChildFile("fresh.sequence").existsAsFile());
    EXPECT_FALSE(library.root.getChildFile("fresh").exists());
    EXPECT_EQ(library.manager.getCurrentPresetPath(),
              library.root.getChildFile("fresh.sequence").getFullPathName());

    // Cancelled: nothing.
    library.manager.savePresetAsMenuButton();
    // An empty File stands for a cancelled chooser.
    library.dialogs->choosers[1].choose(juce::File());
    EXPECT_TRUE(library.dialogs->questions.empty());

    // Naming an existing preset asks; No keeps it, Yes replaces it.
    const auto before = existing.loadFileAsString();
    // No comes first, while the file still has its old content. The model holds note 70 and the
    // file note 61, so a replacement shows up as changed text.
    for (const bool ok : {false, true})
    {
        library.manager.savePresetAsMenuButton();
        // Choosers accumulate over the test, so the latest one is last. "b" has to be turned into
        // "b.sequence" before the check for an existing file, or the question would never come.
        library.dialogs->choosers.back().choose(library.root.getChildFile("b"));
        ASSERT_FALSE(library.dialogs->questions.empty());
        EXPECT_EQ(library.dialogs->questions.back().title, "Overwrite Sequence");
        library.dialogs->questions.back().answer(ok);
        EXPECT_EQ(existing.loadFileAsString() == before, !ok);
    }
}

TEST(SequencePresetManager, LoadCommandOpensTheLibraryAndLoadsAnOutsideFile)
{
    Library library("load-command-library");
    // A second library serves only to put a valid preset in a folder that the first one does not
    // list.
    Library elsewhere("load-command-elsewhere");
    const auto outside = elsewhere.writePreset("far.sequence", 72);

    library.manager.loadPresetFileMenuButton();
    ASSERT_EQ(library.dialogs->choosers.size(), 1u);
    EXPECT_EQ(library.dialogs->choosers[0].title, "Load Sequence");
    EXPECT_FALSE(library.dialogs->choosers[0].saving);
    EXPECT_EQ(library.dialogs->choosers[0].start, library.root);
    library.dialogs->choosers[0].choose(outside);

    EXPECT_EQ(library.firstNote(), 72);
    // An outside file has no place in the list and so no id, but its path is still recorded as
    // current.
    EXPECT_EQ(library.manager.getCurrentPresetId(), -1);
    EXPECT_EQ(library.manager.getCurrentPresetPath(), outside.getFullPathName());
}

TEST(SequencePresetManager, ClearEmptiesTheStoredSequenceAndForgetsThePreset)
{
    Library library("clear-library");
    library.writePreset("a.sequence", 60);
    library.manager.getPresetPopupMenu();
    library.manager.loadPresetById(1);
    // The load raised this flag; clearing it here means that the true result further down comes
    // from the clear command.
    library.manager.consumeLoadedFlag();

    library.manager.clearSequenceMenuButton();

    EXPECT_TRUE(library.model.state.sequence.getNumEvents() == 0);
    EXPECT_EQ(library.manager.getCurrentPresetId(), -1);
    EXPECT_TRUE(library.manager.getCurrentPresetPath().isEmpty());
    EXPECT_TRUE(library.model.tree.getChildWithName("seq1SequenceInfo")["presetPath"].toString().isEmpty());
    EXPECT_TRUE(library.manager.consumeLoadedFlag());
    EXPECT_TRUE(library.manager.consumeListChangedFlag());

    // Loading the stored state into a new model shows that the clear reached the tree and did not
    // only empty the live sequence. A note left in the tree would turn up here.
    Model reloaded;
    reloaded.state.loadFromValueTree(library.model.tree.getChildWithName("seq1"));
    EXPECT_EQ(reloaded.state.sequence.getNumEvents(), 0);
}

TEST(SequencePresetManager, CopyAndPasteGoThroughTheSystemClipboard)
{
    Library source("copy-library");
    Library target("paste-library");
    addNote(source.model.state.sequence, 66, 0.5, 1.5);
    source.model.state.bars = 8;
    // The target starts with a current preset, so the checks after the paste can show that it was
    // given up.
    target.writePreset("a.sequence", 60);
    target.manager.getPresetPopupMenu();
    target.manager.loadPresetById(1);
    target.manager.consumeLoadedFlag();

    source.manager.copySequenceMenuButton();
    // The copied text is the state as XML with the sequence id as its root. Source and target are
    // both "seq1", so the paste may replace the notes; the bar count of 8 travels with them.
    EXPECT_TRUE(juce::SystemClipboard::getTextFromClipboard().contains("<seq1"));

    target.manager.pasteSequenceMenuButton();
    EXPECT_EQ(target.firstNote(), 66);
    EXPECT_EQ(target.model.state.bars.load(), 8);
    EXPECT_EQ(target.manager.getCurrentPresetId(), -1);
    EXPECT_TRUE(target.manager.getCurrentPresetPath().isEmpty());
    EXPECT_TRUE(target.manager.consumeLoadedFlag());

    // Text that is not XML does nothing.
    target.manager.loadPresetById(1);
    // Both flags are emptied after the load, so that finding them still false below proves that
    // the paste did nothing.
    target.manager.consumeLoadedFlag();
    target.manager.consumeCurrentChangedFlag();
    juce::SystemClipboard::copyTextToClipboard("just words");
    target.manager.pasteSequenceMenuButton();
    EXPECT_EQ(target.firstNote(), 60);
    EXPECT_EQ(target.manager.getCurrentPresetId(), 1);
    EXPECT_FALSE(target.manager.consumeLoadedFlag());
    EXPECT_FALSE(target.manager.consumeCurrentChangedFlag());
}

TEST(SequencePresetManager, PastingAnotherElementKeepsTheNotesButEndsThePreset)
{
    Library target("paste-foreign-library");
    target.writePreset("a.sequence", 60);
    Library foreign("foreign-library", "seq2");
    foreign.model.state.id = "seq2";
    addNote(foreign.model.state.sequence, 70, 0.0, 1.0);

    // Both texts parse as XML, unlike "just words" in the test above: one is a valid sequence with
    // a different id, the other an unrelated element. Neither root matches "seq1".
    for (const auto& text :
         {foreign.model.state.toValueTree().toXmlString(), juce::String("<Song tempo=\"90\"/>")})
    {
        SCOPED_TRACE(text);
        target.manager.getPresetPopupMenu();
        // Loaded again in each round, as the paste of the round before ended the preset.
        target.manager.loadPresetById(1);
        ASSERT_EQ(target.manager.getCurrentPresetId(), 1);
        target.manager.consumeLoadedFlag();
        target.manager.consumeCurrentChangedFlag();
        target.manager.consumeListChangedFlag();

        juce::SystemClipboard::copyTextToClipboard(text);
        target.manager.pasteSequenceMenuButton();

        // The notes are not another sequence's to replace...
        EXPECT_EQ(target.firstNote(), 60);
        // ...yet what is shown is no longer the preset.
        EXPECT_EQ(target.manager.getCurrentPresetId(), -1);
        EXPECT_TRUE(target.manager.getCurrentPresetPath().isEmpty());
        EXPECT_TRUE(
            target.model.tree.getChildWithName("seq1SequenceInfo")["presetPath"].toString().isEmpty());
        EXPECT_TRUE(target.manager.consumeLoadedFlag());
        EXPECT_TRUE(target.manager.consumeCurrentChangedFlag());
        // A paste changes no files, so this flag stays down, whereas the clear command raises it.
        EXPECT_FALSE(target.manager.consumeListChangedFlag());
    }
}
