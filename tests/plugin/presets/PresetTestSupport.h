#pragma once

#include "presets/PresetDialogs.h"
#include "support/BareProcessor.h"
#include "support/NamesInBytes.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
// The platform's message dispatch, used to pump the loop where modal loops are not built in.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace presets_test
{

/** Runs the message loop until the condition holds or the time is up; gives the condition. */
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

/** Loads preset `id` of the processor's manager, or its default preset for 0, and gives the preset's file. */
template <typename Processor>
juce::File loadPresetOrDefault(Processor& p, int id)
{
    if (id == 0)
        p.presetManager->loadDefaultPreset();
    else
        p.presetManager->loadPresetById(id);
    return p.presetManager->getPresetFile(id);
}

/** Puts the user's files below a fresh temporary folder for as long as it lives, so that the settings folder
    (fenwood::getSettingsFolder) lies below it: HOME points at it on Linux, the local application-data folder
    on Windows (TemporaryHome_<platform>.cpp). */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File getFolder() const { return folder.getFile(); }

private:
    juce::TemporaryFile folder;
    juce::String previous;
};

/** A processor with a few parameters and the "Parameters" state tree with an undo history. */
class StateHolder : public test_support::BareProcessor
{
public:
    StateHolder();

    const juce::String getName() const override { return "StateHolder"; }
    bool acceptsMidi() const override { return true; }

    float getPlain(const juce::String& id) const;
    void setPlain(const juce::String& id, float value);

    juce::UndoManager undoManager{30000, 30};
    juce::AudioProcessorValueTreeState state;
};

/** Dialogs that answer when the test says so. */
class ScriptedDialogs : public velkor::PresetDialogs
{
public:
    struct Question
    {
        juce::String title, message;
        std::function<void(bool)> answer;
    };
    struct Chooser
    {
        juce::String title;
        juce::File start;
        bool saving = false;
        std::function<void(const juce::File&)> choose;
    };

    void confirm(const juce::String& title, const juce::String& message, juce::Component* parent,
                 std::function<void(bool)> onAnswer) override
    {
        parents.push_back(parent);
        questions.push_back({title, message, std::move(onAnswer)});
    }
    void warn(const juce::String& title, const juce::String& message, juce::Component* parent) override
    {
        parents.push_back(parent);
        warnings.add(title + ": " + message);
    }
    void askForText(const juce::String& title, const juce::String& message, const juce::String& initialText,
                    juce::Component*, std::function<void(const juce::String&, bool)> onAnswer) override
    {
        questions.push_back({title, message, [initialText, onAnswer = std::move(onAnswer)](bool ok) {
                                 onAnswer(initialText, ok);
                             }});
    }
    void chooseFileToSave(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        parents.push_back(parent);
        choosers.push_back({title, start, true, std::move(onChosen)});
    }
    void chooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        parents.push_back(parent);
        choosers.push_back({title, start, false, std::move(onChosen)});
    }

    /** Answers the oldest open question. */
    void answer(bool ok);
    /** Picks a file in the oldest open chooser. */
    void choose(const juce::File& file);

    std::vector<Question> questions;
    std::vector<Chooser> choosers;
    juce::StringArray warnings;
    /** The parent every call was given, in order. */
    std::vector<juce::Component*> parents;
};

/** Writes a preset file holding the given attack time. */
void writePreset(const juce::File& file, float attack);

/** Turns the file into two files of its folder whose names read as one (see velkor::UserFile::nameOfEntry):
    "bad-" with the bytes ff fe (Latin-1, no UTF-8), and "bad-" with the same two characters in UTF-8, both
    holding what the file held, with its extension. Gives the file both are listed as, or none when either
    could not be made. */
inline juce::File makeNameTwins(const juce::File& source)
{
    const auto folder = source.getParentDirectory();
    const auto extension = source.getFileExtension();
    const juce::String utf8Name(juce::CharPointer_UTF8("bad-\xc3\xbf\xc3\xbe"));
    const auto twin = folder.getChildFile(utf8Name + extension);
    if (!source.copyFileTo(twin) ||
        !test_support::renameToBytes(source, "bad-\xff\xfe" + extension.toStdString()))
        return {};
    return twin;
}

using test_support::renameToBytes;

/** Next or Previous, and the current id and the value (attack time, note) expected after it. */
struct StepCase
{
    bool next;
    int id;
    float value;
};

/** From id 1, takes the steps of a preset manager twice: as a host's trigger does, and with the menu built
    again before each step, as a panel does on every click. `value` reads what the loads applied. */
template <typename Manager, typename Read>
void expectSteps(Manager& manager, Read value, std::initializer_list<StepCase> steps)
{
    for (const bool menuBuiltBetween : {false, true})
    {
        manager.loadPresetById(1);
        for (const auto& step : steps)
        {
            if (menuBuiltBetween)
                manager.getPresetPopupMenu();
            step.next ? manager.loadNextPreset() : manager.loadPreviousPreset();
            const auto where = juce::String("menu built between: ") + (menuBuiltBetween ? "yes" : "no") +
                               ", step to " + juce::String(step.id);
            EXPECT_EQ(manager.getCurrentPresetId(), step.id) << where;
            EXPECT_FLOAT_EQ(static_cast<float>(value()), step.value) << where;
        }
    }
}

/** The value (attack time, note) that the load of each listed file applies, in id order from 1. */
using ListedValues = std::vector<float>;

/** Steps of a preset manager through files whose names are no UTF-8 (written by an older system in
    Latin-1, say): `write(relativePath, value)` writes a file below the root, and the file and the folder
    are then renamed to their Latin-1 bytes. The folder walk lists them as UserFile::nameOfEntry reads them:

        A/a.<ext>            id 1  values[0]
        Bass \xe9/x.<ext>    id 2  values[1]   (a folder name that is no UTF-8)
        Caf\xe9.<ext>        id 3  values[2]   (a file name that is no UTF-8)
        z.<ext>              id 4  values[3]

    Next and Previous reach every one of them, as a load from the menu does. */
template <typename Manager, typename Write, typename Read>
void expectStepsThroughNamesThatAreNoUtf8(Manager& manager, const juce::File& root,
                                          const juce::String& extension, Write write, Read value,
                                          const ListedValues& values)
{
    ASSERT_EQ(values.size(), 4u);
    write("A/a." + extension, values[0]);
    write("Bass/x." + extension, values[1]);
    write("Cafe." + extension, values[2]);
    write("z." + extension, values[3]);
    ASSERT_TRUE(renameToBytes(root.getChildFile("Bass"), "Bass \xe9"));
    ASSERT_TRUE(renameToBytes(root.getChildFile("Cafe." + extension), "Caf\xe9." + extension.toStdString()));

    manager.getPresetPopupMenu();
    ASSERT_EQ(manager.getNumPresets(), 4);
    const auto folder = root.getChildFile(juce::String(juce::CharPointer_UTF8("Bass \xc3\xa9")));
    ASSERT_EQ(manager.getPresetFile(2), folder.getChildFile("x." + extension));
    ASSERT_EQ(manager.getPresetFile(3),
              root.getChildFile(juce::String(juce::CharPointer_UTF8("Caf\xc3\xa9.")) + extension));
    for (const int id : {2, 3})
        ASSERT_FALSE(manager.getPresetFile(id).existsAsFile()) << "no such path in UTF-8: " << id;

    expectSteps(manager, value,
                {{true, 2, values[1]},
                 {true, 3, values[2]},
                 {true, 4, values[3]},
                 {false, 3, values[2]},
                 {false, 2, values[1]},
                 {false, 1, values[0]}});
}

/** Steps of a preset manager from id 1 after the file listed at id 2 was deleted behind the menu's back (a
    file manager), with no menu build in between: every step goes on past the gone file, forwards and
    backwards, and none stalls on it. */
template <typename Manager, typename Read>
void expectStepsPastAListedFileThatIsGone(Manager& manager, Read value, const ListedValues& values)
{
    const auto last = static_cast<int>(values.size());
    ASSERT_GE(last, 3);
    ASSERT_EQ(manager.getNumPresets(), last);
    manager.loadPresetById(1);
    ASSERT_TRUE(manager.getPresetFile(2).deleteFile());
    const StepCase steps[] = {{true, 3, values[2]},
                              {false, 1, values[0]},
                              {false, last, values[(std::size_t)last - 1]},
                              {true, 1, values[0]},
                              {true, 3, values[2]}};
    for (const auto& step : steps)
    {
        step.next ? manager.loadNextPreset() : manager.loadPreviousPreset();
        const auto where = juce::String(step.next ? "next" : "previous") + " to " + juce::String(step.id);
        EXPECT_EQ(manager.getCurrentPresetId(), step.id) << where;
        EXPECT_FLOAT_EQ(static_cast<float>(value()), step.value) << where;
    }
}

/** Next from id 1 onto the file listed at id 2, which does not load; then the user loads the first file
    again, from the menu or as a file. That load ends the failed step: Previous goes from the first file to
   the last one, as from any other load. */
template <typename Manager, typename Read>
void expectAStepAfterAnotherLoadToStartFromTheShownFile(Manager& manager, Read value,
                                                        const ListedValues& values)
{
    const auto last = static_cast<int>(values.size());
    ASSERT_EQ(manager.getNumPresets(), last);
    const auto first = manager.getPresetFile(1);
    const std::pair<const char*, std::function<void()>> loads[] = {
        {"from the menu", [&manager] { manager.loadPresetById(1); }},
        {"as a file", [&manager, first] { manager.loadPresetFile(first); }}};
    for (const auto& [how, loadFirst] : loads)
    {
        manager.loadPresetById(1);
        manager.loadNextPreset();
        ASSERT_EQ(manager.getCurrentPresetId(), 2) << how;
        ASSERT_FLOAT_EQ(static_cast<float>(value()), values[0]) << how << ": the file at id 2 does not load";

        loadFirst();
        manager.loadPreviousPreset();
        EXPECT_EQ(manager.getCurrentPresetId(), last) << how;
        EXPECT_FLOAT_EQ(static_cast<float>(value()), values[(std::size_t)last - 1]) << how;
    }
}

/** Deletes of the shown file of a preset manager when its name, or its folder's name, is no UTF-8 (see
    test_support::writeNamedInBytes), through the manager's Delete command answered yes. The file listed is
    the one removed, and the manager then shows none: id -1, no path, both flags raised, and `value()` reads
    `valueAfterDelete`. A delete that fails (see test_support::deleteBlockers) is reported in the kind's own
    words and changes nothing else: the same file shown, the same value, no flag raised. `write(file, value)`
    writes a file of the manager's kind holding the value. */
template <typename Manager, typename Write, typename Read>
void expectDeletesOfFilesNamedInBytes(Manager& manager, ScriptedDialogs& dialogs, const juce::File& root,
                                      const juce::String& extension, const juce::String& kindName,
                                      Write write, Read value, float valueAfterDelete)
{
    using test_support::BytesIn;
    constexpr float shownValue = 555.0f;
    for (const auto where : {BytesIn::fileName, BytesIn::folderName})
        for (const auto& blocker : test_support::deleteOutcomes())
        {
            const auto what = juce::String(where == BytesIn::fileName ? "file" : "folder") +
                              " name that is no UTF-8, " + (blocker ? blocker->what : "deleted");
            SCOPED_TRACE(what);
            const auto named = test_support::writeNamedInBytes(
                root, extension, where, [&](const juce::File& file) { write(file, shownValue); });
            ASSERT_NE(named.listed, juce::File());
            ASSERT_FALSE(named.listed.exists()) << "no such path in UTF-8";
            manager.getPresetPopupMenu();
            int id = -1;
            for (int i = 1; i <= manager.getNumPresets(); ++i)
                if (manager.getPresetFile(i) == named.listed)
                    id = i;
            ASSERT_GT(id, 0) << "listed";
            manager.loadPresetById(id);
            ASSERT_FLOAT_EQ(static_cast<float>(value()), shownValue);
            manager.consumeLoadedFlag();
            manager.consumeListChangedFlag();
            dialogs.warnings.clear();

            manager.deletePresetMenuButton();
            ASSERT_EQ(dialogs.questions.size(), 1u);
            EXPECT_EQ(dialogs.questions[0].title, "Delete " + kindName);
            if (blocker && !test_support::blockDelete(*blocker, named.path, what))
            {
                dialogs.questions.clear();
                named.remove();
                continue;
            }
            dialogs.answer(true);
            if (blocker)
                blocker->unblock(named.path);

            if (!blocker)
            {
                EXPECT_FALSE(test_support::somethingAt(named.path));
                EXPECT_TRUE(dialogs.warnings.isEmpty()) << dialogs.warnings.joinIntoString("\n");
                EXPECT_EQ(manager.getCurrentPresetId(), -1);
                EXPECT_EQ(manager.getCurrentPresetPath(), "");
                EXPECT_TRUE(manager.consumeLoadedFlag());
                EXPECT_TRUE(manager.consumeListChangedFlag());
                EXPECT_FLOAT_EQ(static_cast<float>(value()), valueAfterDelete);
            }
            else
            {
                EXPECT_TRUE(test_support::somethingAt(named.path));
                EXPECT_EQ(dialogs.warnings.joinIntoString("\n"),
                          "Delete " + kindName + ": The " + kindName.toLowerCase() +
                              " could not be deleted:\n" + named.listed.getFullPathName());
                EXPECT_EQ(manager.getCurrentPresetId(), id);
                EXPECT_EQ(manager.getCurrentPresetPath(), named.listed.getFullPathName());
                EXPECT_FALSE(manager.consumeLoadedFlag());
                EXPECT_FALSE(manager.consumeListChangedFlag());
                EXPECT_FLOAT_EQ(static_cast<float>(value()), shownValue);
            }
            named.remove();
        }
}

} // namespace presets_test
