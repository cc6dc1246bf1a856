// Every question box and file chooser of the managers (presets, sub-presets, samples, sequences all ask
// through these dialogs), answered as a user answers it: keys and clicks sent as a user's devices send them. Once the
// answer is taken, no window of the dialog is left on the screen.

#include "presets/PresetDialogs.h"
#include "support/ComponentSearch.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScreenGrab.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace
{
using test_support::findInside;
using test_support::shownWindows;

/** How a user gives the answer. */
enum class Road
{
    // Return and the first button accept, Escape and the last button decline. In a box with a
    // single button both button roads click that same one.
    returnKey,
    firstButton,
    escapeKey,
    lastButton
};

const char* nameOf(Road road)
{
    switch (road)
    {
    case Road::returnKey:
        return "Return";
    case Road::firstButton:
        return "first button";
    case Road::escapeKey:
        return "Escape";
    case Road::lastButton:
        return "last button";
    }
    // Reached only by a value outside the enum; it gives the function a result on that path too.
    return "";
}

class DialogAnswers : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, but TearDown
        // still runs, so it must cope with a half-built fixture.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
        ASSERT_TRUE(input.isAvailable());

        // Xvfb has no window manager: keep running through the errors of atoms it lacks.
        test_support::tolerateDisplayErrors();

        editor.setSize(1120, 800);
        panel.setBounds(438, 8, 240, 48);
        editor.addAndMakeVisible(panel);
        editor.addToDesktop(0);
        editor.setTopLeftPosition(0, 0);
        editor.setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor.isShowing(); }));
        // The editor takes the front and the keyboard first, so that the wait in openDialog proves
        // the focus has really moved to the dialog.
        editor.toFront(true);
        input.settle();
        // The baseline for openDialog and dialogGone. It is taken only after the editor is on
        // screen and the input has settled; taken sooner it could miss the editor, and dialogGone
        // would then not match even with the dialog closed.
        before = shownWindows();
        ASSERT_EQ(before.size(), 1u) << "the editor alone";
    }

    void TearDown() override
    {
        // The owner of the dialogs goes first, then whatever is still modal is cancelled. The
        // short pump lets callbacks that are queued by this arrive while the members they write to
        // still exist.
        dialogs.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test_support::pumpMessagesFor(20);
    }

    static constexpr int slowWaitMs = 10000;

    /** The dialog's window, once it is shown with the keyboard in it. */
    juce::Component* openDialog()
    {
        // A loaded X server may take seconds to map a window and give it the keyboard.
        test_support::pumpMessagesUntil(
            [&]
            {
                auto* modal = juce::Component::getCurrentlyModalComponent();
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                // Being modal is not enough: input.key and input.type reach whatever holds the
                // keyboard, so the focus must be in the dialog or in one of its children. The
                // window count adds the screen's own view to that of JUCE.
                return modal != nullptr && modal->isShowing() && focused != nullptr &&
                       (focused == modal || modal->isParentOf(focused)) &&
                       shownWindows().size() > before.size();
            },
            slowWaitMs);
        // Returned even when the wait timed out, so the result may be null and callers must check
        // it.
        return juce::Component::getCurrentlyModalComponent();
    }

    /** Whether the screen shows no more than it did before the dialog opened, and JUCE keeps no window of it
       on the desktop; waits for it a while. */
    bool dialogGone()
    {
        // Two views must agree. JUCE's desktop list must hold no visible window besides the
        // editor, and the windows on the screen must equal the set taken in SetUp; a window that
        // lingers in just one of them still fails.
        const auto gone = [&]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = desktop.getComponent(i); window != &editor && window->isVisible())
                    return false;
            return shownWindows() == before;
        };
        return test_support::pumpMessagesUntil(gone, slowWaitMs);
    }

    void answer(juce::Component& window, Road road, const juce::StringArray& buttonTexts = {})
    {
        // Keys go to whatever has the focus and ignore the window argument; only the button roads
        // search it. With {"OK", "Cancel"} the last index is 2 - 1 = 1, so Cancel is clicked; with
        // {"OK"} it is 0, the same as the first.
        switch (road)
        {
        case Road::returnKey:
            input.key("Return");
            break;
        case Road::escapeKey:
            input.key("Escape");
            break;
        case Road::firstButton:
        case Road::lastButton:
            if (auto* chosen = findButton(
                    window, road == Road::firstButton ? buttonTexts[0] : buttonTexts[buttonTexts.size() - 1]))
                input.click(chosen->getScreenBounds().getCentre());
            else
                ADD_FAILURE() << "no button for " << nameOf(road);
            break;
        }
    }

    static juce::TextButton* findButton(juce::Component& parent, const juce::String& text)
    {
        // Searches depth first and compares the exact text, so it also finds buttons nested below
        // the window's direct children. The first match wins, and null means that no button has
        // this text.
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == text)
                return b;
            if (auto* deeper = findButton(*child, text))
                return deeper;
        }
        return nullptr;
    }

    juce::Component editor, panel;
    test_support::XInput input;
    std::set<juce::pointer_sized_uint> before;
    // The answers, kept here so that a dialog still open when a test stops early answers into something.
    std::optional<bool> ok;
    std::optional<juce::File> chosen;
    // Declared after the answers and the editor, so it is destroyed before them even if TearDown
    // has not reset it.
    std::unique_ptr<velkor::NativePresetDialogs> dialogs = std::make_unique<velkor::NativePresetDialogs>();
};

TEST_F(DialogAnswers, EveryBoxLeavesTheScreenOnceAnsweredByKeyOrButton)
{
    struct Case
    {
        const char* kind;
        juce::StringArray buttons;
    };

    for (const auto& [kind, buttons] : {Case{"confirm", {"OK", "Cancel"}}, Case{"askYesNo", {"Yes", "No"}},
                                        Case{"warn", {"OK"}}, Case{"askForText", {"OK", "Cancel"}}})
        for (const auto road : {Road::returnKey, Road::firstButton, Road::escapeKey, Road::lastButton})
        {
            // As a juce::String the kind is compared by its characters; comparing the plain
            // pointers would only test addresses.
            const juce::String which(kind);
            SCOPED_TRACE(which + ", " + nameOf(road));
            // Cleared each round, or the answer of the round before would end the wait below at
            // once.
            ok.reset();
            const juce::String title = "Delete Preset",
                               message = "Are you sure you want to delete the selected preset?";

            if (which == "confirm")
                dialogs->confirm(title, message, &panel, [&](bool yes) { ok = yes; });
            else if (which == "askYesNo")
                dialogs->askYesNo(title, message, &panel, [&](bool yes) { ok = yes; });
            else if (which == "warn")
                dialogs->warn(title, message, &panel);
            else
                dialogs->askForText("Rename Sample", "Enter the new name of the sample:", "Kick 1", &panel,
                                    [&](const juce::String& text, bool yes)
                                    { ok = yes && text == "Kick 1"; });

            auto* box = openDialog();
            ASSERT_NE(box, nullptr);
            answer(*box, road, buttons);

            // A warning takes no callback, so for it only the closing of the window can be
            // checked.
            if (which != "warn")
            {
                ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return ok.has_value(); }, slowWaitMs));
                // For askForText the callback also requires the text "Kick 1", so true here means
                // that the field's initial text came back unchanged.
                EXPECT_EQ(*ok, road == Road::returnKey || road == Road::firstButton);
            }
            EXPECT_TRUE(dialogGone()) << "a window of the box is still on the screen";
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        }
}

TEST_F(DialogAnswers, EveryChooserLeavesTheScreenOnceAnsweredByKeyOrButton)
{
    const auto folder = test_support::getTestHome().getChildFile("Answers");
    folder.createDirectory();
    // The file that the open rounds choose; at the end of the test it is also the name that
    // already exists.
    ASSERT_TRUE(folder.getChildFile("Kick 1.preset").replaceWithText("<Parameters/>"));

    for (const bool saving : {true, false})
        for (const auto road : {Road::returnKey, Road::firstButton, Road::escapeKey, Road::lastButton})
        {
            SCOPED_TRACE(juce::String(saving ? "save, " : "open, ") + nameOf(road));
            chosen.reset();
            const auto onChosen = [&](const juce::File& f) { chosen = f; };
            if (saving)
                dialogs->chooseFileToSave("Save Preset As", folder, "*.preset", &panel, onChosen);
            else
                dialogs->chooseFileToOpen("Load Preset", folder, "*.preset", &panel, onChosen);

            auto* window = openDialog();
            ASSERT_NE(window, nullptr);
            // Saving uses a name that is not in the folder yet, while opening needs the file made
            // above.
            const juce::String name = saving ? "My Kick" : "Kick 1.preset";
            const bool accepting = road == Road::returnKey || road == Road::firstButton;
            // Nothing is typed before a cancel, so those rounds leave the chooser as it opened.
            if (accepting)
                input.type(name);
            answer(*window, road, {saving ? "Save" : "Open", "Cancel"});

            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return chosen.has_value(); }, slowWaitMs))
                << "no answer";
            // A save gives back the name just as typed, "My Kick" without ".preset" added. A
            // cancel still calls back, with an empty File.
            EXPECT_EQ(*chosen, accepting ? folder.getChildFile(name) : juce::File());
            EXPECT_TRUE(dialogGone()) << "a window of the chooser is still on the screen";
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        }

    // A name that exists is asked about in a box of its own, as the managers do; after that answer nothing of
    // either is left.
    ok.reset();
    // The question is opened from inside the chooser's callback, so this also covers a dialog that
    // starts while another is finishing.
    dialogs->chooseFileToSave("Save Preset As", folder, "*.preset", &panel,
                              [&](const juce::File& f)
                              {
                                  dialogs->confirm("Overwrite Preset",
                                                   "\"" + f.getFileName() + "\" already exists.", &panel,
                                                   [&](bool yes) { ok = yes; });
                              });
    auto* window = openDialog();
    ASSERT_NE(window, nullptr);
    input.type("Kick 1.preset");
    input.key("Return");
    auto* box = openDialog();
    // openDialog accepts any modal window that has the focus, the chooser included; the cast makes
    // sure that the question is what came up.
    ASSERT_NE(dynamic_cast<juce::AlertWindow*>(box), nullptr);
    // One window for the editor plus one for the question makes 2; a chooser still on the screen
    // would make 3.
    EXPECT_EQ(shownWindows().size(), before.size() + 1) << "the question alone, without the chooser";
    input.key("Return");
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return ok.has_value(); }, slowWaitMs));
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(dialogGone()) << "a window of the chooser or the question is still on the screen";
}

} // namespace
