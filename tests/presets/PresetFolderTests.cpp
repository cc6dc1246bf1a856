// The folder library every preset-like manager shares: its file commands ask, save and report alike for every
// kind of file, answers act only while the folder and its shown file are still there, and the dialogs never
// get a parent that has gone.

#include "presets/PresetFolder.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <vector>

using velkor::FolderWalk;
using velkor::PresetFolder;

namespace
{
/** Dialogs that record every call and answer when the test says so. */
struct RecordingDialogs : public velkor::PresetDialogs
{
    struct Call
    {
        juce::String title, message;
        juce::Component* parent = nullptr;
        std::function<void(bool)> answer;
        std::function<void(const juce::File&)> choose;
    };

    void confirm(const juce::String& title, const juce::String& message, juce::Component* parent,
                 std::function<void(bool)> onAnswer) override
    {
        calls.push_back({title, message, parent, std::move(onAnswer), {}});
    }
    void warn(const juce::String& title, const juce::String& message, juce::Component* parent) override
    {
        warnings.push_back({title, message, parent, {}, {}});
    }
    void chooseFileToSave(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        calls.push_back({title, start.getFullPathName(), parent, {}, std::move(onChosen)});
    }
    void chooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        calls.push_back({title, start.getFullPathName(), parent, {}, std::move(onChosen)});
    }
    void askForText(const juce::String&, const juce::String&, const juce::String&, juce::Component*,
                    std::function<void(const juce::String&, bool)>) override
    {
    }

    std::vector<Call> calls;
    std::vector<Call> warnings;
};

/** A folder of "*.thing" files whose saves write a line of text, or fail while `failing` is set. */
struct Fixture
{
    explicit Fixture(const juce::String& kind = "Thing")
    {
        root = test_support::getTestHome().getChildFile("preset-folder-" + kind.removeCharacters(" "));
        root.deleteRecursively();
        root.createDirectory();
        folder = std::make_unique<PresetFolder>(PresetFolder::Settings{root, "thing", kind, {}, 25, {}},
                                                PresetFolder::Handlers{[this](const juce::File& file)
                                                                       {
                                                                           saved.add(file);
                                                                           if (failing ||
                                                                               !file.replaceWithText("saved"))
                                                                               return false;
                                                                           shown = file;
                                                                           return true;
                                                                       },
                                                                       [this] { return shown; },
                                                                       {},
                                                                       {}});
        auto owned = std::make_unique<RecordingDialogs>();
        dialogs = owned.get();
        folder->setDialogs(std::move(owned));
    }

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
} // namespace

TEST(PresetFolder, EverySaveOfACommandAsksAlikeAndReportsAFailure)
{
    // Each way a command reaches a save: the questions it asks first, then (with the answer yes or the chosen
    // file) one save that fails and is reported with the kind's own words.
    struct Case
    {
        const char* what;
        std::function<void(Fixture&)> command;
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
             const auto bytes = f.root.getFullPathName().toStdString() + "/caf\xe9.thing";
             ASSERT_EQ(std::rename(written.getFullPathName().toRawUTF8(), bytes.c_str()), 0);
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
        Fixture f("Sub Preset");
        f.failing = true;
        c.command(f);

        juce::StringArray titles;
        for (size_t i = 0; i < f.dialogs->calls.size(); ++i)
        {
            auto call = f.dialogs->calls[i];
            titles.add(call.title);
            if (call.answer)
                call.answer(true);
            else
                call.choose(f.root.getChildFile("new"));
        }
        EXPECT_EQ(titles.joinIntoString("|"), c.titles.joinIntoString("|"));
        ASSERT_EQ(f.saved.size(), 1);
        EXPECT_EQ(f.saved[0].getFileName(), c.savedName);
        ASSERT_EQ(f.dialogs->warnings.size(), 1u);
        EXPECT_EQ(f.dialogs->warnings[0].title, "Save Sub Preset");
        EXPECT_EQ(f.dialogs->warnings[0].message,
                  "The sub preset could not be saved to\n" + f.saved[0].getFullPathName());
    }
}

TEST(PresetFolder, AnswersActOnlyWhileTheFolderAndTheShownFileRemain)
{
    // A later answer to a question about the shown file does nothing once another file is shown.
    Fixture f;
    f.shown = f.write("a.thing");
    f.folder->saveOverShown(f.shown);
    int removed = 0;
    f.folder->askToDelete(f.shown, [&] { ++removed; });
    ASSERT_EQ(f.dialogs->calls.size(), 2u);
    EXPECT_EQ(f.dialogs->calls[1].title, "Delete Thing");
    EXPECT_EQ(f.dialogs->calls[1].message, "Are you sure you want to delete the selected thing?");
    f.shown = f.write("b.thing");
    f.dialogs->calls[0].answer(true);
    f.dialogs->calls[1].answer(true);
    EXPECT_TRUE(f.saved.isEmpty());
    EXPECT_EQ(removed, 0);

    // No answers once the folder (and so its manager) is gone; cancelling does nothing either.
    f.folder->askToDelete(f.shown, [&] { ++removed; });
    f.dialogs->calls[2].answer(false);
    EXPECT_EQ(removed, 0);
    f.folder->askToDelete(f.shown, [&] { ++removed; });
    f.folder->askToOpen(f.root, [&](const juce::File&) { ++removed; });
    auto calls = std::move(f.dialogs->calls);
    f.folder.reset();
    calls[3].answer(true);
    calls[4].choose(f.shown);
    EXPECT_EQ(removed, 0);
}

TEST(PresetFolder, DialogsOpenOverTheParentOnlyWhileItExists)
{
    Fixture f;
    auto parent = std::make_unique<juce::Component>();
    f.folder->setDialogParent(parent.get());
    f.folder->askToSaveAs(f.root);
    parent.reset();
    f.folder->askToOpen(f.root, [](const juce::File&) {});
    f.failing = true;
    f.folder->saveReporting(f.root.getChildFile("x.thing"));

    ASSERT_EQ(f.dialogs->calls.size(), 2u);
    EXPECT_NE(f.dialogs->calls[0].parent, nullptr);
    EXPECT_EQ(f.dialogs->calls[1].parent, nullptr);
    ASSERT_EQ(f.dialogs->warnings.size(), 1u);
    EXPECT_EQ(f.dialogs->warnings[0].parent, nullptr);
}

TEST(PresetFolder, MenusStepsAndTheLastWalk)
{
    Fixture f;
    const auto a = f.write("a.thing");
    f.write("b.THING");
    f.write("notes.txt");

    f.folder->buildMenu(FolderWalk::Listing::walkAfresh, a);
    EXPECT_EQ(f.folder->getNumFiles(), 2);
    EXPECT_EQ(f.folder->findId(a.getFullPathName()), 1);
    EXPECT_EQ(f.folder->stepFrom(1, true), 2);
    EXPECT_EQ(f.folder->stepFrom(2, true), 1);
    EXPECT_EQ(f.folder->stepFrom(1, false), 2);
    EXPECT_EQ(f.folder->stepFrom(-1, true), 1);

    // The last walk serves until the manager says the folder changed.
    f.write("c.thing");
    f.folder->buildMenu(FolderWalk::Listing::lastWalk, {});
    EXPECT_EQ(f.folder->getNumFiles(), 2);
    f.folder->forgetListing();
    f.folder->buildMenu(FolderWalk::Listing::lastWalk, {});
    EXPECT_EQ(f.folder->getNumFiles(), 3);

    ASSERT_TRUE(f.root.deleteRecursively());
    f.folder->buildMenu(FolderWalk::Listing::walkAfresh, {});
    EXPECT_EQ(f.folder->getNumFiles(), 0);
    EXPECT_EQ(f.folder->stepFrom(1, true), 0);
    EXPECT_EQ(f.folder->getFile(1), juce::File());
}
