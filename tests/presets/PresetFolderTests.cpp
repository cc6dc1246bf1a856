// The folder library every preset-like manager shares: its file commands ask, save and report alike for every
// kind of file, answers act only while the folder and its shown file are still there, and the dialogs never
// get a parent that has gone.

#include "presets/PresetFolder.h"
#include "support/FileSizeLimit.h"
#include "support/JuceTestEnvironment.h"
#include "support/SymbolicLink.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

using velkor::FolderWalk;
using velkor::PresetFolder;

namespace
{
/** Dialogs that record every call and answer when the test says so. */
struct RecordingDialogs : public velkor::PresetDialogs
{
    // One record serves every dialog here: a yes/no question fills `answer`, a file chooser fills
    // `choose`, and a notice leaves both empty. The tests tell a question from a chooser by
    // whether `answer` is set.
    struct Call
    {
        juce::String title, message;
        juce::Component* parent = nullptr;
        std::function<void(bool)> answer;
        std::function<void(const juce::File&)> choose;
    };

    // Keeps the callback instead of running it, so a test can change the shown file or destroy the
    // folder between the question and its answer.
    void confirm(const juce::String& title, const juce::String& message, juce::Component* parent,
                 std::function<void(bool)> onAnswer) override
    {
        calls.push_back({title, message, parent, std::move(onAnswer), {}});
    }
    void warn(const juce::String& title, const juce::String& message, juce::Component* parent) override
    {
        // Kept apart from `calls`, so that the indices into `calls` count questions and choosers
        // alone and a failure notice does not shift them.
        warnings.push_back({title, message, parent, {}, {}});
    }
    void chooseFileToSave(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        // The chooser's start path goes into `message`, which has no other use for a chooser; the
        // name pattern is dropped.
        calls.push_back({title, start.getFullPathName(), parent, {}, std::move(onChosen)});
    }
    void chooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        calls.push_back({title, start.getFullPathName(), parent, {}, std::move(onChosen)});
    }
    // Neither records nor answers: a text question would leave `calls` as it was, and its callback
    // would not run.
    void askForText(const juce::String&, const juce::String&, const juce::String&, juce::Component*,
                    std::function<void(const juce::String&, bool)>) override
    {
    }

    std::vector<Call> calls;
    std::vector<Call> warnings;
};

/** A folder of "*.thing" files whose saves write a small document as every manager writes its files, or fail
    without writing while `failing` is set. */
struct Fixture
{
    // The kind names the directory with its spaces removed, so "Sub Preset" works in
    // preset-folder-SubPreset. The directory is emptied first because fixtures of one kind share
    // it, and a file left by an earlier case would change which questions are asked.
    explicit Fixture(const juce::String& kind = "Thing")
    {
        root = test_support::getTestHome().getChildFile("preset-folder-" + kind.removeCharacters(" "));
        root.deleteRecursively();
        root.createDirectory();
        // The handlers capture `this`, so a fixture has to stay where it was built: a moved one
        // would leave them pointing at the old object.
        folder = std::make_unique<PresetFolder>(
            PresetFolder::Settings{root, "thing", kind, {}, 25, {}},
            PresetFolder::Handlers{[this](const juce::File& file)
                                   {
                                       // Noted before the outcome is known, so `saved` counts
                                       // attempts, failed ones included.
                                       saved.add(file);
                                       if (failing ||
                                           !FolderWalk::writeXmlFile(juce::XmlElement("saved"), file))
                                           return false;
                                       // Set only after a successful write, which is what lets a
                                       // test see that a failed save left the shown file alone.
                                       shown = file;
                                       return true;
                                   },
                                   [this] { return shown; },
                                   {},
                                   {}});
        auto owned = std::make_unique<RecordingDialogs>();
        // The raw pointer is taken before ownership passes to the folder. It must not be used once
        // `folder` has been reset.
        dialogs = owned.get();
        folder->setDialogs(std::move(owned));
    }

    // Makes the folders on the way too, so "Templates/Default.thing" works on an empty root. The
    // text "old" is no XML document, which lets a test tell this file from one the save handler
    // has written.
    juce::File write(const juce::String& name)
    {
        const auto file = root.getChildFile(name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithText("old"));
        return file;
    }

    juce::File root, shown;
    juce::Array<juce::File> saved;
    bool failing = false;
    std::unique_ptr<PresetFolder> folder;
    RecordingDialogs* dialogs = nullptr;
};

/** The outcome this system gives where two file names differ only in case: Linux's file systems take them for
    two files, Windows' for one (they ignore case in names and keep it). */
template <typename Outcome>
const Outcome& byCaseRule(const Outcome& twoFiles, const Outcome& oneFile)
{
    // Returns a reference to one of its arguments, so both must outlive the use of the result;
    // callers pass members of a case that stays alive.
    return juce::File::areFileNamesCaseSensitive() ? twoFiles : oneFile;
}
} // namespace

// Runs each command on a fresh fixture whose saves fail, plays the user by answering whatever
// dialogs appear, then compares the dialog titles, the one attempted file and the one notice with
// the case.
TEST(PresetFolder, EverySaveOfACommandAsksAlikeAndReportsAFailure)
{
    // Each way a command reaches a save: the questions it asks first, then (with the answer yes or the chosen
    // file) one save that fails and is reported with the kind's own words.
    struct Case
    {
        const char* what;
        std::function<void(Fixture&)> command;
        // The dialogs' titles in the order they appear; empty where the command must save without
        // asking.
        juce::StringArray titles;
        juce::String savedName;
    };
    const std::vector<Case> cases{
        {"save over a shown file that is gone",
         [](Fixture& f) { f.folder->saveOverShown(f.root.getChildFile("gone.thing")); },
         {},
         "gone.thing"},
        {"save over the shown file",
         [](Fixture& f)
         {
             // The file has to exist as well as be shown: the case above gives a file that is gone
             // and expects no question.
             f.shown = f.write("shown.thing");
             f.folder->saveOverShown(f.shown);
         },
         {"Overwrite Sub Preset"},
         "shown.thing"},
        {"save over a shown file whose name is no UTF-8",
         [](Fixture& f)
         {
             // Written by an older system in Latin-1: the walk lists it under the name read as UTF-8.
             const auto written = f.write("cafe.thing");
             // The byte E9 is é in Latin-1 but no valid UTF-8 on its own, so the name is put
             // together as raw bytes and not as a juce::String.
             const auto bytes = f.root.getFullPathName().toStdString() + "/caf\xe9.thing";
             // The file is renamed through the C library because it takes the bytes as they are. A
             // failed ASSERT here leaves only this lambda; the checks after the command still run.
             ASSERT_EQ(std::rename(written.getFullPathName().toRawUTF8(), bytes.c_str()), 0);
             // C3 A9 is é in UTF-8, so no file has exactly these bytes in its name. The command
             // must still find the one on disk, or it would save without the overwrite question.
             f.shown = f.root.getChildFile(juce::String(juce::CharPointer_UTF8("caf\xc3\xa9.thing")));
             f.folder->saveOverShown(f.shown);
         },
         {"Overwrite Sub Preset"},
         juce::String(juce::CharPointer_UTF8("caf\xc3\xa9.thing"))},
        {"save as a new file, extension added",
         [](Fixture& f) { f.folder->askToSaveAs(f.root); },
         {"Save Sub Preset As"},
         "new.thing"},
        {"save as over a file",
         [](Fixture& f)
         {
             // The loop below chooses "new", which becomes "new.thing" once the extension is
             // added. With that file present, a second question must follow the chooser.
             f.write("new.thing");
             f.folder->askToSaveAs(f.root);
         },
         {"Save Sub Preset As", "Overwrite Sub Preset"},
         "new.thing"},
        {"save as a new default file",
         [](Fixture& f) { f.folder->saveAsDefault(f.root.getChildFile("Templates/Default.thing")); },
         {},
         "Default.thing"},
        {"save over the default file",
         [](Fixture& f) { f.folder->saveAsDefault(f.write("Templates/Default.thing")); },
         {"Overwrite Default Sub Preset"},
         "Default.thing"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A kind of two words shows how each text spells it: titles keep "Sub Preset", while the
        // notice's sentence has "sub preset".
        Fixture f("Sub Preset");
        f.failing = true;
        c.command(f);

        juce::StringArray titles;
        // Goes by index and reads the size afresh each round because an answer may add a dialog:
        // choosing an existing file appends the overwrite question, which this same loop then
        // answers.
        for (size_t i = 0; i < f.dialogs->calls.size(); ++i)
        {
            // A copy, since a callback that adds a call can make the vector reallocate while the
            // callback is still running.
            auto call = f.dialogs->calls[i];
            titles.add(call.title);
            if (call.answer)
                call.answer(true);
            else
                call.choose(f.root.getChildFile("new"));
        }
        EXPECT_EQ(titles.joinIntoString("|"), c.titles.joinIntoString("|"));
        // Exactly one attempt, neither none nor a retry. The assertion also guards the index on
        // the next line, as the one for the warnings does below.
        ASSERT_EQ(f.saved.size(), 1);
        EXPECT_EQ(f.saved[0].getFileName(), c.savedName);
        ASSERT_EQ(f.dialogs->warnings.size(), 1u);
        EXPECT_EQ(f.dialogs->warnings[0].title, "Save Sub Preset");
        // This is the whole message. The handler gave up before writing anything, so no reason
        // follows the path, unlike the failures of the real writer in the next test.
        EXPECT_EQ(f.dialogs->warnings[0].message,
                  "The sub preset could not be saved to\n" + f.saved[0].getFullPathName());
    }
}

// Each case prepares an obstacle, takes a picture of the folder, saves through `around`, and
// compares the notice and the folder with what was there before. The saves use the real writer, as
// `failing` stays false.
TEST(PresetFolder, AFailedSaveSaysWhyAndLeavesTheOldFileOrNone)
{
    // Each way a save into the folder fails: the notice names the file whole, then says why in the user's
    // words; nothing is written, the file that was there keeps its bytes, nothing is left beside it and the
    // shown file stays the same.
    const auto letters = [](const juce::String& piece, int count)
    {
        // Repeats a piece to reach an exact length: "Kick" 75 times is 300 bytes, and ".thing"
        // makes 306. The letter é, two bytes long, reaches the same 306 with 150 repeats, although
        // that name has only 156 characters.
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << piece;
        return text;
    };
    // Shared by the two size-limit cases, which must read alike whether or not an old file was
    // there.
    const juce::String notWrittenWhole = "The disk is full (or the file is larger than the system allows): "
                                         "the file could not be written whole. "
                                         "The old file, if there was one, is unchanged.";
    struct Case
    {
        const char* what;
        /** Prepares the folder and returns the file to save into. */
        std::function<juce::File(Fixture&)> prepare;
        // The exact last line of the notice, compared as a whole.
        juce::String reason;
        /** Runs the save with the condition it needs held; the reason it cannot be held, else empty. */
        std::function<juce::String(Fixture&, const std::function<void()>&)> around;
    };
    // For cases whose obstacle lies in the folder itself: nothing has to be held during the save,
    // so they cannot be skipped.
    const auto plainly = [](Fixture&, const std::function<void()>& save)
    {
        save();
        return juce::String();
    };
    const std::vector<Case> cases{
        {"a name over the file system's limit",
         [&](Fixture& f) { return f.root.getChildFile(letters("Kick", 75) + ".thing"); },
         "The name is too long for the file system: a file name may have at most 255 bytes there, and this "
         "one "
         "has 306" +
             juce::String(juce::CharPointer_UTF8(" (a letter such as \xc3\xa9 takes two)")) +
             ". Choose a shorter name.",
         plainly},
        {"a name over the limit in bytes, not in letters",
         [&](Fixture& f)
         { return f.root.getChildFile(letters(juce::CharPointer_UTF8("\xc3\xa9"), 150) + ".thing"); },
         "The name is too long for the file system: a file name may have at most 255 bytes there, and this "
         "one "
         "has 306" +
             juce::String(juce::CharPointer_UTF8(" (a letter such as \xc3\xa9 takes two)")) +
             ". Choose a shorter name.",
         plainly},
        {"a path over the system's limit, in folders still to be made",
         [&](Fixture& f)
         {
             // Each folder name has 200 bytes and is allowed by itself; 24 of them with their
             // separators add 24 x 201 = 4,824 bytes, over the 4,095 for a path. None of the
             // folders is made, so the entries compared afterwards also show that the save made
             // none.
             auto file = f.root;
             for (int depth = 0; depth < 24; ++depth)
                 file = file.getChildFile(letters("d", 200));
             return file.getChildFile("x.thing");
         },
         "The path is too long for the file system: a path may have at most 4,095 bytes. Choose a shorter "
         "name "
         "or a folder nearer the top.",
         plainly},
        {"a folder name over the limit",
         [&](Fixture& f) { return f.root.getChildFile(letters("Kick", 75)).getChildFile("x.thing"); },
         "A folder's name on the path is too long for the file system: a name may have at most 255 bytes "
         "there. "
         "Choose another folder.",
         plainly},
        {"a folder that cannot be written, over a file in it",
         [](Fixture& f) { return f.write("Locked/old.thing"); },
         "The folder cannot be written: you have no permission to save files in it. Choose another folder.",
         [](Fixture& f, const std::function<void()>& save)
         {
             // A local object, so it spans the save and is gone before the test reads the folder
             // again.
             test_support::UnwritableFolder locked(f.root.getChildFile("Locked"));
             // Some accounts may write whatever the permissions say. The save would then succeed,
             // so the case gives a reason to skip instead of failing.
             if (!locked.isHeld())
                 return juce::String("the folder stayed writable (neither its permissions nor giving up "
                                     "CAP_DAC_OVERRIDE stopped this thread)");
             save();
             return juce::String();
         }},
        {"a write that fails part way (a full disk; here a size limit), over a file",
         [](Fixture& f) { return f.write("old.thing"); }, notWrittenWhole,
         [](Fixture&, const std::function<void()>& save)
         {
             // With 16 bytes allowed, the write begins and then breaks off. That is the dangerous
             // moment for an old file, whose text must still be there afterwards.
             test_support::FileSizeLimit full(16);
             if (!full.isHeld())
                 return juce::String("no file size limit could be set");
             save();
             return juce::String();
         }},
        {"a write that fails at once, a new file",
         [](Fixture& f) { return f.root.getChildFile("new.thing"); }, notWrittenWhole,
         [](Fixture&, const std::function<void()>& save)
         {
             // With no bytes allowed, even the first write fails; here there is no old file, and
             // an empty new one must not stay behind.
             test_support::FileSizeLimit full(0);
             if (!full.isHeld())
                 return juce::String("no file size limit could be set");
             save();
             return juce::String();
         }},
        {"a file where a folder of the path should be",
         [](Fixture& f) { return f.write("NotAFolder").getChildFile("new.thing"); },
         "A file is in the way: a folder on the path is a file. Choose another folder.", plainly},
        {"a folder in the file's place",
         [](Fixture& f)
         {
             // A directory under the target's own name. It is no file, so the byte comparison has
             // nothing to compare, and the list of entries shows that the directory is still
             // there.
             const auto taken = f.root.getChildFile("taken.thing");
             EXPECT_TRUE(taken.createDirectory());
             return taken;
         },
         "Something that is no file (a folder, say) has this name already. Choose another name.", plainly},
        {"anything else, in the system's words (a link that leads to itself)",
         [](Fixture& f)
         {
             // Following this link leads back to it without end, which the system reports as
             // ELOOP. The expected reason takes its text from std::generic_category, so it does
             // not depend on the wording of one C library.
             const auto loop = f.root.getChildFile("loop.thing");
             EXPECT_TRUE(test_support::makeSymbolicLink("loop.thing", loop));
             return loop;
         },
         "The system reported: " + juce::String(std::generic_category().message(ELOOP)) + ".", plainly},
    };

    // Lists files and folders at every depth by full path. They are sorted because a directory
    // walk promises no order, and two equal folders could otherwise compare unequal.
    const auto everything = [](const juce::File& root)
    {
        // Hidden files included: the writer's own are.
        juce::StringArray entries;
        for (const auto& entry :
             juce::RangedDirectoryIterator(root, true, "*", juce::File::findFilesAndDirectories))
            entries.add(entry.getFile().getFullPathName());
        entries.sort(false);
        return entries;
    };

    juce::StringArray skipped;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fixture f;
        // A file other than the target, so a save that wrongly changed the shown file would be
        // seen at the end.
        const auto shownBefore = f.shown = f.write("shown.thing");
        const auto target = c.prepare(f);
        // An optional keeps "no file" apart from "an empty file"; a failed save that left an empty
        // file behind would otherwise pass.
        const auto bytesBefore =
            target.existsAsFile() ? std::optional(target.loadFileAsString()) : std::nullopt;
        // Taken after `prepare`, so the obstacles it made count as part of the folder and not as
        // something the save left.
        const auto entriesBefore = everything(f.root);

        // The save and its expected false run inside `around`. A reason that comes back means the
        // condition could not be set up and the save was not tried, so the checks below would have
        // nothing to judge.
        if (const auto notHeld = c.around(f, [&] { EXPECT_FALSE(f.folder->saveReporting(target)); });
            notHeld.isNotEmpty())
        {
            skipped.add(juce::String(c.what) + ": " + notHeld);
            continue;
        }

        ASSERT_EQ(f.dialogs->warnings.size(), 1u);
        EXPECT_EQ(f.dialogs->warnings[0].title, "Save Thing");
        // The expected layout is the sentence, the path, an empty line and the reason. A missing
        // line reads as an empty string from a StringArray, so a shorter message fails the
        // comparisons without stopping the test.
        const auto lines = juce::StringArray::fromLines(f.dialogs->warnings[0].message);
        EXPECT_EQ(lines.size(), 4) << f.dialogs->warnings[0].message;
        EXPECT_EQ(lines[0], "The thing could not be saved to");
        const auto path = target.getFullPathName();
        // The path of 24 long folders, over 4,800 characters, takes the second branch, where the
        // first 400 and the last 600 characters must be there.
        if (path.length() <= 1000)
        {
            EXPECT_EQ(lines[1], path) << "the path whole";
        }
        else
        {
            // A path longer than a box shows: its start and its end, the name.
            EXPECT_TRUE(lines[1].startsWith(path.substring(0, 400))) << lines[1];
            EXPECT_TRUE(lines[1].endsWith(path.substring(path.length() - 600))) << lines[1];
        }
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(lines[3], c.reason);

        const auto bytesAfter =
            target.existsAsFile() ? std::optional(target.loadFileAsString()) : std::nullopt;
        EXPECT_EQ(bytesAfter, bytesBefore) << "the old file or none, never a new or cut one";
        EXPECT_EQ(everything(f.root), entriesBefore) << "nothing made or left beside it";
        EXPECT_EQ(f.shown, shownBefore);
    }

    // Comes after the loop so that one condition that cannot be held does not keep the other cases
    // from being checked.
    if (!skipped.isEmpty())
        GTEST_SKIP() << "not tried here: " << skipped.joinIntoString("; ");
}

// Leaves questions unanswered, changes what they were about, then answers yes. `removed` counts
// the callbacks that got through and has to stay 0 all along.
TEST(PresetFolder, AnswersActOnlyWhileTheFolderAndTheShownFileRemain)
{
    // A later answer to a question about the shown file does nothing once another file is shown.
    Fixture f;
    f.shown = f.write("a.thing");
    f.folder->saveOverShown(f.shown);
    int removed = 0;
    f.folder->askToDelete(f.shown, [&] { ++removed; });
    // Both questions must be open at once, or the answers below would index past the end.
    ASSERT_EQ(f.dialogs->calls.size(), 2u);
    EXPECT_EQ(f.dialogs->calls[1].title, "Delete Thing");
    EXPECT_EQ(f.dialogs->calls[1].message, "Are you sure you want to delete the selected thing?");
    // Neither waiting question was about this file. A yes that acted now could overwrite or delete
    // something the user was not asked about.
    f.shown = f.write("b.thing");
    f.dialogs->calls[0].answer(true);
    f.dialogs->calls[1].answer(true);
    EXPECT_TRUE(f.saved.isEmpty());
    EXPECT_EQ(removed, 0);

    // No answers once the folder (and so its manager) is gone; cancelling does nothing either.
    f.folder->askToDelete(f.shown, [&] { ++removed; });
    // The shown file has not changed since this question, so it is the "no" alone that keeps the
    // callback from running.
    f.dialogs->calls[2].answer(false);
    EXPECT_EQ(removed, 0);
    f.folder->askToDelete(f.shown, [&] { ++removed; });
    f.folder->askToOpen(f.root, [&](const juce::File&) { ++removed; });
    // The recorded calls are moved out first because the folder owns the dialogs, and resetting it
    // would destroy the callbacks still to be tried. Indices 3 and 4 are the delete question and
    // the chooser just opened.
    auto calls = std::move(f.dialogs->calls);
    f.folder.reset();
    // Both callbacks outlive the folder they came from, so they must notice that it has gone
    // before they touch it.
    calls[3].answer(true);
    calls[4].choose(f.shown);
    EXPECT_EQ(removed, 0);
}

TEST(PresetFolder, DialogsOpenOverTheParentOnlyWhileItExists)
{
    Fixture f;
    auto parent = std::make_unique<juce::Component>();
    // The folder is told of the parent but does not own it; the test destroys the component
    // further down without telling the folder.
    f.folder->setDialogParent(parent.get());
    f.folder->askToSaveAs(f.root);
    // From here on, a stored plain pointer would dangle. The chooser and the failure notice that
    // follow must get null instead.
    parent.reset();
    f.folder->askToOpen(f.root, [](const juce::File&) {});
    f.failing = true;
    f.folder->saveReporting(f.root.getChildFile("x.thing"));

    ASSERT_EQ(f.dialogs->calls.size(), 2u);
    // The component is already destroyed here, so the recorded pointer may be compared with null
    // but not followed.
    EXPECT_NE(f.dialogs->calls[0].parent, nullptr);
    EXPECT_EQ(f.dialogs->calls[1].parent, nullptr);
    ASSERT_EQ(f.dialogs->warnings.size(), 1u);
    EXPECT_EQ(f.dialogs->warnings[0].parent, nullptr);
}

// Each case holds the outcome for both kinds of system, and the test compares the result with the
// one that fits the system it runs on. It checks the dialogs, the shown name, the files on disk
// and the menu, since each could keep a different spelling.
TEST(PresetFolder, ANameThatDiffersOnlyInCaseIsOneFileWhereTheSystemTakesItForOne)
{
    // "My Kick.thing" is there and a command names it "my kick": on Linux that is a new file beside it,
    // saved at once; on Windows it is that file, asked about by its own name, replaced and still named as
    // before, listed once and shown as the menu lists it.
    struct Outcome
    {
        /** The dialogs' titles in turn, and the questions' texts. */
        juce::StringArray titles, questions;
        /** The shown file's name afterwards. */
        juce::String shown;
        /** Every file below the folder afterwards, "=old" or "=new" (saved by the command). */
        juce::StringArray files;
    };
    struct Case
    {
        const char* what;
        std::function<void(Fixture&)> command;
        /** The name a chooser is given. */
        juce::String typed;
        Outcome twoFiles, oneFile;
    };
    const std::vector<Case> cases{
        {"save as, the extension added",
         [](Fixture& f) { f.folder->askToSaveAs(f.root); },
         "my kick",
         {{"Save Thing As"}, {}, "my kick.thing", {"My Kick.thing=old", "my kick.thing=new"}},
         {{"Save Thing As", "Overwrite Thing"},
          {"\"My Kick.thing\" already exists. Do you want to replace it?"},
          "My Kick.thing",
          {"My Kick.thing=new"}}},
        {"save as, the extension given in capitals",
         [](Fixture& f) { f.folder->askToSaveAs(f.root); },
         "MY KICK.THING",
         {{"Save Thing As"}, {}, "MY KICK.THING", {"MY KICK.THING=new", "My Kick.thing=old"}},
         {{"Save Thing As", "Overwrite Thing"},
          {"\"My Kick.thing\" already exists. Do you want to replace it?"},
          "My Kick.thing",
          {"My Kick.thing=new"}}},
        {"save over the shown file, shown by a name in other case (a file loaded by a typed name)",
         [](Fixture& f)
         {
             // Where case counts, no file has this name, so the save makes one without asking.
             // Where it does not, the name means "My Kick.thing", and the shown file has to take
             // that spelling after the save.
             f.shown = f.root.getChildFile("my kick.thing");
             f.folder->saveOverShown(f.shown);
         },
         {},
         {{}, {}, "my kick.thing", {"My Kick.thing=old", "my kick.thing=new"}},
         {{"Overwrite Thing"},
          {"Are you sure you want to overwrite the selected thing?"},
          "My Kick.thing",
          {"My Kick.thing=new"}}},
        {"save as the default file, there in other case",
         [](Fixture& f)
         {
             // Folder and file both differ in case from the path given to the command. Where case
             // counts, the save therefore makes a second folder beside this one and asks nothing.
             f.write("templates/default.thing");
             f.folder->saveAsDefault(f.root.getChildFile("Templates/Default.thing"));
         },
         {},
         {{},
          {},
          "Default.thing",
          {"My Kick.thing=old", "Templates/Default.thing=new", "templates/default.thing=old"}},
         {{"Overwrite Default Thing"},
          {"Are you sure you want to overwrite the default thing?"},
          "default.thing",
          {"My Kick.thing=old", "templates/default.thing=new"}}},
        {"load a file chosen by a name in other case",
         [](Fixture& f)
         {
             // Cleared so that the name afterwards tells whether the callback ran: where case
             // counts, the chosen file does not exist and `shown` has to stay empty.
             f.shown = juce::File();
             f.folder->askToOpen(f.root, [&f](const juce::File& file) { f.shown = file; });
         },
         "my kick.thing",
         {{"Load Thing"}, {}, "", {"My Kick.thing=old"}},
         {{"Load Thing"}, {}, "My Kick.thing", {"My Kick.thing=old"}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto& expected = byCaseRule(c.twoFiles, c.oneFile);
        Fixture f;
        f.shown = f.write("My Kick.thing");
        c.command(f);

        Outcome got;
        for (size_t i = 0; i < f.dialogs->calls.size(); ++i)
        {
            auto call = f.dialogs->calls[i];
            got.titles.add(call.title);
            if (call.answer)
            {
                got.questions.add(call.message);
                call.answer(true);
            }
            else
            {
                call.choose(f.root.getChildFile(c.typed));
            }
        }
        EXPECT_TRUE(f.dialogs->warnings.empty());
        EXPECT_EQ(got.titles.joinIntoString("|"), expected.titles.joinIntoString("|"));
        EXPECT_EQ(got.questions.joinIntoString("|"), expected.questions.joinIntoString("|"));
        EXPECT_EQ(f.shown.getFileName(), expected.shown);

        for (const auto& entry : juce::RangedDirectoryIterator(f.root, true, "*", juce::File::findFiles))
        {
            // A file saved by the command has the root tag "saved"; the text "old" does not parse
            // to one. This shows which file was written, which the names alone would not.
            const auto xml = juce::parseXML(entry.getFile());
            got.files.add(entry.getFile().getRelativePathFrom(f.root).replaceCharacter('\\', '/') +
                          (xml != nullptr && xml->hasTagName("saved") ? "=new" : "=old"));
        }
        // Sorted with case counting, as the expected lists are: "MY KICK.THING" comes before "My
        // Kick.thing" because a capital Y sorts before a small y.
        got.files.sort(false);
        EXPECT_EQ(got.files.joinIntoString("|"), expected.files.joinIntoString("|"));

        // Listed once each; the shown file is the entry the menu selects, by the very name the menu shows.
        f.folder->buildMenu(FolderWalk::Listing::walkAfresh, f.shown);
        // One menu entry for each file on disk: a replaced file must not be listed under two
        // spellings, and two real files must not be merged.
        EXPECT_EQ(f.folder->getNumFiles(), expected.files.size());
        if (expected.shown.isNotEmpty())
        {
            // Goes from path to id and back to a file, so the menu's own spelling is compared and
            // not the path handed in.
            const auto id = f.folder->findId(f.shown.getFullPathName());
            EXPECT_EQ(f.folder->getFile(id).getFileName(), expected.shown) << "id " << id;
        }
    }
}

// Ids count from 1 in menu order, and a step past either end wraps round. The test then adds a
// file, and later removes the folder, to see when the list follows the disk.
TEST(PresetFolder, MenusStepsAndTheLastWalk)
{
    Fixture f;
    const auto a = f.write("a.thing");
    // Listed although its extension is in capitals, while "notes.txt" is not, which makes two
    // files.
    f.write("b.THING");
    f.write("notes.txt");

    f.folder->buildMenu(FolderWalk::Listing::walkAfresh, a);
    EXPECT_EQ(f.folder->getNumFiles(), 2);
    EXPECT_EQ(f.folder->findId(a.getFullPathName()), 1);
    EXPECT_EQ(f.folder->stepFrom(1, true), 2);
    EXPECT_EQ(f.folder->stepFrom(2, true), 1);
    EXPECT_EQ(f.folder->stepFrom(1, false), 2);
    // An id that stands for no entry steps forward to the first one.
    EXPECT_EQ(f.folder->stepFrom(-1, true), 1);

    // The last walk serves until the manager says the folder changed.
    f.write("c.thing");
    // The new file is on disk, but the list from the last walk is used again, so the count stays
    // at 2.
    f.folder->buildMenu(FolderWalk::Listing::lastWalk, {});
    EXPECT_EQ(f.folder->getNumFiles(), 2);
    // Drops the kept list, so the same request as before now has to walk the folder and finds the
    // third file.
    f.folder->forgetListing();
    f.folder->buildMenu(FolderWalk::Listing::lastWalk, {});
    EXPECT_EQ(f.folder->getNumFiles(), 3);

    // With the folder gone, a fresh walk gives an empty list. Stepping then returns 0, which is no
    // entry's id, and asking for a file returns an empty juce::File.
    ASSERT_TRUE(f.root.deleteRecursively());
    f.folder->buildMenu(FolderWalk::Listing::walkAfresh, {});
    EXPECT_EQ(f.folder->getNumFiles(), 0);
    EXPECT_EQ(f.folder->stepFrom(1, true), 0);
    EXPECT_EQ(f.folder->getFile(1), juce::File());
}
